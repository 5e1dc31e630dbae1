/*
 * Keeps the upload journal as a ring of fixed-width text records behind a fixed-width header.
 * FormatJournalRecord and ParseJournalRecord turn an entry into one line and back. Load reads the
 * whole file and keeps, for each device, inode, size and modification time, the entry with the
 * latest acknowledgement time. Add opens the file on its first call and keeps it in fd_. Under an
 * exclusive lock it finds the slot from the header or from the file size, writes the padded record
 * there, writes a header naming the following slot, and only then updates the in-memory map.
 */
#include "Journal.h"

#include "PlainText.h"
#include "Std.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

namespace qdx {

namespace {

constexpr std::string_view kMagic = "QDXAPIClient-Journal 1 next=";

// Fills with blanks to width-1 bytes and ends with a newline, so every line is exactly width bytes
// and longer text is cut; Pad("abc", 5) gives "abc \n".
std::string Pad(std::string text, uint64_t width) {
    text.resize(width - 1, ' ');
    text += '\n';
    return text;
}

std::string Header(uint64_t next) {
    return Pad(std::string(kMagic) + plain::Digits(next), UploadJournal::kHeaderBytes);
}

// Accepts only text that from_chars consumes whole: "12x" and "" fail, so a damaged field never
// parses as a shorter number.
template <typename T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// Accepts exactly 64 lower-case hex digits, the form Sha256::HexDigest produces.
bool IsHexDigest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string UtcTime(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) return "0000-00-00T00:00:00Z";
    return text;
}

// Checks the fixed positions of UtcTime's output (separators at 4, 7, 10, 13 and 16, the Z at 19)
// and reads the six numbers; timegm reads them as UTC, matching gmtime_r in UtcTime.
bool ParseUtcTime(std::string_view text, int64_t& seconds) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z' || !ParseNumber(text.substr(0, 4), y) ||
        !ParseNumber(text.substr(5, 2), mo) || !ParseNumber(text.substr(8, 2), d) ||
        !ParseNumber(text.substr(11, 2), h) || !ParseNumber(text.substr(14, 2), mi) ||
        !ParseNumber(text.substr(17, 2), s)) {
        return false;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    seconds = static_cast<int64_t>(timegm(&tm));
    return true;
}

// Splits on runs of blanks, so leading, trailing and repeated blanks give no empty fields: "  a  b
// " yields {"a", "b"}, and the padding of a record vanishes.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i == line.size()) break;
        const size_t end = std::min(line.find(' ', i), line.size());
        fields.push_back(line.substr(i, end - i));
        i = end;
    }
    return fields;
}

// Writes at an explicit offset, looping over short writes and retrying on EINTR; the descriptor's
// own offset is neither used nor moved.
bool WriteAllAt(int fd, std::string_view bytes, uint64_t offset) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Lets go of a file's flock at the end of a scope.
struct LockRelease {
    int fd;
    ~LockRelease() { UnlockFile(fd); }
};

// The slot the header names for the next record.
bool NextSlot(std::string_view header, uint64_t& next) {
    // The header's last byte is its newline and is left out before splitting; a slot number
    // outside 0..kSlots-1 counts as damage.
    if (header.size() != UploadJournal::kHeaderBytes || header.substr(0, kMagic.size()) != kMagic) return false;
    const auto fields = Fields(header.substr(kMagic.size(), header.size() - 1 - kMagic.size()));
    return !fields.empty() && ParseNumber(fields[0], next) && next < UploadJournal::kSlots;
}

}  // namespace

std::string FormatJournalRecord(const JournalEntry& entry) {
    // Device and inode are written in hex, which ParseJournalRecord reads back with base 16; size
    // and mtime are decimal.
    char ids[64];
    std::snprintf(ids, sizeof ids, "%llx %llx", static_cast<unsigned long long>(entry.file.device),
                  static_cast<unsigned long long>(entry.file.inode));
    std::string record = UtcTime(entry.acknowledgedAt) + " " + entry.sha256 + " " + ids + " " +
                         plain::Digits(entry.file.size) + " " + plain::Digits(entry.file.mtimeNs) + " ";
    // The name only helps a person reading the file; it is cut to fit.
    std::string name;
    // Blanks, control bytes and DEL become underscores, so the name stays one field for Fields and
    // cannot end the line.
    for (char c : entry.name) name += (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) ? '_' : c;
    // The room left before the newline that Pad adds: record and name together fill at most
    // kRecordBytes - 1 bytes.
    const size_t room = UploadJournal::kRecordBytes - 1 - record.size();
    if (name.size() > room) name.resize(room);
    return record + name;
}

bool ParseJournalRecord(std::string_view line, JournalEntry& entry) {
    const auto fields = Fields(line);
    // Six fields are enough; a seventh is taken as the name.
    if (fields.size() < 6) return false;
    JournalEntry parsed;
    if (!ParseUtcTime(fields[0], parsed.acknowledgedAt) || !IsHexDigest(fields[1]) ||
        !ParseNumber(fields[2], parsed.file.device, 16) || !ParseNumber(fields[3], parsed.file.inode, 16) ||
        !ParseNumber(fields[4], parsed.file.size) || !ParseNumber(fields[5], parsed.file.mtimeNs)) {
        return false;
    }
    parsed.sha256 = std::string(fields[1]);
    parsed.file.valid = true;
    if (fields.size() > 6) parsed.name = std::string(fields[6]);
    entry = std::move(parsed);
    return true;
}

void UploadJournal::Load() {
    entries_.clear();
    const auto bytes = ReadDataFile(file_, kMaxBytes, "Journal");
    if (!bytes) return;
    for (uint64_t at = kHeaderBytes; at + kRecordBytes <= bytes->size(); at += kRecordBytes) {
        const std::string_view record(bytes->data() + at, kRecordBytes);
        JournalEntry entry;
        // A record whose last byte is not a newline, or that does not parse, is skipped, so a torn
        // write does not become an entry.
        if (record.back() != '\n' || !ParseJournalRecord(record.substr(0, kRecordBytes - 1), entry)) continue;
        // A new key starts with acknowledgedAt 0, so its first record is always taken; among equal
        // times the record further into the file wins.
        JournalEntry& slot = entries_[KeyOf(entry.file)];
        if (entry.acknowledgedAt >= slot.acknowledgedAt) slot = std::move(entry);
    }
}

const JournalEntry* UploadJournal::Find(const FileSnapshot& file) const {
    const auto it = entries_.find(KeyOf(file));
    return it == entries_.end() ? nullptr : &it->second;
}

void UploadJournal::Add(const JournalEntry& entry) {
    const std::string cannot = "Journal " + file_.string() + " kann nicht geschrieben werden";
    bool created = false;
    if (!fd_) {
        // Opened once for the run; every record is written under the lock.
        fd_ = OpenDataFile(file_, O_RDWR | O_CREAT | O_EXCL, "Journal");
        if (fd_) {
            created = true;
            ShareNewFile(fd_.get());  // every member of the group adds to it, as to the log
        } else if (errno == EEXIST) {
            fd_ = OpenDataFile(file_, O_RDWR, "Journal");
        }
        if (!fd_) RaiseFileError(cannot, errno);
    }
    const int fd = fd_.get();
    if (!LockWithin(fd, LOCK_EX, 2000)) RaiseFileError(cannot, errno);
    // Declared after the lock so that the lock is released on every way out, including the errors
    // raised below.
    const LockRelease release{fd};

    // The slot to write: the header's, or after a damaged header the one
    // after the last whole record.
    uint64_t next = 0;
    char header[kHeaderBytes];
    // A file just created has no header yet; a failed or short read gives a view that NextSlot
    // rejects.
    const ssize_t got = created ? 0 : ::pread(fd, header, sizeof header, 0);
    if (!NextSlot(std::string_view(header, got > 0 ? static_cast<size_t>(got) : 0), next)) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) RaiseFileError(cannot, errno);
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        // Counts whole and partial records past the header, so a torn last record is written over:
        // a size of 64 + 10*256 + 100 gives slot 10, and a full file of 2048 records wraps to slot
        // 0.
        next = size <= kHeaderBytes ? 0 : ((size - kHeaderBytes) / kRecordBytes) % kSlots;
    }
    const std::string record = Pad(FormatJournalRecord(entry), kRecordBytes);
    // The record goes to byte 64 + next*256 (slot 3 is byte 832) before the header moves on to the
    // following slot.
    if (!WriteAllAt(fd, record, kHeaderBytes + next * kRecordBytes) ||
        !WriteAllAt(fd, Header((next + 1) % kSlots), 0)) {
        RaiseFileError(cannot, errno);
    }
    // Reached only after both writes succeed, so a raised error leaves the map unchanged.
    entries_[KeyOf(entry.file)] = entry;
}

}  // namespace qdx
