#pragma once

#include "core/Result.h"

#include <QString>

#include <optional>

// One process writes a vault folder at a time, whichever home or computer it
// runs from: the process that opens a vault (the local one or one on a drive)
// leaves a lock file in it naming itself, and every other process that finds
// it there is refused, with the holder named, until the holder lets go or is
// found gone. No file stays open, so a drive can still be ejected.
//
// Within one process the lock is shared: each acquire is matched by a release,
// and the file goes with the last one.
namespace VaultLock {

// The lock file's name inside a vault folder.
inline constexpr const char* kFileName = ".ombrel-lock";

// Who holds a lock that was refused (fields unknown to the lock file are
// empty), or why no lock file could be made.
struct Refusal
{
    QString lockFile;
    qint64 pid = 0;
    QString user;
    QString host;
    // Set when the lock file could not be made (the folder is missing,
    // read-only or full): the system's reason. Nobody else holds it then.
    std::optional<Error> cannotLock;
};

// Takes the lock of a vault folder, or joins it when this process holds it
// already; nothing is returned then. A lock left by a process that is gone
// (this computer, same boot) is taken over. While another process holds it,
// returns who; where no lock file can be made, why not.
std::optional<Refusal> acquire(const QString& folder);

// Lets go of one acquire; the last one removes the lock file (when it still
// names this process).
void release(const QString& folder);

// Whether this process holds the lock of folder.
bool isHeld(const QString& folder);

} // namespace VaultLock
