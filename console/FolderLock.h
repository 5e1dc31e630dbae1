// One upload run at a time per folder: an exclusive flock on the folder
// itself, through the descriptor the run lists it with. Every path to the
// folder meets the same lock, nothing is written into the folder, and the
// system drops the lock however the run ends, a kill included.
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>

namespace qdx {

// Takes the lock without waiting. Returns 0 when it is taken, else the error
// (EWOULDBLOCK: someone else holds it).
int LockFolder(int folderFd);

// The process that holds a flock on the folder, as the system lists it
// (/proc/locks), with its program name; nothing when it cannot be told.
struct LockHolder {
    pid_t pid = 0;
    std::string program;  // the process's name as the system keeps it (at most 15 characters)
    bool sameProgram = false;  // an upload run of this program
};
std::optional<LockHolder> FolderLockHolder(int folderFd);

}  // namespace qdx
