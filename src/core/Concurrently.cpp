#include "Concurrently.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Concurrently {

namespace {

QThreadPool& pool()
{
    static QThreadPool* helpers = [] {
        auto* created = new QThreadPool; // lives as long as the process
        created->setMaxThreadCount(kAtOnce - 1);
        created->setExpiryTimeout(5000);
        return created;
    }();
    return *helpers;
}

// One run, shared with helpers that may begin after it ended.
struct Run
{
    qsizetype count = 0;
    const std::function<bool(qsizetype)>* work = nullptr; // valid while !closed
    std::atomic<qsizetype> next{0};
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;   // helpers inside drain(), under mutex
    bool closed = false; // the caller is done; late helpers leave at once
};

void drain(Run& run)
{
    while (!run.stopped.load(std::memory_order_relaxed)) {
        const qsizetype i = run.next.fetch_add(1);
        if (i >= run.count)
            return;
        if (!(*run.work)(i))
            run.stopped = true;
    }
}

} // namespace

void forEach(qsizetype count, const std::function<bool(qsizetype)>& work)
{
    if (count <= 0)
        return;
    auto run = std::make_shared<Run>();
    run->count = count;
    run->work = &work;
    // A few calls are not worth waking a helper for.
    const int helpers = int(std::min<qsizetype>((count - 1) / kCallsPerHelper, kAtOnce - 1));
    for (int h = 0; h < helpers; ++h) {
        pool().start([run] {
            {
                std::lock_guard<std::mutex> lock(run->mutex);
                if (run->closed)
                    return;
                ++run->running;
            }
            drain(*run);
            std::lock_guard<std::mutex> lock(run->mutex);
            if (--run->running == 0)
                run->idle.notify_all();
        });
    }
    drain(*run);
    std::unique_lock<std::mutex> lock(run->mutex);
    run->closed = true;
    run->idle.wait(lock, [&] { return run->running == 0; });
}

} // namespace Concurrently
