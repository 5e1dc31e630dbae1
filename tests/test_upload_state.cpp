// What the console remembers and judges about a document besides the
// service's answer: the journal of acknowledged documents and whether a
// document is still being written.
#include "DocumentState.h"
#include "Journal.h"
#include "Std.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>

using namespace qdx;
using qdxtest::ReadFile;
using qdxtest::TempDir;
using qdxtest::WriteFile;

namespace {

// Every entry has the same hash, device, size and modification time, so tests tell documents apart
// by inode alone.
JournalEntry Entry(uint64_t inode, const std::string& name = "beleg.pdf") {
    JournalEntry entry;
    entry.sha256 = std::string(63, 'a') + "b";
    entry.file = FileSnapshot{0x803, inode, 300016, 1709647629123456789, 0, true};
    entry.name = name;
    entry.acknowledgedAt = 1709647630;
    return entry;
}

// A record holds a UTC timestamp, the hash, the device and inode in hex (inode 131073 prints as
// 20001), the size and modification time in decimal, and the name.
TEST(Journal, RecordsReadBackAsWritten) {
    JournalEntry entry = Entry(131073, "Beleg_M_rz_2024.pdf");
    const std::string record = FormatJournalRecord(entry);
    EXPECT_EQ(record,
              "2024-03-05T14:07:10Z " + entry.sha256 + " 803 20001 300016 1709647629123456789 Beleg_M_rz_2024.pdf");
    JournalEntry read;
    ASSERT_TRUE(ParseJournalRecord(record, read));
    EXPECT_EQ(read.sha256, entry.sha256);
    EXPECT_EQ(read.file, entry.file);
    EXPECT_EQ(read.name, entry.name);
    EXPECT_EQ(read.acknowledgedAt, entry.acknowledgedAt);
    // A long name is cut so the record keeps its width.
    EXPECT_EQ(FormatJournalRecord(Entry(1, std::string(400, 'n'))).size(), UploadJournal::kRecordBytes - 1);
    // Torn or foreign lines are no entries.
    for (const std::string& bad : {record.substr(0, 60), std::string("2024-03-05T14:07:10Z xyz 803 20001 1 2"),
                                   std::string(200, ' '), std::string(200, '\0')}) {
        // Rejected lines: a record cut short at 60 characters, a line with a bad hash and too few
        // fields, all blanks, and all NUL bytes.
        EXPECT_FALSE(ParseJournalRecord(bad, read)) << bad;
    }
}

TEST(Journal, FindsByIdentityAndSurvivesTheNextRun) {
    TempDir dir;
    UploadJournal journal(dir / "uploader.journal");
    // Loading a journal file that does not exist yet gives an empty journal instead of an error.
    journal.Load();
    EXPECT_EQ(journal.Find(Entry(7).file), nullptr);
    journal.Add(Entry(7));
    ASSERT_NE(journal.Find(Entry(7).file), nullptr);

    // A second instance finds the record after Load, so Add writes through to the file.
    UploadJournal next(dir / "uploader.journal");
    next.Load();
    ASSERT_NE(next.Find(Entry(7).file), nullptr);
    EXPECT_EQ(next.Find(Entry(7).file)->sha256, Entry(7).sha256);
    FileSnapshot touched = Entry(7).file;
    touched.mtimeNs += 1;
    EXPECT_EQ(next.Find(touched), nullptr) << "another modification time is another document";
    // One Add grows the file by exactly one fixed-width slot after the header.
    EXPECT_EQ(ReadFile(dir / "uploader.journal").size(), UploadJournal::kHeaderBytes + UploadJournal::kRecordBytes);
}

// The journal never grows beyond its slots: the oldest record is written over.
TEST(Journal, BoundedInSize) {
    TempDir dir;
    UploadJournal journal(dir / "uploader.journal");
    const uint64_t total = UploadJournal::kSlots + 5;
    // Add works without a prior Load.
    for (uint64_t i = 1; i <= total; ++i) journal.Add(Entry(i));
    EXPECT_EQ(std::filesystem::file_size(dir / "uploader.journal"), UploadJournal::kMaxBytes);
    UploadJournal read(dir / "uploader.journal");
    read.Load();
    // The first five records went into slots that were later written over.
    for (uint64_t i = 1; i <= 5; ++i) EXPECT_EQ(read.Find(Entry(i).file), nullptr) << i;
    for (uint64_t i = 6; i <= total; ++i) ASSERT_NE(read.Find(Entry(i).file), nullptr) << i;
}

// Runs on other folders add at the same time: every record arrives whole.
TEST(Journal, ConcurrentRunsLoseNoRecord) {
    TempDir dir;
    // Inodes w*1000+i+1 never collide between writers because each writer adds fewer than 1000
    // records; writer 2's first record, for example, is inode 2001.
    const int writers = 4, each = 150;
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                UploadJournal journal(dir / "uploader.journal");
                // The child builds its own journal after the fork and adds without Load.
                for (int i = 0; i < each; ++i) journal.Add(Entry(static_cast<uint64_t>(w * 1000 + i + 1)));
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child that threw exits with status 1, so this check catches failures in any writer.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    UploadJournal journal(dir / "uploader.journal");
    journal.Load();
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < each; ++i)
            EXPECT_NE(journal.Find(Entry(static_cast<uint64_t>(w * 1000 + i + 1)).file), nullptr);
    }
    // The size equals header plus one slot per record added, so no two writers shared a slot.
    EXPECT_EQ(std::filesystem::file_size(dir / "uploader.journal"),
              UploadJournal::kHeaderBytes + UploadJournal::kRecordBytes * writers * each);
}

TEST(Journal, ADamagedJournalStillTakesNewRecords) {
    TempDir dir;
    const auto file = dir / "uploader.journal";
    {
        UploadJournal journal(file);
        journal.Add(Entry(1));
        journal.Add(Entry(2));
    }
    // A crash tore the header and the second record.
    std::string bytes = ReadFile(file);
    // The header bytes are overwritten.
    bytes.replace(0, 10, "xxxxxxxxxx");
    // Ten NUL bytes land 30 bytes into the second record, which makes it unreadable.
    bytes.replace(UploadJournal::kHeaderBytes + UploadJournal::kRecordBytes + 30, 10, std::string(10, '\0'));
    WriteFile(file, bytes);
    UploadJournal journal(file);
    journal.Load();
    EXPECT_NE(journal.Find(Entry(1).file), nullptr);
    EXPECT_EQ(journal.Find(Entry(2).file), nullptr);
    // The new record goes after the damaged one, not into its slot, as the size check below shows.
    journal.Add(Entry(3));
    UploadJournal read(file);
    read.Load();
    EXPECT_NE(read.Find(Entry(1).file), nullptr);
    EXPECT_NE(read.Find(Entry(3).file), nullptr);
    EXPECT_EQ(std::filesystem::file_size(file), UploadJournal::kHeaderBytes + 3 * UploadJournal::kRecordBytes);
}

// A journal path that is a symbolic link is refused on Load and on Add, and its target keeps its
// bytes. A file one byte over the maximum size is refused on Load.
TEST(Journal, ALinkOrAnOversizedFileIsRefused) {
    TempDir dir;
    const auto file = dir / "uploader.journal";
    WriteFile(dir / "ziel", "unberührt");
    std::filesystem::create_symlink(dir / "ziel", file);
    UploadJournal linked(file);
    EXPECT_THROW(linked.Load(), EFileError);
    EXPECT_THROW(linked.Add(Entry(1)), EFileError);
    EXPECT_EQ(ReadFile(dir / "ziel"), "unberührt");
    std::filesystem::remove(file);
    WriteFile(file, std::string(UploadJournal::kMaxBytes + 1, ' '));
    EXPECT_THROW(UploadJournal(file).Load(), EFileError);
}

// ---- still being written ------------------------------------------------------

struct OpenFile {
    // Opens the file read-only and records its stat, to give JudgeDocument the descriptor and
    // metadata a scan would pass.
    explicit OpenFile(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDONLY)) { ::fstat(fd, &st); }
    ~OpenFile() { ::close(fd); }
    int fd;
    struct stat st {};
};

// The verdict rests on the other open writer, not on time. An hour later and with no quiet period,
// the file still reads as open for writing, and it reads as finished once that writer closes.
TEST(DocumentState, ALeaseSeesAWriterHowEverLongItPauses) {
    TempDir dir;
    const auto file = dir / "scan.pdf";
    const int writer = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(writer, "%PDF", 4), 4);
    const auto later = std::chrono::system_clock::now() + std::chrono::hours(1);
    {
        OpenFile doc(file);
        // This scope closes the reading descriptor before the writer closes and the file is judged
        // again.
        EXPECT_EQ(JudgeDocument(doc.fd, doc.st, 0, later).kind, DocumentState::Kind::OpenForWriting);
    }
    ::close(writer);
    OpenFile doc(file);
    EXPECT_TRUE(JudgeDocument(doc.fd, doc.st, 0, later).finished());
}

// The fourth argument is the moment judged against, and the third is the quiet period in seconds.
TEST(DocumentState, AQuietPeriodOnTheModificationAndChangeTimes) {
    TempDir dir;
    const auto file = dir / "scan.pdf";
    WriteFile(file, "%PDF");
    // A copy that restores an old modification time still moves the change time.
    const timespec old[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    OpenFile doc(file);
    const auto now = std::chrono::system_clock::now();
    using std::chrono::seconds;
    // Within ten seconds of the change time, the file still reads as recently changed.
    EXPECT_EQ(JudgeDocument(doc.fd, doc.st, 10, now).kind, DocumentState::Kind::ChangedRecently);
    EXPECT_EQ(JudgeDocument(doc.fd, doc.st, 10, now + seconds(9)).kind, DocumentState::Kind::ChangedRecently);
    EXPECT_TRUE(JudgeDocument(doc.fd, doc.st, 10, now + seconds(11)).finished());
    // A change time after the moment judged against reads as a change in the future.
    EXPECT_EQ(JudgeDocument(doc.fd, doc.st, 10, now - seconds(60)).kind, DocumentState::Kind::ChangedInFuture);
    EXPECT_TRUE(JudgeDocument(doc.fd, doc.st, 0, now).finished()) << "no quiet period";
}

}  // namespace
