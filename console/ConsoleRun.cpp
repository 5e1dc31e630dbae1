#include "ConsoleRun.h"

#include "Data.h"
#include "SysTools.h"
#include "PlainText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <ostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qdx {

namespace {

const char* const kUsage = "Aufruf: QDXAPIClientConsole -p \"<Verzeichnis>\"";

// Prints and logs one item of the run; a log that cannot be written never
// stops the printing.
void Report(TDaten& daten, std::ostream& out, const std::string& text) {
    out << text << std::endl;
    daten.Log(text, false);
}

void ReportQuietly(TDaten* daten, std::ostream& out, const std::string& text) {
    out << text << std::endl;
    if (daten == nullptr) return;
    try {
        daten->Log(text, false);
    } catch (const std::exception&) {
        // The line is on the console; the log is out of reach.
    }
}

bool IsDocument(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = UpperAscii(name.substr(dot));
    return ext == ".PDF" || ext == ".XML";
}

// Entries that are not folders, links followed. An entry that cannot be
// examined (a dangling link) counts as a file, as a listing shows it.
bool IsFolder(int folderFd, const dirent& entry) {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return false;
    struct stat st{};
    return ::fstatat(folderFd, entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// One run at a time sends the documents of a folder. The lock sits on the
// folder itself, through the descriptor the run lists it with: every path
// to the folder meets the same lock, nothing is written into the folder,
// and the system drops the lock however the run ends, a kill included.
// Returns 0 when the lock is taken, else the error (EWOULDBLOCK: another
// run holds it).
int LockFolder(int folderFd) {
    while (::flock(folderFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// At most the first 64 KB of an answer are printed and logged, cut where a
// character begins and marked as cut.
std::string ShownAnswer(const std::string& answer, const UploadReport& report) {
    constexpr size_t kShown = 64 * 1024;
    if (answer.size() <= kShown && !report.answerCut) return answer;
    size_t end = std::min(kShown, answer.size());
    while (end > 0 && end < answer.size() && (static_cast<unsigned char>(answer[end]) & 0xC0) == 0x80) --end;
    const std::string shown = plain::Digits(end);
    return answer.substr(0, end) + "\r\n… (gekürzt: " +
           (report.answerCut ? "die ersten " + shown + " Bytes einer Antwort, die länger war als die " +
                                   plain::Digits(answer.size()) + " gelesenen Bytes)"
                             : "die ersten " + shown + " von " + plain::Digits(answer.size()) + " Bytes der Antwort)");
}

// Deletes an acknowledged document unless it changed or was replaced since
// it was read, or carries no write permission at all (the read-only mark).
// Returns the message to show, or nothing when the file is deleted.
std::optional<std::string> DeleteAcknowledged(int folderFd, const std::string& name, const std::string& path,
                                              const FileSnapshot& sent) {
    const std::string gone = path + " ist nicht mehr vorhanden und muss nicht gelöscht werden";
    const std::string refused = path + " konnte nicht gelöscht werden - evtl. noch irgendwo geöffnet?";
    struct stat st{};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? gone : refused;
    if (!(SnapshotFromStat(st) == sent)) return path + " wurde nach dem Senden verändert und wird nicht gelöscht";
    if ((st.st_mode & 0222) == 0) return refused;
    if (::unlinkat(folderFd, name.c_str(), 0) != 0) return errno == ENOENT ? gone : refused;
    return std::nullopt;
}

void Scan(TDaten& daten, std::ostream& out, const std::string& folder, DIR* dir) {
    const int folderFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !IsDocument(name) || IsFolder(folderFd, *entry)) continue;
        const std::string path = folder + "/" + name;
        Report(daten, out, "gefunden: " + path);
        UploadReport report;
        const std::string answer =
            daten.PostPDF(false, false, false, daten.ApiKey, daten.BetriebsKey, 0, path, &report);
        Report(daten, out, ShownAnswer(answer, report));
        if (report.outcome != UploadReport::Outcome::Answered || answer.find(kAckMarker) == std::string::npos) continue;
        if (!report.wholeBodySent()) {
            // The service answered before it had the whole document.
            Report(daten, out, path + " wurde nur zum Teil gesendet (" + plain::Digits(report.bodySent) + " von " +
                                   plain::Digits(report.bodySize) + " Bytes) und wird nicht gelöscht");
            continue;
        }
        if (auto message = DeleteAcknowledged(folderFd, name, path, report.sent)) Report(daten, out, *message);
    }
}

}  // namespace

int RunConsole(const std::vector<std::string>& args, std::ostream& out) {
    SetConsoleProgram(true);
    InitStartupValues();

    SwitchTable switches;
    std::optional<std::string> refusal;
    try {
        switches = SwitchTable::Build(args);
    } catch (const EListError& e) {
        refusal = std::string(e.what()) + ". " + kUsage;
    }

    std::unique_ptr<TDaten> daten;
    try {
        daten = std::make_unique<TDaten>();
    } catch (const std::exception& e) {
        ReportQuietly(nullptr, out, ErrorLine(e));
        return 0;
    }

    for (const std::string& note : daten->settingsNotes()) ReportQuietly(daten.get(), out, note);

    const std::string folder = switches.SwitchValue("p");
    if (!refusal && (folder.empty() || folder == kNaN)) refusal = std::string("Kein Verzeichnis angegeben. ") + kUsage;
    if (refusal) {
        ReportQuietly(daten.get(), out, *refusal);
        return 0;
    }

    // A folder that is missing or closed holds nothing to send; the update
    // check still runs.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (dir) {
        const int lockError = LockFolder(::dirfd(dir.get()));
        if (lockError == EWOULDBLOCK) {
            ReportQuietly(daten.get(), out,
                          "Für das Verzeichnis " + folder + " läuft bereits ein Upload; dieser Lauf endet.");
            return 0;
        }
        if (lockError != 0) {
            // A file system without locks (some network shares): sending
            // matters more than the guard against a second run.
            ReportQuietly(daten.get(), out,
                          "Das Verzeichnis " + folder + " lässt sich nicht sperren (" + std::strerror(lockError) +
                              "); dieser Lauf sendet ohne Sperre.");
        }
    }

    if (!daten->CheckVersion() || !dir) return 0;

    try {
        Scan(*daten, out, folder, dir.get());
    } catch (const std::exception& e) {
        ReportQuietly(daten.get(), out, ErrorLine(e));
    }
    return 0;
}

}  // namespace qdx
