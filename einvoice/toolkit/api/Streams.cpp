#include "Objects.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace sx {

namespace {

class MemoryStream : public SX_ISequentialStream {
public:
    explicit MemoryStream(std::string bytes = {}) : bytes_(std::move(bytes)) {}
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
    std::string Contents() override { return bytes_; }

protected:
    std::string bytes_;
    size_t pos_ = 0;
};

class FileWriteStream : public MemoryStream {
public:
    FileWriteStream(std::string path, std::FILE* file) : path_(std::move(path)), file_(file) {}
    ~FileWriteStream() override {
        // Complete on release: the whole content, then the file is closed.
        std::fwrite(bytes_.data(), 1, bytes_.size(), file_);
        std::fclose(file_);
    }

private:
    std::string path_;
    std::FILE* file_;
};

}  // namespace

Ref<SX_ISequentialStream> OpenReadStream(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return nullptr;
    const std::streamoff size = in.tellg();
    if (size < 0) return nullptr;
    if (static_cast<uint64_t>(size) > kMaxInputBytes) throw ESxError("Datei " + path + " ist zu groß");
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return nullptr;
    return std::make_shared<MemoryStream>(std::move(bytes));
}

Ref<SX_ISequentialStream> OpenWriteStream(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw ESxError("Datei " + path + " kann nicht angelegt werden: " + std::strerror(errno));
    return std::make_shared<FileWriteStream>(path, file);
}

Ref<SX_ISequentialStream> NewMemoryStream() { return std::make_shared<MemoryStream>(); }

}  // namespace sx
