#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <ctime>

// Prints when the first window of the process is exposed, as
// "<prefix> shown <seconds>" on standard output, the seconds read from the
// monotonic clock: a start-up bench that notes the same clock before it
// starts the process gets the time the user waits for a window.
class ExposureTimer : public QObject
{
public:
    explicit ExposureTimer(const char* prefix) : m_prefix(prefix) { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType()
            && static_cast<QWindow*>(watched)->isExposed()) {
            struct timespec now;
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("%s shown %.6f\n", m_prefix, double(now.tv_sec) + double(now.tv_nsec) / 1e9);
            std::fflush(stdout);
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return false;
    }

private:
    const char* m_prefix;
};
