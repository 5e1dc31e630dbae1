// TDaten: the service module of both programs. Settings (read at creation,
// stored by WriteINI), the upload log and the requests to the data service.
#pragma once

#include "FileIO.h"
#include "HttpClient.h"
#include "IniFile.h"
#include "LogFile.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qdx {

inline constexpr std::string_view kSettingsFileName = "QDXAPIClient.INI";
inline constexpr std::string_view kSettingsSection = "Einstellungen";
inline constexpr std::string_view kServiceSection = "Dienst";
inline constexpr std::string_view kNaN = "NaN";
inline constexpr std::string_view kFileNotFound = "file not found";
inline constexpr std::string_view kAckMarker = "\"message\":\"ok\"";

inline constexpr std::string_view kUploadPath = "/datenservice/qdxapi/index.php";
inline constexpr std::string_view kUpdateCheckPath = "/services/oup-check.php";
inline constexpr std::string_view kDownloadPath = "/services/downloads/Ordana-Upload_Setup.exe";

// Stored form of a key: scrambled, UTF-8, Base64. Decoding a text that is
// not Base64, or one whose key holds a control character (a line break or
// NUL would be cut off or dropped from the request header), raises
// EConvertError naming the setting (never its value).
std::string EncodeStoredKey(std::string_view plain);
std::string DecodeStoredKey(std::string_view stored, std::string_view settingName = "Schlüssel");

class EConvertError : public EQdxError {
public:
    using EQdxError::EQdxError;
    const char* typeName() const noexcept override { return "EConvertError"; }
};

// Time-out of a request in seconds (setting Timeout of section "Dienst"):
// the limit for connecting and the window over which a request must move
// at least 1 KB a second.
inline constexpr long kTimeoutDefault = 120;
inline constexpr long kTimeoutMin = 5;
inline constexpr long kTimeoutMax = 3600;

// The seconds a Timeout setting stands for. Empty: the default. A whole
// number outside kTimeoutMin..kTimeoutMax is clamped into the range, any
// other text gives the default; both leave a German note in `note`.
long ReadTimeoutSetting(std::string_view text, std::string* note);

// The quiet period in seconds (setting Ruhezeit of section "Dienst"): a
// document whose modification or change time lies less far back waits for
// the next run, as one still being written. 0 leaves only the check for a
// process that has it open for writing.
inline constexpr long kQuietDefault = 10;
inline constexpr long kQuietMax = 3600;
long ReadQuietSetting(std::string_view text, std::string* note);

// The Host setting: a host name or IP address (IPv6 in brackets), with an
// optional ":port". Anything else, above all user name and password before
// an "@", raises EConvertError with a message that never repeats the value.
void CheckHostSetting(std::string_view host);

// What became of a document request besides its answer text.
struct UploadReport {
    enum class Outcome {
        Answered,  // the service answered
        NotFound,  // "file not found": nothing was sent
        Skipped,  // not a regular file of the folder: nothing was sent
    };
    Outcome outcome = Outcome::NotFound;
    long status = 0;  // the answer's status code
    FileSnapshot sent;  // the file as it was opened and read
    std::string sha256;  // of the bytes sent
    uint64_t bodySize = 0;  // bytes of the request body
    uint64_t bodySent = 0;  // of which had reached the service when it answered
    bool answerCut = false;  // the answer was longer than the part read
    bool wholeBodySent() const { return bodySent == bodySize; }
};

// What an answer to a document upload means for the file.
enum class Acknowledgement {
    None,  // no answer with a 2xx status and the marker: the file stays
    Incomplete,  // the marker came before the service can have had the whole body: the file stays
    Complete,  // the service confirmed the whole document: the file may go
};
// The one rule for acknowledged documents: a 2xx answer that contains the
// marker "message":"ok" and began after the whole body had reached the
// service (an error page or redirect that happens to contain the marker does
// not count).
Acknowledgement Judge(const UploadReport& report, const std::string& answer);

// A document opened for sending (see OpenDocumentAt).
struct DocumentToSend {
    OpenedDocument file;
    std::string shown;  // its path as shown in messages
    std::string name;  // its file name, announced (cleaned) as OriginalFilename
};

// What the update check found.
struct VersionCheck {
    enum class Result {
        Current,  // the service's version is not newer than ours
        Newer,  // the service offers a newer version
        Failed,  // no version from the service (out of reach, an error, an HTML page, …)
    };
    Result result = Result::Failed;
    std::string reason;  // for Failed: why, in German
};

class TDaten {
public:
    // Reads the settings file of `appDir` and creates its "logs" folder.
    explicit TDaten(std::filesystem::path appDir = AppDir());
    TDaten(const TDaten&) = delete;
    TDaten& operator=(const TDaten&) = delete;

    // Settings.
    std::string ApiKey;
    std::string BetriebsKey;
    std::string PfadAusINI;
    std::string Bezeichnung;
    // Service connection (section "Dienst").
    std::string ServiceHost;
    std::string CAFile;
    long TimeoutSeconds = kTimeoutDefault;
    long QuietSeconds = kQuietDefault;

    // Stores the settings into AppDir + ProgramName + ".INI". The key entry
    // gets ApiKey in stored form; while ApiKey is "NaN" the entry stays as it
    // is (the built-in key in a new file).
    void WriteINI();
    void WriteINI(const std::filesystem::path& file);

    // Appends a line to logs/uploader.LOG. Without `warten` nothing is
    // raised: the result says whether the line was written and why not.
    LogResult Log(std::string_view st, bool warten);

    // The service's answer: status line, CR LF CR LF, body (at most the
    // client's read limit of it); or "file not found". A document is opened
    // without following a symbolic link: for a link, a FIFO or a device
    // nothing is sent and the answer is a German sentence saying why.
    // `report` receives the details a caller needs before deleting.
    std::string PostPDF(bool oOnlyCheck, bool oOnlyTest, bool oBankdaten, const std::string& oApiKey,
                        const std::string& oApiIdentifier, int oTyp, const std::string& oString,
                        UploadReport* report = nullptr);
    // Sends one document with the settings' key and identifier (document
    // type 0); the answer as PostPDF gives it. A document already opened is
    // sent as it is, so that what is sent is what the caller looked at.
    std::string UploadDocument(DocumentToSend document, UploadReport& report);
    std::string UploadDocument(const std::string& path, UploadReport& report);
    // Asks the service whether it knows ApiKey; its answer as PostPDF gives it.
    std::string ProbeApiKey();
    bool CheckApiKey();
    // True only for VersionCheck::Result::Current.
    bool CheckVersion();
    VersionCheck CheckVersionResult();

    std::string UploadAddress() const;
    std::string UpdateCheckAddress() const;
    std::string DownloadAddress() const;

    // Every character but ASCII letters, digits, "_", "." and "-" becomes "_".
    static std::string CleanFileName(std::string_view name);

    // German notes on settings that were out of range or unreadable.
    const std::vector<std::string>& settingsNotes() const { return settingsNotes_; }

    // Where CheckVersion's messages go: stdout in console programs, nowhere
    // in others. A sink receives each message line (the console prints and
    // logs it).
    void SetMessageOutput(std::ostream* out);
    void SetMessageSink(std::function<void(const std::string&)> sink) { messages_ = std::move(sink); }

    const std::filesystem::path& appDir() const { return appDir_; }
    const std::filesystem::path& logPath() const { return log_->path(); }
    // The journal of acknowledged documents, beside the log.
    std::filesystem::path JournalPath() const { return appDir_ / "logs" / "uploader.journal"; }
    // Requests in progress end soon after `*flag` turns true (null: never).
    void SetCancelFlag(const std::atomic<bool>* flag) { http_->SetCancelFlag(flag); }

private:
    std::string PostDocument(DocumentToSend document, const std::string& key, const std::string& identifier, int type,
                             UploadReport& report);
    // A request without a document: `text` as the body.
    std::string PostRequest(const std::string& key, const std::string& identifier, std::string_view text,
                            UploadReport& report);

    std::filesystem::path appDir_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<LogFile> log_;
    std::function<void(const std::string&)> messages_;
    std::vector<std::string> settingsNotes_;
};

}  // namespace qdx
