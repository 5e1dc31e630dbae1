#include "FileIO.h"

#include "Std.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qdx {

void RaiseFileError(const std::string& what, int errorNumber) {
    throw EFileError(what + ": " + std::strerror(errorNumber));
}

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

}  // namespace

OpenedDocument OpenDocument(const std::filesystem::path& file) {
    const std::string what = "Datei " + file.string() + " kann nicht gelesen werden";
    OpenedDocument doc;
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    const std::string name = file.filename().string();
    UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd) {
        if (errno == ENOENT || errno == ENOTDIR) return doc;
        RaiseFileError(what, errno);
    }
    doc.fd.reset(::openat(folderFd.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!doc.fd) {
        const int err = errno;
        struct stat entry{};
        if (::fstatat(folderFd.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return doc;
            RaiseFileError(what, err);
        }
        if (S_ISLNK(entry.st_mode)) {
            doc.linkTarget = RealPath(file);
            if (doc.linkTarget.empty()) return doc;   // leads nowhere: no file there
            const std::string inside = RealPath(folder).string() + "/";
            doc.linkInsideFolder = doc.linkTarget.string().rfind(inside, 0) == 0;
            doc.kind = OpenedDocument::Kind::Link;
            return doc;
        }
        if (!S_ISREG(entry.st_mode) && !S_ISDIR(entry.st_mode)) {
            doc.kind = OpenedDocument::Kind::NotRegular;   // a socket cannot be opened at all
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

FileSnapshot SnapshotFromStat(const struct stat& st) {
    auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return FileSnapshot{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim), true};
}

FileSnapshot SnapshotAt(int folderFd, const std::string& name) {
    struct stat st{};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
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
    if (fd < 0) RaiseFileError(what, errno);
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        RaiseFileError(what, err);
    };
    // Keep the permissions of the file being replaced; a new file gets the
    // usual ones under the user's umask.
    struct stat st{};
    mode_t mode = 0666;
    if (::stat(file.c_str(), &st) == 0) {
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
