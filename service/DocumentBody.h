// The JSON body of a document upload, produced while it is sent:
// {"DocumentType": N, "OriginalFilename": "name", "Document": "<Base64>"}
// The file is read in pieces and encoded on the fly, so memory stays small
// whatever the document's size.
#pragma once

#include "FileIO.h"
#include "HttpClient.h"
#include "Sha256.h"

#include <filesystem>
#include <string>

namespace qdx {

class DocumentBody : public BodySource {
public:
    // Sends the regular file open at `fd` (taken over; `st` is its status);
    // `file` names it in messages.
    DocumentBody(UniqueFd fd, const struct stat& st, const std::filesystem::path& file, int documentType,
                 const std::string& announcedName);
    DocumentBody(const DocumentBody&) = delete;
    DocumentBody& operator=(const DocumentBody&) = delete;

    uint64_t size() const override;
    size_t Read(char* out, size_t max) override;
    void Rewind() override;

    // The file as it was opened.
    const FileSnapshot& snapshot() const { return snapshot_; }
    // SHA-256 of the file's bytes as they were sent; set once the whole
    // body has been read.
    const std::string& sha256() const { return sha256_; }

private:
    void Refill();

    std::filesystem::path path_;
    UniqueFd fd_;
    FileSnapshot snapshot_;
    std::string prefix_;
    std::string suffix_;
    enum class Phase { Prefix, Document, Suffix, Done } phase_ = Phase::Prefix;
    uint64_t fileRead_ = 0;
    std::string carry_;  // file bytes not yet encoded (fewer than 3)
    std::string pending_;  // body bytes ready to hand out
    size_t pendingPos_ = 0;
    Sha256 digest_;
    std::string sha256_;
};

}  // namespace qdx
