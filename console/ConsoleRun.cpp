#include "ConsoleRun.h"

#include "Data.h"
#include "SysTools.h"

#include <dirent.h>
#include <memory>
#include <optional>
#include <ostream>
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
bool IsFolder(const std::string& folder, const dirent& entry) {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return false;
    struct stat st{};
    return ::stat((folder + "/" + entry.d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Deletes an acknowledged document unless it changed since it was sent or
// carries no write permission at all (the read-only mark). Returns the
// message to show, or nothing when the file is gone.
std::optional<std::string> DeleteAcknowledged(const std::string& path, const FileSnapshot& sent) {
    const FileSnapshot now = SnapshotOf(path);
    if (now.valid && sent.valid && !(now == sent)) {
        return path + " wurde nach dem Senden verändert und wird nicht gelöscht";
    }
    struct stat st{};
    const bool readOnly = ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
    if (readOnly || ::unlink(path.c_str()) != 0) {
        return path + " konnte nicht gelöscht werden - evtl. noch irgendwo geöffnet?";
    }
    return std::nullopt;
}

void Scan(TDaten& daten, std::ostream& out, const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return;   // a folder that is missing or closed holds nothing to send
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !IsDocument(name) || IsFolder(folder, *entry)) continue;
        const std::string path = folder + "/" + name;
        Report(daten, out, "gefunden: " + path);
        FileSnapshot sent;
        const std::string answer = daten.PostPDF(false, false, false, daten.ApiKey, daten.BetriebsKey, 0, path, &sent);
        Report(daten, out, answer);
        if (answer.find(kAckMarker) != std::string::npos) {
            if (auto message = DeleteAcknowledged(path, sent)) Report(daten, out, *message);
        }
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

    const std::string folder = switches.SwitchValue("p");
    if (!refusal && (folder.empty() || folder == kNaN)) refusal = std::string("Kein Verzeichnis angegeben. ") + kUsage;
    if (refusal) {
        ReportQuietly(daten.get(), out, *refusal);
        return 0;
    }

    if (!daten->CheckVersion()) return 0;

    try {
        Scan(*daten, out, folder);
    } catch (const std::exception& e) {
        ReportQuietly(daten.get(), out, ErrorLine(e));
    }
    return 0;
}

}  // namespace qdx
