// SHA-256 of a byte stream, as 64 lower-case hexadecimal digits.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qdx {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Reset();
    void Update(std::string_view bytes);
    // The digest of everything since the last Reset; the object is reset.
    std::string HexDigest();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The digest of the regular file open at `fd`, read from its start.
// Raises EFileError naming `shown` when it cannot be read.
std::string Sha256OfFile(int fd, const std::string& shown);

}  // namespace qdx
