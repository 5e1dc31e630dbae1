#include "Data.h"
#include "LogFile.h"
#include "TestSupport.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace qdx;
using namespace std::chrono;
using qdxtest::ReadFile;
using qdxtest::TempDir;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    TempDir dir;
    std::filesystem::path file() const { return dir / "uploader.LOG"; }
};

sys_time<milliseconds> At(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

TEST_F(LogTest, TimeStamps) {
    // The C locale's date separator is "/" and its long time format %H:%M:%S.
    EXPECT_EQ(LogTimeStamp(At(2024, 3, 5, 14, 7, 9)), "05/03/2024 14:07:09");
    EXPECT_EQ(LogTimeStamp(At(2024, 12, 31, 0, 0, 0)), "31/12/2024") << "exactly midnight has no time";
    EXPECT_EQ(LogTimeStamp(At(2024, 12, 31, 0, 0, 0, 1)), "31/12/2024 00:00:00");
    EXPECT_EQ(FileTimeStamp(At(2024, 3, 5, 14, 7, 9, 42)), "2024-03-05_14-07-09-042");
}

TEST_F(LogTest, NewFileGetsHeaderThenLinesByteForByte) {
    LogFile log(file(), " anna ");
    log.Write("gefunden: /x/a.PDF", false);
    log.Write("HTTP/1.1 200 OK\r\n\r\n{\"message\":\"ok\"}", false);
    log.Write("a;\"b\"", false);
    const std::string stamp = R"("\d\d/\d\d/\d{4} \d\d:\d\d:\d\d")";
    const std::regex expected(stamp + R"(;"anna";"Log-File erzeugt"\r\n)" +
                              stamp + R"(;"anna";"gefunden: /x/a\.PDF"\r\n)" +
                              stamp + R"(;"anna";"HTTP/1\.1 200 OK \\ \n \\ \n\{"message":"ok"\}"\r\n)" +
                              stamp + R"(;"anna";"a;"b""\r\n)");
    const std::string text = ReadFile(file());
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogTest, ExistingFileIsOnlyAppendedTo) {
    qdxtest::WriteFile(file(), "old\r\n");
    LogFile(file(), "anna").Write("neu", false);
    const std::string text = ReadFile(file());
    EXPECT_EQ(text.rfind("old\r\n\"", 0), 0u);
    EXPECT_EQ(text.find("Log-File erzeugt"), std::string::npos);
}

TEST_F(LogTest, LockedFileDropsTheLineWithoutWaiting) {
    qdxtest::WriteFile(file(), "");
    const int holder = ::open(file().c_str(), O_RDWR);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    LogFile(file(), "anna").Write("verloren", false);
    EXPECT_EQ(ReadFile(file()), "");
    ::close(holder);
}

TEST_F(LogTest, LockedFileWithWaitingGivesUpAfter26AttemptsWithFallbackFile) {
    qdxtest::WriteFile(file(), "");
    const int holder = ::open(file().c_str(), O_RDWR);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const auto start = steady_clock::now();
    try {
        LogFile(file(), "anna").Write("wartet", true);
        FAIL() << "no error raised";
    } catch (const ERunError& e) {
        EXPECT_STREQ(e.what(),
                     "Programmfehler;\rEs liegt ein Systemfehler vor, eine Logdatei ist von einer Instanz gesperrt. "
                     "Benachrichtigen Sie bitte den Systemadministrator.");
    }
    EXPECT_GE(steady_clock::now() - start, milliseconds(2500));
    ::close(holder);
    EXPECT_EQ(ReadFile(file()), "");
    int fallbacks = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name == "uploader.LOG") continue;
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(uploader_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-\d{3}\.LOG)"))) << name;
        EXPECT_EQ(entry.file_size(), 0u);
        ++fallbacks;
    }
    EXPECT_EQ(fallbacks, 1);
}

TEST_F(LogTest, WaitingWritesOnceTheLockIsReleased) {
    qdxtest::WriteFile(file(), "");
    const int holder = ::open(file().c_str(), O_RDWR);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::thread release([holder] {
        std::this_thread::sleep_for(milliseconds(350));
        ::close(holder);
    });
    LogFile(file(), "anna").Write("spät", true);
    release.join();
    EXPECT_NE(ReadFile(file()).find("\"spät\""), std::string::npos);
}

TEST_F(LogTest, UnusableLogIsDroppedSilently) {
    std::filesystem::create_directory(file());   // a folder where the file should be
    EXPECT_NO_THROW(LogFile(file(), "anna").Write("x", false));

    TempDir app;
    qdxtest::WriteFile(app / "logs", "a file, not a folder");
    TDaten daten(app.path());
    EXPECT_NO_THROW(daten.Log("x", false));
    EXPECT_EQ(ReadFile(app / "logs"), "a file, not a folder");
}

TEST_F(LogTest, ModuleLogsUnderItsAppFolderWithTheUserName) {
    TDaten daten(dir.path());
    daten.Log("eins", false);
    const auto lines = qdxtest::ReadLines(dir / "logs" / "uploader.LOG");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("\";\"" + UserName() + "\";\"eins\""), std::string::npos) << lines[1];
}

}  // namespace
