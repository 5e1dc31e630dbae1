// The journal of acknowledged documents, logs/uploader.journal beside the
// log: which file contents the service confirmed. A document whose deletion
// failed after the confirmation (a read-only folder, a run killed between
// the answer and the delete) is then not sent again: the next run finds it
// here by its identity and its SHA-256 and only tries the delete once more.
//
// The file is text of fixed-width lines: a header that says which slot comes
// next, then at most kSlots records, each written over the oldest once all
// slots are used, so the journal never grows beyond kMaxBytes. Every change
// is one write of one record under an exclusive lock, so runs on other
// folders may add to it at the same time; a record torn by a crash does not
// read as an entry.
#pragma once

#include "FileIO.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

namespace qdx {

struct JournalEntry {
    std::string sha256;  // of the content the service acknowledged
    FileSnapshot file;  // the file as it was sent: device, inode, size, modification time
    std::string name;  // the announced (cleaned) name, for people reading the file
    int64_t acknowledgedAt = 0;  // seconds since 1970 (UTC)
};

class UploadJournal {
public:
    static constexpr uint64_t kSlots = 2048;
    static constexpr uint64_t kHeaderBytes = 64;
    static constexpr uint64_t kRecordBytes = 256;
    static constexpr uint64_t kMaxBytes = kHeaderBytes + kSlots * kRecordBytes;

    explicit UploadJournal(std::filesystem::path file) : file_(std::move(file)) {}

    // Reads the entries. A missing journal is an empty one; one that is no
    // regular file or cannot be read raises EFileError.
    void Load();

    // The entry for a file of this device, inode, size and modification
    // time, or nullptr.
    const JournalEntry* Find(const FileSnapshot& file) const;

    // Records an acknowledgement before the file is deleted. Raises
    // EFileError when the journal cannot be written.
    void Add(const JournalEntry& entry);

    const std::filesystem::path& path() const { return file_; }

private:
    using Key = std::tuple<uint64_t, uint64_t, uint64_t, int64_t>;
    static Key KeyOf(const FileSnapshot& file) { return {file.device, file.inode, file.size, file.mtimeNs}; }

    std::filesystem::path file_;
    std::map<Key, JournalEntry> entries_;
    UniqueFd fd_;  // open from the first Add on
};

// One record's text (without the padding) and its reading; exposed for tests.
std::string FormatJournalRecord(const JournalEntry& entry);
bool ParseJournalRecord(std::string_view line, JournalEntry& entry);

}  // namespace qdx
