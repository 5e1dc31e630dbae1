#include "api/Objects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace sx {

namespace {

class MemoryStream : public SX_ISequentialStream {
public:
    explicit MemoryStream(std::string bytes = {}, std::string name = {})
            : bytes_(std::move(bytes)), name_(std::move(name)) {}
    size_t Read(void* buffer, size_t size) override {
        const size_t n = std::min(size, bytes_.size() - pos_);
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    void Write(const void* data, size_t size) override {
        if (bytes_.size() + size > kMaxInputBytes) throw ESxError("Stream zu groß");
        bytes_.replace(pos_, std::min(size, bytes_.size() - pos_), static_cast<const char*>(data), size);
        pos_ += size;
    }
    void Reset() override { pos_ = 0; }
    const std::string& Contents() override { return bytes_; }
    std::string Name() const override { return name_; }

protected:
    std::string bytes_;
    size_t pos_ = 0;

private:
    std::string name_;
};

// Writes straight into a temporary file beside the target and puts it in
// place when released: renamed over the target once every byte is on disk.
// A write the system refuses (disk full, file-size limit) raises at once and
// removes the target, so that no earlier file stays there looking like the
// new one; so does a failure found only on release (flush, close, rename),
// which the caller sees as the missing target. A stream that got no bytes
// (a failed export) leaves the target as it was.
class FileWriteStream : public SX_ISequentialStream {
public:
    FileWriteStream(std::string path, std::string temp, int fd)
            : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}
    ~FileWriteStream() override {
        bool ok = !failed_ && size_ > 0;
        if (ok) ok = ::fsync(fd_) == 0;
        ok = (::close(fd_) == 0) && ok;
        if (ok && ::rename(temp_.c_str(), path_.c_str()) == 0) return;
        ::unlink(temp_.c_str());
        if (failed_ || size_ > 0) ::unlink(path_.c_str());
    }
    size_t Read(void* buffer, size_t size) override {
        const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(pos_));
        if (n < 0) throw ESxError("Datei " + path_ + " kann nicht gelesen werden: " + std::strerror(errno));
        pos_ += static_cast<size_t>(n);
        return static_cast<size_t>(n);
    }
    void Write(const void* data, size_t size) override {
        if (failed_) throw ESxError("Datei " + path_ + " konnte nicht geschrieben werden");
        if (pos_ + size > kMaxInputBytes) Fail("Stream zu groß");
        const char* bytes = static_cast<const char*>(data);
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(pos_ + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail(std::strerror(n < 0 ? errno : ENOSPC));
            done += static_cast<size_t>(n);
        }
        pos_ += size;
        size_ = std::max(size_, pos_);
    }
    void Reset() override { pos_ = 0; }
    const std::string& Contents() override {
        contents_.assign(size_, '\0');
        for (size_t done = 0; done < size_;) {
            const ssize_t n = ::pread(fd_, contents_.data() + done, size_ - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw ESxError("Datei " + path_ + " kann nicht gelesen werden");
            done += static_cast<size_t>(n);
        }
        return contents_;
    }

private:
    [[noreturn]] void Fail(const std::string& why) {
        failed_ = true;
        ::unlink(path_.c_str());
        throw ESxError("Datei " + path_ + " konnte nicht geschrieben werden: " + why);
    }

    std::string path_, temp_;
    std::string contents_;  // what Contents() last read back
    int fd_;
    size_t pos_ = 0, size_ = 0;
    bool failed_ = false;
};

}  // namespace

Ref<SX_ISequentialStream> OpenReadStream(const std::string& path) {
    // Opened without blocking (a FIFO without a writer must not hang the
    // check), then judged by what the descriptor is: only a regular file
    // gives a stream; a folder, FIFO or device gives none.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (static_cast<uint64_t>(st.st_size) > kMaxInputBytes) throw ESxError("Datei " + path + " ist zu groß");
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return nullptr;
        if (n == 0) break;
        if (bytes.size() + static_cast<size_t>(n) > kMaxInputBytes) throw ESxError("Datei " + path + " ist zu groß");
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return std::make_shared<MemoryStream>(std::move(bytes), path);
}

Ref<SX_ISequentialStream> OpenWriteStream(const std::string& path) {
    const std::filesystem::path target(path);
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw ESxError("Datei " + path + " kann nicht angelegt werden: " + std::strerror(errno));
    ::fchmod(fd, 0644);
    return std::make_shared<FileWriteStream>(path, temp, fd);
}

Ref<SX_ISequentialStream> NewMemoryStream() { return std::make_shared<MemoryStream>(); }

}  // namespace sx
