/*
 * Counts every call to hit() across all threads and kills the process with SIGKILL once that count
 * reaches the number read from the environment.
 */
#include "CrashPoint.h"

#include <QString>

#include <atomic>
#include <csignal>

namespace CrashPoint {

namespace {

const long long g_crashAt = [] {
    bool ok = false;
    const long long value = qEnvironmentVariable("OMBREL_CRASH_AT").toLongLong(&ok);
    return ok ? value : 0;
}();
std::atomic<long long> g_passed{0};

} // namespace

void hit()
{
    if (g_crashAt > 0 && ++g_passed >= g_crashAt)
        std::raise(SIGKILL);
}

} // namespace CrashPoint
