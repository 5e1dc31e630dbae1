/*
 * Holds the settings of the data service and sends its requests. The constructor reads the INI
 * file: the documents folder, a label, two keys stored scrambled in Base64, and the host, CA file,
 * time-out and quiet seconds, whose range problems go into settingsNotes_. It then builds one
 * shared HttpClient and the log. PostPDF, UploadDocument and ProbeApiKey all end in PostDocument
 * or PostRequest, which set the headers on that client before each post and fill an UploadReport
 * through Answered. Judge then reads such a report to decide whether a document may go.
 * CheckApiKey and CheckVersionResult interpret the service's answers, and WriteINI stores the
 * settings back.
 */
#include "Data.h"

#include "Base64.h"
#include "BuildConfig.h"
#include "DocumentBody.h"
#include "PlainText.h"
#include "SafeText.h"

// pcre2.h requires the code unit width to be defined before it is included. The value 8 selects
// the 8-bit functions used below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <vector>

namespace qdx {

// DecodeStoredKey reverses this by decoding the Base64 and applying ScrambleText again.
std::string EncodeStoredKey(std::string_view plain) { return Base64Encode(ScrambleText(plain)); }

// Bytes of 0x80 and above pass the check, so a UTF-8 key is kept as it is. Only bytes below 0x20
// and 0x7F make the value fail.
std::string DecodeStoredKey(std::string_view stored, std::string_view settingName) {
    auto bytes = Base64Decode(stored);
    if (!bytes) throw EConvertError("Der gespeicherte Wert von " + std::string(settingName) + " ist ungültig");
    std::string plain = ScrambleText(*bytes);
    for (char c : plain) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            throw EConvertError("Der gespeicherte Wert von " + std::string(settingName) +
                                " enthält ein Steuerzeichen (Zeilenumbruch, NUL oder ähnliches) und ist ungültig");
        }
    }
    return plain;
}

// The status must lie in 200..299, and the marker may appear anywhere in the answer text. A marked
// 2xx answer gives Complete only when bodySent equals bodySize: with 1000 bytes in the body and
// 600 confirmed, the result is Incomplete.
Acknowledgement Judge(const UploadReport& report, const std::string& answer) {
    if (report.outcome != UploadReport::Outcome::Answered || report.status < 200 || report.status > 299 ||
        answer.find(kAckMarker) == std::string::npos) {
        return Acknowledgement::None;
    }
    return report.wholeBodySent() ? Acknowledgement::Complete : Acknowledgement::Incomplete;
}

namespace {

// The user's documents folder: the one the desktop names (XDG_DOCUMENTS_DIR
// in user-dirs.dirs) when it exists, else $HOME/Dokumente.
std::string DefaultDocumentFolder() {
    const char* homeVariable = std::getenv("HOME");
    // An unset or empty HOME leaves home empty, and the fallback at the end is then "/Dokumente".
    const std::string home = homeVariable != nullptr && *homeVariable != '\0' ? homeVariable : "";
    const char* configVariable = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only as an absolute path; a relative one falls back to $HOME/.config.
    const std::filesystem::path config = configVariable != nullptr && *configVariable == '/'
                                             ? std::filesystem::path(configVariable)
                                             : std::filesystem::path(home) / ".config";
    std::error_code ec;
    std::string named;
    try {
        // The existence check reports through ec and does not throw. A failing ReadWholeFile is
        // caught below and leaves `named` empty.
        if (std::filesystem::is_regular_file(config / "user-dirs.dirs", ec))
            named = ReadWholeFile(config / "user-dirs.dirs");
    } catch (const std::exception&) {
        named.clear();  // unreadable: the default folder
    }
    // Only an entry at the start of the file or of a line is taken, so a "#XDG_DOCUMENTS_DIR=" in
    // a comment line is passed over.
    size_t at = named.find("XDG_DOCUMENTS_DIR=\"");
    while (at != std::string::npos && at > 0 && named[at - 1] != '\n') at = named.find("XDG_DOCUMENTS_DIR=\"", at + 1);
    if (at != std::string::npos) {
        // 19 is the length of `XDG_DOCUMENTS_DIR="`, so `begin` points just after the opening
        // quote. A missing closing quote takes the rest of the text.
        const size_t begin = at + 19;
        const size_t end = named.find('"', begin);
        std::string folder = named.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // "$HOME/Dokumente" becomes home + "/Dokumente"; substr(5) drops the five characters of
        // "$HOME".
        if (folder.rfind("$HOME", 0) == 0) folder = home + folder.substr(5);
        // A relative path, the home folder itself (with or without a trailing slash) or a folder
        // that does not exist is not used, and the default is returned instead.
        if (!folder.empty() && folder.front() == '/' && folder != home && folder != home + "/" &&
            std::filesystem::is_directory(folder, ec)) {
            return folder;
        }
    }
    return home + "/Dokumente";
}

// CR, LF and CR LF each end one line, so "a\r\n\r\nb" gives "a", "", "b". A final terminator adds
// no empty line, and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size()) {
        const size_t end = text.find_first_of("\r\n", i);
        if (end == std::string::npos) {
            lines.push_back(text.substr(i));
            break;
        }
        lines.push_back(text.substr(i, end - i));
        i = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

// Removes leading and trailing blanks and control characters.
std::string TrimControls(const std::string& s) {
    // Every byte up to 0x20 counts as blank. Bytes of 0x80 and above (UTF-8) are kept.
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return s.substr(a, b - a);
}

// Replaces every match of `pattern` in `subject` by "_" with PCRE2; names
// that are not valid UTF-8 are matched byte by byte.
std::string ReplaceEachMatch(const char* pattern, std::string_view subject) {
    // Owns one compiled pattern and frees it on destruction. A failed compile leaves code null,
    // which substitute reports as PCRE2_ERROR_NOMEMORY.
    struct Code {
        pcre2_code* code = nullptr;
        explicit Code(const char* p, uint32_t options) {
            int error = 0;
            PCRE2_SIZE offset = 0;
            code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p), PCRE2_ZERO_TERMINATED, options, &error, &offset,
                                 nullptr);
        }
        ~Code() { pcre2_code_free(code); }
    };
    // Both forms are compiled on the first call and kept for the process, so every later call
    // reuses that first pattern; callers must pass the same pattern each time.
    static const Code utf(pattern, PCRE2_UTF);
    static const Code bytes(pattern, 0);
    auto substitute = [&](const Code& c, std::string& out) {
        if (c.code == nullptr) return PCRE2_ERROR_NOMEMORY;
        // Each match is one character replaced by the one-byte "_", so the output is never longer
        // than the input. The +1 leaves room for the terminating zero pcre2_substitute writes.
        PCRE2_SIZE length = subject.size() * 3 + 1;
        out.assign(length, '\0');
        const int rc = pcre2_substitute(c.code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                                        PCRE2_SUBSTITUTE_GLOBAL, nullptr, nullptr, reinterpret_cast<PCRE2_SPTR>("_"), 1,
                                        reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
        // On success, pcre2_substitute sets `length` to the output size without the terminator.
        if (rc >= 0) out.resize(length);
        return rc;
    };
    std::string out;
    // UTF mode is tried first, where the two bytes of "ä" in "ä.pdf" become one "_". Text that is
    // not valid UTF-8 fails there and is retried byte by byte, so a Latin-1 "ä.pdf" also gives
    // "_.pdf".
    if (substitute(utf, out) >= 0 || substitute(bytes, out) >= 0) return out;
    throw ERunError("Dateiname \"" + std::string(subject) + "\" kann nicht bereinigt werden");
}

}  // namespace

namespace {

// Whole seconds of setting `name` in section [Dienst]: empty gives
// `fallback`; a number outside min..max is clamped, any other text gives
// `fallback`, each with a German note.
long ReadSecondsSetting(std::string_view name, std::string_view text, long fallback, long min, long max,
                        std::string* note) {
    const std::string_view value = TrimBlanks(text);
    if (value.empty()) return fallback;
    // The note quotes the setting's text as it was given, before trimming.
    const std::string setting =
        "Die Einstellung " + std::string(name) + "=" + std::string(text) + " im Abschnitt [Dienst] ";
    const std::string notANumber = setting + "ist keine ganze Zahl; es gelten " + plain::Digits(fallback) + " Sekunden";
    size_t i = (value[0] == '-' || value[0] == '+') ? 1 : 0;
    const bool negative = value[0] == '-';
    // A lone "+" or "-" is not a number.
    if (i == value.size()) {
        if (note) *note = notANumber;
        return fallback;
    }
    long seconds = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') {
            if (note) *note = notANumber;
            return fallback;
        }
        // Capping at max + 1 keeps the running value small: "99999999999999999999" with max 3600
        // stops at 3601 and is clamped to 3600 below.
        seconds = std::min(seconds * 10 + (value[i] - '0'), max + 1);  // never overflows
    }
    if (negative) seconds = -seconds;
    if (seconds >= min && seconds <= max) return seconds;
    // A negative value goes to min: "-3" for Ruhezeit gives 0, and "-5" for Timeout gives 5, each
    // with a note. "-0" is 0 and needs no note.
    const long clamped = seconds < min ? min : max;
    if (note) {
        *note = setting + "liegt außerhalb von " + plain::Digits(min) + " bis " + plain::Digits(max) +
                " Sekunden; es gelten " + plain::Digits(clamped) + " Sekunden";
    }
    return clamped;
}

bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// One to five digits with a value of 1..65535. "0", "65536" and "443a" fail, while "00443" passes
// as 443.
bool IsPort(std::string_view text) {
    if (text.empty() || text.size() > 5) return false;
    long port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535;
}

}  // namespace

long ReadTimeoutSetting(std::string_view text, std::string* note) {
    return ReadSecondsSetting("Timeout", text, kTimeoutDefault, kTimeoutMin, kTimeoutMax, note);
}

long ReadQuietSetting(std::string_view text, std::string* note) {
    return ReadSecondsSetting("Ruhezeit", text, kQuietDefault, 0, kQuietMax, note);
}

void CheckHostSetting(std::string_view host) {
    const std::string setting = "Die Einstellung Host im Abschnitt [Dienst] ";
    // An "@" anywhere is rejected before any other check, so the value never reaches the second
    // message.
    if (host.find('@') != std::string_view::npos) {
        throw EConvertError(setting +
                            "enthält Anmeldedaten (Benutzer und Kennwort vor \"@\"); sie werden weder benutzt noch "
                            "angezeigt. Tragen Sie nur den Namen des Dienstes ein, z. B. dienst.example.de:443");
    }
    std::string_view name = host;
    std::string_view port;
    bool ok = true;
    // Bracketed form: "[::1]:8443" passes. "[]" fails on close > 1, and anything after "]" must be
    // ":" and a port.
    if (!name.empty() && name.front() == '[') {
        const size_t close = name.find(']');
        ok = close != std::string_view::npos && close > 1;
        if (ok) {
            for (char c : name.substr(1, close - 1)) ok = ok && (IsHostCharacter(c) || c == ':');
            const std::string_view rest = name.substr(close + 1);
            if (!rest.empty()) {
                ok = ok && rest.front() == ':' && IsPort(rest.substr(1));
            }
        }
    } else {
        const size_t colon = name.find(':');
        if (colon != std::string_view::npos) {
            port = name.substr(colon + 1);
            name = name.substr(0, colon);
            ok = IsPort(port);
        }
        // An empty name (":443") or one beginning with "-" or "." is rejected.
        ok = ok && !name.empty() && name.front() != '-' && name.front() != '.';
        for (char c : name) ok = ok && IsHostCharacter(c);
    }
    if (!ok) {
        throw EConvertError(setting +
                            "ist kein Name eines Dienstes; erlaubt sind ein Name oder eine IP-Adresse, wahlweise mit "
                            ":Port, ohne https:// und ohne Pfad, z. B. dienst.example.de:443");
    }
}

TDaten::TDaten(std::filesystem::path appDir) : appDir_(std::move(appDir)) {
    // The order matters: a stored key that fails to decode, or a host that fails CheckHostSetting,
    // throws EConvertError out of the constructor before the client or the log exist.
    const IniFile ini = IniFile::Load(FindNameNoCase(appDir_, kSettingsFileName));
    PfadAusINI = ini.ReadString(kSettingsSection, "PDF_Verzeichnis", DefaultDocumentFolder());
    Bezeichnung = ini.ReadString(kSettingsSection, "Bezeichnung", "");
    ApiKey = DecodeStoredKey(ini.ReadString(kSettingsSection, "APIKey", QDX_DEFAULT_APIKEY_STORED), "APIKey");
    BetriebsKey = DecodeStoredKey(ini.ReadString(kSettingsSection, "BKey", QDX_DEFAULT_BKEY_STORED), "BKey");

    ServiceHost = ini.ReadString(kServiceSection, "Host", "");
    // An empty Host setting falls back to the built-in host, which is checked like any other.
    if (ServiceHost.empty()) ServiceHost = QDX_SERVICE_HOST;
    CheckHostSetting(ServiceHost);
    CAFile = ini.ReadString(kServiceSection, "CAFile", "");
    std::string note;
    TimeoutSeconds = ReadTimeoutSetting(ini.ReadString(kServiceSection, "Timeout", ""), &note);
    if (!note.empty()) settingsNotes_.push_back(note);
    // `note` is written only when a setting needs one, so it is cleared between the two readings.
    note.clear();
    QuietSeconds = ReadQuietSetting(ini.ReadString(kServiceSection, "Ruhezeit", ""), &note);
    if (!note.empty()) settingsNotes_.push_back(note);
    // The client is built after the time-out has been read, so it gets the clamped value.
    HttpClient::Options options;
    options.caFile = CAFile;
    options.timeoutSeconds = TimeoutSeconds;
    http_ = std::make_unique<HttpClient>(options);

    std::error_code ignored;
    // A failure to create the folder is ignored here; the log's own writes report their problems
    // through Log's result.
    CreateSharedFolders(appDir_ / "logs", ignored);
    log_ = std::make_unique<LogFile>(appDir_ / "logs" / "uploader.LOG", UserName());
    if (IsConsoleProgram()) SetMessageOutput(&std::cout);
}

void TDaten::SetMessageOutput(std::ostream* out) {
    if (out == nullptr) {
        messages_ = nullptr;
        return;
    }
    // The stream must outlive this sink or be replaced first. std::endl flushes each line.
    messages_ = [out](const std::string& line) { *out << line << std::endl; };
}

void TDaten::WriteINI() {
    // On a system with case-sensitive names the program's upper-cased name
    // would miss the settings file the console reads: write to that one.
    const std::string name = ProgramName() + ".INI";
    std::filesystem::path file = FindNameNoCase(appDir_, name);
    std::error_code ec;
    // When no file matches and the program's name equals the settings name only up to case, the
    // exact spelling kSettingsFileName is used instead of the upper-cased one.
    if (!std::filesystem::exists(file, ec) && EqualsNoCase(name, kSettingsFileName)) file = appDir_ / kSettingsFileName;
    WriteINI(file);
}

void TDaten::WriteINI(const std::filesystem::path& file) {
    IniFile ini = IniFile::Load(file);
    // The key in use: the one read at the start or one the service has
    // accepted since. Without one ("NaN": rejected, or never checked) the
    // file keeps what it holds, the built-in key when it holds nothing.
    if (!ApiKey.empty() && ApiKey != kNaN) {
        ini.WriteString(kSettingsSection, "APIKey", EncodeStoredKey(ApiKey));
    } else if (ini.ReadString(kSettingsSection, "APIKey", "").empty()) {
        ini.WriteString(kSettingsSection, "APIKey", QDX_DEFAULT_APIKEY_STORED);
    }
    // BKey, Bezeichnung and PDF_Verzeichnis are always written from the current fields, unlike
    // APIKey.
    ini.WriteString(kSettingsSection, "BKey", EncodeStoredKey(BetriebsKey));
    ini.WriteString(kSettingsSection, "Bezeichnung", Bezeichnung);
    ini.WriteString(kSettingsSection, "PDF_Verzeichnis", PfadAusINI);
    ini.Save(file);
}

LogResult TDaten::Log(std::string_view st, bool warten) { return log_->Write(st, warten); }

// ServiceHost may carry ":port", which then stands in the address as it is.
std::string TDaten::UploadAddress() const { return "https://" + ServiceHost + std::string(kUploadPath); }
std::string TDaten::UpdateCheckAddress() const { return "https://" + ServiceHost + std::string(kUpdateCheckPath); }
std::string TDaten::DownloadAddress() const { return "https://" + ServiceHost + std::string(kDownloadPath); }

// The class names both cases itself. Matched caseless in UTF mode it would
// also let through letters that fold into ASCII ones, such as the Kelvin
// sign (k) and the long s.
std::string TDaten::CleanFileName(std::string_view name) { return ReplaceEachMatch("[^a-zA-Z0-9_.\\-]", name); }

namespace {

// The body of the probe that asks whether the service knows a key.
constexpr std::string_view kProbeBody = "{\"OriginalFilename\": \"getCustomerName\"}";

// The answer text of a request (status line, CR LF CR LF, body) and what
// the report needs to judge it.
std::string Answered(const HttpResponse& response, UploadReport& r) {
    r.outcome = UploadReport::Outcome::Answered;
    r.status = response.status;
    // Bytes still unconfirmed when the answer came do not count as sent. With 1000 bytes sent and
    // 200 unconfirmed, bodySent is 800; std::min keeps the result at 0 when more is unconfirmed
    // than sent.
    r.bodySent = response.bytesSent - std::min(response.bytesSent, response.bytesUnconfirmed);
    r.answerCut = response.bodyCut;
    return response.statusLine + "\r\n\r\n" + response.body;
}

}  // namespace

std::string TDaten::PostPDF(bool oOnlyCheck, bool oOnlyTest, bool oBankdaten, const std::string& oApiKey,
                            const std::string& oApiIdentifier, int oTyp, const std::string& oString,
                            UploadReport* report) {
    UploadReport ignored;
    UploadReport& r = report != nullptr ? *report : ignored;
    // The report is reset for every call, including calls that pass none and use the local one.
    r = UploadReport{};
    std::string key = oApiKey;
    // In test mode, eight "0" characters replace the key's first eight characters, and at most 28
    // characters from position 8 follow. A key of 8 characters or fewer becomes the eight zeros
    // alone.
    if (oOnlyTest) key = "00000000" + (oApiKey.size() > 8 ? oApiKey.substr(8, 28) : std::string());
    // oString is read as a path only in this branch. Otherwise a probe (oOnlyCheck takes
    // precedence) or an empty body is posted, and oTyp and oString are not used.
    if (!oOnlyCheck && !oBankdaten) {
        const std::filesystem::path path(oString);
        return PostDocument(DocumentToSend{OpenDocument(path), oString, path.filename().string()}, key, oApiIdentifier,
                            oTyp, r);
    }
    return PostRequest(key, oApiIdentifier, oOnlyCheck ? kProbeBody : "", r);
}

std::string TDaten::UploadDocument(DocumentToSend document, UploadReport& report) {
    // The operating key BetriebsKey goes in the X-ApiIdentifier header.
    return PostDocument(std::move(document), ApiKey, BetriebsKey, 0, report);
}

std::string TDaten::UploadDocument(const std::string& path, UploadReport& report) {
    const std::filesystem::path file(path);
    return UploadDocument(DocumentToSend{OpenDocument(file), path, file.filename().string()}, report);
}

std::string TDaten::ProbeApiKey() {
    UploadReport ignored;
    // The identifier is empty, and the report is discarded.
    return PostRequest(ApiKey, "", kProbeBody, ignored);
}

std::string TDaten::PostRequest(const std::string& key, const std::string& identifier, std::string_view text,
                                UploadReport& r) {
    r = UploadReport{};
    // The client is shared between requests, so each request sets its headers and the error-status
    // mode again before posting.
    http_->SetCustomHeaders({{"X-ApiKey", key}, {"X-ApiIdentifier", identifier}});
    http_->SetErrorStatusAsAnswer(true);
    StringBody body{std::string(text)};
    r.bodySize = body.size();
    return Answered(http_->Post(UploadAddress(), body), r);
}

std::string TDaten::PostDocument(DocumentToSend document, const std::string& oApiKey, const std::string& oApiIdentifier,
                                 int oTyp, UploadReport& r) {
    r = UploadReport{};
    OpenedDocument& file = document.file;
    const std::string& shown = document.shown;
    switch (file.kind) {
        case OpenedDocument::Kind::File: break;
        // A missing file leaves the outcome at its default NotFound, and nothing is sent.
        case OpenedDocument::Kind::Missing: return std::string(kFileNotFound);
        case OpenedDocument::Kind::NotRegular:
            r.outcome = UploadReport::Outcome::Skipped;
            return shown + " ist keine gewöhnliche Datei und wird nicht gesendet";
        // A link is never followed: only the message differs for a target inside or outside the
        // folder.
        case OpenedDocument::Kind::Link:
            r.outcome = UploadReport::Outcome::Skipped;
            if (!file.linkInsideFolder) {
                return shown + " ist eine Verknüpfung auf " + file.linkTarget.string() +
                       " außerhalb des Verzeichnisses und wird nicht gesendet";
            }
            return shown + " ist eine Verknüpfung auf " + file.linkTarget.string() +
                   " und wird nicht gesendet; gesendet werden nur Dateien selbst, unter ihrem eigenen Namen";
    }
    http_->SetCustomHeaders({{"X-ApiKey", oApiKey}, {"X-ApiIdentifier", oApiIdentifier}});
    http_->SetErrorStatusAsAnswer(true);
    // The body takes over the open descriptor, so what is sent is the file opened by OpenDocument,
    // not whatever the path names by now.
    DocumentBody body(std::move(file.fd), file.st, shown, oTyp, CleanFileName(document.name));
    r.bodySize = body.size();
    const HttpResponse response = http_->Post(UploadAddress(), body);
    // Snapshot and hash are taken after Post, so they describe the bytes the body actually read.
    r.sent = body.snapshot();
    r.sha256 = body.sha256();
    return Answered(response, r);
}

bool TDaten::CheckApiKey() {
    // Once rejected, a key is not probed again until ApiKey is given another value.
    if (ApiKey == kNaN) return false;
    const std::string answer = ProbeApiKey();
    // Only these two texts count as rejection; any other answer, whatever its status, accepts the
    // key.
    const bool accepted = answer.find("Verbindung fehlgeschlagen") == std::string::npos &&
                          answer.find("access token unknown or missing") == std::string::npos;
    // The value "NaN" then keeps WriteINI from storing the rejected key.
    if (!accepted) ApiKey = kNaN;
    return accepted;
}

bool TDaten::CheckVersion() { return CheckVersionResult().result == VersionCheck::Result::Current; }

VersionCheck TDaten::CheckVersionResult() {
    auto failed = [this](const std::string& reason) {
        // Each failure is passed to the message sink (if one is set) before being returned.
        if (messages_) messages_("Update-Prüfung gescheitert: " + ShownText(reason));
        return VersionCheck{VersionCheck::Result::Failed, reason};
    };
    std::vector<std::string> lines;
    try {
        lines = SplitLines(http_->Get(UpdateCheckAddress()).body);
    } catch (const EHttpClientError& e) {
        return failed(e.cause());
    } catch (const EHttpProtocolError& e) {
        return failed("der Dienst antwortet mit " + std::string(e.what()));
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    // An answer without any line tells nothing: a failed check.
    if (lines.empty()) return failed("der Dienst schickt eine leere Antwort");
    std::string joined;
    // Lines are joined until there are at least 9 characters, the length of "<!DOCTYPE", so the
    // prefix test has enough text even when the first line is short.
    for (size_t i = 0; i < lines.size() && joined.size() < 9; ++i) joined += (i ? "\r\n" : "") + lines[i];
    if (joined.rfind("<!DOCTYPE", 0) == 0)
        return failed("der Dienst schickt eine HTML-Seite statt einer Versionsnummer");
    // Only the first line holds the version; TrimControls removes blanks and a stray CR around it.
    const VersionNumber offered = ParseVersion(TrimControls(lines.front()));
    // An offered version equal to our own counts as current.
    if (CompareVersion(OwnVersion(), offered) >= 0) return VersionCheck{VersionCheck::Result::Current, {}};
    if (messages_) messages_("Update verfügbar (" + DownloadAddress() + ")");
    return VersionCheck{VersionCheck::Result::Newer, {}};
}

}  // namespace qdx
