/*
 * Drives TDaten end to end against a local TestService. Each test builds an Installation, whose
 * settings file names the service's host, a CA file and a stored key, and then calls PostPDF,
 * UploadDocument, CheckApiKey or CheckVersion. The service records what each upload carried, and
 * OnlyReceived reads that record back as JSON. Options passed through extraArgs make the service
 * inject faults such as error statuses, HTML or empty answers, cut connections, stalls and wrong
 * certificates. Outcomes are judged by the returned answer text, by thrown EHttpClientError, and
 * by the lines TDaten writes to the Installation's message stream; the last tests check
 * ReadTimeoutSetting, DecodeCharset and CleanFileName on their own.
 */
#include "Data.h"
#include "IniFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

using namespace qdx;
using qdxtest::ReadFile;
using qdxtest::TempDir;
using qdxtest::TestService;
using qdxtest::WriteFile;

namespace {

// An application folder whose settings point at `host`.
class Installation {
public:
    // The settings file is saved before TDaten is given the folder. The entries in `service` are
    // written after the defaults, so a case can replace one of them, for example {"CAFile", ""} to
    // leave the test CA out.
    explicit Installation(const std::string& host, const std::map<std::string, std::string>& service = {}) {
        IniFile ini;
        // The key is stored encoded, yet the service later reports the identifier "firma-4711", so
        // TDaten must decode it before sending.
        ini.WriteString(kSettingsSection, "BKey", EncodeStoredKey("firma-4711"));
        ini.WriteString(kServiceSection, "Host", host);
        ini.WriteString(kServiceSection, "CAFile", (qdxtest::CertDir() / "ca.pem").string());
        for (const auto& [k, v] : service) ini.WriteString(kServiceSection, k, v);
        ini.Save(dir / std::string(kSettingsFileName));
        daten = std::make_unique<TDaten>(dir.path());
        // Console output goes to `messages`, which the CheckVersion tests read back as text.
        daten->SetMessageOutput(&messages);
    }
    // Clears the three leading flags and sends the key and BKey that TDaten loaded. Tests that
    // need another key or flag call PostPDF directly.
    std::string Post(const std::string& file, int type = 0, UploadReport* report = nullptr) {
        return daten->PostPDF(false, false, false, daten->ApiKey, daten->BetriebsKey, type, file, report);
    }
    // Holds the settings file. It is declared before `daten`, so it is destroyed after the TDaten
    // that was given its path.
    TempDir dir;
    // A separate folder for the documents to upload, so they never mix with the settings file.
    TempDir docs;
    std::ostringstream messages;
    std::unique_ptr<TDaten> daten;
};

// Exactly one upload is expected. With none, an empty JSON value is returned instead of reading
// past the empty list, and the test continues.
nlohmann::json OnlyReceived(const TestService& service) {
    const auto lines = service.received();
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? nlohmann::json{} : nlohmann::json::parse(lines[0]);
}

// Yields 769 bytes: the values 0 to 255 three times over, then 768 & 0xFF, which is a zero byte.
// Every byte value is therefore sent, and the length is not a multiple of 256.
std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256 * 3 + 1; ++i) bytes += char(i & 0xFF);
    return bytes;
}

// Nothing listens on port 1: any request would fail with an error.
const std::string kNobodyListens = "127.0.0.1:1";

// PostPDF as the described call and UploadDocument, the call the console
// makes, send the same request.
TEST(PostPDF, SendsTheDocumentAsTheJsonBody) {
    // Both calls must produce the same request, so the same checks run once for each.
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "UploadDocument" : "PostPDF");
        TestService service;
        Installation app(service.host());
        // The name holds a space and an umlaut. The stored name "Beleg_M_rz_2024.pdf" has one
        // underscore for the two UTF-8 bytes of "ä".
        const auto file = app.docs / "Beleg März 2024.pdf";
        WriteFile(file, AllBytes());
        UploadReport report;
        const std::string answer =
            upload ? app.daten->UploadDocument(file.string(), report) : app.Post(file.string(), 0, &report);
        // The answer is returned as raw text: status line, an empty line, then the body.
        EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\n\r\n{\"message\":\"ok\",\"id\":1}");
        // The service stores the document it decoded from the JSON body. Equality with AllBytes
        // shows that every byte value survives the trip.
        EXPECT_EQ(ReadFile(service.store() / "Beleg_M_rz_2024.pdf"), AllBytes());
        const auto got = OnlyReceived(service);
        // The service reports only the start and the end of the body. The document content sits
        // between them.
        EXPECT_EQ(got["bodyPrefix"],
                  "{\"DocumentType\": 0, \"OriginalFilename\": \"Beleg_M_rz_2024.pdf\", \"Document\": \"");
        EXPECT_EQ(got["bodyEnd"], "\"}");
        EXPECT_EQ(got["contentType"], "application/json; charset=utf-8");
        EXPECT_EQ(got["accept"], "application/json");
        EXPECT_EQ(got["identifier"], "firma-4711");
        // Only the first eight characters of the key are reported, which is enough to tell which
        // key was sent.
        EXPECT_EQ(got["keyStart"], qdxtest::DefaultApiKey().substr(0, 8));
        EXPECT_EQ(report.outcome, UploadReport::Outcome::Answered);
        EXPECT_TRUE(report.sent.valid);
        EXPECT_EQ(report.sent.size, AllBytes().size());
        EXPECT_TRUE(report.wholeBodySent());
        EXPECT_FALSE(report.answerCut);
    }
}

// An empty file is still uploaded. The type argument 7 appears verbatim as DocumentType, and the
// reported size is 0.
TEST(PostPDF, EmptyFileAndDocumentType) {
    TestService service;
    Installation app(service.host());
    WriteFile(app.docs / "leer.xml", "");
    EXPECT_NE(app.Post((app.docs / "leer.xml").string(), 7).find(kAckMarker), std::string::npos);
    const auto got = OnlyReceived(service);
    EXPECT_EQ(got["bodyPrefix"], "{\"DocumentType\": 7, \"OriginalFilename\": \"leer.xml\", \"Document\": \"");
    EXPECT_EQ(got["size"], 0);
}

// Port 1 has no listener, so any request would throw. Getting the plain answer "file not found"
// shows the check happens before connecting.
TEST(PostPDF, MissingFileIsAnsweredWithoutARequest) {
    Installation app(kNobodyListens);
    EXPECT_EQ(app.Post((app.docs / "weg.pdf").string()), "file not found");
    // A directory with a .pdf name is not a file and counts as missing.
    std::filesystem::create_directory(app.docs / "ordner.pdf");
    EXPECT_EQ(app.Post((app.docs / "ordner.pdf").string()), "file not found");
    // The link points at "nirgends.pdf", which does not exist. A dangling symlink is therefore
    // missing too.
    std::filesystem::create_symlink(app.docs / "nirgends.pdf", app.docs / "link.pdf");
    EXPECT_EQ(app.Post((app.docs / "link.pdf").string()), "file not found");
}

// The fault "1:status=401" hits the first upload. The 401 comes back as answer text rather than an
// exception, and the service stores nothing.
TEST(PostPDF, ErrorStatusIsAnAnswerNotAnError) {
    TestService service({.extraArgs = {"--upload-fault", "1:status=401"}});
    Installation app(service.host());
    WriteFile(app.docs / "a.pdf", "%PDF-1.7");
    EXPECT_EQ(app.Post((app.docs / "a.pdf").string()),
              "HTTP/1.1 401 Unauthorized\r\n\r\n{\"message\":\"simulated error\",\"status\":401}");
    EXPECT_TRUE(service.received().empty());

    // An unknown key is answered by the service's own rejection.
    const std::string answer =
        app.daten->PostPDF(false, false, false, "falsch", "firma-4711", 0, (app.docs / "a.pdf").string());
    EXPECT_EQ(answer, "HTTP/1.1 401 Unauthorized\r\n\r\n{\"message\":\"access token unknown or missing\"}");
}

TEST(PostPDF, HtmlAndEmptyAnswersAreReturnedAsText) {
    // Fault numbers count uploads: the first gets an HTML page, the second an empty body.
    TestService service({.extraArgs = {"--upload-fault", "1:html", "--upload-fault", "2:empty"}});
    Installation app(service.host());
    WriteFile(app.docs / "a.pdf", "%PDF");
    // rfind at position 0 checks a prefix: the answer starts with the status and the HTML
    // document.
    EXPECT_EQ(app.Post((app.docs / "a.pdf").string()).rfind("HTTP/1.1 200 OK\r\n\r\n<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(app.Post((app.docs / "a.pdf").string()), "HTTP/1.1 200 OK\r\n\r\n");
}

TEST(PostPDF, TestKeyReplacesTheFirstEightCharacters) {
    const std::string key = qdxtest::DefaultApiKey();
    // The service accepts only the key whose first eight characters are zeros. The acknowledgement
    // therefore proves that the flag set to true below rewrote the key before sending.
    TestService service({.extraArgs = {"--api-key", "00000000" + key.substr(8)}});
    Installation app(service.host());
    WriteFile(app.docs / "a.pdf", "%PDF");
    const std::string answer =
        app.daten->PostPDF(false, true, false, key, "firma-4711", 0, (app.docs / "a.pdf").string());
    EXPECT_NE(answer.find(kAckMarker), std::string::npos) << answer;
    EXPECT_EQ(OnlyReceived(service)["keyStart"], "00000000");
}

TEST(PostPDF, TransportFailuresAreRaised) {
    const struct {
        const char* name;
        TestService::Options options;
        std::map<std::string, std::string> settings;
    } cases[] = {
        {"certificate of an unknown CA", {.cert = "rogue-server"}, {}},
        {"certificate for another host", {.cert = "wronghost"}, {}},
        {"test CA not configured", {}, {{"CAFile", ""}}},
        {"connection cut mid-answer", {.extraArgs = {"--upload-fault", "1:cut"}}, {}},
    };
    // Each failure must throw EHttpClientError within 3 s, so none of them waits for a read
    // time-out.
    for (const auto& c : cases) {
        TestService service(c.options);
        Installation app(service.host(), c.settings);
        WriteFile(app.docs / "a.pdf", "%PDF");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(app.Post((app.docs / "a.pdf").string()), EHttpClientError) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.name;
    }
    Installation nowhere(kNobodyListens);
    WriteFile(nowhere.docs / "a.pdf", "%PDF");
    try {
        nowhere.Post((nowhere.docs / "a.pdf").string());
        FAIL();
    } catch (const EHttpClientError& e) {
        // The message starts with the German text naming the full service URL. The library's
        // detail follows and is not compared.
        EXPECT_EQ(
            ErrorLine(e).rfind(
                "EHttpClientError: Verbindung zu https://127.0.0.1:1/datenservice/qdxapi/index.php gescheitert: ", 0),
            0u)
            << ErrorLine(e);
    }
}

// A service that stalls or trickles its answer fails the request once a
// whole time-out window moved less than 1 KB a second; the smallest window
// is 5 s, whatever the setting asks for.
TEST(PostPDF, SlowServicesFailAfterOneTimeOutWindow) {
    const struct {
        const char* fault;
        const char* timeout;
    } cases[] = {
        {"1:delay=9000", "1"},
        {"1:trickle=20", "5"},
    };
    // Timeout "1" is raised to the 5 s minimum, so the stalled answer fails after 5 s even though
    // the delay is longer. Both cases must end between 5 and 8 s.
    for (const auto& c : cases) {
        TestService service({.extraArgs = {"--upload-fault", c.fault}});
        Installation app(service.host(), {{"Timeout", c.timeout}});
        WriteFile(app.docs / "a.pdf", "%PDF");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(app.Post((app.docs / "a.pdf").string()), EHttpClientError) << c.fault;
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::seconds(5)) << c.fault;
        EXPECT_LT(took, std::chrono::seconds(8)) << c.fault;
    }
}

// Empty text gives the default of 120 s with no note. Surrounding spaces are ignored. Values
// outside 5 to 3600 are clamped with a note, including values too large for a long. Anything not
// an integer, such as "5s", "+" or "2.5", falls back to 120 with a note.
TEST(TimeoutSetting, ClampedOrDefaultWithANote) {
    const struct {
        const char* text;
        long seconds;
        const char* note;  // part of the note; empty: no note
    } cases[] = {
        {"", 120, ""},
        {"30", 30, ""},
        {" 5 ", 5, ""},
        {"3600", 3600, ""},
        {"1", 5, "liegt außerhalb von 5 bis 3600 Sekunden; es gelten 5 Sekunden"},
        {"-5", 5, "liegt außerhalb von 5 bis 3600 Sekunden; es gelten 5 Sekunden"},
        {"9223372037", 3600, "liegt außerhalb von 5 bis 3600 Sekunden; es gelten 3600 Sekunden"},
        {"99999999999999999999999", 3600, "es gelten 3600 Sekunden"},
        {"5s", 120, "ist keine ganze Zahl; es gelten 120 Sekunden"},
        {"+", 120, "ist keine ganze Zahl"},
        {"2.5", 120, "ist keine ganze Zahl"},
    };
    for (const auto& c : cases) {
        std::string note;
        EXPECT_EQ(ReadTimeoutSetting(c.text, &note), c.seconds) << c.text;
        // An empty `note` field in the case table means no note may be written at all.
        if (*c.note == '\0') {
            EXPECT_EQ(note, "") << c.text;
        } else {
            // Every note starts by naming the setting as written and its section, [Dienst].
            EXPECT_EQ(note.rfind("Die Einstellung Timeout=" + std::string(c.text) + " im Abschnitt [Dienst] ", 0), 0u)
                << note;
            EXPECT_NE(note.find(c.note), std::string::npos) << note;
        }
    }
}

// A valid key returns true and stays unchanged. A rejected key returns false, and ApiKey is
// replaced by "NaN".
TEST(CheckApiKey, ProbesTheServiceAndRemembersARejection) {
    TestService service;
    Installation app(service.host());
    EXPECT_TRUE(app.daten->CheckApiKey());
    EXPECT_EQ(app.daten->ApiKey, qdxtest::DefaultApiKey());

    app.daten->ApiKey = "11111111-0000-0000-0000-000000000000";
    EXPECT_FALSE(app.daten->CheckApiKey());
    EXPECT_EQ(app.daten->ApiKey, "NaN");
    // The rejected probe leaves no upload behind at the service.
    EXPECT_TRUE(service.received().empty());

    // Nobody listens here, so "NaN" returning false proves no request was made. Any other key
    // reaches the network and throws, and the key keeps its value.
    Installation offline(kNobodyListens);
    offline.daten->ApiKey = "NaN";
    EXPECT_FALSE(offline.daten->CheckApiKey()) << "no request for NaN";
    offline.daten->ApiKey = "abc";
    EXPECT_THROW(offline.daten->CheckApiKey(), EHttpClientError);
    EXPECT_EQ(offline.daten->ApiKey, "abc");
}

TEST(CheckVersion, Table) {
    const std::string failed = "Update-Prüfung gescheitert: ";
    const struct {
        std::vector<std::string> args;
        bool result;
        std::string output;  // "{update}" stands for the update line
    } cases[] = {
        {{"--version", "4.0.0.0"}, true, ""},
        {{"--version", "3.9"}, true, ""},
        {{"--version", " 4.0.0.1\t"}, false, "{update}"},
        {{"--version", "4.0.0.1"}, false, "{update}"},
        {{"--version", "5"}, false, "{update}"},
        {{"--version", "<!doctype html><html></html>"}, true, ""},  // not a version: never an update
        {{"--version", "kaputt"}, true, ""},
        {{"--version-fault", "html"},
         false,
         failed + "der Dienst schickt eine HTML-Seite statt einer Versionsnummer\n"},
        {{"--version-fault", "empty"}, false, failed + "der Dienst schickt eine leere Antwort\n"},
        {{"--version-fault", "status=500"},
         false,
         failed + "der Dienst antwortet mit HTTP/1.1 500 Internal Server Error\n"},
        {{"--version-fault", "cut"}, false, failed + "Verbindung während der Antwort abgebrochen ("},
        {{"--version-fault", "status=404"}, false, failed + "der Dienst antwortet mit HTTP/1.1 404 Not Found\n"},
    };
    for (const auto& c : cases) {
        TestService service({.extraArgs = c.args});
        Installation app(service.host());
        // CheckVersion returns true only for a current version. A newer version and a failed check
        // both return false.
        EXPECT_EQ(app.daten->CheckVersion(), c.result) << c.args[1];
        // The result by name: a failed check is never taken for a newer version.
        app.messages.str("");
        const VersionCheck named = app.daten->CheckVersionResult();
        const bool offersUpdate = c.output == "{update}";
        EXPECT_EQ(named.result, c.result       ? VersionCheck::Result::Current
                                : offersUpdate ? VersionCheck::Result::Newer
                                               : VersionCheck::Result::Failed)
            << c.args[1];
        // A reason is set only when the check failed.
        EXPECT_EQ(named.reason.empty(), c.result || offersUpdate) << named.reason;
        const std::string update =
            "Update verfügbar (https://" + service.host() + "/services/downloads/Ordana-Upload_Setup.exe)\n";
        // Outputs ending in "(" are followed by the library's own text, so only the prefix is
        // compared.
        if (c.output.back() == '(') {
            EXPECT_EQ(app.messages.str().rfind(c.output, 0), 0u) << app.messages.str();
        } else {
            EXPECT_EQ(app.messages.str(), c.output == "{update}" ? update : c.output) << c.args[1];
        }
    }
}

// Whatever keeps the check from an answer is named in German, with the
// library's own words in brackets.
TEST(CheckVersion, UnreachableOrUntrustedServiceNamesTheReason) {
    TestService service;
    const auto host = service.host();
    const struct {
        const char* name;
        TestService::Options options;  // a service of its own; none: `service` or nobody
        std::map<std::string, std::string> settings;
        std::map<std::string, std::string> env;
        std::string reason;
    } cases[] = {
        {"nobody listens", {}, {{"Host", kNobodyListens}}, {}, "keine Verbindung zum Dienst ("},
        {"unknown CA",
         {.cert = "rogue-server"},
         {},
         {},
         "Zertifikat des Dienstes stammt von keiner vertrauten Stelle (Einstellung CAFile prüfen) ("},
        {"test CA not configured",
         {},
         {{"CAFile", ""}},
         {},
         "Zertifikat des Dienstes stammt von keiner vertrauten Stelle (Einstellung CAFile prüfen) ("},
        {"CA file missing",
         {},
         {{"CAFile", "/nicht/vorhanden/ca.pem"}},
         {},
         "CA-Datei der Einstellung CAFile fehlt oder ist unlesbar ("},
        {"expired certificate", {.cert = "expired"}, {}, {}, "Zertifikat des Dienstes abgelaufen ("},
        {"certificate for another host",
         {.cert = "wronghost"},
         {},
         {},
         "Zertifikat des Dienstes gilt nicht für 127.0.0.1 ("},
        {"TLS 1.0 only", {.extraArgs = {"--tls-max", "1.0"}}, {}, {}, "der Dienst bietet kein TLS ab Version 1.2 an ("},
        {"dead proxy", {}, {}, {{"https_proxy", "http://127.0.0.1:1"}}, "keine Verbindung zum Proxy ("},
        {"header line of 150 KB",
         {.extraArgs = {"--version-fault", "huge-header=150000"}},
         {},
         {},
         "Kopfzeilen der Antwort zu lang (mehr als 100 KB) ("},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TestService> own;
        // A service of its own is started only when a case's options differ from the default ones.
        // Otherwise the shared service is used, or the Host setting points nowhere.
        if (!c.options.extraArgs.empty() || c.options.cert != "server") own = std::make_unique<TestService>(c.options);
        // Every variable changed here is remembered, so it can be restored or removed after the
        // case and does not leak into later tests.
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        for (const auto& [name, value] : c.env) {
            const char* old = std::getenv(name.c_str());
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        // In cases that set a proxy, no_proxy and NO_PROXY are removed, so an inherited exemption
        // cannot route around the proxy under test.
        for (const char* name : {"no_proxy", "NO_PROXY"}) {
            if (!c.env.empty()) {
                const char* old = std::getenv(name);
                saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
                ::unsetenv(name);
            }
        }
        Installation app(own ? own->host() : host, c.settings);
        EXPECT_FALSE(app.daten->CheckVersion()) << c.name;
        const std::string expected = "Update-Prüfung gescheitert: " + c.reason;
        const std::string said = app.messages.str();
        EXPECT_EQ(said.rfind(expected, 0), 0u) << c.name << ": " << said;
        // However long the library's detail is, the reason must fit on a single line ending in a
        // newline.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": one line";
        EXPECT_EQ(said.back(), '\n') << c.name;
        for (const auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
}

TEST(CheckVersion, AProxyThatRefusesTheTunnelIsNamed) {
    TestService service;
    // The proxy refuses the tunnel with 403. The variable is unset right after the check so that
    // later tests connect directly.
    qdxtest::TestProxy proxy({"--refuse", "403"});
    ::setenv("https_proxy", proxy.url().c_str(), 1);
    Installation app(service.host());
    EXPECT_FALSE(app.daten->CheckVersion());
    ::unsetenv("https_proxy");
    EXPECT_EQ(app.messages.str().rfind(
                  "Update-Prüfung gescheitert: der Proxy verweigert die Verbindung zum Dienst (HTTP 403) (", 0),
              0u)
        << app.messages.str();
}

// The status=500 table case fails, yet here, after CheckApiKey has reached the service, the 503's
// JSON body is judged as text. Since it is no version, the check counts as current and stays
// silent.
TEST(CheckVersion, AfterAPostAnErrorAnswerIsJudgedByItsText) {
    TestService service({.extraArgs = {"--version-fault", "status=503"}});
    Installation app(service.host());
    ASSERT_TRUE(app.daten->CheckApiKey());
    // The JSON body of the 503 is no version: the invalid version never asks for an update.
    EXPECT_TRUE(app.daten->CheckVersion());
    EXPECT_EQ(app.messages.str(), "");
}

TEST(CheckVersion, SilentOutsideConsolePrograms) {
    TestService service({.extraArgs = {"--version", "9.0"}});
    Installation app(service.host());
    // Without a message output, a newer version still returns false, only without printing the
    // update line.
    app.daten->SetMessageOutput(nullptr);
    EXPECT_FALSE(app.daten->CheckVersion());
}

// ISO-8859-1 bytes become UTF-8, for example 0xFC becomes C3 BC. Text already in UTF-8, and text
// with an unknown or empty charset, is returned unchanged.
TEST(HttpClient, AnswerBodiesAreDecodedByTheirCharset) {
    EXPECT_EQ(DecodeCharset("Gr\xFC\xDF", "ISO-8859-1"), "Gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(DecodeCharset("Gr\xC3\xBC\xC3\x9F", "UTF-8"), "Gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(DecodeCharset("abc", "x-unknown"), "abc");
    EXPECT_EQ(DecodeCharset("abc", ""), "abc");
}

// Letters, digits, "-", "_" and "." are kept. Every other character becomes one underscore: a
// valid UTF-8 sequence counts as one character, while bytes that are not UTF-8 count one each. The
// Kelvin sign and the long s become underscores, not letters.
TEST(CleanFileName, OneUnderscorePerCharacter) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Beleg März 2024.pdf", "Beleg_M_rz_2024.pdf"},
        {"Rechnung (Kopie) #3.PDF", "Rechnung__Kopie___3.PDF"},
        {"a-b_c.d.xml", "a-b_c.d.xml"},
        {"\"quote\\back\".xml", "_quote_back_.xml"},
        {"日本.pdf", "__.pdf"},
        {"raw\xFF\xFE.pdf", "raw__.pdf"},  // not UTF-8: byte by byte
        {"\u212Aelvin.pdf", "_elvin.pdf"},  // Kelvin sign: folds into k when matched caseless
        {"Gru\u017F.xml", "Gru_.xml"},  // long s: folds into s
        {"\u212A\u017F\u212B.pdf", "___.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(TDaten::CleanFileName(c.name), c.expected) << c.name;
}

}  // namespace
