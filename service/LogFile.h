// The upload log: one line per event, three double-quoted fields (time
// stamp, user, message), appended with one open-append-close cycle per line.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace qdx {

// Local date and time as the log writes it: dd, mm and yyyy joined by the
// locale's date separator, a blank and the locale's long time format; the
// time is left out at exactly midnight.
std::string LogTimeStamp(std::chrono::system_clock::time_point when);

// "yyyy-mm-dd_hh-nn-ss-zzz" of the local time (name of the fallback file).
std::string FileTimeStamp(std::chrono::system_clock::time_point when);

// What became of one line.
struct LogResult {
    enum class Kind {
        Written,
        Busy,  // another process holds the file
        Unavailable,  // the file cannot be opened, or is no regular file (reason says why)
        WriteFailed,  // the line could not be written whole (reason says why); nothing of it stays
    };
    Kind kind = Kind::Written;
    std::string reason;  // German, for Unavailable and WriteFailed
    bool written() const { return kind == Kind::Written; }
};

class LogFile {
public:
    LogFile(std::filesystem::path file, std::string userName);

    // Appends one line. The file is opened without following a symbolic
    // link or waiting on a FIFO, and only a regular file is written to.
    // Another process holding the file (its lock) or a file that cannot be
    // opened makes the attempt fail. Without `wait` the line is then
    // dropped and nothing is raised: the result says why. With `wait` the
    // call retries every 100 ms, 26 attempts in all, then leaves an empty
    // fallback file and raises ERunError; a file that cannot be written
    // raises EFileError. A line that cannot be written whole (a full disk,
    // a file-size limit) is taken back, so the file never holds a torn line.
    LogResult Write(std::string_view message, bool wait);

    const std::filesystem::path& path() const { return file_; }

private:
    LogResult TryWrite(const std::string& message);

    std::filesystem::path file_;
    std::string userName_;
};

}  // namespace qdx
