#include "Objects.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace sx {

namespace {

class MemoryStream : public SX_ISequentialStream {
public:
    explicit MemoryStream(std::string bytes = {}, std::string name = {}) : bytes_(std::move(bytes)), name_(std::move(name)) {}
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

// Collects the bytes and puts them in place when released: written to a
// temporary file beside the target, then renamed over it. A stream that got
// no bytes (a failed export) leaves the target as it was.
class FileWriteStream : public MemoryStream {
public:
    FileWriteStream(std::string path, std::string temp, int fd) : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}
    ~FileWriteStream() override {
        bool ok = !bytes_.empty();
        for (size_t done = 0; ok && done < bytes_.size();) {
            const ssize_t n = ::write(fd_, bytes_.data() + done, bytes_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
        ok = (::close(fd_) == 0) && ok;
        if (!ok || ::rename(temp_.c_str(), path_.c_str()) != 0) ::unlink(temp_.c_str());
    }

private:
    std::string path_, temp_;
    int fd_;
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
