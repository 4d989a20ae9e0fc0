#pragma once

#include "vault/ItemJobs.h"

#include <QEventLoop>

// Runs the event loop until every job has ended and the lists they changed
// are written. The jobs tell their progress through events on this thread,
// so a wait with no event due cannot miss the end.
inline void waitForJobs(const ItemJobs& jobs)
{
    QEventLoop loop;
    while (!jobs.isIdle())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    loop.processEvents();
}
