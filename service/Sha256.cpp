/*
 * Wraps an OpenSSL EVP digest context set to SHA-256 and turns its result into lower-case hex;
 * Sha256OfFile feeds a whole file through it in chunks.
 */
#include "Sha256.h"

#include "FileIO.h"
#include "Std.h"

#include <openssl/evp.h>
#include <unistd.h>
#include <cerrno>

namespace qdx {

struct Sha256::Impl {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    // A failed EVP_MD_CTX_new leaves ctx null, reported as bad_alloc; Reset then starts the
    // SHA-256 computation, so Update can be called at once.
    if (impl_->ctx == nullptr) throw std::bad_alloc();
    Reset();
}

Sha256::~Sha256() = default;

void Sha256::Reset() {
    if (EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) throw ERunError("SHA-256 nicht verfügbar");
}

void Sha256::Update(std::string_view bytes) {
    // An empty view is skipped without calling OpenSSL.
    if (!bytes.empty() && EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()) != 1) {
        throw ERunError("SHA-256 nicht verfügbar");
    }
}

std::string Sha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(impl_->ctx, digest, &length) != 1) throw ERunError("SHA-256 nicht verfügbar");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    // EVP_DigestFinal_ex finishes the context, so it is set up again here for the next digest.
    Reset();
    return hex;
}

std::string Sha256OfFile(int fd, const std::string& shown) {
    Sha256 digest;
    std::string buffer(256 * 1024, '\0');
    // pread from an explicit offset reads from byte 0 whatever the descriptor's offset is, and
    // leaves that offset unmoved; it reads 256 KiB at a time and stops at the first zero-length
    // read.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseFileError("Datei " + shown + " kann nicht gelesen werden", errno);
        }
        if (n == 0) break;
        digest.Update(std::string_view(buffer.data(), static_cast<size_t>(n)));
        at += n;
    }
    return digest.HexDigest();
}

}  // namespace qdx
