#include "HttpClient.h"
#include "PlainText.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <exception>
#include <iconv.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <linux/sockios.h>
#endif

namespace qdx {

size_t StringBody::Read(char* out, size_t max) {
    const size_t n = std::min(max, text_.size() - pos_);
    std::memcpy(out, text_.data() + pos_, n);
    pos_ += n;
    return n;
}

namespace {

struct CurlSlist {
    curl_slist* list = nullptr;
    ~CurlSlist() { curl_slist_free_all(list); }
    void Add(const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr) throw std::bad_alloc();
        list = grown;
    }
};

// State shared with libcurl's callbacks during one request.
struct Transfer {
    CURL* curl = nullptr;
    const std::vector<curl_socket_t>* sockets = nullptr;   // open sockets of the handle
    BodySource* body = nullptr;
    curl_off_t sentAtAnswer = -1;      // body bytes handed to the system when the answer began
    curl_off_t unconfirmedAtAnswer = 0;   // bytes of the socket's send queue not yet confirmed then
    std::chrono::seconds window{120};
    curl_off_t minBytesPerWindow = 0;
    std::chrono::steady_clock::time_point windowStart = std::chrono::steady_clock::now();
    curl_off_t bytesAtWindowStart = 0;
    curl_off_t bytesInLastWindow = -1;   // set when the rate was too low
    size_t maxAnswerBytes = 0;
    bool answerCut = false;
    std::exception_ptr bodyError;
    std::string statusLine;
    std::string contentType;
    std::string received;
};

std::string Lower(std::string s) {
    for (char& c : s) c = plain::ToLower(c);
    return s;
}

// How much of the body the service can have had when its answer began: what
// was handed to the system, and what of that the peer's system had not yet
// confirmed. A service that read the whole body before answering confirmed
// all of it with its answer; one that answers early leaves the rest
// waiting in the send queue.
void NoteSentAtAnswer(Transfer& t) {
    curl_off_t sent = 0;
    if (curl_easy_getinfo(t.curl, CURLINFO_SIZE_UPLOAD_T, &sent) != CURLE_OK) return;
    t.sentAtAnswer = sent;
    t.unconfirmedAtAnswer = 0;
#ifdef SIOCOUTQ
    int queued = 0;
    if (t.sockets->size() == 1 && ::ioctl(t.sockets->front(), SIOCOUTQ, &queued) == 0 && queued > 0) {
        t.unconfirmedAtAnswer = queued;
    }
#endif
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after "100 Continue", say) starts a new header block.
        t->statusLine = line;
        t->contentType.clear();
        if (t->body != nullptr) NoteSentAtAnswer(*t);
    } else if (Lower(line.substr(0, 13)) == "content-type:") {
        t->contentType = std::string(TrimBlanks(line.substr(13)));
    }
    return size * count;
}

// Keeps the first maxAnswerBytes of the body and then ends the transfer.
size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const size_t room = t->maxAnswerBytes - t->received.size();
    if (n > room) {
        t->received.append(data, room);
        t->answerCut = true;
        return 0;
    }
    t->received.append(data, n);
    return n;
}

size_t OnRead(char* out, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    try {
        return t->body->Read(out, size * count);
    } catch (...) {
        t->bodyError = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
}

int OnSeek(void* user, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(user);
    if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    try {
        t->body->Rewind();
        return CURL_SEEKFUNC_OK;
    } catch (...) {
        t->bodyError = std::current_exception();
        return CURL_SEEKFUNC_FAIL;
    }
}

// Ends a transfer that moved fewer bytes, up and down together, than the
// minimum rate asks for over one whole window of the time-out's length. A
// stalled service and one that trickles its answer both end this way.
int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (now - t->windowStart < t->window) return 0;
    const curl_off_t moved = up + down - t->bytesAtWindowStart;
    if (moved < t->minBytesPerWindow) {
        t->bytesInLastWindow = moved;
        return 1;
    }
    t->windowStart = now;
    t->bytesAtWindowStart = up + down;
    return 0;
}

std::string CharsetOf(const std::string& contentType) {
    const std::string lower = Lower(contentType);
    const size_t at = lower.find("charset=");
    if (at == std::string::npos) return {};
    std::string value = contentType.substr(at + 8);
    const size_t end = value.find(';');
    if (end != std::string::npos) value.resize(end);
    value = std::string(TrimBlanks(value));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::string DecodeCharset(std::string bytes, const std::string& charset) {
    const std::string name = Lower(charset);
    if (name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || bytes.empty()) return bytes;
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = bytes.data();
    size_t inLeft = bytes.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1)) return bytes;
    out.resize(out.size() - outLeft);
    return out;
}

struct HttpClient::Impl {
    CURL* curl = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The handle's open sockets: the one left after connecting is the
    // request's connection.
    std::vector<curl_socket_t> sockets;

    static curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
        auto* impl = static_cast<Impl*>(user);
        const curl_socket_t s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (s != CURL_SOCKET_BAD) impl->sockets.push_back(s);
        return s;
    }
    static int OnCloseSocket(void* user, curl_socket_t s) {
        auto* impl = static_cast<Impl*>(user);
        impl->sockets.erase(std::remove(impl->sockets.begin(), impl->sockets.end(), s), impl->sockets.end());
        return ::close(s);
    }
};

HttpClient::HttpClient(Options options) : impl_(std::make_unique<Impl>()), options_(std::move(options)) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    impl_->curl = curl_easy_init();
    if (impl_->curl == nullptr) throw EHttpClientError("HTTP-Client konnte nicht angelegt werden");
}

HttpClient::~HttpClient() {
    if (impl_ && impl_->curl) curl_easy_cleanup(impl_->curl);
}

void HttpClient::SetCustomHeaders(std::vector<std::pair<std::string, std::string>> headers) {
    customHeaders_ = std::move(headers);
}

HttpResponse HttpClient::Get(const std::string& url) { return Perform(url, nullptr); }

HttpResponse HttpClient::Post(const std::string& url, BodySource& body) { return Perform(url, &body); }

HttpResponse HttpClient::Perform(const std::string& url, BodySource* body) {
    CURL* c = impl_->curl;
    curl_easy_reset(c);
    Transfer t;
    t.curl = c;
    t.sockets = &impl_->sockets;
    t.body = body;

    CurlSlist headers;
    if (body != nullptr) headers.Add("Content-Type: application/json; charset=utf-8");
    headers.Add("Accept: application/json");
    headers.Add("Expect:");   // no "100-continue" round trip for large bodies
    for (const auto& [name, value] : customHeaders_) {
        // Header values never carry line breaks into the request.
        if (value.empty() || value.find_first_of("\r\n") != std::string::npos) continue;
        headers.Add(name + ": " + value);
    }

    impl_->errorBuffer[0] = '\0';
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, impl_->errorBuffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options_.timeoutSeconds);
    t.window = std::chrono::seconds(options_.timeoutSeconds);
    t.minBytesPerWindow = static_cast<curl_off_t>(options_.minBytesPerSecond) * options_.timeoutSeconds;
    t.maxAnswerBytes = options_.maxAnswerBytes;
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_USERAGENT, ("QDXAPIClient/" + FormatOwnVersion(4)).c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, Impl::OnOpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, impl_.get());
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, Impl::OnCloseSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, impl_.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    if (body != nullptr) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(c, CURLOPT_READFUNCTION, OnRead);
        curl_easy_setopt(c, CURLOPT_READDATA, &t);
        curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, OnSeek);
        curl_easy_setopt(c, CURLOPT_SEEKDATA, &t);
        curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = curl_easy_perform(c);
    // Headers and callbacks point into this frame: detach them at once.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    if (t.bodyError) std::rethrow_exception(t.bodyError);
    // An answer cut at the read limit is an answer; the rest stays unread.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.answerCut)) {
        const std::string seconds = plain::Digits(options_.timeoutSeconds);
        std::string detail = t.bytesInLastWindow == 0 ? "keine Antwort seit " + seconds + " Sekunden"
                           : t.bytesInLastWindow > 0
                               ? "zu langsam, nur " + plain::Digits(t.bytesInLastWindow) + " Bytes in " + seconds +
                                     " Sekunden (mindestens " + plain::Digits(options_.minBytesPerSecond) +
                                     " Bytes je Sekunde)"
                           : impl_->errorBuffer[0] != '\0' ? impl_->errorBuffer
                                                           : curl_easy_strerror(rc);
        throw EHttpClientError("Verbindung zu " + url + " gescheitert: " + detail);
    }

    HttpResponse response;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    curl_off_t sent = t.sentAtAnswer;
    if (sent < 0) curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &sent);
    response.bytesSent = sent > 0 ? static_cast<uint64_t>(sent) : 0;
    response.bytesUnconfirmed = static_cast<uint64_t>(t.unconfirmedAtAnswer);
    response.statusLine = t.statusLine;
    response.bodyCut = t.answerCut;
    response.body = DecodeCharset(std::move(t.received), CharsetOf(t.contentType));
    if (response.status >= 400 && !errorStatusAsAnswer_) {
        throw EHttpProtocolError(response.status, response.statusLine);
    }
    return response;
}

}  // namespace qdx
