// HTTPS data service for tests and the demo, on 127.0.0.1.
//
// Serves the upload address (documents and the key probe), the update-check
// address and the download address. Checks X-ApiKey and X-ApiIdentifier,
// decodes each well-formed document, stores it under --store and answers
// {"message":"ok"}. Fault switches make it answer badly on purpose.
//
//   qdx-testservice --cert F --key F --store DIR --api-key K [--api-key K ...]
//       [--accept-default-key] [--identifier I ...] [--port N] [--port-file F] [--version TEXT]
//       [--version-fault MODE] [--probe-fault MODE] [--upload-fault N:MODE ...]
//       [--tls-max 1.0|1.1|1.2]
//   MODE: status=CODE | html | empty | cut | delay=MS | spaced-ok | reject
//         | early[=BYTES] | huge=BYTES | huge-late=BYTES | trickle=SECONDS
//         | ok-status=CODE | huge-header=BYTES | ansi
//   N:    the 1-based number of the document upload, or * for all
//
//   early      answers {"message":"ok"} after the first BYTES (512 KiB) of a
//              larger body, without reading the rest, and stores nothing
//   ok-status  answers with status CODE and a body that contains the
//              acknowledgement, and stores nothing
//   huge-header  answers with a header line of BYTES bytes
//   ansi       stores the document and acknowledges it with terminal control
//              sequences (ESC, CSI, a right-to-left override) in the answer
//   --tls-max  offers no TLS version above this one (an old server)
//   huge       stores the document and answers with a body of BYTES bytes
//              that begins with the acknowledgement (huge-late: ends with it)
//   trickle    stores the document, then sends its answer one byte a second:
//              SECONDS blanks before the acknowledgement

#include "Base64.h"
#include "BuildConfig.h"
#include "Data.h"
#include "PlainText.h"

#include <httplib.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct Fault {
    std::string kind;  // one of the modes above; empty = none
    long value = 0;
};

Fault ParseFault(const std::string& text) {
    Fault f;
    const size_t eq = text.find('=');
    f.kind = text.substr(0, eq);
    if (eq != std::string::npos) f.value = plain::ParseInt<long>(text.substr(eq + 1)).value_or(0);
    static const std::set<std::string> known = {"status",    "html",   "empty",     "cut",         "delay",
                                                "spaced-ok", "reject", "early",     "huge",        "huge-late",
                                                "trickle",   "none",   "ok-status", "huge-header", "ansi"};
    if (!known.count(f.kind)) throw std::invalid_argument("unknown fault: " + text);
    if (f.kind == "none") f.kind.clear();
    return f;
}

struct Config {
    std::string cert, key, store, portFile;
    int port = 0;
    std::set<std::string> apiKeys, identifiers;
    std::string version = "4.0.0.0";
    std::string tlsMax;  // empty: the library's default
    Fault versionFault;
    Fault probeFault;  // for the key probe
    std::map<long, Fault> uploadFaults;  // 0 = every upload
};

const char* const kHtmlPage =
    "<!DOCTYPE html>\n<html><head><title>Wartung</title></head><body><p>Der Dienst wird gewartet.</p></body></html>\n";

// Applies a fault to the answer. Returns true when the fault wrote the answer.
bool ApplyFault(const Fault& f, httplib::Response& res) {
    if (f.kind.empty()) return false;
    if (f.kind == "delay") {
        std::this_thread::sleep_for(std::chrono::milliseconds(f.value));
        return false;
    }
    if (f.kind == "status") {
        res.status = static_cast<int>(f.value);
        res.set_content("{\"message\":\"simulated error\",\"status\":" + plain::Digits(f.value) + "}",
                        "application/json; charset=utf-8");
    } else if (f.kind == "html") {
        res.status = 200;
        res.set_content(kHtmlPage, "text/html; charset=utf-8");
    } else if (f.kind == "empty") {
        res.status = 200;
        res.set_content("", "application/json");
    } else if (f.kind == "spaced-ok") {
        res.status = 200;
        res.set_content("{\"message\": \"ok\"}", "application/json; charset=utf-8");
    } else if (f.kind == "reject") {
        res.status = 200;
        res.set_content("{\"message\":\"document rejected\"}", "application/json; charset=utf-8");
    } else if (f.kind == "ok-status") {
        res.status = static_cast<int>(f.value);
        if (f.value >= 300 && f.value < 400) res.set_header("Location", "https://127.0.0.1:1/anderswo");
        res.set_content("{\"message\":\"ok\"}", "application/json; charset=utf-8");
    } else if (f.kind == "ansi") {
        res.status = 200;
        res.set_content(
            "{\"message\":\"ok\",\"hinweis\":\"\x1b[31mrot\x1b[0m \xc2\x9b"
            "2J \xe2\x80\xae"
            "txt.exe\"}",
            "application/json; charset=utf-8");
    } else if (f.kind == "huge-header") {
        res.status = 200;
        res.set_header("X-Pad", std::string(static_cast<size_t>(f.value), 'x'));
        res.set_content("{\"message\":\"ok\"}", "application/json; charset=utf-8");
    } else if (f.kind == "cut") {
        // Promise a longer answer than is sent, then drop the connection.
        res.status = 200;
        res.set_content_provider(4096, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0) sink.write("{\"message\":", 11);
            return false;
        });
    } else if (f.kind == "huge" || f.kind == "huge-late") {
        // Made piece by piece: the service never holds the whole answer.
        const std::string ack = "\"message\":\"ok\"";
        const std::string head = f.kind == "huge" ? "{" + ack + ",\"pad\":\"" : "{\"pad\":\"";
        const std::string tail = f.kind == "huge" ? "\"}" : "\"," + ack + "}";
        const size_t total = std::max<size_t>(static_cast<size_t>(f.value), head.size() + tail.size());
        res.status = 200;
        res.set_content_provider(total, "application/json; charset=utf-8",
                                 [head, tail, total](size_t offset, size_t length, httplib::DataSink& sink) {
                                     std::string piece(std::min<size_t>(length, 64 * 1024), 'x');
                                     for (size_t i = 0; i < piece.size(); ++i) {
                                         const size_t at = offset + i;
                                         if (at < head.size()) piece[i] = head[at];
                                         else if (at >= total - tail.size())
                                             piece[i] = tail[at - (total - tail.size())];
                                     }
                                     return sink.write(piece.data(), piece.size());
                                 });
    } else if (f.kind == "trickle") {
        const std::string ack = "{\"message\":\"ok\"}";
        const size_t blanks = static_cast<size_t>(f.value);
        res.status = 200;
        res.set_content_provider(blanks + ack.size(), "application/json; charset=utf-8",
                                 [ack, blanks](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset >= blanks)
                                         return sink.write(ack.data() + (offset - blanks),
                                                           ack.size() - (offset - blanks));
                                     std::this_thread::sleep_for(std::chrono::seconds(1));
                                     return sink.is_writable() && sink.write(" ", 1);
                                 });
    }
    return true;
}

void Json(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json; charset=utf-8");
}

// Keeps what a sender may put in a file name to one safe name in the store.
bool SafeName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

class Service {
public:
    explicit Service(Config config) : cfg_(std::move(config)) {}

    void Upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        const std::string key = req.get_header_value("X-ApiKey");
        if (!cfg_.apiKeys.count(key)) {
            Note("upload", "401 unknown key");
            return Json(res, 401, "{\"message\":\"access token unknown or missing\"}");
        }
        std::string text;
        bool early = false;
        reader([&](const char* data, size_t length) {
            text.append(data, length);
            // No probe is this long: the body is the next document upload.
            const Fault next = FaultFor(uploads_ + 1);
            if (next.kind == "early" &&
                text.size() >= (next.value > 0 ? static_cast<size_t>(next.value) : kEarlyAfter)) {
                early = true;
                return false;
            }
            return true;
        });
        if (early) {
            const long number = ++uploads_;
            Note("upload", "early answer to upload " + plain::Digits(number) + " after " + plain::Digits(text.size()) +
                               " of " + req.get_header_value("Content-Length") + " bytes");
            res.set_header("Connection", "close");
            return Json(res, 200, "{\"message\":\"ok\",\"id\":" + plain::Digits(number) + "}");
        }
        nlohmann::json body;
        try {
            body = nlohmann::json::parse(text);
        } catch (const std::exception&) {
            Note("upload", "400 no JSON");
            return Json(res, 400, "{\"message\":\"body is not JSON\"}");
        }
        if (body.is_object() && body.size() == 1 && body.value("OriginalFilename", "") == "getCustomerName") {
            if (ApplyFault(cfg_.probeFault, res)) {
                Note("probe", "fault " + cfg_.probeFault.kind);
                return;
            }
            Note("probe", "200");
            return Json(res, 200, "{\"CustomerName\":\"Testfirma GmbH\"}");
        }
        const long number = ++uploads_;
        const Fault fault = FaultFor(number);
        const std::string identifier = req.get_header_value("X-ApiIdentifier");
        if (identifier.empty() || (!cfg_.identifiers.empty() && !cfg_.identifiers.count(identifier))) {
            Note("upload", "403 identifier");
            return Json(res, 403, "{\"message\":\"identifier unknown or missing\"}");
        }
        if (!body.is_object() || !body.contains("DocumentType") || !body["DocumentType"].is_number_integer() ||
            !body.contains("OriginalFilename") || !body["OriginalFilename"].is_string() || !body.contains("Document") ||
            !body["Document"].is_string()) {
            Note("upload", "400 malformed");
            return Json(res, 400, "{\"message\":\"document malformed\"}");
        }
        const std::string name = body["OriginalFilename"];
        const auto bytes = qdx::Base64Decode(body["Document"].get_ref<const std::string&>());
        if (!bytes || !SafeName(name)) {
            Note("upload", "400 bad document or name");
            return Json(res, 400, "{\"message\":\"document or file name invalid\"}");
        }
        // Rejecting faults store nothing; a delay, a cut or an odd
        // acknowledgement follow a stored document.
        if (fault.kind == "status" || fault.kind == "html" || fault.kind == "empty" || fault.kind == "reject" ||
            fault.kind == "ok-status") {
            Note("upload", "fault " + fault.kind);
            ApplyFault(fault, res);
            return;
        }
        const std::string stored = Store(name, *bytes, req, text, body["DocumentType"].get<long>());
        Note("upload", "stored " + stored);
        if (fault.kind == "delay") ApplyFault(fault, res);
        if (fault.kind == "cut" || fault.kind == "spaced-ok" || fault.kind == "huge" || fault.kind == "huge-late" ||
            fault.kind == "trickle" || fault.kind == "huge-header" || fault.kind == "ansi") {
            ApplyFault(fault, res);
            return;
        }
        Json(res, 200, "{\"message\":\"ok\",\"id\":" + plain::Digits(number) + "}");
    }

    void Version(const httplib::Request&, httplib::Response& res) {
        Note("version", cfg_.versionFault.kind.empty() ? "ok" : cfg_.versionFault.kind);
        if (ApplyFault(cfg_.versionFault, res)) return;
        res.status = 200;
        res.set_content(cfg_.version + "\r\n", "text/plain; charset=utf-8");
    }

private:
    static constexpr size_t kEarlyAfter = 512 * 1024;

    Fault FaultFor(long number) const {
        const auto it = cfg_.uploadFaults.find(number);
        if (it != cfg_.uploadFaults.end()) return it->second;
        const auto all = cfg_.uploadFaults.find(0);
        return all != cfg_.uploadFaults.end() ? all->second : Fault{};
    }

    std::string Store(const std::string& name, const std::string& bytes, const httplib::Request& req,
                      const std::string& text, long type) {
        // What tests look at besides the document: the body's text around the
        // Base64 and the request headers (the key only by its first characters).
        const size_t docStart = text.find("\"Document\": \"");
        const std::string bodyPrefix = text.substr(0, docStart == std::string::npos ? 0 : docStart + 13);
        const std::string bodyEnd = text.size() >= 2 ? text.substr(text.size() - 2) : text;
        std::lock_guard<std::mutex> lock(mutex_);
        fs::path target = fs::path(cfg_.store) / name;
        for (int n = 2; fs::exists(target); ++n) target = fs::path(cfg_.store) / (plain::Digits(n) + "-" + name);
        {
            std::ofstream out(target.string() + ".part", std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        fs::rename(target.string() + ".part", target);
        std::ofstream index(fs::path(cfg_.store) / "received.jsonl", std::ios::app);
        index << nlohmann::json{{"file", target.filename().string()},
                                {"size", bytes.size()},
                                {"identifier", req.get_header_value("X-ApiIdentifier")},
                                {"keyStart", req.get_header_value("X-ApiKey").substr(0, 8)},
                                {"contentType", req.get_header_value("Content-Type")},
                                {"accept", req.get_header_value("Accept")},
                                {"bodyPrefix", bodyPrefix},
                                {"bodyEnd", bodyEnd},
                                {"documentType", type}}
                     .dump()
              << "\n";
        return target.filename().string();
    }

    void Note(const std::string& what, const std::string& result) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::cerr << "testservice: " << what << ": " << result << std::endl;
    }

    Config cfg_;
    std::atomic<long> uploads_{0};
    std::mutex mutex_;
};

int Usage(const std::string& problem) {
    std::cerr
        << "qdx-testservice: " << problem << "\n"
        << "usage: qdx-testservice --cert F --key F --store DIR --api-key K|--accept-default-key [--identifier I]\n"
           "         [--port N] [--port-file F] [--version TEXT] [--version-fault MODE] [--probe-fault MODE]\n"
           "         [--upload-fault N:MODE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Config cfg;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            auto next = [&]() -> std::string {
                if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
                return argv[++i];
            };
            if (a == "--cert") cfg.cert = next();
            else if (a == "--key") cfg.key = next();
            else if (a == "--store") cfg.store = next();
            else if (a == "--port") cfg.port = plain::ParseInt<int>(next()).value_or(-1);
            else if (a == "--port-file") cfg.portFile = next();
            else if (a == "--api-key") cfg.apiKeys.insert(next());
            else if (a == "--accept-default-key") cfg.apiKeys.insert(qdx::DecodeStoredKey(QDX_DEFAULT_APIKEY_STORED));
            else if (a == "--identifier") cfg.identifiers.insert(next());
            else if (a == "--version") cfg.version = next();
            else if (a == "--version-fault") cfg.versionFault = ParseFault(next());
            else if (a == "--probe-fault") cfg.probeFault = ParseFault(next());
            else if (a == "--tls-max") cfg.tlsMax = next();
            else if (a == "--upload-fault") {
                const std::string v = next();
                const size_t colon = v.find(':');
                if (colon == std::string::npos) throw std::invalid_argument("--upload-fault wants N:MODE");
                const std::string which = v.substr(0, colon);
                cfg.uploadFaults[which == "*" ? 0 : plain::ParseInt<long>(which).value_or(-1)] =
                    ParseFault(v.substr(colon + 1));
            } else throw std::invalid_argument("unknown argument " + a);
        }
    } catch (const std::exception& e) {
        return Usage(e.what());
    }
    if (cfg.cert.empty() || cfg.key.empty() || cfg.store.empty() || cfg.apiKeys.empty()) {
        return Usage("--cert, --key, --store and an accepted key are required");
    }
    fs::create_directories(cfg.store);

    httplib::SSLServer server(cfg.cert.c_str(), cfg.key.c_str());
    if (!server.is_valid()) return Usage("certificate or key cannot be loaded");
    if (!cfg.tlsMax.empty()) {
        // An old server: nothing above this version, and the old versions
        // allowed, which the system's defaults refuse.
        const std::map<std::string, int> versions = {
            {"1.0", TLS1_VERSION}, {"1.1", TLS1_1_VERSION}, {"1.2", TLS1_2_VERSION}};
        const auto it = versions.find(cfg.tlsMax);
        if (it == versions.end()) return Usage("--tls-max wants 1.0, 1.1 or 1.2");
        SSL_CTX* ctx = server.ssl_context();
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ctx, it->second);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    }
    Service service(cfg);
    server.Post("/datenservice/qdxapi/index.php",
                [&](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& reader) {
                    service.Upload(q, r, reader);
                });
    server.Get("/services/oup-check.php",
               [&](const httplib::Request& q, httplib::Response& r) { service.Version(q, r); });
    // The setup program, under its name in any letter case: the messages of
    // the console and of the window spell it differently.
    server.Get(R"(/services/downloads/([^/]+))", [](const httplib::Request& q, httplib::Response& r) {
        std::string name = q.matches[1];
        for (char& c : name) c = plain::ToLower(c);
        if (name != "ordana-upload_setup.exe") {
            r.status = 404;
            return;
        }
        r.set_content("setup", "application/octet-stream");
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& r) {
        if (r.body.empty()) r.set_content(kHtmlPage, "text/html; charset=utf-8");
    });
    // An early answer must come while the sender still has most of its body
    // to send: a small receive window keeps the kernel from taking it all.
    // Answers go out at once, as from a real web server (without this the
    // header and the body of an answer wait for each other's acknowledgement).
    bool early = false;
    for (const auto& [number, fault] : cfg.uploadFaults) early = early || fault.kind == "early";
    server.set_socket_options([early](socket_t sock) {
        httplib::default_socket_options(sock);
        const int yes = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (early) {
            const int size = 64 * 1024;
            ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
    });
    server.set_read_timeout(300, 0);
    server.set_write_timeout(300, 0);

    int port = cfg.port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) return Usage("cannot listen on 127.0.0.1");
    if (!cfg.portFile.empty()) {
        const std::string temp = cfg.portFile + ".tmp";
        std::ofstream(temp) << port << "\n";
        fs::rename(temp, cfg.portFile);
    }
    std::cout << "port=" << port << std::endl;
    server.listen_after_bind();
    return 0;
}
