#include "HttpClient.h"
#include "PlainText.h"

#include <curl/curl.h>
#include <iconv.h>
#include <openssl/x509_vfy.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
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

// Behind a proxy (see Post): bytes at the end of a body held back, and how
// long an answer may take to show that it came early: three times the TLS
// handshake with the service, within these bounds.
constexpr uint64_t kHeldBytes = 2;
constexpr std::chrono::microseconds kMinGrace{100000};
constexpr std::chrono::microseconds kMaxGrace{2000000};

// State shared with libcurl's callbacks during one request.
struct Transfer {
    CURL* curl = nullptr;
    const std::vector<curl_socket_t>* sockets = nullptr;  // open sockets of the handle
    BodySource* body = nullptr;
    uint64_t handedOut = 0;  // body bytes given to libcurl
    bool tailDecided = false;  // whether to hold back the tail is known
    bool holdTail = false;  // the request goes through a proxy's tunnel
    bool holding = false;  // the tail waits; libcurl's sending is paused
    bool tailReleased = false;
    std::chrono::microseconds grace{0};
    std::optional<std::chrono::steady_clock::time_point> confirmedSince;
    curl_off_t sentAtAnswer = -1;  // body bytes handed to the system when the answer began
    curl_off_t unconfirmedAtAnswer = 0;  // bytes of the socket's send queue not yet confirmed then
    std::chrono::seconds window{120};
    curl_off_t minBytesPerWindow = 0;
    std::chrono::steady_clock::time_point windowStart = std::chrono::steady_clock::now();
    curl_off_t bytesAtWindowStart = 0;
    curl_off_t bytesInLastWindow = -1;  // set when the rate was too low
    size_t maxAnswerBytes = 0;
    bool answerCut = false;
    std::exception_ptr bodyError;
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled = false;
    std::string statusLine;
    std::string contentType;
    std::string received;
};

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
    } else if (plain::Lowered(line.substr(0, 13)) == "content-type:") {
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

// Behind a proxy's tunnel: how long to wait for an early answer once the
// proxy has confirmed everything but the tail. The TLS handshake with the
// service took a round trip or two to it and back, through the proxy.
void DecideTail(Transfer& t) {
    t.tailDecided = true;
    long connectCode = 0;
    curl_easy_getinfo(t.curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    t.holdTail = connectCode >= 200 && connectCode < 300 && t.body->size() > kHeldBytes;
    curl_off_t connected = 0, handshaken = 0;
    curl_easy_getinfo(t.curl, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(t.curl, CURLINFO_APPCONNECT_TIME_T, &handshaken);
    t.grace = std::clamp(std::chrono::microseconds(3 * (handshaken - connected)), kMinGrace, kMaxGrace);
}

size_t OnRead(char* out, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    try {
        if (!t->tailDecided) DecideTail(*t);
        size_t max = size * count;
        if (t->holdTail && !t->tailReleased) {
            const uint64_t limit = t->body->size() - kHeldBytes;
            if (t->handedOut >= limit) {
                t->holding = true;
                return CURL_READFUNC_PAUSE;
            }
            max = static_cast<size_t>(std::min<uint64_t>(max, limit - t->handedOut));
        }
        const size_t n = t->body->Read(out, max);
        t->handedOut += n;
        return n;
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
        t->handedOut = 0;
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
    if (t->cancel != nullptr && t->cancel->load()) {
        t->cancelled = true;
        return 1;
    }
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

// Sends the held tail once the proxy has confirmed the rest and no answer
// came within the grace time, or at once when the answer has begun (then
// the answer began before the whole body was sent).
void MindHeldTail(Transfer& t) {
    if (!t.holding) return;
    const auto now = std::chrono::steady_clock::now();
    bool release = !t.statusLine.empty();
    if (!release) {
#ifdef SIOCOUTQ
        int queued = 0;
        if (t.sockets->size() == 1 && ::ioctl(t.sockets->front(), SIOCOUTQ, &queued) == 0 && queued > 0) {
            t.confirmedSince.reset();
            return;
        }
#endif
        if (!t.confirmedSince) t.confirmedSince = now;
        release = now - *t.confirmedSince >= t.grace;
    }
    if (release) {
        t.holding = false;
        t.tailReleased = true;
        curl_easy_pause(t.curl, CURLPAUSE_CONT);
    }
}

std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The host part of "https://host[:port]/path", without port and brackets.
std::string HostOf(const std::string& url) {
    const size_t start = url.find("://");
    std::string host = url.substr(start == std::string::npos ? 0 : start + 3);
    host = host.substr(0, host.find('/'));
    if (!host.empty() && host.front() == '[') return host.substr(1, host.find(']') - 1);
    return host.substr(0, host.find(':'));
}

// Whether libcurl takes a proxy from the environment for this address, by
// its rules for https: https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY, and
// the exceptions of no_proxy / NO_PROXY (names and their sub-domains, "*").
bool ProxyFromEnvironment(const std::string& url) {
    std::string proxy;
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        if (proxy.empty()) proxy = EnvValue(name);
    }
    if (proxy.empty()) return false;
    std::string exceptions = EnvValue("no_proxy");
    if (exceptions.empty()) exceptions = EnvValue("NO_PROXY");
    const std::string host = plain::Lowered(HostOf(url));
    for (size_t at = 0; at <= exceptions.size();) {
        const size_t end = std::min(exceptions.find(',', at), exceptions.size());
        std::string entry = plain::Lowered(std::string(TrimBlanks(std::string_view(exceptions).substr(at, end - at))));
        at = end + 1;
        if (entry == "*") return false;
        if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        if (entry.empty()) continue;
        if (host == entry ||
            (host.size() > entry.size() && host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
             host[host.size() - entry.size() - 1] == '.')) {
            return false;
        }
    }
    return true;
}

bool Mentions(const std::string& text, std::initializer_list<const char*> words) {
    const std::string lower = plain::Lowered(text);
    for (const char* word : words) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

// Why a certificate was not accepted, from OpenSSL's verdict. libcurl
// compares the name itself once OpenSSL accepted the chain, and says so.
std::string CertificateReason(long verdict, const std::string& url, const std::string& words) {
    if (Mentions(words, {"subject name", "does not match", "host name"})) {
        return "Zertifikat des Dienstes gilt nicht für " + HostOf(url);
    }
    switch (verdict) {
        case X509_V_ERR_CERT_HAS_EXPIRED: return "Zertifikat des Dienstes abgelaufen";
        case X509_V_ERR_CERT_NOT_YET_VALID: return "Zertifikat des Dienstes noch nicht gültig";
        case X509_V_ERR_CERT_REVOKED: return "Zertifikat des Dienstes widerrufen";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return "Zertifikat des Dienstes stammt von keiner vertrauten Stelle (Einstellung CAFile prüfen)";
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH: return "Zertifikat des Dienstes gilt nicht für " + HostOf(url);
        default: return "Zertifikat des Dienstes nicht anerkannt";
    }
}

// The German reason for a failed transfer; the library's words go beside it.
std::string FailureReason(CURLcode rc, CURL* curl, const std::string& url, const std::string& words, bool answerBegun) {
    long connectCode = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (connectCode >= 300)
        return "der Proxy verweigert die Verbindung zum Dienst (HTTP " + plain::Digits(connectCode) + ")";
    const bool proxy = ProxyFromEnvironment(url);
    switch (rc) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return "Adresse des Dienstes ungültig (Einstellung Host prüfen)";
        case CURLE_COULDNT_RESOLVE_PROXY: return "Name des Proxys unbekannt";
        case CURLE_COULDNT_RESOLVE_HOST: return "Name des Dienstes unbekannt";
        case CURLE_COULDNT_CONNECT:
            return proxy && connectCode == 0 ? "keine Verbindung zum Proxy" : "keine Verbindung zum Dienst";
        case CURLE_OPERATION_TIMEDOUT:
            return proxy && connectCode == 0 ? "Zeitüberschreitung beim Verbinden mit dem Proxy"
                                             : "Zeitüberschreitung beim Verbinden mit dem Dienst";
        case CURLE_SSL_CONNECT_ERROR:
            if (Mentions(words, {"unsupported protocol", "wrong version number", "protocol version",
                                 "no protocols available"})) {
                return "der Dienst bietet kein TLS ab Version 1.2 an";
            }
            return "TLS-Verbindung zum Dienst gescheitert";
        case CURLE_PEER_FAILED_VERIFICATION: {
            long verdict = X509_V_OK;
            curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verdict);
            return CertificateReason(verdict, url, words);
        }
        case CURLE_SSL_CACERT_BADFILE: return "CA-Datei der Einstellung CAFile fehlt oder ist unlesbar";
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED: return "TLS-Einrichtung gescheitert";
        case CURLE_GOT_NOTHING: return "der Dienst hat die Verbindung ohne Antwort geschlossen";
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            return answerBegun ? "Verbindung während der Antwort abgebrochen"
                               : "Verbindung während des Sendens abgebrochen";
        case CURLE_WEIRD_SERVER_REPLY: return "unverständliche Antwort des Dienstes";
        case CURLE_OUT_OF_MEMORY:
            // libcurl refuses a header line of more than 100 KB this way.
            return answerBegun ? "Kopfzeilen der Antwort zu lang (mehr als 100 KB)" : "zu wenig Speicher";
        default: return "Übertragung gescheitert";
    }
}

std::string CharsetOf(const std::string& contentType) {
    const std::string lower = plain::Lowered(contentType);
    const size_t at = lower.find("charset=");
    if (at == std::string::npos) return {};
    std::string value = contentType.substr(at + 8);
    const size_t end = value.find(';');
    if (end != std::string::npos) value.resize(end);
    value = std::string(TrimBlanks(value));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

// Runs one transfer on its own multi handle, so that a held tail can be
// released at the right moment from outside libcurl's callbacks.
CURLcode RunTransfer(CURL* c, CURLM* multi, char (&errorBuffer)[CURL_ERROR_SIZE], Transfer& t) {
    if (curl_multi_add_handle(multi, c) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    CURLMcode state = CURLM_OK;
    for (int running = 1;;) {
        state = curl_multi_perform(multi, &running);
        if (state != CURLM_OK || running == 0) break;
        MindHeldTail(t);
        // A request that can be cancelled looks at its flag ten times a second.
        state = curl_multi_poll(multi, nullptr, 0, t.holding ? 5 : t.cancel != nullptr ? 100 : 1000, nullptr);
        if (state != CURLM_OK) break;
    }
    if (state != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        std::snprintf(errorBuffer, sizeof errorBuffer, "%s", curl_multi_strerror(state));
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == c) result = message->data.result;
    }
    curl_multi_remove_handle(multi, c);
    return result;
}

}  // namespace

std::string DecodeCharset(std::string bytes, const std::string& charset) {
    const std::string name = plain::Lowered(charset);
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
    CURLM* multi = nullptr;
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
    impl_->multi = curl_multi_init();
    if (impl_->curl == nullptr || impl_->multi == nullptr) {
        if (impl_->curl) curl_easy_cleanup(impl_->curl);
        if (impl_->multi) curl_multi_cleanup(impl_->multi);
        throw EHttpClientError("HTTP-Client konnte nicht angelegt werden");
    }
}

HttpClient::~HttpClient() {
    if (impl_ && impl_->curl) curl_easy_cleanup(impl_->curl);
    if (impl_ && impl_->multi) curl_multi_cleanup(impl_->multi);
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
    headers.Add("Expect:");  // no "100-continue" round trip for large bodies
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
    t.cancel = cancel_;
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_USERAGENT, ("QDXAPIClient/" + FormatOwnVersion(4)).c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
    // A proxy's answer to CONNECT is not the service's answer.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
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

    const CURLcode rc = RunTransfer(c, impl_->multi, impl_->errorBuffer, t);
    // Headers and callbacks point into this frame: detach them at once.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    if (t.bodyError) std::rethrow_exception(t.bodyError);
    // An answer cut at the read limit is an answer; the rest stays unread.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.answerCut)) {
        if (t.cancelled) throw EHttpClientError(url, kCancelledReason, "");
        const std::string seconds = plain::Digits(options_.timeoutSeconds);
        if (t.bytesInLastWindow == 0) throw EHttpClientError(url, "keine Antwort seit " + seconds + " Sekunden", "");
        if (t.bytesInLastWindow > 0) {
            throw EHttpClientError(url,
                                   "zu langsam, nur " + plain::Digits(t.bytesInLastWindow) + " Bytes in " + seconds +
                                       " Sekunden (mindestens " + plain::Digits(options_.minBytesPerSecond) +
                                       " Bytes je Sekunde)",
                                   "");
        }
        const std::string words = impl_->errorBuffer[0] != '\0' ? impl_->errorBuffer : curl_easy_strerror(rc);
        throw EHttpClientError(url, FailureReason(rc, c, url, words, !t.statusLine.empty()), words);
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
