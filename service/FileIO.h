// File helpers with errors in the product's language (EFileError).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace qdx {

// What a file looked like when it was read: deletion compares against it.
struct FileSnapshot {
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    bool valid = false;
    friend bool operator==(const FileSnapshot&, const FileSnapshot&) = default;
};


FileSnapshot SnapshotFromStat(const struct stat& st);

// Size and modification time of the file now (links followed); invalid when
// the file cannot be examined.
FileSnapshot SnapshotOf(const std::filesystem::path& file);

std::string ReadWholeFile(const std::filesystem::path& file);

// Writes `bytes` to a temporary file in the target's folder, flushes it and
// renames it over the target, so readers see the old or the new file whole.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// "Text: reason" from errno.
[[noreturn]] void RaiseFileError(const std::string& what, int errorNumber);

}  // namespace qdx
