#include "ConsoleRun.h"

#include "Data.h"
#include "DocumentState.h"
#include "Documents.h"
#include "FolderLock.h"
#include "Journal.h"
#include "PlainText.h"
#include "ProgressChannel.h"
#include "SafeText.h"
#include "Sha256.h"
#include "SysTools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

namespace qdx {

namespace {

const char* const kUsage = "Aufruf: QDXAPIClientConsole -p \"<Verzeichnis>\"";

// Everything the run says goes to standard output and to the log. Neither
// may stop the run: an output nobody reads any more (a pipe whose reader
// ended) and a log that cannot be written are each noted once, where it can
// still be read.
class RunOutput {
public:
    explicit RunOutput(std::ostream& out) : out_(out) {}
    void SetLog(std::function<LogResult(const std::string&)> log) { log_ = std::move(log); }

    // Prints and logs one item.
    void Report(const std::string& text) {
        Print(text);
        if (!log_) return;
        const LogResult result = log_(text);
        if ((result.kind == LogResult::Kind::Unavailable || result.kind == LogResult::Kind::WriteFailed) &&
            !logFailureNoted_) {
            logFailureNoted_ = true;
            Print(ShownText(result.reason) + "; der Lauf geht weiter, auch wenn Zeilen im Log fehlen");
        }
    }

private:
    void Print(const std::string& text) {
        if (out_.good()) out_ << text << std::endl;
        if (!out_.good() && !outputClosedNoted_) {
            outputClosedNoted_ = true;
            if (log_) log_("Die Standardausgabe ist geschlossen; der Lauf geht weiter und schreibt nur noch ins Log");
        }
    }

    std::ostream& out_;
    std::function<LogResult(const std::string&)> log_;
    bool outputClosedNoted_ = false;
    bool logFailureNoted_ = false;
};

// At most the first 64 KB of an answer are printed and logged, cut where a
// character begins and marked as cut.
std::string ShownAnswer(const std::string& answer, const UploadReport& report) {
    constexpr size_t kShown = 64 * 1024;
    if (answer.size() <= kShown && !report.answerCut) return ShownText(answer);
    size_t end = std::min(kShown, answer.size());
    while (end > 0 && end < answer.size() && (static_cast<unsigned char>(answer[end]) & 0xC0) == 0x80) --end;
    const std::string shown = plain::Digits(end);
    return ShownText(answer.substr(0, end)) + "\r\n… (gekürzt: " +
           (report.answerCut ? "die ersten " + shown + " Bytes einer Antwort, die länger war als die " +
                                   plain::Digits(answer.size()) + " gelesenen Bytes)"
                             : "die ersten " + shown + " von " + plain::Digits(answer.size()) + " Bytes der Antwort)");
}

std::string WaitMessage(const std::string& shown, DocumentState state, long quietSeconds) {
    const std::string next = " und wird erst beim nächsten Lauf gesendet";
    switch (state.kind) {
        case DocumentState::Kind::OpenForWriting: return shown + " ist noch zum Schreiben geöffnet" + next;
        case DocumentState::Kind::ChangedInFuture:
            return shown + " hat eine Änderungszeit in der Zukunft (geht die Uhr des Dateisystems vor?)" + next;
        case DocumentState::Kind::ChangedRecently:
        case DocumentState::Kind::Finished: break;
    }
    return shown + " wurde vor weniger als " + plain::Digits(quietSeconds) + " Sekunden geändert" + next;
}

// Deletes a document the service acknowledged, through the folder that was
// listed, unless it is no longer the file whose content was sent or carries
// no write permission at all (the read-only mark). Returns the message to
// show, or nothing when the file is deleted.
std::optional<std::string> DeleteAcknowledged(int folderFd, const std::string& name, const std::string& shown,
                                              const FileSnapshot& sent, const std::string& sha256) {
    const std::string gone = shown + " ist nicht mehr vorhanden und muss nicht gelöscht werden";
    const std::string refused = shown + " konnte nicht gelöscht werden - evtl. noch irgendwo geöffnet?";
    const std::string changed = shown + " wurde nach dem Senden verändert und wird nicht gelöscht";
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? gone : refused;
    const FileSnapshot now = SnapshotFromStat(st);
    if (!S_ISREG(st.st_mode) || now.device != sent.device || now.inode != sent.inode) {
        return shown + " wurde nach dem Senden durch eine andere Datei ersetzt und wird nicht gelöscht";
    }
    if (now.size != sent.size) return changed;
    if (!(now == sent)) {
        // Its times moved (a touch, new rights): the content decides.
        UniqueFd fd(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        if (!fd || ::fstat(fd.get(), &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev ||
            Sha256OfFile(fd.get(), shown) != sha256) {
            return changed;
        }
    }
    if ((st.st_mode & 0222) == 0) return refused;
    if (::unlinkat(folderFd, name.c_str(), 0) != 0) return errno == ENOENT ? gone : refused;
    return std::nullopt;
}

// One pass over the listed and locked folder.
class Scan {
public:
    Scan(TDaten& daten, RunOutput& out, ProgressChannel& progress, const std::string& folder, DIR* dir,
         UploadJournal* journal)
            : daten_(daten),
              out_(out),
              progress_(progress),
              folder_(folder),
              dir_(dir),
              folderFd_(::dirfd(dir)),
              journal_(journal) {}

    void Run() {
        while (const dirent* entry = ::readdir(dir_)) {
            if (!IsDocumentEntry(folderFd_, *entry)) continue;
            const std::string name = entry->d_name;
            const std::string shown = ShownName(folder_ + "/" + name);
            out_.Report("gefunden: " + shown);
            progress_.Found(shown);
            try {
                Process(name, shown);
            } catch (const EQdxError& e) {
                // The service out of reach stops the scan; one file that
                // cannot be read is said, left alone, and the scan goes on.
                if (dynamic_cast<const EHttpClientError*>(&e) || dynamic_cast<const EHttpProtocolError*>(&e)) throw;
                out_.Report(ShownText(ErrorLine(e)));
            }
        }
    }

private:
    void Process(const std::string& name, const std::string& shown) {
        DocumentToSend document{OpenDocumentAt(folderFd_, name, shown), shown, name};
        if (document.file.kind == OpenedDocument::Kind::File) {
            const DocumentState state = JudgeDocument(document.file.fd.get(), document.file.st, daten_.QuietSeconds);
            if (!state.finished()) {
                out_.Report(WaitMessage(shown, state, daten_.QuietSeconds));
                return;
            }
            if (AlreadyAcknowledged(name, shown, document.file)) return;
        }
        UploadReport report;
        const std::string answer = daten_.UploadDocument(std::move(document), report);
        const Acknowledgement ack = Judge(report, answer);
        // First of all: what the service confirmed is never sent again.
        if (ack == Acknowledgement::Complete) Record(name, report);
        out_.Report(ShownAnswer(answer, report));
        if (ack == Acknowledgement::Incomplete) {
            // The service answered before it had the whole document.
            out_.Report(shown + " wurde nur zum Teil gesendet (" + plain::Digits(report.bodySent) + " von " +
                        plain::Digits(report.bodySize) + " Bytes) und wird nicht gelöscht");
            return;
        }
        if (ack != Acknowledgement::Complete) return;
        if (auto message = DeleteAcknowledged(folderFd_, name, shown, report.sent, report.sha256)) {
            out_.Report(*message);
        }
    }

    // A document the journal holds with this content was confirmed by an
    // earlier run whose delete failed: it is only deleted now.
    bool AlreadyAcknowledged(const std::string& name, const std::string& shown, const OpenedDocument& file) {
        if (journal_ == nullptr) return false;
        const FileSnapshot snapshot = SnapshotFromStat(file.st);
        const JournalEntry* entry = journal_->Find(snapshot);
        if (entry == nullptr || Sha256OfFile(file.fd.get(), shown) != entry->sha256) return false;
        out_.Report(shown + " ist bereits übertragen und wird nicht noch einmal gesendet");
        if (auto message = DeleteAcknowledged(folderFd_, name, shown, snapshot, entry->sha256)) out_.Report(*message);
        return true;
    }

    void Record(const std::string& name, const UploadReport& report) {
        if (journal_ == nullptr) return;
        JournalEntry entry;
        entry.sha256 = report.sha256;
        entry.file = report.sent;
        entry.name = TDaten::CleanFileName(name);
        entry.acknowledgedAt =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        try {
            journal_->Add(entry);
        } catch (const std::exception& e) {
            if (!journalFailureNoted_) {
                journalFailureNoted_ = true;
                out_.Report(ShownText(ErrorLine(e)) +
                            "; bestätigte Dateien, die nicht gelöscht werden können, werden beim nächsten Lauf "
                            "noch einmal gesendet");
            }
        }
    }

    TDaten& daten_;
    RunOutput& out_;
    ProgressChannel& progress_;
    const std::string& folder_;
    DIR* dir_;
    int folderFd_;
    UploadJournal* journal_;
    bool journalFailureNoted_ = false;
};

std::string LockedMessage(const std::string& folder, const std::optional<LockHolder>& holder) {
    const std::string shown = ShownName(folder);
    if (holder && holder->sameProgram)
        return "Für das Verzeichnis " + shown + " läuft bereits ein Upload; dieser Lauf endet.";
    if (holder) {
        return "Das Verzeichnis " + shown + " ist von einem anderen Programm gesperrt (" + ShownName(holder->program) +
               ", Prozess " + plain::Digits(holder->pid) + "); dieser Lauf endet.";
    }
    return "Das Verzeichnis " + shown +
           " ist gesperrt, von einem anderen Upload oder einem anderen Programm; dieser "
           "Lauf endet.";
}

// A folder that cannot be listed: said, so that no one takes the silence
// for a run with nothing to send.
std::string FolderRefusal(const std::string& folder, int error) {
    const std::string shown = ShownName(folder);
    if (error == ENOENT) return "Das Verzeichnis " + shown + " ist nicht vorhanden; es wird nichts gesendet.";
    if (error == ENOTDIR) return "Das Verzeichnis " + shown + " ist kein Verzeichnis; es wird nichts gesendet.";
    if (error == EACCES) {
        return "Das Verzeichnis " + shown + " darf nicht gelesen werden (fehlende Rechte); es wird nichts gesendet.";
    }
    return "Das Verzeichnis " + shown + " kann nicht gelesen werden (" + std::strerror(error) +
           "); es wird nichts gesendet.";
}

}  // namespace

int RunConsole(const std::vector<std::string>& args, std::ostream& out) {
    SetConsoleProgram(true);
    InitStartupValues();
    RunOutput output(out);
    ProgressChannel progress = ProgressChannel::FromEnvironment();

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
        // Without settings there is no run, but the log still gets the reason.
        std::error_code ignored;
        CreateSharedFolders(AppDir() / "logs", ignored);
        LogFile log(AppDir() / "logs" / "uploader.LOG", UserName());
        output.SetLog([&log](const std::string& text) { return log.Write(text, false); });
        output.Report(ShownText(ErrorLine(e)));
        return 0;
    }
    output.SetLog([&daten](const std::string& text) { return daten->Log(text, false); });
    daten->SetMessageSink([&output](const std::string& text) { output.Report(text); });

    for (const std::string& note : daten->settingsNotes()) output.Report(ShownText(note));

    const std::string folder = switches.SwitchValue("p");
    if (!refusal && (folder.empty() || folder == kNaN)) refusal = std::string("Kein Verzeichnis angegeben. ") + kUsage;
    if (refusal) {
        output.Report(ShownText(*refusal));
        return 0;
    }

    // A folder that is missing or closed holds nothing to send; the update
    // check still runs.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    const int openError = dir ? 0 : errno;
    if (dir) {
        const int lockError = LockFolder(::dirfd(dir.get()));
        if (lockError == EWOULDBLOCK) {
            output.Report(LockedMessage(folder, FolderLockHolder(::dirfd(dir.get()))));
            return 0;
        }
        if (lockError != 0) {
            // A file system without locks (some network shares): sending
            // matters more than the guard against a second run.
            output.Report("Das Verzeichnis " + ShownName(folder) + " lässt sich nicht sperren (" +
                          std::strerror(lockError) + "); dieser Lauf sendet ohne Sperre.");
        }
        progress.Total(DocumentsIn(folder).size());
    }

    if (!daten->CheckVersion()) return 0;
    if (!dir) {
        output.Report(FolderRefusal(folder, openError));
        return 0;
    }

    // The journal is read after the lock: no other run adds to it for this folder meanwhile.
    UploadJournal journal(daten->JournalPath());
    UploadJournal* usable = &journal;
    try {
        journal.Load();
    } catch (const std::exception& e) {
        output.Report(ShownText(ErrorLine(e)) + "; dieser Lauf führt kein Journal der bestätigten Dateien");
        usable = nullptr;
    }

    try {
        Scan(*daten, output, progress, folder, dir.get(), usable).Run();
    } catch (const std::exception& e) {
        output.Report(ShownText(ErrorLine(e)));
    }
    return 0;
}

}  // namespace qdx
