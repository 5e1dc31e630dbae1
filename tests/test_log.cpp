/*
 * Tests the log writer: how `LogTimeStamp` and `FileTimeStamp` format times, the quoted,
 * semicolon-separated line format with a header on a new file, and what happens with locks,
 * rights, other users, non-regular files and full disks. Most tests drive `LogFile` directly;
 * others go through `TDaten::Log`, which writes to `logs/uploader.LOG` under an application
 * folder. Each test gets a fresh fixture with its own `TempDir`. The time zone is forced to UTC,
 * so the expected strings do not depend on the host.
 */
#include "Data.h"
#include "Locale.h"
#include "LogFile.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

using namespace qdx;
using namespace std::chrono;
using qdxtest::ReadFile;
using qdxtest::TempDir;

namespace {

class LogTest : public ::testing::Test {
protected:
    // The stamps show local time, so fixing `TZ` and calling `tzset` makes the `At` values print
    // exactly as written in the expectations.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    TempDir dir;
    std::filesystem::path file() const { return dir / "uploader.LOG"; }
};

// Builds a UTC time point with millisecond precision; for example, `At(2024, 3, 5, 14, 7, 9, 42)`
// is 2024-03-05 14:07:09.042.
sys_time<milliseconds> At(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

TEST_F(LogTest, TimeStamps) {
    // The user's locale gives the date separator and the long time format;
    // the file name's stamp is the same everywhere.
    const struct {
        const char* locale;
        const char* stamp;
        const char* midnight;
    } cases[] = {
        {"C", "05/03/2024 14:07:09", "31/12/2024"},
        {"de_DE.UTF-8", "05.03.2024 14:07:09", "31.12.2024"},
        {"fr_FR.UTF-8", "05/03/2024 14:07:09", "31/12/2024"},
    };
    for (const auto& c : cases) {
        qdxtest::ScopedLocale locale(c.locale);
        EXPECT_EQ(LogTimeStamp(At(2024, 3, 5, 14, 7, 9)), c.stamp) << c.locale;
        EXPECT_EQ(LogTimeStamp(At(2024, 12, 31, 0, 0, 0)), c.midnight) << c.locale << ": exactly midnight has no time";
        // One millisecond past midnight is enough to bring back the time part, so the midnight
        // case depends on the milliseconds, not just the seconds.
        EXPECT_EQ(LogTimeStamp(At(2024, 12, 31, 0, 0, 0, 1)), std::string(c.midnight) + " 00:00:00") << c.locale;
        // The file-name stamp ignores the locale and pads the milliseconds to three digits, so 42
        // becomes "042".
        EXPECT_EQ(FileTimeStamp(At(2024, 3, 5, 14, 7, 9, 42)), "2024-03-05_14-07-09-042") << c.locale;
    }
}

TEST_F(LogTest, NewFileGetsHeaderThenLinesByteForByte) {
    // The padded user name shows up as "anna" in every line, so the writer trims spaces from the
    // name.
    LogFile log(file(), " anna ");
    log.Write("gefunden: /x/a.PDF", false);
    log.Write("HTTP/1.1 200 OK\r\n\r\n{\"message\":\"ok\"}", false);
    log.Write("a;\"b\"", false);
    // Either separator is accepted because this test does not fix the locale.
    const std::string stamp = R"("\d\d[./]\d\d[./]\d{4} \d\d:\d\d:\d\d")";
    const std::regex expected(
        stamp + R"(;"anna";"Log-File erzeugt"\r\n)" + stamp + R"(;"anna";"gefunden: /x/a\.PDF"\r\n)" + stamp +
        R"(;"anna";"HTTP/1\.1 200 OK \\ \n \\ \n\{"message":"ok"\}"\r\n)" + stamp + R"(;"anna";"a;"b""\r\n)");
    const std::string text = ReadFile(file());
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogTest, ExistingFileIsOnlyAppendedTo) {
    qdxtest::WriteFile(file(), "old\r\n");
    LogFile(file(), "anna").Write("neu", false);
    const std::string text = ReadFile(file());
    // Checking for a prefix at position 0 shows the old bytes are still first and are followed
    // directly by the new record's opening quote, with no header in between.
    EXPECT_EQ(text.rfind("old\r\n\"", 0), 0u);
    EXPECT_EQ(text.find("Log-File erzeugt"), std::string::npos);
}

TEST_F(LogTest, LockedFileDropsTheLineWithoutWaiting) {
    qdxtest::WriteFile(file(), "");
    // A `flock` lock belongs to an open file description, so this separate descriptor blocks the
    // writer even though both are in the same process.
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
    // With waiting on, the writer keeps trying for at least 2.5 seconds before it gives up.
    EXPECT_GE(steady_clock::now() - start, milliseconds(2500));
    ::close(holder);
    // The locked log itself gets nothing; the only trace is an empty fallback file named with
    // `FileTimeStamp`.
    EXPECT_EQ(ReadFile(file()), "");
    int fallbacks = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name == "uploader.LOG") continue;
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(uploader_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-\d{3}\.LOG)")))
            << name;
        EXPECT_EQ(entry.file_size(), 0u);
        EXPECT_EQ(entry.status().permissions() & std::filesystem::perms::group_write,
                  std::filesystem::perms::group_write)
            << "the group may write the fallback file";
        ++fallbacks;
    }
    EXPECT_EQ(fallbacks, 1);
}

TEST_F(LogTest, WaitingWritesOnceTheLockIsReleased) {
    qdxtest::WriteFile(file(), "");
    const int holder = ::open(file().c_str(), O_RDWR);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // Closing the descriptor releases the lock after 350 ms, while the waiting writer is still
    // retrying.
    std::thread release([holder] {
        std::this_thread::sleep_for(milliseconds(350));
        ::close(holder);
    });
    LogFile(file(), "anna").Write("spät", true);
    release.join();
    EXPECT_NE(ReadFile(file()).find("\"spät\""), std::string::npos);
}

TEST_F(LogTest, UnusableLogIsDroppedSilently) {
    // A folder at the log's path makes it impossible to open as a file.
    std::filesystem::create_directory(file());  // a folder where the file should be
    EXPECT_NO_THROW(LogFile(file(), "anna").Write("x", false));

    TempDir app;
    // Here `logs` is a file, so the log folder cannot be created.
    qdxtest::WriteFile(app / "logs", "a file, not a folder");
    TDaten daten(app.path());
    EXPECT_NO_THROW(daten.Log("x", false));
    // The file in the way is left unchanged.
    EXPECT_EQ(ReadFile(app / "logs"), "a file, not a folder");
}

TEST_F(LogTest, ModuleLogsUnderItsAppFolderWithTheUserName) {
    TDaten daten(dir.path());
    daten.Log("eins", false);
    const auto lines = qdxtest::ReadLines(dir / "logs" / "uploader.LOG");
    // The two lines are the header and the one entry; the user column comes from `UserName()`.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("\";\"" + UserName() + "\";\"eins\""), std::string::npos) << lines[1];
}

mode_t ModeOf(const std::filesystem::path& p) {
    struct stat st {};
    // Keeps the setuid, setgid and sticky bits along with the permission bits; a failed `stat`
    // gives 0, so a missing path never matches an expected mode.
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets the umask for one scope.
struct UmaskScope {
    // `umask` returns the previous mask, which the destructor puts back so later cases and tests
    // run under the original mask.
    explicit UmaskScope(mode_t mask) : old(::umask(mask)) {}
    ~UmaskScope() { ::umask(old); }
    mode_t old;
};

TEST_F(LogTest, WhatTheLogCreatesIsWritableForTheGroupWhateverTheUmask) {
    // The folder always gets the setgid bit and group rwx, and the file always gets group write,
    // even where the umask would remove them. Only the bits for others follow the umask: with 077,
    // the results are 02770 and 0660.
    const struct { mode_t umask, folder, file; } cases[] = {{022, 02775, 0664}, {077, 02770, 0660}, {002, 02775, 0664}};
    for (const auto& c : cases) {
        TempDir app;
        {
            UmaskScope scope(c.umask);
            TDaten daten(app.path());
            daten.Log("eins", false);
        }
        EXPECT_EQ(ModeOf(app / "logs"), c.folder) << std::oct << c.umask;
        EXPECT_EQ(ModeOf(app / "logs" / "uploader.LOG"), c.file) << std::oct << c.umask;
    }
    // An existing file keeps its rights.
    qdxtest::WriteFile(file(), "");
    ::chmod(file().c_str(), 0600);
    LogFile(file(), "anna").Write("x", false);
    // The writer does not change the mode of a file that already exists.
    EXPECT_EQ(ModeOf(file()), 0600);
}

// Two members of the installation's group: the first one's run creates the log
// folder and the log, the second one's run appends its line to them.
TEST_F(LogTest, ASecondMemberOfTheGroupAppendsToTheLogTheFirstCreated) {
    // Acting as two different users needs `setuid`, which only root can call.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users; the rights are checked above";
    const gid_t group = 64500;
    const uid_t first = 64501, second = 64502;
    // The application folder as the package leaves it: the group's, writable for it.
    ASSERT_EQ(::chown(dir.path().c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 02775), 0);
    auto runAs = [&](uid_t uid, const char* message) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The groups must be set before the uid is dropped: after `setuid` to a non-root user,
            // `setgroups` and `setgid` are no longer allowed. Exit codes 10 and 11 tell a failed
            // identity switch apart from a failed log write.
            if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(uid) != 0) ::_exit(10);
            ::umask(022);
            try {
                TDaten daten(dir.path());
                daten.Log(message, false);
            } catch (...) {
                ::_exit(11);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal gives 128 plus the signal number, so it can never be mistaken
        // for a normal exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };
    ASSERT_EQ(runAs(first, "vom ersten"), 0);
    ASSERT_EQ(runAs(second, "vom zweiten"), 0);
    const auto log = dir / "logs" / "uploader.LOG";
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, first) << "the first user created the log";
    // The second user does not own the file, so it can append only through the group bits checked
    // here.
    EXPECT_EQ(st.st_gid, group);
    const auto lines = qdxtest::ReadLines(log);
    ASSERT_EQ(lines.size(), 3u) << ReadFile(log);
    EXPECT_NE(lines[0].find("Log-File erzeugt"), std::string::npos);
    EXPECT_NE(lines[1].find("\"vom ersten\""), std::string::npos);
    EXPECT_NE(lines[2].find("\"vom zweiten\""), std::string::npos) << "the second user's line is there";
}

// The log is written only as a regular file: a link is not followed, a FIFO
// does not hold the writer; the result names the reason.
TEST_F(LogTest, OnlyARegularFileIsWritten) {
    TempDir outside;
    qdxtest::WriteFile(outside / "ziel", "unberührt");
    // The log path is a symlink to a file outside the temp folder; writing through it would change
    // that file.
    std::filesystem::create_symlink(outside / "ziel", file());
    LogResult result = LogFile(file(), "anna").Write("x", false);
    EXPECT_EQ(result.kind, LogResult::Kind::Unavailable);
    EXPECT_EQ(result.reason, "Logdatei " + file().string() + " ist keine gewöhnliche Datei und wird nicht benutzt");
    EXPECT_EQ(ReadFile(outside / "ziel"), "unberührt");

    std::filesystem::remove(file());
    // Opening a FIFO for writing blocks until a reader appears; the time limit shows the writer
    // does not wait for one.
    ASSERT_EQ(::mkfifo(file().c_str(), 0666), 0);
    const auto start = steady_clock::now();
    result = LogFile(file(), "anna").Write("x", false);
    EXPECT_LT(steady_clock::now() - start, milliseconds(500));
    EXPECT_EQ(result.kind, LogResult::Kind::Unavailable);
}

// A line that does not fit (a full disk, here a file-size limit) is taken
// back whole: the file ends with the last complete line. A log this call
// would have created is not left without its header.
TEST_F(LogTest, ALineThatDoesNotFitLeavesNothingOfItself) {
    // This record is 36 bytes, so the file-size limit is 56 bytes. A new header line (about 49
    // bytes) would fit, but the 200-byte line would not.
    const std::string before = "\"01/03/2024 10:00:00\";\"anna\";\"alt\"\r\n";
    const struct {
        const char* name;
        bool existing;
    } cases[] = {{"existing log", true}, {"new log", false}};
    for (const auto& c : cases) {
        std::filesystem::remove(file());
        if (c.existing) qdxtest::WriteFile(file(), before);
        // The file-size limit is set in a forked child so it does not affect the test process.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{before.size() + 20, before.size() + 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const LogResult result = LogFile(file(), "anna").Write(std::string(200, 'y'), false);
            ::_exit(result.kind == LogResult::Kind::WriteFailed ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
        if (c.existing) {
            EXPECT_EQ(ReadFile(file()), before) << c.name;
        } else {
            // For a new log, the header that fitted is removed along with the line, leaving no
            // file behind.
            EXPECT_FALSE(std::filesystem::exists(file())) << c.name;
        }
    }
    // With room again the next line is whole, and a new file has its header.
    LogFile(file(), "anna").Write("wieder da", false);
    const auto lines = qdxtest::ReadLines(file());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Log-File erzeugt"), std::string::npos);
}

}  // namespace
