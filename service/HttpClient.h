// The HTTPS client of the service module: one libcurl handle for the run.
// TLS 1.2 or newer, server certificate and host name verified against the
// system trust plus an optional CA file, HTTP/1.1, one connection per request.
#pragma once

#include "Std.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qdx {

// Name resolution, connection, TLS or transfer failure. The message is
// "Verbindung zu URL gescheitert: reason (detail)": the reason in German,
// the detail in the words of the library that failed.
class EHttpClientError : public EQdxError {
public:
    using EQdxError::EQdxError;
    EHttpClientError(const std::string& url, std::string reason, std::string detail)
            : EQdxError("Verbindung zu " + url + " gescheitert: " + reason +
                        (detail.empty() ? "" : " (" + detail + ")")),
              reason_(std::move(reason)),
              detail_(std::move(detail)) {}
    const char* typeName() const noexcept override { return "EHttpClientError"; }
    // "reason (detail)", or the message when there is no reason of its own.
    std::string cause() const {
        if (reason_.empty()) return what();
        return reason_ + (detail_.empty() ? "" : " (" + detail_ + ")");
    }

private:
    std::string reason_;
    std::string detail_;
};

// An error status while the client does not return error answers.
class EHttpProtocolError : public EQdxError {
public:
    EHttpProtocolError(long status, const std::string& message) : EQdxError(message), status_(status) {}
    const char* typeName() const noexcept override { return "EHttpProtocolError"; }
    long status() const { return status_; }

private:
    long status_;
};

struct HttpResponse {
    long status = 0;
    std::string statusLine;  // as the server sent it, without the line end
    std::string body;  // decoded to UTF-8 by the declared character set
    bool bodyCut = false;  // the answer was longer than the client reads
    // When the answer began: request body bytes handed to the system, and
    // bytes of the connection's send queue the peer had not yet confirmed.
    uint64_t bytesSent = 0;
    uint64_t bytesUnconfirmed = 0;
};

// A request body produced piece by piece (so a document is never held whole).
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual uint64_t size() const = 0;
    // Fills up to `max` bytes; 0 only at the end. May throw.
    virtual size_t Read(char* out, size_t max) = 0;
    virtual void Rewind() = 0;
};

class StringBody : public BodySource {
public:
    explicit StringBody(std::string text) : text_(std::move(text)) {}
    uint64_t size() const override { return text_.size(); }
    size_t Read(char* out, size_t max) override;
    void Rewind() override { pos_ = 0; }

private:
    std::string text_;
    size_t pos_ = 0;
};

inline constexpr const char* kCancelledReason = "abgebrochen";

class HttpClient {
public:
    struct Options {
        std::string caFile;  // extra trusted CA certificates (PEM), optional
        long timeoutSeconds = 120;  // limit for connecting, and the window over which
        uint64_t minBytesPerSecond = 1024;  // this rate must be reached or the request fails
        size_t maxAnswerBytes = 1024 * 1024;  // read no more of an answer's body than this
    };

    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Custom headers sent with every later request; empty values are left out.
    void SetCustomHeaders(std::vector<std::pair<std::string, std::string>> headers);
    // After this, an error status is returned as an answer instead of raised.
    void SetErrorStatusAsAnswer(bool on) { errorStatusAsAnswer_ = on; }

    // A request in progress ends soon after `*flag` turns true, raising
    // EHttpClientError with the reason kCancelledReason. Null: never.
    void SetCancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }

    HttpResponse Get(const std::string& url);
    // Through a proxy's tunnel the proxy's system, not the service's,
    // confirms what was sent. So the last bytes of the body are held back
    // until the proxy has confirmed all the rest and, after that, for three
    // times as long as the TLS handshake with the service took (at least
    // 100 ms, at most 2 s): a service that answers before it has read the
    // body answers within that time, and its answer then begins before the
    // whole body was sent. A service slower than that is not caught.
    HttpResponse Post(const std::string& url, BodySource& body);

private:
    HttpResponse Perform(const std::string& url, BodySource* body);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    Options options_;
    std::vector<std::pair<std::string, std::string>> customHeaders_;
    bool errorStatusAsAnswer_ = false;
    const std::atomic<bool>* cancel_ = nullptr;
};

// Converts `bytes` from `charset` (as named in a Content-Type) to UTF-8;
// unknown or missing character sets leave the bytes as they are.
std::string DecodeCharset(std::string bytes, const std::string& charset);

}  // namespace qdx
