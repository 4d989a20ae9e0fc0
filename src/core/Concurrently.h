#pragma once

#include <QtGlobal>

#include <functional>

// Work that waits on the disk more than it computes (removing many files, on
// a disk that makes each removal wait for the blocks it frees) keeps the disk
// busy only when several calls are under way at once.
namespace Concurrently {

// How many calls run at once at most: the calling thread's and its helpers'.
inline constexpr int kAtOnce = 8;
// A helper is asked for every so many calls beyond the first.
inline constexpr int kCallsPerHelper = 4;

// Runs work(0) .. work(count - 1), each once, in no set order: on the calling
// thread and on helper threads of a pool of its own, as many as are free. A
// call that returns false stops the ones not yet begun; those under way end.
// Returns once no call is running. The calling thread never waits for a
// helper that has not begun, so it may itself be a helper of another run.
void forEach(qsizetype count, const std::function<bool(qsizetype)>& work);

} // namespace Concurrently
