// The JSON body of a document upload, produced while it is sent:
// {"DocumentType": N, "OriginalFilename": "name", "Document": "<Base64>"}
// The file is read in pieces and encoded on the fly, so memory stays small
// whatever the document's size.
#pragma once

#include "FileIO.h"
#include "HttpClient.h"

#include <filesystem>
#include <string>

namespace qdx {

class DocumentBody : public BodySource {
public:
    // Opens the file; raises EFileError when it cannot be read.
    DocumentBody(const std::filesystem::path& file, int documentType, const std::string& announcedName);
    ~DocumentBody() override;
    DocumentBody(const DocumentBody&) = delete;
    DocumentBody& operator=(const DocumentBody&) = delete;

    uint64_t size() const override;
    size_t Read(char* out, size_t max) override;
    void Rewind() override;

    // Size and modification time of the file as it was opened.
    const FileSnapshot& snapshot() const { return snapshot_; }

private:
    void Refill();

    std::filesystem::path path_;
    int fd_ = -1;
    FileSnapshot snapshot_;
    std::string prefix_;
    std::string suffix_;
    enum class Phase { Prefix, Document, Suffix, Done } phase_ = Phase::Prefix;
    uint64_t fileRead_ = 0;
    std::string carry_;     // file bytes not yet encoded (fewer than 3)
    std::string pending_;   // body bytes ready to hand out
    size_t pendingPos_ = 0;
};

}  // namespace qdx
