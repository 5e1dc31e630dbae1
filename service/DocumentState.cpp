#include "DocumentState.h"

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <csignal>

namespace qdx {

namespace {

// True when the system refuses a read lease because a writer has the file
// open. A lease that cannot be had for other reasons (not the caller's
// file, a network file system, leases switched off) tells nothing.
bool OpenForWritingElsewhere(int fd) {
    // A writer that opens the file while the lease is held would break it
    // with a signal to this process: SIGURG, which is ignored unless a
    // handler is set, instead of SIGIO, which would end it.
    if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return false;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    return errno == EAGAIN;
}

}  // namespace

DocumentState JudgeDocument(int fd, const struct stat& st, long quietSeconds,
                            std::chrono::system_clock::time_point now) {
    if (OpenForWritingElsewhere(fd)) return {DocumentState::Kind::OpenForWriting};
    if (quietSeconds <= 0) return {};
    using namespace std::chrono;
    auto at = [](const timespec& t) {
        return system_clock::time_point(
            duration_cast<system_clock::duration>(seconds(t.tv_sec) + nanoseconds(t.tv_nsec)));
    };
    const auto changed = std::max(at(st.st_mtim), at(st.st_ctim));
    const auto quiet = seconds(quietSeconds);
    if (changed > now + quiet) return {DocumentState::Kind::ChangedInFuture};
    if (changed > now - quiet) return {DocumentState::Kind::ChangedRecently};
    return {};
}

}  // namespace qdx
