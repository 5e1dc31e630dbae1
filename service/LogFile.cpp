#include "LogFile.h"

#include "FileIO.h"
#include "Std.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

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

LogResult LogFile::TryWrite(const std::string& message) {
    const std::string user(TrimBlanks(userName_));
    auto failed = [this](LogResult::Kind kind, int err) {
        const char* doing =
            kind == LogResult::Kind::WriteFailed ? " kann nicht geschrieben werden: " : " kann nicht geöffnet werden: ";
        return LogResult{kind, "Logdatei " + file_.string() + doing + std::strerror(err)};
    };
    bool created = false;
    UniqueFd fd;
    struct stat st {};
    try {
        fd = OpenDataFile(file_, O_WRONLY | O_APPEND, "Logdatei", 0, &st);
        if (!fd && errno == ENOENT) {
            fd = OpenDataFile(file_, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, "Logdatei", 0666, &st);
            if (!fd && errno == EEXIST) fd = OpenDataFile(file_, O_WRONLY | O_APPEND, "Logdatei", 0, &st);
            else created = bool(fd);
            // Every member of the group appends to the file the first one made.
            if (created) ShareNewFile(fd.get());
        }
    } catch (const EFileError& e) {
        return LogResult{LogResult::Kind::Unavailable, e.what()};
    }
    if (!fd) return failed(LogResult::Kind::Unavailable, errno);
    // The lock stands for the exclusive open of other systems: a writer that
    // holds the file keeps the others out until its line is complete.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return LogResult{LogResult::Kind::Busy, {}};
    // Where this line begins: another writer may have added one since the
    // open, and only then had to let go of the lock.
    if (!created && ::fstat(fd.get(), &st) != 0) return failed(LogResult::Kind::WriteFailed, errno);
    std::string text;
    if (created) {
        text = "\"" + LogTimeStamp(std::chrono::system_clock::now()) + "\";\"" + user + "\";\"Log-File erzeugt\"\r\n";
    }
    text += "\"" + LogTimeStamp(std::chrono::system_clock::now()) + "\";\"" + user + "\";\"" +
            ReplaceText("\r", " \\ ", message) + "\"\r\n";
    if (!WriteAll(fd.get(), text)) {
        const int err = errno;
        // Take back what went in: the next line starts where this one began,
        // and a file this call made goes again, to be made with its header.
        if (created) {
            ::unlink(file_.c_str());
        } else if (::ftruncate(fd.get(), st.st_size) != 0) {
            // Nothing more can be done; the reason below names the first failure.
        }
        return failed(LogResult::Kind::WriteFailed, err);
    }
    if (::close(fd.release()) != 0) return failed(LogResult::Kind::WriteFailed, errno);
    return LogResult{};
}

LogResult LogFile::Write(std::string_view message, bool wait) {
    const std::string text(message);
    for (int waits = 0; waits <= 25;) {
        LogResult result = TryWrite(text);
        if (result.written() || !wait) return result;
        if (result.kind == LogResult::Kind::WriteFailed) throw EFileError(result.reason);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ++waits;
    }
    const std::filesystem::path fallback =
        file_.parent_path() / (file_.stem().string() + "_" + FileTimeStamp(std::chrono::system_clock::now()) + ".LOG");
    const int fd = ::open(fallback.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ShareNewFile(fd);
        ::close(fd);
    }
    RaiseProgramError(kProgramErrorTitle,
                      "Es liegt ein Systemfehler vor, eine Logdatei ist von einer Instanz gesperrt. Benachrichtigen "
                      "Sie bitte den Systemadministrator");
}

}  // namespace qdx
