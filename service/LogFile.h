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

class LogFile {
public:
    LogFile(std::filesystem::path file, std::string userName);

    // Appends one line. Another process holding the file (its lock) or a file
    // that cannot be opened makes the attempt fail: without `wait` the line
    // is dropped; with it the call retries every 100 ms, 26 attempts in all,
    // then leaves an empty fallback file and raises ERunError.
    void Write(std::string_view message, bool wait);

    const std::filesystem::path& path() const { return file_; }

private:
    enum class Attempt { Written, Failed };
    Attempt TryWrite(const std::string& message);

    std::filesystem::path file_;
    std::string userName_;
};

}  // namespace qdx
