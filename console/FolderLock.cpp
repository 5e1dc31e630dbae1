/*
 * Keeps one upload run per folder by taking an exclusive, non-blocking flock on the folder's
 * descriptor. When that is refused, FolderLockHolder names the holder by matching /proc/locks
 * entries against the folder's device and inode from fstat; it finds none if the lock is dropped
 * in between.
 */
#include "FolderLock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>

namespace qdx {

namespace {

// Empty when /proc/<pid>/comm cannot be read, for example because the process has already ended.
std::string ProcessName(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Succeeds only when the whole text is consumed; trailing characters or an out-of-range value make
// it fail.
template <typename T>
bool Parse(std::string_view text, T& value, int base) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// "MAJOR:MINOR:INODE" of /proc/locks: the device numbers in hexadecimal.
bool SameFile(const std::string& id, const struct stat& st) {
    // Example: "08:02:131073" gives major 8, minor 2 and inode 131073. It matches only when all
    // three equal the folder's.
    const size_t first = id.find(':');
    const size_t second = id.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) return false;
    unsigned devMajor = 0, devMinor = 0;
    unsigned long long inode = 0;
    return Parse(std::string_view(id).substr(0, first), devMajor, 16) &&
           Parse(std::string_view(id).substr(first + 1, second - first - 1), devMinor, 16) &&
           Parse(std::string_view(id).substr(second + 1), inode, 10) && devMajor == major(st.st_dev) &&
           devMinor == minor(st.st_dev) && inode == st.st_ino;
}

}  // namespace

int LockFolder(int folderFd) {
    // A signal that interrupts the call makes it retry; EWOULDBLOCK and every other error go back
    // to the caller as they are.
    while (::flock(folderFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

std::optional<LockHolder> FolderLockHolder(int folderFd) {
    struct stat st {};
    if (::fstat(folderFd, &st) != 0) return std::nullopt;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:02:131073 0 EOF"; waiting
        // requests are listed with "->" and hold nothing.
        if (line.find("->") != std::string::npos) continue;
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, id;
        if (!(fields >> number >> kind >> mode >> access >> pid >> id) || kind != "FLOCK" || !SameFile(id, st))
            continue;
        LockHolder holder;
        // The first matching entry decides: a pid that fails to parse ends the search with nothing
        // instead of trying later lines.
        if (!Parse(std::string_view(pid), holder.pid, 10) || holder.pid <= 0) return std::nullopt;
        holder.program = ProcessName(pid);
        // Both names are read from /proc, the second through "self", so an empty name never counts
        // as the same program.
        holder.sameProgram = !holder.program.empty() && holder.program == ProcessName("self");
        return holder;
    }
    return std::nullopt;
}

}  // namespace qdx
