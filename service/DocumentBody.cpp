/*
 * Builds an upload's JSON body piece by piece. Refill fills pending_ with the prefix, then one
 * Base64 chunk of the file at a time, then the suffix, advancing phase_ each time. Read hands
 * pending_ out and calls Refill whenever it runs dry. size() is fixed from the snapshot taken at
 * opening, so the file must still hold exactly that many bytes. Rewind restarts everything, the
 * digest included, from the file's first byte.
 */
#include "DocumentBody.h"

#include "Base64.h"
#include "PlainText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace qdx {

namespace {
// A multiple of 3, so a full chunk encodes without padding: 393216 bytes give 524288 Base64
// characters.
constexpr size_t kChunk = 3 * 128 * 1024;  // file bytes encoded per refill
}

DocumentBody::DocumentBody(UniqueFd fd, const struct stat& st, const std::filesystem::path& file, int documentType,
                           const std::string& announcedName)
        : path_(file), fd_(std::move(fd)), snapshot_(SnapshotFromStat(st)) {
    prefix_ = "{\"DocumentType\": " + plain::Digits(documentType) + ", \"OriginalFilename\": \"" + announcedName +
              "\", \"Document\": \"";
    suffix_ = "\"}";
}

// Announced before sending, so it must match what Read yields, which holds only while the file
// keeps snapshot_.size bytes.
uint64_t DocumentBody::size() const { return prefix_.size() + Base64EncodedSize(snapshot_.size) + suffix_.size(); }

void DocumentBody::Rewind() {
    if (::lseek(fd_.get(), 0, SEEK_SET) != 0)
        RaiseFileError("Datei " + path_.string() + " kann nicht gelesen werden", errno);
    phase_ = Phase::Prefix;
    fileRead_ = 0;
    carry_.clear();
    pending_.clear();
    pendingPos_ = 0;
    // Resetting the digest makes sha256() cover only the latest pass, the one the service received
    // last.
    digest_.Reset();
    sha256_.clear();
}

void DocumentBody::Refill() {
    pending_.clear();
    pendingPos_ = 0;
    switch (phase_) {
        case Phase::Prefix:
            pending_ = prefix_;
            phase_ = Phase::Document;
            // An empty file never reaches the Document phase, so its digest is fixed here and the
            // phase moves straight to Suffix.
            if (snapshot_.size == 0) {
                sha256_ = digest_.HexDigest();
                phase_ = Phase::Suffix;
            }
            return;
        case Phase::Document: {
            const uint64_t left = snapshot_.size - fileRead_;
            std::string raw = std::move(carry_);
            carry_.clear();
            // Reading stops at the snapshot's size, so bytes appended to the file meanwhile are
            // never sent.
            const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
            const size_t start = raw.size();
            raw.resize(start + want);
            size_t got = 0;
            while (got < want) {
                const ssize_t n = ::read(fd_.get(), raw.data() + start + got, want - got);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    RaiseFileError("Datei " + path_.string() + " kann nicht gelesen werden", errno);
                }
                // Reaching the end of the file before snapshot_.size bytes means it shrank, and
                // the announced length can no longer be met.
                if (n == 0) {
                    throw EFileError("Datei " + path_.string() + " wurde während des Sendens verkürzt");
                }
                got += static_cast<size_t>(n);
            }
            fileRead_ += want;
            digest_.Update(std::string_view(raw.data() + start, want));
            const bool last = fileRead_ == snapshot_.size;
            if (last) sha256_ = digest_.HexDigest();
            if (!last) {
                // Holds back up to 2 trailing bytes so padding appears only at the very end: 7 raw
                // bytes encode 6 and carry 1.
                const size_t whole = raw.size() / 3 * 3;
                carry_ = raw.substr(whole);
                raw.resize(whole);
            }
            Base64Append(pending_, raw);
            if (last) phase_ = Phase::Suffix;
            return;
        }
        case Phase::Suffix:
            pending_ = suffix_;
            phase_ = Phase::Done;
            return;
        case Phase::Done: return;
    }
}

size_t DocumentBody::Read(char* out, size_t max) {
    size_t written = 0;
    while (written < max) {
        // Read returns less than max only once Done is reached, and 0 then marks the end.
        if (pendingPos_ == pending_.size()) {
            if (phase_ == Phase::Done) break;
            Refill();
            continue;
        }
        const size_t n = std::min(max - written, pending_.size() - pendingPos_);
        std::memcpy(out + written, pending_.data() + pendingPos_, n);
        pendingPos_ += n;
        written += n;
    }
    return written;
}

}  // namespace qdx
