#include "core/Concurrently.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

TEST(Concurrently, EveryCallRunsOnceAndSeveralRunAtOnce)
{
    for (const qsizetype count : {qsizetype(0), qsizetype(1), qsizetype(3), qsizetype(200)}) {
        std::vector<std::atomic<int>> calls(size_t(std::max<qsizetype>(count, 1)));
        std::mutex mutex;
        std::condition_variable changed;
        int inside = 0;
        int most = 0;
        Concurrently::forEach(count, [&](qsizetype i) {
            ++calls[size_t(i)];
            std::unique_lock<std::mutex> lock(mutex);
            most = std::max(most, ++inside);
            changed.notify_all();
            // Each of the first calls of a long run waits a little for company.
            if (count >= 200 && i < 8)
                changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return inside >= 2; });
            --inside;
            return true;
        });
        for (qsizetype i = 0; i < count; ++i)
            EXPECT_EQ(calls[size_t(i)].load(), 1) << "call " << i << " of " << count;
        if (count >= 200) {
            EXPECT_GE(most, 2) << "the calls ran one after another";
        }
    }
}

TEST(Concurrently, AFalseStopsTheCallsNotYetBegun)
{
    // Without the stop, the calls would take seconds; with it, the calls
    // begun before it are all that run.
    std::atomic<int> calls{0};
    Concurrently::forEach(10000, [&](qsizetype i) {
        ++calls;
        if (i == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    });
    EXPECT_GE(calls.load(), 1);
    EXPECT_LT(calls.load(), 1000);
}

// Runs inside runs (a folder's files removed at once, inside items removed
// at once) finish even when every helper is taken.
TEST(Concurrently, RunsInsideRunsFinish)
{
    std::atomic<int> inner{0};
    Concurrently::forEach(50, [&](qsizetype) {
        Concurrently::forEach(50, [&](qsizetype) {
            ++inner;
            return true;
        });
        return true;
    });
    EXPECT_EQ(inner.load(), 50 * 50);
}
