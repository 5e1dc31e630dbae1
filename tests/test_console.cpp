// The console program as a process, against the HTTPS test service.
#include "Data.h"
#include "TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qdxtest;

namespace {

const std::string kUpdateFailed = "Update-Prüfung gescheitert\n";
const std::string kUsage = "Aufruf: QDXAPIClientConsole -p \"<Verzeichnis>\"";

// Names of the documents of a folder in the order the file system lists them.
std::vector<std::string> ListingOrder(const fs::path& folder, const std::vector<std::string>& names) {
    std::vector<std::string> order;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* e = ::readdir(dir)) {
        if (std::find(names.begin(), names.end(), e->d_name) != names.end()) order.push_back(e->d_name);
    }
    ::closedir(dir);
    return order;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Ok(int id) { return "HTTP/1.1 200 OK\r\n\r\n{\"message\":\"ok\",\"id\":" + std::to_string(id) + "}\n"; }

// Log lines after the header, without the time stamp and user fields.
std::vector<std::string> LogMessages(const fs::path& log) {
    std::vector<std::string> messages;
    if (!fs::exists(log)) return messages;
    const std::string text = ReadFile(log);
    const std::regex line(R"re("\d\d/\d\d/\d{4}( \d\d:\d\d:\d\d)?";"[^"]+";"((?:.|\n)*?)"\r\n)re");
    size_t consumed = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
        EXPECT_EQ(static_cast<size_t>(it->position()), consumed) << "unexpected bytes in the log";
        consumed = static_cast<size_t>(it->position() + it->length());
        messages.push_back((*it)[2]);
    }
    EXPECT_EQ(consumed, text.size());
    return messages;
}

class ConsoleTest : public ::testing::Test {
protected:
    void Start(TestService::Options options = {}) {
        service = std::make_unique<TestService>(std::move(options));
        app = std::make_unique<AppFolder>(service->host());
        docs = app->path() / "docs";
        fs::create_directory(docs);
    }
    ProcessResult Run() { return app->Run({"-p", docs.string()}); }
    std::string Path(const std::string& name) const { return docs.string() + "/" + name; }

    std::unique_ptr<TestService> service;
    std::unique_ptr<AppFolder> app;
    fs::path docs;
};

TEST_F(ConsoleTest, PostsExactlyTheDocumentsAndDeletesAcknowledgedOnes) {
    Start();
    const std::vector<std::string> documents = {"a.PDF", "b.xml", "c.Pdf"};
    for (const auto& name : documents) WriteFile(docs / name, "Inhalt von " + name + std::string("\0\xFF", 2));
    for (const auto& name : {"d.pdf.bak", "e", "f.txt"}) WriteFile(docs / name, "bleibt");
    fs::create_directory(docs / "g.pdf");

    const auto order = ListingOrder(docs, documents);
    const ProcessResult result = Run();
    EXPECT_EQ(result.exitCode, 0);
    std::string expected;
    std::vector<std::string> expectedLog = {"Log-File erzeugt"};
    int id = 0;
    ASSERT_EQ(order.size(), 3u);
    for (const auto& name : order) {
        expected += "gefunden: " + Path(name) + "\n" + Ok(++id);
        expectedLog.push_back("gefunden: " + Path(name));
        expectedLog.push_back("HTTP/1.1 200 OK \\ \n \\ \n{\"message\":\"ok\",\"id\":" + std::to_string(id) + "}");
    }
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(LogMessages(app->log()), expectedLog);
    EXPECT_EQ(Names(docs), (std::vector<std::string>{"d.pdf.bak", "e", "f.txt", "g.pdf"}));
    for (const auto& name : documents) {
        EXPECT_EQ(ReadFile(service->store() / name), "Inhalt von " + name + std::string("\0\xFF", 2));
    }
    EXPECT_EQ(service->received().size(), 3u);
}

TEST_F(ConsoleTest, EmptyFolderGivesNoOutputAtAll) {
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
    for (const auto& c : cases) {
        Start({.extraArgs = {"--upload-fault", std::string("*:") + c.fault}});
        WriteFile(docs / "a.pdf", "%PDF");
        const ProcessResult result = Run();
        EXPECT_EQ(result.out, "gefunden: " + Path("a.pdf") + "\n" + c.answer + "\n") << c.fault;
        EXPECT_TRUE(fs::exists(docs / "a.pdf")) << c.fault;
    }
}

TEST_F(ConsoleTest, HtmlAnswerIsPrintedAndTheFileStays) {
    Start({.extraArgs = {"--upload-fault", "1:html"}});
    WriteFile(docs / "a.xml", "<x/>");
    const ProcessResult result = Run();
    EXPECT_NE(result.out.find("HTTP/1.1 200 OK\r\n\r\n<!DOCTYPE html>"), std::string::npos) << result.out;
    EXPECT_TRUE(fs::exists(docs / "a.xml"));
}

TEST_F(ConsoleTest, ConnectionCutOnTheSecondFileStopsTheScan) {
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
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log.back() + "\n", errorLine);
}

TEST_F(ConsoleTest, UntrustedServiceTouchesNothing) {
    Start({.cert = "rogue-server"});
    WriteFile(docs / "a.pdf", "%PDF");
    const ProcessResult result = Run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, kUpdateFailed);
    EXPECT_TRUE(fs::exists(docs / "a.pdf"));
    EXPECT_TRUE(service->received().empty());
}

TEST_F(ConsoleTest, UpdateCheckDecidesWhetherTheScanRuns) {
    const struct {
        std::vector<std::string> args;
        std::string output;   // "{update}": the update line
    } cases[] = {
        {{"--version", "4.0.0.1"}, "{update}"},
        {{"--version-fault", "html"}, kUpdateFailed},
        {{"--version-fault", "status=500"}, kUpdateFailed},
        {{"--version-fault", "empty"}, kUpdateFailed},
        {{"--version-fault", "cut"}, kUpdateFailed},
    };
    for (const auto& c : cases) {
        Start({.extraArgs = c.args});
        WriteFile(docs / "a.pdf", "%PDF");
        const ProcessResult result = Run();
        const std::string update =
            "Update verfügbar (https://" + service->host() + "/services/downloads/Ordana-Upload_Setup.exe)\n";
        EXPECT_EQ(result.out, c.output == "{update}" ? update : c.output) << c.args[1];
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(fs::exists(docs / "a.pdf")) << c.args[1];
        EXPECT_FALSE(fs::exists(app->log())) << "update messages are not logged";
    }
}

TEST_F(ConsoleTest, UnusableCommandLinesAreRefused) {
    Start();
    WriteFile(docs / "a.pdf", "%PDF");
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
    const ProcessResult result = app->Run({"/p", docs.string() + "/"});
    EXPECT_EQ(result.out, "gefunden: " + docs.string() + "//a.pdf\n" + Ok(1));
    EXPECT_FALSE(fs::exists(docs / "a.pdf"));
}

TEST_F(ConsoleTest, HiddenReadOnlyAndVanishedFiles) {
    Start();
    WriteFile(docs / ".versteckt.pdf", "%PDF");
    WriteFile(docs / "schreibgeschuetzt.pdf", "%PDF");
    ::chmod((docs / "schreibgeschuetzt.pdf").c_str(), 0444);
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

TEST_F(ConsoleTest, FileChangedWhileTheServiceAnswersIsKept) {
    Start({.extraArgs = {"--upload-fault", "1:delay=1500"}});
    WriteFile(docs / "a.pdf", "erste Fassung");
    std::thread change([&] {
        // The service stores the document before its delayed answer: change
        // the original in that window.
        for (int i = 0; i < 400 && !fs::exists(service->store() / "a.pdf"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        WriteFile(docs / "a.pdf", "zweite, längere Fassung");
    });
    const ProcessResult result = Run();
    change.join();
    EXPECT_EQ(result.out, "gefunden: " + Path("a.pdf") + "\n" + Ok(1) + Path("a.pdf") +
                              " wurde nach dem Senden verändert und wird nicht gelöscht\n");
    EXPECT_EQ(ReadFile(docs / "a.pdf"), "zweite, längere Fassung");
    EXPECT_EQ(ReadFile(service->store() / "a.pdf"), "erste Fassung");
}

TEST_F(ConsoleTest, LockedLogNeverStopsTheRun) {
    Start();
    WriteFile(docs / "a.pdf", "%PDF");
    fs::create_directories(app->log().parent_path());
    WriteFile(app->log(), "");
    const int holder = ::open(app->log().c_str(), O_RDWR);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const ProcessResult result = Run();
    ::close(holder);
    EXPECT_EQ(result.out, "gefunden: " + Path("a.pdf") + "\n" + Ok(1));
    EXPECT_FALSE(fs::exists(docs / "a.pdf"));
    EXPECT_EQ(ReadFile(app->log()), "");
}

TEST_F(ConsoleTest, MissingFolderEndsSilently) {
    Start();
    const ProcessResult result = app->Run({"-p", (app->path() / "gibt-es-nicht").string()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
}

}  // namespace

namespace {

TEST(ConsoleStartup, UnreadableSettingsGiveTheErrorLine) {
    AppFolder app("127.0.0.1:1");
    WriteFile(app.path() / "QDXAPIClient.INI", "[Einstellungen]\r\nBKey=kein base64!\r\n");
    fs::create_directory(app.path() / "docs");
    WriteFile(app.path() / "docs" / "a.pdf", "%PDF");
    const ProcessResult result = app.Run({"-p", (app.path() / "docs").string()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "EConvertError: Der gespeicherte Wert von BKey ist ungültig\n");
    EXPECT_TRUE(fs::exists(app.path() / "docs" / "a.pdf"));
}

}  // namespace
