#include "FileIO.h"

#include "PlainText.h"
#include "Std.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qdx {

void RaiseFileError(const std::string& what, int errorNumber) {
    throw EFileError(what + ": " + std::strerror(errorNumber));
}

bool LockWithin(int fd, int operation, int milliseconds) {
    for (int waited = 0;; waited += 5) {
        if (::flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || waited >= milliseconds) return false;
        ::usleep(5000);
    }
}

void UnlockFile(int fd) { ::flock(fd, LOCK_UN); }

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

// Resolves every link of `path`; empty when that fails.
std::filesystem::path RealPath(const std::filesystem::path& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::filesystem::path(resolved.get()) : std::filesystem::path();
}

bool WriteAllAt(int fd, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Rewrites an existing regular file in place: for a folder that only its
// owner may change, where the file itself is left writable for the group.
// False when there is no such file to rewrite; raises when writing fails.
bool RewriteInPlace(const std::filesystem::path& file, std::string_view bytes, const std::string& what) {
    UniqueFd fd = OpenDataFile(file, O_WRONLY, "Datei");
    if (!fd) return false;
    // Readers take a shared lock: they see the old or the new text whole.
    if (!LockWithin(fd.get(), LOCK_EX, 2000)) RaiseFileError(what, errno);
    if (!WriteAllAt(fd.get(), bytes) || ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 ||
        ::fsync(fd.get()) != 0) {
        RaiseFileError(what, errno);
    }
    return true;
}

}  // namespace

OpenedDocument OpenDocument(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd) {
        if (errno == ENOENT || errno == ENOTDIR) return OpenedDocument{};
        RaiseFileError("Datei " + file.string() + " kann nicht gelesen werden", errno);
    }
    return OpenDocumentAt(folderFd.get(), file.filename().string(), file.string());
}

OpenedDocument OpenDocumentAt(int folderFd, const std::string& name, const std::string& shown) {
    const std::string what = "Datei " + shown + " kann nicht gelesen werden";
    OpenedDocument doc;
    doc.fd.reset(::openat(folderFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!doc.fd) {
        const int err = errno;
        struct stat entry {};
        if (::fstatat(folderFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return doc;
            RaiseFileError(what, err);
        }
        if (S_ISLNK(entry.st_mode)) {
            // Resolved through the folder that was opened, not through its path.
            const std::string folderLink = "/proc/self/fd/" + plain::Digits(folderFd);
            doc.linkTarget = RealPath(folderLink + "/" + name);
            if (doc.linkTarget.empty()) return doc;  // leads nowhere: no file there
            const std::string inside = RealPath(folderLink).string() + "/";
            doc.linkInsideFolder = doc.linkTarget.string().rfind(inside, 0) == 0;
            doc.kind = OpenedDocument::Kind::Link;
            return doc;
        }
        if (!S_ISREG(entry.st_mode) && !S_ISDIR(entry.st_mode)) {
            doc.kind = OpenedDocument::Kind::NotRegular;  // a socket cannot be opened at all
            return doc;
        }
        RaiseFileError(what, err);
    }
    if (::fstat(doc.fd.get(), &doc.st) != 0) RaiseFileError(what, errno);
    if (S_ISDIR(doc.st.st_mode)) {
        doc.fd.reset();
        return doc;
    }
    if (!S_ISREG(doc.st.st_mode)) {
        doc.fd.reset();
        doc.kind = OpenedDocument::Kind::NotRegular;
        return doc;
    }
    // Reading a regular file never blocks; the flag only guarded the opening.
    const int flags = ::fcntl(doc.fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(doc.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) RaiseFileError(what, errno);
    doc.kind = OpenedDocument::Kind::File;
    return doc;
}

UniqueFd OpenDataFile(const std::filesystem::path& file, int flags, const std::string& what, mode_t mode,
                      struct stat* status) {
    // O_NONBLOCK stays: on a regular file it only keeps an open or a write
    // from waiting for another process's lease.
    UniqueFd fd(::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    auto notRegular = [&] {
        return EFileError(what + " " + file.string() + " ist keine gewöhnliche Datei und wird nicht benutzt");
    };
    if (!fd) {
        // A symbolic link is refused by O_NOFOLLOW with ELOOP; say what it is.
        const int err = errno;
        struct stat entry {};
        if (err == ELOOP || (err == ENXIO && ::lstat(file.c_str(), &entry) == 0)) throw notRegular();
        errno = err;
        return fd;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) RaiseFileError(what + " " + file.string() + " kann nicht geöffnet werden", errno);
    if (!S_ISREG(st.st_mode)) throw notRegular();
    if (status != nullptr) *status = st;
    return fd;
}

std::optional<std::string> ReadDataFile(const std::filesystem::path& file, uint64_t maxBytes, const std::string& what) {
    const std::string cannot = what + " " + file.string() + " kann nicht gelesen werden";
    struct stat st {};
    UniqueFd fd = OpenDataFile(file, O_RDONLY, what, 0, &st);
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        RaiseFileError(cannot, errno);
    }
    // A writer that rewrites the file in place holds it exclusively; one
    // that holds it longer than any write takes is not waited for.
    LockWithin(fd.get(), LOCK_SH, 2000);
    const std::string tooLarge =
        what + " " + file.string() + " ist größer als " + plain::Digits(maxBytes / 1024) + " KB und wird nicht gelesen";
    if (static_cast<uint64_t>(st.st_size) > maxBytes) throw EFileError(tooLarge);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseFileError(cannot, errno);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        // The file may grow while it is read.
        if (bytes.size() > maxBytes) throw EFileError(tooLarge);
    }
    return bytes;
}

FileSnapshot SnapshotFromStat(const struct stat& st) {
    auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return FileSnapshot{static_cast<uint64_t>(st.st_dev),
                        static_cast<uint64_t>(st.st_ino),
                        static_cast<uint64_t>(st.st_size),
                        ns(st.st_mtim),
                        ns(st.st_ctim),
                        true};
}

FileSnapshot SnapshotOfFile(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    return SnapshotFromStat(st);
}

std::string ReadWholeFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) RaiseFileError("Datei " + file.string() + " kann nicht gelesen werden", errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            RaiseFileError("Datei " + file.string() + " kann nicht gelesen werden", err);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    const std::string what = "Datei " + file.string() + " kann nicht geschrieben werden";
    std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        const int err = errno;
        if ((err == EACCES || err == EPERM) && RewriteInPlace(file, bytes, what)) return;
        RaiseFileError(what, err);
    }
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        RaiseFileError(what, err);
    };
    // Keep the permissions of the file being replaced; a new file gets the
    // usual ones under the user's umask.
    struct stat st {};
    mode_t mode = 0666;
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    if (::fchmod(fd, mode) != 0) fail(errno);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        RaiseFileError(what, err);
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        RaiseFileError(what, err);
    }
}

}  // namespace qdx
