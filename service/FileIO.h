// File helpers with errors in the product's language (EFileError).
#pragma once

#include <sys/stat.h>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qdx {

// What a file looked like when it was read: deletion compares against it.
// Device and inode tell a replacement from the original; the change time
// moves with every write and cannot be set back by a user, unlike the
// modification time.
struct FileSnapshot {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    bool valid = false;
    friend bool operator==(const FileSnapshot&, const FileSnapshot&) = default;
};

FileSnapshot SnapshotFromStat(const struct stat& st);
// The file at `file` as it is now; not valid when it cannot be looked at.
FileSnapshot SnapshotOfFile(const std::filesystem::path& file);

std::string ReadWholeFile(const std::filesystem::path& file);

// Writes `bytes` to a temporary file in the target's folder, flushes it and
// renames it over the target, so readers see the old or the new file whole.
// In a folder the user may not write to (an installation that leaves only
// its data files to the group), an existing regular file the user may write
// is rewritten in place instead, under an exclusive lock on it.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// A file descriptor closed with its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// A document to send, opened once: a symbolic link is never followed and a
// FIFO or device never blocks the opening; the type is judged on the open
// descriptor, so what was judged is what is read.
struct OpenedDocument {
    enum class Kind {
        File,  // a regular file: `fd` and `st` are set
        Missing,  // nothing there, a folder, or a link that leads nowhere
        NotRegular,  // a FIFO, socket or device
        Link,  // a symbolic link: `linkTarget`, `linkInsideFolder`
    };
    Kind kind = Kind::Missing;
    UniqueFd fd;
    struct stat st {};
    std::filesystem::path linkTarget;
    bool linkInsideFolder = false;
};

// Opens `file` for reading as above. A file that exists but cannot be
// opened (no permission, say) raises EFileError.
OpenedDocument OpenDocument(const std::filesystem::path& file);

// The same for the entry `name` of the open folder `folderFd`: what is opened
// lies in that folder, whatever its path leads to meanwhile. `shown` names
// the file in messages.
OpenedDocument OpenDocumentAt(int folderFd, const std::string& name, const std::string& shown);

// A data file of the program's own (settings, log, journal): opened without
// following a symbolic link and without waiting on a FIFO or device, and
// accepted only when it is a regular file. `flags` adds to O_NOFOLLOW,
// O_NONBLOCK and O_CLOEXEC (O_CREAT with `mode`). Returns an invalid
// descriptor with errno set when opening fails; raises EFileError naming
// `what` (e.g. "Logdatei") when the entry is not a regular file. `status`
// receives the file's status.
UniqueFd OpenDataFile(const std::filesystem::path& file, int flags, const std::string& what, mode_t mode = 0666,
                      struct stat* status = nullptr);

// The whole data file `file`, read as above, refused (EFileError) when it is
// larger than `maxBytes`; nullopt when there is no such file.
std::optional<std::string> ReadDataFile(const std::filesystem::path& file, uint64_t maxBytes, const std::string& what);

// Takes the flock `operation` (LOCK_SH or LOCK_EX) on `fd`, waiting at most
// `milliseconds` for another holder to let go. False when it could not.
bool LockWithin(int fd, int operation, int milliseconds);
void UnlockFile(int fd);

// "Text: reason" from errno.
[[noreturn]] void RaiseFileError(const std::string& what, int errorNumber);

}  // namespace qdx
