/*
 * Writes progress events as single JSON lines to a descriptor named in the environment; once a
 * write fails, the channel goes silent and every later event is dropped.
 */
#include "ProgressChannel.h"

#include "PlainText.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace qdx {

ProgressChannel ProgressChannel::FromEnvironment() {
    const char* value = std::getenv(kProgressFdVariable);
    if (value == nullptr) return {};
    int fd = -1;
    const char* end = value + std::strlen(value);
    const auto [rest, error] = std::from_chars(value, end, fd);
    // Only a whole decimal number above 2 is taken, so standard input, output and error are never
    // used as the channel.
    if (error != std::errc() || rest != end || fd <= STDERR_FILENO) return {};
    // F_GETFD fails on a descriptor that is not open, which gives a silent channel; FD_CLOEXEC
    // then keeps the descriptor out of programs this one starts.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return {};
    ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    return ProgressChannel(fd);
}

void ProgressChannel::Total(size_t documents) { WriteLine("{\"total\":" + plain::Digits(documents) + "}\n"); }

void ProgressChannel::Found(std::string_view shown) { WriteLine("{\"found\":" + JsonString(shown) + "}\n"); }

void ProgressChannel::WriteLine(const std::string& line) {
    size_t done = 0;
    while (fd_ >= 0 && done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A failed or zero-length write closes the descriptor; fd_ = -1 ends this loop and makes
        // every later line a no-op.
        if (n <= 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

std::string JsonString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace qdx
