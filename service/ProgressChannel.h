// The console program's progress for the window that started it: one JSON
// line per event on a file descriptor the environment names. The printed
// and logged lines stay as they are; this channel is for machines.
//
//   {"total":3}                  the documents the folder holds at the start
//   {"found":"/pfad/a.pdf"}      a document is being processed (as "gefunden: " says)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qdx {

inline constexpr const char* kProgressFdVariable = "QDX_PROGRESS_FD";

class ProgressChannel {
public:
    ProgressChannel() = default;
    // The descriptor kProgressFdVariable names, when it is an open one; it
    // is kept from further programs. Otherwise a channel that says nothing.
    static ProgressChannel FromEnvironment();

    void Total(size_t documents);
    void Found(std::string_view shown);

private:
    explicit ProgressChannel(int fd) : fd_(fd) {}
    // A reader that went away ends the channel, never the run.
    void WriteLine(const std::string& line);
    int fd_ = -1;
};

// A JSON string literal for `text` (UTF-8 kept, control characters escaped).
std::string JsonString(std::string_view text);

}  // namespace qdx
