#pragma once

// Marks the steps at which a crash must not lose data: every chunk written,
// every file moved into place, every record and list saved. The crash tests
// set $OMBREL_CRASH_AT=N to have the process kill itself (SIGKILL: nothing is
// cleaned up, as after a power loss) on reaching the N-th step; otherwise this
// does nothing.
namespace CrashPoint {

void hit();

} // namespace CrashPoint
