#include "LogFile.h"

#include "FileIO.h"
#include "Std.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace qdx {

namespace {

std::tm LocalTime(std::chrono::system_clock::time_point when, long& millis) {
    const auto since = when.time_since_epoch();
    const auto secs = std::chrono::floor<std::chrono::seconds>(since);
    millis = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(since - secs).count());
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// The separator between the parts of the locale's date format ("%d.%m.%Y").
char DateSeparator() {
    const char* format = nl_langinfo(D_FMT);
    for (const char* p = format; p && *p; ++p) {
        if (*p == '%') {
            if (p[1] != '\0') ++p;
            continue;
        }
        return *p;
    }
    return '/';
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string LogTimeStamp(std::chrono::system_clock::time_point when) {
    long millis = 0;
    const std::tm tm = LocalTime(when, millis);
    const char sep = DateSeparator();
    char date[32];
    std::snprintf(date, sizeof date, "%02d%c%02d%c%04d", tm.tm_mday, sep, tm.tm_mon + 1, sep, tm.tm_year + 1900);
    if (tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0 && millis == 0) return date;
    char time[64];
    if (std::strftime(time, sizeof time, nl_langinfo(T_FMT), &tm) == 0) time[0] = '\0';
    return std::string(date) + " " + time;
}

std::string FileTimeStamp(std::chrono::system_clock::time_point when) {
    long millis = 0;
    const std::tm tm = LocalTime(when, millis);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d-%03ld", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return text;
}

LogFile::LogFile(std::filesystem::path file, std::string userName)
    : file_(std::move(file)), userName_(std::move(userName)) {}

LogFile::Attempt LogFile::TryWrite(const std::string& message) {
    const std::string user(TrimBlanks(userName_));
    bool created = false;
    int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        else created = fd >= 0;
        // Every member of the group appends to the file the first one made.
        if (created) ShareNewFile(fd);
    }
    if (fd < 0) return Attempt::Failed;
    // The lock stands for the exclusive open of other systems: a writer that
    // holds the file keeps the others out until its line is complete.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Attempt::Failed;
    }
    if (created) {
        const std::string header = "\"" + LogTimeStamp(std::chrono::system_clock::now()) + "\";\"" + user +
                                    "\";\"Log-File erzeugt\"\r\n";
        if (!WriteAll(fd, header)) {
            ::close(fd);
            return Attempt::Failed;
        }
    }
    const std::string line = "\"" + LogTimeStamp(std::chrono::system_clock::now()) + "\";\"" + user + "\";\"" +
                             ReplaceText("\r", " \\ ", message) + "\"\r\n";
    if (!WriteAll(fd, line)) {
        const int err = errno;
        ::close(fd);
        RaiseFileError("Logdatei " + file_.string() + " kann nicht geschrieben werden", err);
    }
    if (::close(fd) != 0) RaiseFileError("Logdatei " + file_.string() + " kann nicht geschrieben werden", errno);
    return Attempt::Written;
}

void LogFile::Write(std::string_view message, bool wait) {
    const std::string text(message);
    for (int waits = 0; waits <= 25;) {
        if (TryWrite(text) == Attempt::Written) return;
        if (!wait) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ++waits;
    }
    const std::filesystem::path fallback =
        file_.parent_path() / (file_.stem().string() + "_" + FileTimeStamp(std::chrono::system_clock::now()) + ".LOG");
    const int fd = ::open(fallback.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ShareNewFile(fd);
        ::close(fd);
    }
    RaiseProgramError(kProgramErrorTitle,
                      "Es liegt ein Systemfehler vor, eine Logdatei ist von einer Instanz gesperrt. Benachrichtigen "
                      "Sie bitte den Systemadministrator");
}

}  // namespace qdx
