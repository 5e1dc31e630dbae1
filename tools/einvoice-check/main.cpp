// Checks PDF and XML e-invoices the way the preview window does and prints,
// per file, the result code, the status text, the standard, the summary and
// the findings; with --json one JSON object per file and line.
//
//   einvoice-check [--json] [--verbose] FILE...
//   einvoice-check --pdfa [--json] [--verbose] FILE...   PDF/A conformance of any PDF
//   einvoice-check --render OUT.pdf XMLFILE   lays an XML invoice out as PDF
//
// Exit code: 0 when every file is a valid e-invoice (result 2 or 4) without
// error findings (--pdfa: conforms to the PDF/A part it claims), 1
// otherwise, 2 for a wrong command line.

#include "Base64.h"
#include "PlainText.h"
#include "Std.h"
#include "uSoftXpansion.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

using namespace qdx;

namespace {

// Whether a file without a telling extension starts like a PDF; opened
// without blocking, only a regular file is looked into.
bool LooksLikePdf(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    char head[5] = {};
    const bool pdf =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, head, 5) == 5 && std::string(head, 5) == "%PDF-";
    ::close(fd);
    return pdf;
}

// What the file is checked as: by its name, else by its first bytes.
DocumentKind KindOf(const std::string& file) {
    const DocumentKind kind = DocumentKindOf(file);
    if (kind != DocumentKind::None) return kind;
    return LooksLikePdf(file) ? DocumentKind::Pdf : DocumentKind::Xml;
}

const char* const kUsage =
    "Aufruf: einvoice-check [--json] [--verbose] DATEI...\n"
    "        einvoice-check --pdfa [--json] [--verbose] PDF-DATEI...\n"
    "        einvoice-check --render AUSGABE.pdf XML-DATEI\n";

const char* const kHelp =
    "\n"
    "Prüft PDF- und XML-Dateien als elektronische Rechnungen, wie es das Vorschaufenster tut,\n"
    "und gibt je Datei das Ergebnis, den Statustext, den Standard, die Kurzfassung und die\n"
    "Prüfhinweise aus.\n"
    "\n"
    "  --json      je Datei ein JSON-Objekt in einer Zeile\n"
    "  --pdfa      prüft PDF-Dateien nur auf PDF/A: gegen den Teil, den sie angeben\n"
    "              (PDF/A-2 und PDF/A-3, jeweils Stufe b)\n"
    "  --verbose   zu einem Befund auch die Meldung der Bibliothek, die ihn fand (Diagnose)\n"
    "  --render    legt die XML-Rechnung als PDF an (AUSGABE.pdf)\n"
    "\n"
    "Exit-Code:\n"
    "  0  jede Datei ist eine gültige E-Rechnung (Ergebnis 2 oder 4) ohne Fehlerbefund;\n"
    "     mit --pdfa: jede Datei ist konform; mit --render: die Darstellung wurde geschrieben\n"
    "     (1 auch, wenn statt der Darstellung nur der Platzhalter geschrieben wurde)\n"
    "  1  sonst: eine Datei ist keine gültige E-Rechnung, hat Fehlerbefunde oder kann nicht\n"
    "     gelesen werden, oder das Toolkit kann nicht geladen werden\n"
    "  2  falscher Aufruf\n";

bool HasErrors(const einv::CheckOutcome& o) {
    for (const auto& f : o.findings) {
        if (f.severity == sx::Severity::Error) return true;
    }
    return false;
}

nlohmann::json FindingJson(const sx::Finding& f, bool verbose) {
    nlohmann::json finding = {{"rule", f.rule},
                              {"severity", sx::SeverityName(f.severity)},
                              {"message", f.message},
                              {"path", f.path},
                              {"line", f.line}};
    if (verbose && !f.detail.empty()) finding["detail"] = f.detail;
    return finding;
}

void PrintFindingText(const sx::Finding& f, bool verbose) {
    std::cout << "  [" << sx::SeverityName(f.severity) << "] " << f.rule << " " << f.message;
    if (!f.path.empty() || f.line > 0) {
        std::cout << " (" << f.path << (!f.path.empty() && f.line > 0 ? ", " : "");
        if (f.line > 0) std::cout << "Zeile " << f.line;
        std::cout << ")";
    }
    std::cout << "\n";
    if (!verbose || f.detail.empty()) return;
    // A detail of several lines (the first warnings of a library) stays indented.
    std::string_view rest = f.detail;
    for (const char* lead = "      Diagnose: "; !rest.empty(); lead = "                ") {
        const size_t end = rest.find('\n');
        std::cout << lead << rest.substr(0, end) << "\n";
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
}

// The file's name for a JSON line. JSON text is Unicode: a name that is not
// UTF-8 keeps its bytes, in Base64, in "file_base64" beside the readable
// "file" (where each byte that is no UTF-8 shows as U+FFFD).
nlohmann::json FileLine(const std::string& file) {
    nlohmann::json line = {{"file", file}};
    try {
        (void)line.dump();
    } catch (const nlohmann::json::type_error&) {
        line["file_base64"] = Base64Encode(file);
    }
    return line;
}

// Why a file that gave no stream could not be read, in German; empty when
// it can be opened now.
std::string WhyUnreadable(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        switch (errno) {
            case ENOENT: return "Die Datei gibt es nicht";
            case EACCES: return "Die Datei oder ein Verzeichnis ihres Pfads darf nicht gelesen werden";
            case ENOTDIR: return "Ein Teil des Pfads ist kein Verzeichnis";
            case ENAMETOOLONG: return "Der Pfad ist zu lang";
            case ELOOP: return "Der Pfad enthält zu viele symbolische Verknüpfungen";
            default: return "Die Datei kann nicht gelesen werden (Fehler " + plain::Digits(errno) + ")";
        }
    }
    if (S_ISDIR(st.st_mode)) return "Der Pfad ist ein Verzeichnis, keine Datei";
    if (!S_ISREG(st.st_mode)) return "Der Pfad ist keine gewöhnliche Datei (etwa eine benannte Pipe oder ein Gerät)";
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == EACCES ? "Die Datei darf nicht gelesen werden"
                               : "Die Datei kann nicht geöffnet werden (Fehler " + plain::Digits(errno) + ")";
    }
    ::close(fd);
    return {};
}

// One file's outcome: a JSON line, or the result with its details as text.
void Print(const std::string& file, const einv::CheckOutcome& o, bool json, bool verbose) {
    if (json) {
        nlohmann::json line = FileLine(file);
        line["result"] = einv::Number(o.result);
        line["status"] = o.statusText;
        line["standard"] = o.standard ? nlohmann::json(*o.standard) : nlohmann::json(nullptr);
        line["summary"] = o.summary;
        line["findings"] = nlohmann::json::array();
        for (const auto& f : o.findings) line["findings"].push_back(FindingJson(f, verbose));
        std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return;
    }
    std::cout << file << ": " << einv::Number(o.result) << " " << o.statusText << "\n";
    if (o.standard) std::cout << "  Standard: " << *o.standard << "\n";
    for (const auto& [k, v] : o.summary) std::cout << "  " << k << ": " << v << "\n";
    for (const auto& f : o.findings) PrintFindingText(f, verbose);
}

// One file's PDF/A verdict: a JSON line, or a line with the verdict and the findings.
void PrintPdfa(const std::string& file, const sx::pdfa::Verdict& v, bool json, bool verbose) {
    if (json) {
        nlohmann::json line = FileLine(file);
        line["pdfa"] = v.judgedAs.empty() ? nlohmann::json(nullptr) : nlohmann::json(v.judgedAs);
        line["claimed"] = v.claimed.empty() ? nlohmann::json(nullptr) : nlohmann::json(v.claimed);
        line["conform"] = v.Conform();
        line["findings"] = nlohmann::json::array();
        for (const auto& f : v.findings) line["findings"].push_back(FindingJson(f, verbose));
        std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return;
    }
    std::cout << file << ": ";
    if (v.judgedAs.empty()) std::cout << "kein prüfbares PDF/A";
    else std::cout << "PDF/A-" << v.judgedAs << (v.Conform() ? " konform" : " nicht konform");
    std::cout << "\n";
    for (const auto& f : v.findings) PrintFindingText(f, verbose);
}

// Checks one file; a summary that cannot be read becomes an error finding.
einv::CheckOutcome CheckOne(einv::Checker& checker, const std::string& file) {
    einv::CheckOutcome o = checker.Check(file, KindOf(file));
    // The check names no reason for a file it could not open: the command line does.
    if (o.findings.empty() && !o.valid()) {
        if (std::string why = WhyUnreadable(file); !why.empty())
            o.findings.push_back({"DATEI", sx::Severity::Error, why, ""});
    }
    if (o.summaryError) {
        try {
            std::rethrow_exception(o.summaryError);
        } catch (const std::exception& e) {
            o.findings.push_back({"SUMMARY", sx::Severity::Error, e.what(), ""});
        }
    }
    return o;
}

// Works on the files side by side on worker threads, each with a `State`
// of its own, and hands the results to `print` in the order given.
template <class Result, class State, class Work, class Print>
void SideBySide(const std::vector<std::string>& files, Work work, Print print) {
    const size_t n = files.size();
    std::vector<std::optional<Result>> results(n);
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<size_t> next{0};
    auto worker = [&] {
        State state;
        for (size_t i = next++; i < n; i = next++) {
            Result r = work(state, files[i]);
            std::lock_guard<std::mutex> lock(mutex);
            results[i] = std::move(r);
            ready.notify_all();
        }
    };
    const size_t workers = std::min<size_t>(n, std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
    std::vector<std::thread> threads;
    if (workers > 1) {
        for (size_t w = 0; w < workers; ++w) threads.emplace_back(worker);
    } else {
        worker();
    }
    for (size_t i = 0; i < n; ++i) {
        Result r;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return results[i].has_value(); });
            r = std::move(*results[i]);
            results[i].reset();
        }
        print(files[i], r);
    }
    for (auto& t : threads) t.join();
}

// A PDF/A check needs no state between files.
struct NoState {};

// --render: 0 when the invoice was laid out into `out`; 1 with a line on
// standard error when the placeholder was written instead or nothing could
// be written; 2 when `out` is the input itself.
int Render(const std::string& in, const std::string& out) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::equivalent(in, out, ec) || fs::weakly_canonical(in, ec) == fs::weakly_canonical(out, ec)) {
        std::cerr << "einvoice-check: die Ausgabedatei " << out
                  << " ist die Eingabedatei; sie wird nicht überschrieben\n";
        return 2;
    }
    bool rendered = false;
    try {
        rendered = einv::RenderXmlInvoice(in, out);
    } catch (const std::exception& e) {
        std::cerr << "einvoice-check: " << e.what() << "\n";
        return 1;
    }
    if (!fs::is_regular_file(out, ec)) {
        std::cerr << "einvoice-check: die Darstellung konnte nicht geschrieben werden: " << out << "\n";
        return 1;
    }
    if (!rendered) {
        const std::string why =
            !fs::exists(in, ec) ? " gibt es nicht" : " ist keine lesbare XML-Rechnung (CII oder UBL)";
        std::cerr << "einvoice-check: " << in << why << "; " << out << " enthält nur den Platzhalter\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreFileSizeSignal();
    InitStartupValues();
    bool json = false, verbose = false, pdfa = false, options = true;
    std::string renderTo;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--json") {
            json = true;
        } else if (options && a == "--verbose") {
            verbose = true;
        } else if (options && a == "--pdfa") {
            pdfa = true;
        } else if (options && a == "--render") {
            if (i + 1 >= argc) {
                std::cerr << "einvoice-check: --render ohne Ausgabedatei\n" << kUsage;
                return 2;
            }
            renderTo = argv[++i];
        } else if (options && (a == "-h" || a == "--help")) {
            std::cout << kUsage << kHelp;
            return 0;
        } else if (options && a.size() > 1 && a[0] == '-') {
            std::cerr << "einvoice-check: unbekannte Option " << a << "\n" << kUsage;
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (files.empty() || (!renderTo.empty() && (files.size() != 1 || pdfa))) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        einv::InitPdfXpansion();
    } catch (const std::exception& e) {
        std::cerr << "einvoice-check: " << ErrorLine(e) << "\n";
        return 1;
    }
    if (!renderTo.empty()) return Render(files[0], renderTo);
    bool allGood = true;
    if (pdfa) {
        auto check = [](NoState&, const std::string& file) { return einv::CheckPdfaFile(file); };
        SideBySide<sx::pdfa::Verdict, NoState>(files, check, [&](const std::string& file, const sx::pdfa::Verdict& v) {
            allGood = allGood && v.Conform();
            PrintPdfa(file, v, json, verbose);
        });
    } else {
        SideBySide<einv::CheckOutcome, einv::Checker>(files, CheckOne,
                                                      [&](const std::string& file, const einv::CheckOutcome& o) {
                                                          allGood = allGood && o.valid() && !HasErrors(o);
                                                          Print(file, o, json, verbose);
                                                      });
    }
    return allGood ? 0 : 1;
}
