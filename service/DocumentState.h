// Whether a document is finished: a scanner or a copy that is still writing
// it must not have it sent half and deleted.
//
// Two signs, because neither sees every writer:
// - a read lease (F_SETLEASE), which the system refuses while any process
//   has the file open for writing, however long that writer pauses. It is
//   granted only on the caller's own files (or with CAP_LEASE) and only on
//   local file systems; elsewhere this sign says nothing.
// - a quiet period: the file's modification and change times must lie at
//   least that long back. This sees writers on other machines (a share) and
//   writers that close and reopen the file. The change time moves with every
//   write, rename and change of rights and cannot be set back, so a copy
//   that restores the old modification time is seen too.
#pragma once

#include <sys/stat.h>
#include <chrono>
#include <cstdint>

namespace qdx {

struct DocumentState {
    enum class Kind {
        Finished,
        OpenForWriting,  // another process has it open for writing
        ChangedRecently,  // changed within the quiet period
        ChangedInFuture,  // its times lie ahead of this clock by more than the quiet period
    };
    Kind kind = Kind::Finished;
    bool finished() const { return kind == Kind::Finished; }
};

// Judges the regular file open for reading at `fd` with status `st`.
// `quietSeconds` 0 leaves only the lease.
DocumentState JudgeDocument(int fd, const struct stat& st, long quietSeconds,
                            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace qdx
