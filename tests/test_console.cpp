// The console program as a process, against the HTTPS test service.
#include "Data.h"
#include "IniFile.h"
#include "ProgressChannel.h"
#include "TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

using namespace qdxtest;
using qdxtest::RunConditions;

namespace {

const std::string kUpdateFailed = "Update-Prüfung gescheitert\n";
const std::string kUsage = "Aufruf: QDXAPIClientConsole -p \"<Verzeichnis>\"";

// Names of the documents of a folder in the order the file system lists them.
std::vector<std::string> ListingOrder(const fs::path& folder, const std::vector<std::string>& names) {
    // readdir order is the order in which the console meets the documents, so expected output is
    // built in this order rather than sorted. ".", ".." and names not asked for are skipped by the
    // lookup.
    std::vector<std::string> order;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* e = ::readdir(dir)) {
        if (std::find(names.begin(), names.end(), e->d_name) != names.end()) order.push_back(e->d_name);
    }
    ::closedir(dir);
    return order;
}

// Sorted, so a folder's content can be compared regardless of listing order.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The acknowledgement as the console prints it: the answer's status line, the empty line, the body
// and a final newline. The test service numbers acknowledgements from 1 for each service instance,
// which is why tests count with Ok(++id).
std::string Ok(int id) { return "HTTP/1.1 200 OK\r\n\r\n{\"message\":\"ok\",\"id\":" + std::to_string(id) + "}\n"; }

// Log lines after the header, without the time stamp and user fields. (No
// regular expression over a whole line: messages may be 64 KB long.)
std::vector<std::string> LogMessages(const fs::path& log) {
    // Each record is "<date>[ <time>]";"<user>";"<message>" followed by CR LF. The two ";"
    // separators and the closing quote before CR LF bound the message. Only the part up to the
    // second separator is checked against `head`.
    std::vector<std::string> messages;
    if (!fs::exists(log)) return messages;
    const std::string text = ReadFile(log);
    // The date separator is the locale's: "/" in C, "." in de_DE.
    const std::regex head(R"re("\d\d[./-]\d\d[./-]\d{4}( \d\d:\d\d:\d\d)?";"[^"]+";")re");
    for (size_t at = 0; at < text.size();) {
        const size_t user = text.find("\";\"", at);
        const size_t message = user == std::string::npos ? user : text.find("\";\"", user + 3);
        const size_t end = message == std::string::npos ? message : text.find("\"\r\n", message + 3);
        // A record whose head does not match, or a log that ends inside a record, fails the test
        // and stops the parse. The messages read so far are returned.
        if (end == std::string::npos || !std::regex_match(text.substr(at, message + 3 - at), head)) {
            ADD_FAILURE() << "unexpected bytes in the log at " << at;
            break;
        }
        messages.push_back(text.substr(message + 3, end - message - 3));
        // Skips the closing quote and the CR LF, to the start of the next record.
        at = end + 3;
    }
    return messages;
}

// Each Start makes a fresh service and application folder. Assigning the unique_ptrs destroys the
// previous ones, which stops that service and removes its folders, so one test can loop over
// several cases.
class ConsoleTest : public ::testing::Test {
protected:
    // `settings` are written into the service section after the defaults. The documents folder is
    // a "docs" folder inside the application folder.
    void Start(TestService::Options options = {}, const std::map<std::string, std::string>& settings = {}) {
        service = std::make_unique<TestService>(std::move(options));
        app = std::make_unique<AppFolder>(service->host(), "firma-4711", settings);
        docs = app->path() / "docs";
        fs::create_directory(docs);
    }
    ProcessResult Run() { return app->Run({"-p", docs.string()}); }
    // Joins with "/" the way the console prints paths, not the way fs::path would, so a folder
    // given with a trailing separator shows up doubled.
    std::string Path(const std::string& name) const { return docs.string() + "/" + name; }
    // Waits until the service has stored a document of that name.
    void AwaitStored(const std::string& name) const {
        // Polls every 5 ms for at most 1000 rounds, about 5 s, and returns without failing when
        // time runs out. The service stores a document before any delayed answer, so this marks
        // the window between the body's arrival and the acknowledgement.
        for (int i = 0; i < 1000 && !fs::exists(service->store() / name); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::unique_ptr<TestService> service;
    std::unique_ptr<AppFolder> app;
    fs::path docs;
};

TEST_F(ConsoleTest, PostsExactlyTheDocumentsAndDeletesAcknowledgedOnes) {
    Start();
    const std::vector<std::string> documents = {"a.PDF", "b.xml", "c.Pdf"};
    // Contents end in a NUL and a 0xFF byte, so the comparison with the store below proves the
    // body arrives byte for byte.
    for (const auto& name : documents) WriteFile(docs / name, "Inhalt von " + name + std::string("\0\xFF", 2));
    // Only the ending counts, in any letter case. A .pdf inside a longer name, a name without an
    // ending, another ending and a folder named like a document all stay.
    for (const auto& name : {"d.pdf.bak", "e", "f.txt"}) WriteFile(docs / name, "bleibt");
    fs::create_directory(docs / "g.pdf");

    const auto order = ListingOrder(docs, documents);
    const ProcessResult result = Run();
    EXPECT_EQ(result.exitCode, 0);
    std::string expected;
    std::vector<std::string> expectedLog = {"Log-File erzeugt"};
    int id = 0;
    // All three documents must be listed, or the expected text built below would be incomplete.
    ASSERT_EQ(order.size(), 3u);
    for (const auto& name : order) {
        expected += "gefunden: " + Path(name) + "\n" + Ok(++id);
        expectedLog.push_back("gefunden: " + Path(name));
        // In the log, each CR of the answer is replaced by space, backslash, space, and the
        // answer's final newline is dropped; the LF inside the answer stay.
        expectedLog.push_back("HTTP/1.1 200 OK \\ \n \\ \n{\"message\":\"ok\",\"id\":" + std::to_string(id) + "}");
    }
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(LogMessages(app->log()), expectedLog);
    EXPECT_EQ(Names(docs), (std::vector<std::string>{"d.pdf.bak", "e", "f.txt", "g.pdf"}));
    for (const auto& name : documents) {
        EXPECT_EQ(ReadFile(service->store() / name), "Inhalt von " + name + std::string("\0\xFF", 2));
    }
    // The service's index has one line per stored document.
    EXPECT_EQ(service->received().size(), 3u);
}

TEST_F(ConsoleTest, EmptyFolderGivesNoOutputAtAll) {
    // An empty folder creates no log file at all, not even the header line.
    Start();
    const ProcessResult result = Run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(app->log()));
}

TEST_F(ConsoleTest, RejectedDocumentsStay) {
    const struct {
        const char* fault;
        std::string answer;
    } cases[] = {
        {"status=401", "HTTP/1.1 401 Unauthorized\r\n\r\n{\"message\":\"simulated error\",\"status\":401}"},
        {"spaced-ok", "HTTP/1.1 200 OK\r\n\r\n{\"message\": \"ok\"}"},
        {"reject", "HTTP/1.1 200 OK\r\n\r\n{\"message\":\"document rejected\"}"},
        {"empty", "HTTP/1.1 200 OK\r\n\r\n"},
    };
    // Every upload ("*:") gets an answer that does not acknowledge: an error status, the marker
    // with a space after the colon, another message, or an empty body. The console prints each
    // answer followed by a newline and keeps the file.
    for (const auto& c : cases) {
        Start({.extraArgs = {"--upload-fault", std::string("*:") + c.fault}});
        WriteFile(docs / "a.pdf", "%PDF");
        const ProcessResult result = Run();
        EXPECT_EQ(result.out, "gefunden: " + Path("a.pdf") + "\n" + c.answer + "\n") << c.fault;
        EXPECT_TRUE(fs::exists(docs / "a.pdf")) << c.fault;
    }
}

TEST_F(ConsoleTest, HtmlAnswerIsPrintedAndTheFileStays) {
    // Only the first upload gets an HTML page. The printed answer may appear anywhere in the
    // output.
    Start({.extraArgs = {"--upload-fault", "1:html"}});
    WriteFile(docs / "a.xml", "<x/>");
    const ProcessResult result = Run();
    EXPECT_NE(result.out.find("HTTP/1.1 200 OK\r\n\r\n<!DOCTYPE html>"), std::string::npos) << result.out;
    EXPECT_TRUE(fs::exists(docs / "a.xml"));
}

TEST_F(ConsoleTest, ConnectionCutOnTheSecondFileStopsTheScan) {
    // The connection of the second upload is cut. The first document is acknowledged and deleted,
    // the second and third stay, and the run still ends with exit code 0.
    Start({.extraArgs = {"--upload-fault", "2:cut"}});
    const std::vector<std::string> documents = {"a.pdf", "b.pdf", "c.pdf"};
    for (const auto& name : documents) WriteFile(docs / name, name);
    const auto order = ListingOrder(docs, documents);

    const ProcessResult result = Run();
    EXPECT_EQ(result.exitCode, 0);
    const std::string head = "gefunden: " + Path(order[0]) + "\n" + Ok(1) + "gefunden: " + Path(order[1]) + "\n";
    ASSERT_EQ(result.out.substr(0, head.size()), head) << result.out;
    const std::string errorLine = result.out.substr(head.size());
    EXPECT_TRUE(std::regex_match(errorLine, std::regex("EHttpClientError: Verbindung zu https://127\\.0\\.0\\.1:\\d+/"
                                                       "datenservice/qdxapi/index\\.php gescheitert: [^\n]+\n")))
        << errorLine;
    EXPECT_FALSE(fs::exists(docs / order[0]));
    EXPECT_TRUE(fs::exists(docs / order[1]));
    EXPECT_TRUE(fs::exists(docs / order[2]));
    const auto log = LogMessages(app->log());
    // Five log messages: the header line, found and acknowledged for the first document, found for
    // the second, then the error line, which is also the last line printed.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log.back() + "\n", errorLine);
}

TEST_F(ConsoleTest, UntrustedServiceTouchesNothing) {
    // The service presents a certificate that the test CA did not sign, so the update check
    // already fails and the scan never starts.
    Start({.cert = "rogue-server"});
    WriteFile(docs / "a.pdf", "%PDF");
    const ProcessResult result = Run();
    EXPECT_EQ(result.exitCode, 0);
    const std::string reason =
        kUpdateFailed.substr(0, kUpdateFailed.size() - 1) +
        ": Zertifikat des Dienstes stammt von keiner vertrauten Stelle (Einstellung CAFile prüfen) (";
    EXPECT_EQ(result.out.rfind(reason, 0), 0u) << result.out;
    // The whole output is that one line, and the same text ends the log.
    EXPECT_EQ(LogMessages(app->log()).back() + "\n", result.out) << "a cron run leaves its reason in the log";
    EXPECT_TRUE(fs::exists(docs / "a.pdf"));
    EXPECT_TRUE(service->received().empty());
}

// The update check's verdict is printed and logged with its reason; the scan
// runs only when the program is current.
TEST_F(ConsoleTest, UpdateCheckDecidesWhetherTheScanRuns) {
    const std::string failed = "Update-Prüfung gescheitert: ";
    const struct {
        std::vector<std::string> args;
        std::string start;  // "{update}": the update line
    } cases[] = {
        {{"--version", "4.0.0.1"}, "{update}"},
        {{"--version-fault", "html"}, failed + "der Dienst schickt eine HTML-Seite statt einer Versionsnummer\n"},
        {{"--version-fault", "status=500"}, failed + "der Dienst antwortet mit HTTP/1.1 500 Internal Server Error\n"},
        {{"--version-fault", "empty"}, failed + "der Dienst schickt eine leere Antwort\n"},
        {{"--version-fault", "cut"}, failed + "Verbindung während der Antwort abgebrochen ("},
        {{"--version-fault", "huge-header=150000"}, failed + "Kopfzeilen der Antwort zu lang (mehr als 100 KB) ("},
    };
    // Each case ends in either the update line or a single failure line. No case runs a scan, so
    // a.pdf stays.
    for (const auto& c : cases) {
        Start({.extraArgs = c.args});
        WriteFile(docs / "a.pdf", "%PDF");
        const ProcessResult result = Run();
        const std::string update =
            "Update verfügbar (https://" + service->host() + "/services/downloads/Ordana-Upload_Setup.exe)\n";
        // "{update}" stands for the update line, whose host is known only after Start; that line
        // must be the whole output.
        if (c.start == "{update}") {
            EXPECT_EQ(result.out, update);
        } else {
            // Failure cases compare only the start of the output, because some reasons end in
            // varying detail. The output must still be exactly one line.
            EXPECT_EQ(result.out.rfind(c.start, 0), 0u) << result.out;
            EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
        }
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(fs::exists(docs / "a.pdf")) << c.args[1];
        // The log holds just the header line and that same line without its newline.
        EXPECT_EQ(LogMessages(app->log()),
                  (std::vector<std::string>{"Log-File erzeugt", result.out.substr(0, result.out.size() - 1)}))
            << "the reason stays in the log";
    }
}

TEST_F(ConsoleTest, UnusableCommandLinesAreRefused) {
    Start();
    WriteFile(docs / "a.pdf", "%PDF");
    // A missing folder, a missing value, an empty value, a switch given as the value and the wrong
    // case of the switch all give this same message.
    const std::string noFolder = "Kein Verzeichnis angegeben. " + kUsage;
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, noFolder},
        {{"-p"}, noFolder},
        {{"-p", ""}, noFolder},
        {{"-p", "-x"}, noFolder},
        {{"-P", docs.string()}, noFolder},
        {{"-p", docs.string(), "-p", docs.string()}, "Der Schalter \"p\" ist mehrfach angegeben. " + kUsage},
    };
    // A repeated switch gives its own message. Every refusal still ends with exit code 0, prints
    // one line and logs it, and a.pdf is never sent.
    for (const auto& c : cases) {
        const ProcessResult result = app->Run(c.args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, c.message + "\n");
        EXPECT_EQ(LogMessages(app->log()).back(), c.message);
    }
    EXPECT_TRUE(fs::exists(docs / "a.pdf"));
    EXPECT_TRUE(service->received().empty());
}

TEST_F(ConsoleTest, SlashSwitchAndTrailingSeparator) {
    Start();
    WriteFile(docs / "a.pdf", "%PDF");
    // The slash form of the switch is accepted. The trailing separator is kept in the printed
    // path, which gives "//" before the name.
    const ProcessResult result = app->Run({"/p", docs.string() + "/"});
    EXPECT_EQ(result.out, "gefunden: " + docs.string() + "//a.pdf\n" + Ok(1));
    EXPECT_FALSE(fs::exists(docs / "a.pdf"));
}

// The window that starts the console reads its progress from a descriptor
// the environment names: the documents counted at the start, then one line
// per document as "gefunden: " prints it. The printed lines stay the same.
TEST_F(ConsoleTest, ProgressForTheWindowOnItsOwnChannel) {
    Start();
    // The quotes in one name test JSON escaping on the channel. The hidden name shows that names
    // starting with a dot count too.
    const std::vector<std::string> documents = {"a.pdf", "b \"zwei\".XML", ".versteckt.pdf"};
    for (const auto& name : documents) WriteFile(docs / name, "%PDF");
    WriteFile(docs / "notiz.txt", "bleibt");
    const auto order = ListingOrder(docs, documents);
    const fs::path channel = app->path() / "fortschritt.jsonl";
    // Inherited by the console (no close-on-exec), as the window hands it over.
    const int fd = ::open(channel.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // SpawnUnder passes open descriptors through fork and exec, so the number in the environment
    // names the same file inside the console.
    const ProcessResult result =
        app->Run({"-p", docs.string()}, RunConditions{.env = {{qdx::kProgressFdVariable, std::to_string(fd)}}});
    ::close(fd);
    // Channel lines: first the total of three documents (notiz.txt is not counted), then one
    // "found" object per document in listing order, its path escaped by JsonString.
    std::string expected, expectedChannel = "{\"total\":3}\n";
    int id = 0;
    for (const auto& name : order) {
        expected += "gefunden: " + Path(name) + "\n" + Ok(++id);
        expectedChannel += "{\"found\":" + qdx::JsonString(Path(name)) + "}\n";
    }
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(ReadFile(channel), expectedChannel);
    EXPECT_EQ(qdx::JsonString("a\"b\\c\x01"), "\"a\\\"b\\\\c\\u0001\"");

    // A variable that names no open descriptor changes nothing.
    for (const char* value : {"99", "kaputt", "1"}) {
        // The documents are written again before each run because the run before deleted them. The
        // check is only that the scan still prints its lines.
        for (const auto& name : documents) WriteFile(docs / name, "%PDF");
        const ProcessResult again =
            app->Run({"-p", docs.string()}, RunConditions{.env = {{qdx::kProgressFdVariable, value}}});
        EXPECT_NE(again.out.find("gefunden: "), std::string::npos) << value;
    }
}

TEST_F(ConsoleTest, HiddenReadOnlyAndVanishedFiles) {
    Start();
    WriteFile(docs / ".versteckt.pdf", "%PDF");
    WriteFile(docs / "schreibgeschuetzt.pdf", "%PDF");
    ::chmod((docs / "schreibgeschuetzt.pdf").c_str(), 0444);
    // A link to a missing file ends in "file not found" and gets no acknowledgement, so it takes
    // no id; the link itself stays.
    fs::create_symlink(docs / "gibt-es-nicht.pdf", docs / "weg.xml");
    const auto order = ListingOrder(docs, {".versteckt.pdf", "schreibgeschuetzt.pdf", "weg.xml"});

    const ProcessResult result = Run();
    std::string expected;
    int id = 0;
    for (const auto& name : order) {
        expected += "gefunden: " + Path(name) + "\n";
        if (name == "weg.xml") {
            expected += "file not found\n";
        } else {
            expected += Ok(++id);
            // The read-only document is acknowledged but then reported as not deletable, and it
            // stays. The hidden one is sent and deleted like any other.
            if (name == "schreibgeschuetzt.pdf") {
                expected += Path(name) + " konnte nicht gelöscht werden - evtl. noch irgendwo geöffnet?\n";
            }
        }
    }
    EXPECT_EQ(result.out, expected);
    EXPECT_FALSE(fs::exists(docs / ".versteckt.pdf"));
    EXPECT_TRUE(fs::exists(docs / "schreibgeschuetzt.pdf"));
    EXPECT_TRUE(fs::is_symlink(docs / "weg.xml"));
}

// A file changed or replaced while the service answers stays, even when the
// replacement has the same size and the old modification time; one whose
// times or rights moved while its content stayed is deleted.
TEST_F(ConsoleTest, FileChangedWhileTheServiceAnswersIsKept) {
    const std::string first = "erste Fassung";
    const std::string same = "ganz anders!!";
    // Both texts are 13 bytes long, so in the same-size cases the file differs from the original
    // only in content.
    ASSERT_EQ(first.size(), same.size());
    // Puts back the access and modification times recorded before the run, so only content or
    // identity differs from what was sent.
    auto restoreTime = [](const fs::path& file, const struct stat& before) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    const std::string changed = " wurde nach dem Senden verändert und wird nicht gelöscht\n";
    const struct {
        const char* name;
        std::function<void(const fs::path&, const struct stat&)> change;
        std::string left;  // empty: the file is deleted
        std::string message;  // after the path; empty: none
    } cases[] = {
        {"rewritten, longer", [](const fs::path& f, const struct stat&) { WriteFile(f, "zweite, längere Fassung"); },
         "zweite, längere Fassung", changed},
        {"rewritten in place, same size, old time",
         [&](const fs::path& f, const struct stat& before) {
             const int fd = ::open(f.c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, same.data(), same.size(), 0), static_cast<ssize_t>(same.size()));
             ::close(fd);
             restoreTime(f, before);
         },
         same, changed},
        {"replaced by another file, same size, old time",
         [&](const fs::path& f, const struct stat& before) {
             const fs::path other = f.string() + ".neu";
             WriteFile(other, same);
             restoreTime(other, before);
             fs::rename(other, f);
         },
         same, " wurde nach dem Senden durch eine andere Datei ersetzt und wird nicht gelöscht\n"},
        {"rewritten with the same bytes, new times",
         [&](const fs::path& f, const struct stat&) { WriteFile(f, first); }, "", ""},
        {"new rights only", [&](const fs::path& f, const struct stat&) { ::chmod(f.c_str(), 0640); }, "", ""},
    };
    for (const auto& c : cases) {
        // The answer to the first upload is delayed by 1000 ms. The service has already stored the
        // body by then, which opens the window in which the thread changes the file.
        Start({.extraArgs = {"--upload-fault", "1:delay=1000"}});
        WriteFile(docs / "a.pdf", first);
        // The times and rights of the file as written, taken before the run begins.
        struct stat before {};
        ::stat((docs / "a.pdf").c_str(), &before);
        std::thread change([&] {
            // The service stores the document before its delayed answer:
            // change the original in that window.
            AwaitStored("a.pdf");
            c.change(docs / "a.pdf", before);
        });
        const ProcessResult result = Run();
        change.join();
        // Ok(1) in every case, because the service acknowledges the first version; the message
        // after it depends on the change made.
        EXPECT_EQ(result.out,
                  "gefunden: " + Path("a.pdf") + "\n" + Ok(1) + (c.message.empty() ? "" : Path("a.pdf") + c.message))
            << c.name;
        // An empty `left` means the change kept the content, so the file is expected to be
        // deleted.
        if (c.left.empty()) {
            EXPECT_FALSE(fs::exists(docs / "a.pdf")) << c.name << ": the content sent is still the file's";
        } else {
            EXPECT_EQ(ReadFile(docs / "a.pdf"), c.left) << c.name;
        }
        // The store keeps the first version in every case.
        EXPECT_EQ(ReadFile(service->store() / "a.pdf"), first) << c.name;
    }
}

// The service acknowledges after 512 KiB of a 2.8 MB body: the rest never
// reached it, so the document stays.
TEST_F(ConsoleTest, AcknowledgementBeforeTheWholeBodyKeepsTheFile) {
    Start({.extraArgs = {"--upload-fault", "*:early"}});
    // 2 MiB of pattern bytes; encoded into the JSON body they grow to about 2.8 MB.
    std::string bytes(2 * 1024 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    WriteFile(docs / "gross.pdf", bytes);
    const ProcessResult result = Run();
    const std::string head = "gefunden: " + Path("gross.pdf") + "\n" + Ok(1);
    ASSERT_EQ(result.out.substr(0, head.size()), head) << result.out;
    const std::string rest = result.out.substr(head.size());
    // The body length is the 68-byte JSON frame plus the padded base64 length, (2,097,152 + 2) / 3
    // * 4 = 2,796,204, which gives 2,796,272 bytes.
    const size_t bodySize =
        std::string("{\"DocumentType\": 0, \"OriginalFilename\": \"gross.pdf\", \"Document\": \"\"}").size() +
        (bytes.size() + 2) / 3 * 4;
    const std::string start = Path("gross.pdf") + " wurde nur zum Teil gesendet (";
    const std::string end = " von " + std::to_string(bodySize) + " Bytes) und wird nicht gelöscht\n";
    ASSERT_EQ(rest.substr(0, start.size()), start) << rest;
    ASSERT_GT(rest.size(), start.size() + end.size()) << rest;
    EXPECT_EQ(rest.substr(rest.size() - end.size()), end) << rest;
    // The count of bytes sent, read after "(", must be smaller than the full body.
    EXPECT_LT(std::stoul(rest.substr(start.size())), bodySize);
    EXPECT_EQ(LogMessages(app->log()).back() + "\n", rest);
    // The file keeps every byte and the index stays empty, since no document was stored whole.
    EXPECT_EQ(ReadFile(docs / "gross.pdf"), bytes);
    EXPECT_TRUE(service->received().empty());
}

// FIFOs, sockets and symbolic links are never sent and never block the
// run; a link into the folder is not sent either (its target is a document
// of its own), a link out of it is named as such. Regular files around
// them are sent.
TEST_F(ConsoleTest, OnlyRegularFilesOfTheFolderAreSent) {
    Start();
    TempDir outside;
    // A file outside the documents folder that only its owner may read. A link to it must not
    // carry its content to the service.
    WriteFile(outside / "geheim", "nur für root");
    ::chmod((outside / "geheim").c_str(), 0600);
    fs::create_directory(docs / "unter");
    WriteFile(docs / "unter" / "beleg.pdf", "%PDF unter");
    WriteFile(docs / "a.pdf", "%PDF a");
    WriteFile(docs / "z.xml", "<z/>");
    ASSERT_EQ(::mkfifo((docs / "fifo.pdf").c_str(), 0644), 0);
    // The socket is bound to a path in the folder, which leaves a socket file there; it is closed
    // only after the run.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, Path("socket.xml").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink(outside / "geheim", docs / "invoice.pdf");
    fs::create_symlink("unter/beleg.pdf", docs / "kopie.PDF");

    // Ok(0) marks the two documents that are to be acknowledged; their real ids are assigned in
    // listing order below. Every other entry expects its message after the found line.
    const std::map<std::string, std::string> said = {
        {"a.pdf", Ok(0)},
        {"z.xml", Ok(0)},
        {"fifo.pdf", Path("fifo.pdf") + " ist keine gewöhnliche Datei und wird nicht gesendet\n"},
        {"socket.xml", Path("socket.xml") + " ist keine gewöhnliche Datei und wird nicht gesendet\n"},
        {"invoice.pdf", Path("invoice.pdf") + " ist eine Verknüpfung auf " +
                            fs::canonical(outside / "geheim").string() +
                            " außerhalb des Verzeichnisses und wird nicht gesendet\n"},
        {"kopie.PDF", Path("kopie.PDF") + " ist eine Verknüpfung auf " +
                          fs::canonical(docs / "unter" / "beleg.pdf").string() +
                          " und wird nicht gesendet; gesendet werden nur Dateien selbst, unter ihrem eigenen Namen\n"},
    };
    std::vector<std::string> names;
    for (const auto& [name, text] : said) names.push_back(name);
    // The expected output follows the listing order of all six named entries.
    const auto order = ListingOrder(docs, names);
    const ProcessResult result = Run();
    ::close(sock);

    std::string expected;
    int id = 0;
    for (const auto& name : order) {
        expected += "gefunden: " + Path(name) + "\n" + (said.at(name) == Ok(0) ? Ok(++id) : said.at(name));
    }
    EXPECT_EQ(result.out, expected);
    // Only a.pdf and z.xml arrive. The subfolder's document is not scanned either, and the links,
    // the FIFO and the socket stay in the folder.
    EXPECT_EQ(service->received().size(), 2u);
    EXPECT_FALSE(fs::exists(service->store() / "invoice.pdf"));
    EXPECT_EQ(Names(docs), (std::vector<std::string>{"fifo.pdf", "invoice.pdf", "kopie.PDF", "socket.xml", "unter"}));
    EXPECT_EQ(ReadFile(outside / "geheim"), "nur für root");
}

// An answer is read up to 1 MB and shown and logged up to 64 KB, marked as
// cut; the acknowledgement counts when it is in the part read.
TEST_F(ConsoleTest, HugeAnswersAreCut) {
    // A shown answer is 65536 bytes of the answer followed by this note; the count of bytes read
    // is part of the expected text.
    const std::string cutNote =
        "\r\n… (gekürzt: die ersten 65536 Bytes einer Antwort, die länger war als die 1048595 gelesenen Bytes)\n";
    const struct {
        const char* fault;
        std::string start;
        bool deleted;
    } cases[] = {
        {"*:huge=3000000", "HTTP/1.1 200 OK\r\n\r\n{\"message\":\"ok\",\"pad\":\"xxx", true},
        {"*:huge-late=3000000", "HTTP/1.1 200 OK\r\n\r\n{\"pad\":\"xxx", false},
    };
    // With huge, the marker comes before the padding and lies in the part read, so the document is
    // deleted. With huge-late it comes after the padding, so the document stays.
    for (const auto& c : cases) {
        Start({.extraArgs = {"--upload-fault", c.fault}});
        WriteFile(docs / "a.pdf", "%PDF");
        const ProcessResult result = Run();
        const std::string found = "gefunden: " + Path("a.pdf") + "\n";
        // The output is the found line, 65536 bytes of the answer, then the note, and nothing
        // else.
        ASSERT_EQ(result.out.size(), found.size() + 65536 + cutNote.size()) << c.fault;
        EXPECT_EQ(result.out.substr(found.size(), c.start.size()), c.start) << c.fault;
        EXPECT_EQ(result.out.substr(result.out.size() - cutNote.size()), cutNote) << c.fault;
        // After the expected start, only the padding 'x' follows until the note.
        EXPECT_EQ(result.out.find_first_not_of('x', found.size() + c.start.size()), result.out.size() - cutNote.size());
        EXPECT_EQ(LogMessages(app->log()).back(),
                  qdx::ReplaceText("\r", " \\ ", result.out.substr(found.size(), result.out.size() - found.size() - 1)))
            << c.fault;
        EXPECT_EQ(fs::exists(docs / "a.pdf"), !c.deleted) << c.fault;
    }
}

// A time-out setting out of range or unreadable is named, printed and
// logged; the run goes on with a sane value.
TEST_F(ConsoleTest, TimeoutSettingsOutOfRangeAreNamed) {
    // "5s" is not an integer and falls back to 120. Values outside 5 to 3600 are set to the nearer
    // end of that range.
    const struct {
        const char* value;
        const char* rest;
    } cases[] = {
        {"5s", "ist keine ganze Zahl; es gelten 120 Sekunden"},
        {"-5", "liegt außerhalb von 5 bis 3600 Sekunden; es gelten 5 Sekunden"},
        {"9223372037", "liegt außerhalb von 5 bis 3600 Sekunden; es gelten 3600 Sekunden"},
    };
    for (const auto& c : cases) {
        Start({}, {{"Timeout", c.value}});
        WriteFile(docs / "a.pdf", "%PDF");
        const std::string note = std::string("Die Einstellung Timeout=") + c.value + " im Abschnitt [Dienst] " + c.rest;
        const ProcessResult result = Run();
        // The note comes before anything else printed, and in the log right after the header line.
        // The run still sends and deletes.
        EXPECT_EQ(result.out, note + "\ngefunden: " + Path("a.pdf") + "\n" + Ok(1)) << c.value;
        const auto log = LogMessages(app->log());
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[1], note);
        EXPECT_FALSE(fs::exists(docs / "a.pdf")) << c.value;
    }
}

// Files that vanish while another one is sent: the one already sent is
// "no longer there", the next one "file not found", and the scan goes on.
TEST_F(ConsoleTest, VanishedFilesDoNotStopTheScan) {
    // The first answer waits 1000 ms. During that time the thread removes the first document,
    // already stored, and the second, not yet opened.
    Start({.extraArgs = {"--upload-fault", "1:delay=1000"}});
    for (const auto& name : {"a.pdf", "b.pdf", "c.pdf"}) WriteFile(docs / name, name);
    const auto order = ListingOrder(docs, {"a.pdf", "b.pdf", "c.pdf"});
    std::thread remove([&] {
        AwaitStored(order[0]);
        fs::remove(docs / order[0]);
        fs::remove(docs / order[1]);
    });
    const ProcessResult result = Run();
    remove.join();
    // The first is reported as already gone after its acknowledgement and the second as not found;
    // the third is sent and acknowledged as id 2.
    EXPECT_EQ(result.out, "gefunden: " + Path(order[0]) + "\n" + Ok(1) + Path(order[0]) +
                              " ist nicht mehr vorhanden und muss nicht gelöscht werden\n" + "gefunden: " +
                              Path(order[1]) + "\nfile not found\n" + "gefunden: " + Path(order[2]) + "\n" + Ok(2));
    EXPECT_TRUE(Names(docs).empty());
}

// One run at a time per folder: a second run says so and sends nothing,
// whether it meets another run or any other holder of the folder's lock.
TEST_F(ConsoleTest, OneRunPerFolder) {
    // Each answer waits 200 ms, so a run over the eight documents lasts long enough for two runs
    // started together to overlap.
    Start({.extraArgs = {"--upload-fault", "*:delay=200"}});
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        names.push_back("beleg-" + std::to_string(i) + ".pdf");
        WriteFile(docs / names.back(), names.back());
    }
    const std::string busy = "Für das Verzeichnis " + docs.string() + " läuft bereits ein Upload; dieser Lauf endet.\n";

    // Another program holds the lock: the run names it, and says no upload runs.
    const int holder = ::open(docs.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const ProcessResult refused = Run();
    ::close(holder);
    std::ifstream comm("/proc/self/comm");
    std::string self;
    std::getline(comm, self);
    const std::string foreign = "Das Verzeichnis " + docs.string() + " ist von einem anderen Programm gesperrt (" +
                                self + ", Prozess " + std::to_string(::getpid()) + "); dieser Lauf endet.\n";
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_EQ(refused.out, foreign);
    EXPECT_EQ(LogMessages(app->log()).back() + "\n", foreign);
    EXPECT_TRUE(service->received().empty());

    // Two runs at once: exactly one of them must report the busy folder, and between them every
    // document is received once and deleted.
    ProcessResult first, second;
    std::thread other([&] { second = Run(); });
    first = Run();
    other.join();
    EXPECT_TRUE((first.out == busy) != (second.out == busy)) << first.out << "\n---\n" << second.out;
    std::vector<std::string> received;
    // Each index line is a JSON object whose "file" field is the document's name.
    for (const auto& line : service->received()) received.push_back(nlohmann::json::parse(line)["file"]);
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, names);
    EXPECT_TRUE(Names(docs).empty());
}

TEST_F(ConsoleTest, LockedLogNeverStopsTheRun) {
    Start();
    WriteFile(docs / "a.pdf", "%PDF");
    fs::create_directories(app->log().parent_path());
    WriteFile(app->log(), "");
    // An exclusive flock on the log file, held for the whole run.
    const int holder = ::open(app->log().c_str(), O_RDWR);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const ProcessResult result = Run();
    ::close(holder);
    // The run prints, sends and deletes as usual, and the locked log stays empty.
    EXPECT_EQ(result.out, "gefunden: " + Path("a.pdf") + "\n" + Ok(1));
    EXPECT_FALSE(fs::exists(docs / "a.pdf"));
    EXPECT_EQ(ReadFile(app->log()), "");
}

// A folder that cannot be listed is said (printed and logged), after the
// update check; nothing is sent.
TEST_F(ConsoleTest, AFolderThatCannotBeListedIsSaid) {
    Start();
    // Three folder paths: one that does not exist, a regular file, and a folder of mode 0 that
    // holds a document.
    WriteFile(app->path() / "eine-datei", "x");
    fs::create_directory(app->path() / "verschlossen");
    WriteFile(app->path() / "verschlossen" / "a.pdf", "%PDF-1.4");
    ::chmod((app->path() / "verschlossen").c_str(), 0);
    const struct {
        const char* name;
        std::string said;
    } cases[] = {
        {"gibt-es-nicht", " ist nicht vorhanden; es wird nichts gesendet.\n"},
        {"eine-datei", " ist kein Verzeichnis; es wird nichts gesendet.\n"},
        {"verschlossen", " darf nicht gelesen werden (fehlende Rechte); es wird nichts gesendet.\n"},
    };
    for (const auto& c : cases) {
        // Root can list a folder of mode 0, so that case is checked only for other users.
        if (std::string(c.name) == "verschlossen" && ::geteuid() == 0) continue;  // root reads every folder
        const std::string folder = (app->path() / c.name).string();
        const ProcessResult result = app->Run({"-p", folder});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "Das Verzeichnis " + folder + c.said) << c.name;
        // The whole log is searched, since the message's position in it is not checked.
        EXPECT_NE(ReadFile(app->log()).find("Das Verzeichnis " + folder), std::string::npos) << "logged";
    }
    ::chmod((app->path() / "verschlossen").c_str(), 0700);
    // No case sends anything.
    EXPECT_TRUE(service->received().empty());
}

// ---- a real office ----------------------------------------------------------

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    // Same formula as in the large-body test, giving a fixed, repeatable byte sequence of the
    // requested size.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
}

// Lines of the run's output that begin with `start`.
size_t LinesStartingWith(const std::string& out, const std::string& start) {
    size_t count = 0;
    // A last line without a newline is counted as well. A start longer than the rest of the output
    // simply does not match.
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        if (out.compare(at, start.size(), start) == 0) ++count;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return count;
}

// A scanner or a copy still writing a document: the run neither sends nor
// deletes it and says why; the next run after the writer finished sends it
// whole.
TEST_F(ConsoleTest, DocumentsStillBeingWrittenWaitForTheNextRun) {
    // 300016 bytes. The writers write the first 150000, and where a case has a finish, the rest
    // comes later.
    const std::string whole = Pattern(300016);
    const std::string next = " und wird erst beim nächsten Lauf gesendet";
    struct Writer {
        int fd = -1;
    };
    const struct {
        const char* name;
        const char* quiet;  // Ruhezeit; "" gives the default of 10 s
        std::function<void(const fs::path&, Writer&)> begin;
        std::function<void(const fs::path&, Writer&)> finish;  // empty: no second run
        std::string said;
    } cases[] = {
        {"writer pauses mid-file, no quiet period", "0",
         [&](const fs::path& f, Writer& w) {
             w.fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
             ASSERT_EQ(::write(w.fd, whole.data(), 150000), 150000);
         },
         [&](const fs::path&, Writer& w) {
             ASSERT_EQ(::write(w.fd, whole.data() + 150000, whole.size() - 150000),
                       static_cast<ssize_t>(whole.size() - 150000));
             ::close(w.fd);
         },
         " ist noch zum Schreiben geöffnet" + next},
        {"writer pauses mid-file, default quiet period",
         "",
         [&](const fs::path& f, Writer& w) {
             w.fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
             ASSERT_EQ(::write(w.fd, whole.data(), 150000), 150000);
         },
         {},
         " ist noch zum Schreiben geöffnet" + next},
        {"created empty, filled a moment later", "2", [](const fs::path& f, Writer&) { WriteFile(f, ""); },
         [&](const fs::path& f, Writer&) {
             WriteFile(f, whole);
             // Waits past the 2 s quiet period that follows the last write.
             std::this_thread::sleep_for(std::chrono::milliseconds(2100));
         },
         " wurde vor weniger als 2 Sekunden geändert" + next},
        {"copied just now, default quiet period",
         "",
         [&](const fs::path& f, Writer&) { WriteFile(f, whole); },
         {},
         " wurde vor weniger als 10 Sekunden geändert" + next},
    };
    for (const auto& c : cases) {
        // Ruhezeit comes from the case and replaces the 0 that AppFolder writes; an empty value
        // falls back to the 10 s default.
        Start({}, {{"Ruhezeit", c.quiet}});
        // Writer keeps the descriptor open across the first run, so the file is still open for
        // writing while the console looks at it.
        Writer writer;
        c.begin(docs / "scan.pdf", writer);
        const ProcessResult first = Run();
        // The first run prints the found line and its reason, logs the reason and sends nothing.
        // With the default quiet period, the open writer is named even though the file is also
        // new.
        EXPECT_EQ(first.out, "gefunden: " + Path("scan.pdf") + "\n" + Path("scan.pdf") + c.said + "\n") << c.name;
        EXPECT_EQ(LogMessages(app->log()).back(), Path("scan.pdf") + c.said) << c.name;
        EXPECT_TRUE(service->received().empty()) << c.name;
        EXPECT_TRUE(fs::exists(docs / "scan.pdf")) << c.name;
        // Cases without a finish close any open writer and skip the second run.
        if (!c.finish) {
            if (writer.fd >= 0) ::close(writer.fd);
            continue;
        }
        // After the finish, the second run must send all 300016 bytes and delete the file.
        c.finish(docs / "scan.pdf", writer);
        const ProcessResult second = Run();
        EXPECT_EQ(second.out, "gefunden: " + Path("scan.pdf") + "\n" + Ok(1)) << c.name;
        EXPECT_EQ(ReadFile(service->store() / "scan.pdf"), whole) << c.name << ": the whole document";
        EXPECT_FALSE(fs::exists(docs / "scan.pdf")) << c.name;
    }
}

// Behind a CONNECT proxy the proxy's system takes the whole body at once:
// a service that answers after 16 KB of a 100 KB document must not get it
// deleted, while a normal service behind the proxy does.
TEST_F(ConsoleTest, BehindAProxyAnEarlyAnswerKeepsTheDocument) {
    // A 100 KiB document; the early fault answers after 16384 bytes of it.
    const std::string bytes = Pattern(100 * 1024);
    const struct {
        const char* fault;
        int runs;
        bool deleted;
    } cases[] = {
        {"*:none", 1, true},
        {"*:early=16384", 6, false},
    };
    for (const auto& c : cases) {
        Start({.extraArgs = {"--upload-fault", c.fault}});
        qdxtest::TestProxy proxy;
        // Only the lowercase https_proxy points at the proxy. The other three are set empty, which
        // replaces any values inherited from the test's environment.
        const RunConditions viaProxy{
            .env = {{"https_proxy", proxy.url()}, {"HTTPS_PROXY", ""}, {"no_proxy", ""}, {"NO_PROXY", ""}}};
        // Each run writes the document again. The service numbers every acknowledgement, so the
        // run with index r expects Ok(r + 1).
        for (int run = 0; run < c.runs; ++run) {
            WriteFile(docs / "beleg.pdf", bytes);
            const ProcessResult result = app->Run({"-p", docs.string()}, viaProxy);
            const std::string head = "gefunden: " + Path("beleg.pdf") + "\n" + Ok(run + 1);
            ASSERT_EQ(result.out.substr(0, head.size()), head) << c.fault << " " << result.out;
            if (c.deleted) {
                EXPECT_EQ(result.out, head) << c.fault;
                EXPECT_EQ(ReadFile(service->store() / "beleg.pdf"), bytes);
            } else {
                // With the early answer, each of the six runs must report the partial send and
                // keep the document, and the service stores nothing.
                EXPECT_EQ(result.out.substr(head.size()).rfind(Path("beleg.pdf") + " wurde nur zum Teil gesendet (", 0),
                          0u)
                    << "run " << run << ": " << result.out;
                EXPECT_TRUE(service->received().empty());
            }
            EXPECT_EQ(fs::exists(docs / "beleg.pdf"), !c.deleted) << c.fault << " run " << run;
        }
    }
}

// "QDXAPIClientConsole -p DIR | head -n 1": the reader goes away after the
// first line; every document is still sent once and deleted, exit code 0.
TEST_F(ConsoleTest, AReaderThatGoesAwayDoesNotStopTheRun) {
    Start({.extraArgs = {"--upload-fault", "*:delay=200"}});
    const std::vector<std::string> names = {"a.pdf", "b.pdf", "c.xml"};
    for (const auto& name : names) WriteFile(docs / name, name);
    // Collect closes the pipe after the first line, as head -n 1 does.
    const ProcessResult result = app->Run({"-p", docs.string()}, {.closeOutputAfterLines = 1});
    // Exit code 0; a console killed by SIGPIPE would report 141 through Collect.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(LinesStartingWith(result.out, "gefunden: "), 1u);
    EXPECT_EQ(service->received().size(), 3u) << "each document once";
    EXPECT_TRUE(Names(docs).empty());
    const auto log = LogMessages(app->log());
    // The log notes the closed output once and still has all three found lines.
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "Die Standardausgabe ist geschlossen; der Lauf geht weiter und schreibt nur noch ins Log"),
              1);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& m) { return m.rfind("gefunden: ", 0) == 0; }),
              3)
        << "the log has the whole run";
}

// A full disk under the log (a file-size limit): the lines that do not fit
// are left out whole, the run says so once, and sends and deletes every
// document; with no room for the journal either, it says that once too.
TEST_F(ConsoleTest, AFullLogDiskStopsNeitherUploadNorDelete) {
    const struct {
        size_t logSize;
        bool journalFits;
    } cases[] = {{2000, true}, {100, false}};
    for (const auto& c : cases) {
        Start();
        const std::vector<std::string> names = {"a.pdf", "b.pdf", "c.pdf"};
        for (const auto& name : names) WriteFile(docs / name, "%PDF " + name);
        fs::create_directories(app->log().parent_path());
        // The log is filled to exactly the limit, for example 1998 'x' plus CR LF makes 2000
        // bytes, so not one more byte fits.
        const std::string before(c.logSize - 2, 'x');
        WriteFile(app->log(), before + "\r\n");
        const ProcessResult result = app->Run({"-p", docs.string()}, {.fileSizeLimit = c.logSize});
        EXPECT_EQ(result.exitCode, 0);
        // The log is unchanged, so no line was written in part.
        EXPECT_EQ(ReadFile(app->log()), before + "\r\n") << "no torn line";
        EXPECT_EQ(service->received().size(), 3u);
        EXPECT_TRUE(Names(docs).empty()) << result.out;
        const std::string logNote = "Logdatei " + app->log().string() + " kann nicht geschrieben werden: ";
        EXPECT_EQ(LinesStartingWith(result.out, logNote), 1u) << result.out;
        EXPECT_NE(result.out.find("; der Lauf geht weiter, auch wenn Zeilen im Log fehlen\n"), std::string::npos);
        const std::string journalNote = "EFileError: Journal " + (app->path() / "logs" / "uploader.journal").string() +
                                        " kann nicht geschrieben werden: ";
        // The journal note appears only when the journal cannot fit under the limit.
        EXPECT_EQ(LinesStartingWith(result.out, journalNote), c.journalFits ? 0u : 1u) << result.out;
    }
}

// A file the run may not read is named with the reason and left alone; the
// scan goes on with the others.
TEST_F(ConsoleTest, AnUnreadableFileIsSkippedAndTheScanGoesOn) {
    Start();
    const std::vector<std::string> names = {"a.pdf", "b.pdf", "c.pdf"};
    for (const auto& name : names) WriteFile(docs / name, "%PDF " + name);
    const auto order = ListingOrder(docs, names);
    ::chmod((docs / order[0]).c_str(), 0);
    // Mode 0 on the first document in listing order. withoutFileOverride makes that refusal hold
    // even when the tests run as root.
    const ProcessResult result = app->Run({"-p", docs.string()}, {.withoutFileOverride = true});
    const std::string head =
        "gefunden: " + Path(order[0]) + "\nEFileError: Datei " + Path(order[0]) + " kann nicht gelesen werden: ";
    ASSERT_EQ(result.out.rfind(head, 0), 0u) << result.out;
    // The reason after "kann nicht gelesen werden: " varies and is skipped up to its newline. The
    // remaining documents follow with ids 1 and 2.
    const std::string rest = result.out.substr(result.out.find('\n', head.size()) + 1);
    EXPECT_EQ(rest, "gefunden: " + Path(order[1]) + "\n" + Ok(1) + "gefunden: " + Path(order[2]) + "\n" + Ok(2));
    EXPECT_EQ(Names(docs), (std::vector<std::string>{order[0]}));
}

// A document the service acknowledged but the run could not delete is not
// sent again: the next run finds it in the journal, says so and only tries
// the delete once more. New content under the same name is sent.
TEST_F(ConsoleTest, AnAcknowledgedDocumentThatStaysIsNotSentAgain) {
    const std::string refused = " konnte nicht gelöscht werden - evtl. noch irgendwo geöffnet?\n";
    const std::string already = " ist bereits übertragen und wird nicht noch einmal gesendet\n";
    const struct {
        const char* name;
        std::function<void(const fs::path& docs)> keep;
        std::function<void(const fs::path& docs)> release;
    } cases[] = {
        {"read-only file", [](const fs::path& d) { ::chmod((d / "a.pdf").c_str(), 0444); },
         [](const fs::path& d) { ::chmod((d / "a.pdf").c_str(), 0644); }},
        {"read-only folder", [](const fs::path& d) { ::chmod(d.c_str(), 0555); },
         [](const fs::path& d) { ::chmod(d.c_str(), 0755); }},
    };
    for (const auto& c : cases) {
        Start();
        WriteFile(docs / "a.pdf", "%PDF erste Fassung");
        // Each case keeps the acknowledged document from being deleted: either a read-only file,
        // or a folder without write permission.
        c.keep(docs);
        // Without the override, the folder's rights hold even for root.
        const RunConditions user{.withoutFileOverride = true};
        const ProcessResult first = app->Run({"-p", docs.string()}, user);
        EXPECT_EQ(first.out, "gefunden: " + Path("a.pdf") + "\n" + Ok(1) + Path("a.pdf") + refused) << c.name;
        // The second run finds the document in the journal, says so, tries only the delete again
        // and sends nothing.
        const ProcessResult second = app->Run({"-p", docs.string()}, user);
        EXPECT_EQ(second.out, "gefunden: " + Path("a.pdf") + "\n" + Path("a.pdf") + already + Path("a.pdf") + refused)
            << c.name;
        EXPECT_EQ(service->received().size(), 1u) << c.name;
        c.release(docs);
        // Once released, the third run deletes the document without sending it, and the service
        // still has one.
        const ProcessResult third = app->Run({"-p", docs.string()}, user);
        EXPECT_EQ(third.out, "gefunden: " + Path("a.pdf") + "\n" + Path("a.pdf") + already) << c.name;
        EXPECT_TRUE(Names(docs).empty()) << c.name;
        EXPECT_EQ(service->received().size(), 1u) << c.name;
        EXPECT_EQ(LogMessages(app->log()).back(), Path("a.pdf") + already.substr(0, already.size() - 1));
    }

    // The same name with new content is a new document.
    Start();
    WriteFile(docs / "a.pdf", "%PDF erste Fassung");
    ::chmod((docs / "a.pdf").c_str(), 0444);
    // The first run acknowledges this content as id 1 and keeps the read-only file.
    Run();
    ::chmod((docs / "a.pdf").c_str(), 0644);
    WriteFile(docs / "a.pdf", "%PDF zweite Fassung");
    const ProcessResult again = Run();
    EXPECT_EQ(again.out, "gefunden: " + Path("a.pdf") + "\n" + Ok(2));
    // New content under the same name is sent as id 2, and the service stores it as 2-a.pdf beside
    // the first.
    EXPECT_EQ(ReadFile(service->store() / "2-a.pdf"), "%PDF zweite Fassung");
    struct stat st {};
    ASSERT_EQ(::stat((app->path() / "logs" / "uploader.journal").c_str(), &st), 0);
    // The journal must be readable and writable for both owner and group.
    EXPECT_EQ(st.st_mode & 0660, 0660u) << "group-writable like the log";
}

// Only a 2xx answer acknowledges: an error page or a redirect that happens
// to carry the marker leaves the file for the next run.
TEST_F(ConsoleTest, OnlyASuccessfulAnswerAcknowledges) {
    const struct {
        const char* code;
        const char* statusLine;
    } cases[] = {{"500", "HTTP/1.1 500 Internal Server Error"},
                 {"401", "HTTP/1.1 401 Unauthorized"},
                 {"302", "HTTP/1.1 302 Found"}};
    for (const auto& c : cases) {
        // Only the first upload gets the marker with a non-2xx status; the second run gets a
        // normal answer with id 2.
        Start({.extraArgs = {"--upload-fault", std::string("1:ok-status=") + c.code}});
        WriteFile(docs / "a.pdf", "%PDF");
        const ProcessResult first = Run();
        EXPECT_EQ(first.out, "gefunden: " + Path("a.pdf") + "\n" + c.statusLine + "\r\n\r\n{\"message\":\"ok\"}\n")
            << c.code;
        EXPECT_TRUE(fs::exists(docs / "a.pdf")) << c.code;
        const ProcessResult second = Run();
        // The refused answer left nothing in the journal, so the file is sent again rather than
        // reported as already sent.
        EXPECT_EQ(second.out, "gefunden: " + Path("a.pdf") + "\n" + Ok(2)) << c.code << ": sent again, not skipped";
        EXPECT_FALSE(fs::exists(docs / "a.pdf")) << c.code;
    }
}

// The folder is renamed and replaced while the run waits for an answer: the
// run goes on in the folder it listed and locked, and neither sends nor
// deletes anything of the folder that now stands at its path.
TEST_F(ConsoleTest, AFolderSwappedMidRunIsNotFollowed) {
    const struct {
        const char* name;
        bool link;
    } cases[] = {{"replaced by a link to another folder", true}, {"replaced by a new folder", false}};
    for (const auto& c : cases) {
        // The first answer waits 1000 ms, and the thread swaps the folder once the first document
        // is stored.
        Start({.extraArgs = {"--upload-fault", "1:delay=1000"}});
        for (const auto& name : {"a.pdf", "b.pdf"}) WriteFile(docs / name, name);
        const auto order = ListingOrder(docs, {"a.pdf", "b.pdf"});
        TempDir other;
        WriteFile(other / "fremd.pdf", "fremd");
        // The listed folder ends up at the docs path plus ".alt", and the new folder or the link
        // takes its old path.
        const fs::path moved = docs.string() + ".alt";
        std::thread swap([&] {
            AwaitStored(order[0]);
            fs::rename(docs, moved);
            if (c.link) {
                fs::create_directory_symlink(other.path(), docs);
            } else {
                fs::create_directory(docs);
                WriteFile(docs / "neu.pdf", "neu");
            }
        });
        const ProcessResult result = Run();
        swap.join();
        // The output still shows the original path for both documents, and nothing of the folder
        // now at that path is found.
        EXPECT_EQ(result.out,
                  "gefunden: " + Path(order[0]) + "\n" + Ok(1) + "gefunden: " + Path(order[1]) + "\n" + Ok(2))
            << c.name;
        // Both documents were deleted from the moved folder, which is the one the run listed.
        EXPECT_TRUE(Names(moved).empty()) << c.name << ": both documents of the listed folder deleted";
        EXPECT_EQ(ReadFile(other / "fremd.pdf"), "fremd") << c.name;
        if (!c.link) {
            EXPECT_EQ(ReadFile(docs / "neu.pdf"), "neu") << c.name;
        }
        std::vector<std::string> received;
        for (const auto& line : service->received()) received.push_back(nlohmann::json::parse(line)["file"]);
        std::sort(received.begin(), received.end());
        // Only the two documents of the listed folder arrive; fremd.pdf and neu.pdf do not.
        EXPECT_EQ(received, (std::vector<std::string>{"a.pdf", "b.pdf"})) << c.name;
    }
}

// The log and the journal are used only as regular files: a link is not
// followed (its target stays as it was) and a FIFO does not hold the run.
TEST_F(ConsoleTest, LogAndJournalAreOnlyRegularFiles) {
    TempDir outside;
    const struct {
        const char* name;
        std::string file;  // under logs/
        bool fifo;
        std::string note;  // how the output names it
    } cases[] = {
        {"log as a link", "uploader.LOG", false,
         "Logdatei {path} ist keine gewöhnliche Datei und wird nicht benutzt; der Lauf geht weiter, auch wenn Zeilen im Log fehlen"},
        {"log as a FIFO", "uploader.LOG", true,
         "Logdatei {path} ist keine gewöhnliche Datei und wird nicht benutzt; der Lauf geht weiter, auch wenn Zeilen im Log fehlen"},
        {"journal as a link", "uploader.journal", false,
         "EFileError: Journal {path} ist keine gewöhnliche Datei und wird nicht benutzt; dieser Lauf führt kein Journal der bestätigten Dateien"},
        {"journal as a FIFO", "uploader.journal", true,
         "EFileError: Journal {path} ist keine gewöhnliche Datei und wird nicht benutzt; dieser Lauf führt kein Journal der bestätigten Dateien"},
    };
    for (const auto& c : cases) {
        Start();
        WriteFile(docs / "a.pdf", "%PDF");
        const fs::path file = app->path() / "logs" / c.file;
        fs::create_directories(file.parent_path());
        WriteFile(outside / "ziel", "unberührt");
        if (c.fifo) {
            // Opening a FIFO for writing with no reader blocks, so the 10 s bound below shows that
            // the run did not wait on it.
            ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
        } else {
            // A link to a file outside the folder, whose content must stay as written.
            fs::create_symlink(outside / "ziel", file);
        }
        const auto start = std::chrono::steady_clock::now();
        const ProcessResult result = Run();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
        // Replaced puts the file's path into the expected note, which must start exactly one line
        // of the output.
        EXPECT_EQ(LinesStartingWith(result.out, Replaced(c.note, "{path}", file.string())), 1u) << c.name << "\n"
                                                                                                << result.out;
        // The document is still sent and deleted.
        EXPECT_FALSE(fs::exists(docs / "a.pdf")) << c.name;
        EXPECT_EQ(ReadFile(outside / "ziel"), "unberührt") << c.name;
    }
}

// The settings file is read only as a regular file of at most 1 MB: a link
// to /dev/zero or 100 MB of line breaks end the run at once with the reason.
TEST_F(ConsoleTest, AnUnusableSettingsFileEndsTheRunAtOnce) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string error;
    } cases[] = {
        {"link to /dev/zero",
         [](const fs::path& f) {
             fs::remove(f);
             // Reading a link to /dev/zero would never end, and the second case writes a regular
             // file of 100 MiB, larger than the limit.
             fs::create_symlink("/dev/zero", f);
         },
         "ist keine gewöhnliche Datei und wird nicht benutzt"},
        {"100 MB of line breaks",
         [](const fs::path& f) {
             std::ofstream out(f, std::ios::binary | std::ios::trunc);
             const std::string block(1 << 20, '\n');
             for (int i = 0; i < 100; ++i) out << block;
         },
         "ist größer als 1024 KB und wird nicht gelesen"},
    };
    for (const auto& c : cases) {
        Start();
        WriteFile(docs / "a.pdf", "%PDF");
        const fs::path settings = app->path() / "QDXAPIClient.INI";
        c.make(settings);
        const auto start = std::chrono::steady_clock::now();
        const ProcessResult result = Run();
        // Both cases must end within 5 s with one error line, the same as the last log message,
        // and must send nothing.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
        EXPECT_EQ(result.out, "EFileError: Einstellungsdatei " + settings.string() + " " + c.error + "\n") << c.name;
        EXPECT_EQ(LogMessages(app->log()).back() + "\n", result.out) << c.name;
        EXPECT_TRUE(fs::exists(docs / "a.pdf")) << c.name;
        EXPECT_TRUE(service->received().empty()) << c.name;
    }
}

// User name and password in Host are refused and never shown or logged;
// a stored key that decodes to a line break, NUL or ESC is refused.
TEST_F(ConsoleTest, SecretsInTheHostAndBrokenKeysAreRefused) {
    Start();
    WriteFile(docs / "a.pdf", "%PDF");
    const struct {
        const char* name;
        const char* section;
        const char* key;
        std::string value;
        std::string error;
    } cases[] = {
        {"user and password in Host", "Dienst", "Host", "anna:geheim@" + service->host(),
         "EConvertError: Die Einstellung Host im Abschnitt [Dienst] enthält Anmeldedaten (Benutzer und Kennwort vor "
         "\"@\"); sie werden weder benutzt noch angezeigt. Tragen Sie nur den Namen des Dienstes ein, z. B. "
         "dienst.example.de:443"},
        {"address with path", "Dienst", "Host", "https://" + service->host() + "/geheim",
         "EConvertError: Die Einstellung Host im Abschnitt [Dienst] ist kein Name eines Dienstes; erlaubt sind ein Name "
         "oder eine IP-Adresse, wahlweise mit :Port, ohne https:// und ohne Pfad, z. B. dienst.example.de:443"},
        {"identifier with CR LF", "Einstellungen", "BKey", qdx::EncodeStoredKey("firma\r\nX-Geheim: 1"),
         "EConvertError: Der gespeicherte Wert von BKey enthält ein Steuerzeichen (Zeilenumbruch, NUL oder ähnliches) "
         "und ist ungültig"},
        {"identifier with NUL", "Einstellungen", "BKey", qdx::EncodeStoredKey(std::string("firma\0geheim", 12)),
         "EConvertError: Der gespeicherte Wert von BKey enthält ein Steuerzeichen (Zeilenumbruch, NUL oder ähnliches) "
         "und ist ungültig"},
        {"key with ESC", "Einstellungen", "APIKey", qdx::EncodeStoredKey("\x1b[2Jgeheim"),
         "EConvertError: Der gespeicherte Wert von APIKey enthält ein Steuerzeichen (Zeilenumbruch, NUL oder ähnliches) "
         "und ist ungültig"},
    };
    const fs::path settings = app->path() / "QDXAPIClient.INI";
    // Each case starts from the original settings text, so only one setting is broken at a time.
    const std::string original = ReadFile(settings);
    for (const auto& c : cases) {
        // The log is removed first, so the checks below see only this run's lines.
        fs::remove(app->log());
        // EncodeStoredKey stores each value in the form the console decodes, so the decoded text
        // carries the control characters. The NUL case passes length 12 so that the string keeps
        // everything after "firma".
        qdx::IniFile ini = qdx::IniFile::FromText(original);
        ini.WriteString(c.section, c.key, c.value);
        ini.Save(settings);
        const ProcessResult result = Run();
        EXPECT_EQ(result.out, c.error + "\n") << c.name;
        // "geheim" appears in every broken value and must show up neither in the output nor in the
        // log, while the error line must be logged.
        EXPECT_EQ(result.out.find("geheim"), std::string::npos) << c.name;
        const std::string log = ReadFile(app->log());
        EXPECT_EQ(log.find("geheim"), std::string::npos) << c.name;
        EXPECT_NE(log.find(c.error), std::string::npos) << c.name;
    }
    EXPECT_TRUE(fs::exists(docs / "a.pdf"));
    EXPECT_TRUE(service->received().empty());
}

// Control characters in file names and answers reach neither the terminal
// nor the log: they are shown as escapes.
TEST_F(ConsoleTest, ControlCharactersAreShownAsEscapes) {
    Start({.extraArgs = {"--upload-fault", "*:ansi"}});
    // A file name with an escape sequence and two multi-byte characters; the ansi fault puts
    // similar ones into the answer.
    const std::string name = "rechnung\x1b[2J\xc2\x9b\xe2\x80\xae.pdf";
    WriteFile(docs / name, "%PDF");
    const ProcessResult result = Run();
    const std::string shown = docs.string() + "/rechnung\\x1B[2J\\u009B\\u202E.pdf";
    EXPECT_EQ(result.out,
              "gefunden: " + shown +
                  "\nHTTP/1.1 200 OK\r\n\r\n{\"message\":\"ok\",\"hinweis\":\"\\x1B[31mrot\\x1B[0m \\u009B2J "
                  "\\u202Etxt.exe\"}\n");
    EXPECT_FALSE(fs::exists(docs / name));
    EXPECT_TRUE(fs::exists(service->store() / "rechnung__2J__.pdf")) << "announced under the file's own name, cleaned";
    const std::string log = ReadFile(app->log());
    // None of the raw bytes reach the output or the log.
    for (const char* raw : {"\x1b", "\xc2\x9b", "\xe2\x80\xae"}) {
        EXPECT_EQ(result.out.find(raw), std::string::npos);
        EXPECT_EQ(log.find(raw), std::string::npos);
    }
}

}  // namespace

namespace {

TEST(ConsoleStartup, UnreadableSettingsGiveTheErrorLine) {
    // No test service runs here. The output is the single error line, the exit code is 0 and the
    // document stays.
    AppFolder app("127.0.0.1:1");
    // The settings file is replaced whole by one section, whose BKey is not valid base64.
    WriteFile(app.path() / "QDXAPIClient.INI", "[Einstellungen]\r\nBKey=kein base64!\r\n");
    fs::create_directory(app.path() / "docs");
    WriteFile(app.path() / "docs" / "a.pdf", "%PDF");
    const ProcessResult result = app.Run({"-p", (app.path() / "docs").string()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "EConvertError: Der gespeicherte Wert von BKey ist ungültig\n");
    EXPECT_TRUE(fs::exists(app.path() / "docs" / "a.pdf"));
}

}  // namespace
