/*
 * Turns an idle choice into a deadline on a clock, with a single-shot timer set to wake at it.
 * setAfterLock fixes the deadline and starts the timer. checkDeadline, run on each timeout, either
 * restarts the timer for the time left or disarms and emits lockDue. m_armed is cleared by cancel
 * and read by remaining and checkDeadline.
 */
#include "IdleLock.h"

#include <algorithm>

IdleLock::IdleLock(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &IdleLock::checkDeadline);
}

std::chrono::milliseconds IdleLock::delayFor(qint64 choice)
{
    using namespace std::chrono_literals;
    switch (choice) {
    case 1: return 30s;
    case 2: return 60s;
    case 3: return 300s;
    case 4: return 900s;
    default: return 0ms;
    }
}

qint64 IdleLock::now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void IdleLock::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void IdleLock::setAfterLock(qint64 choice)
{
    cancel();
    const auto delay = delayFor(choice);
    // A zero delay leaves the lock cancelled, so choice 0, or any unknown choice, disarms a
    // pending lock.
    if (delay.count() <= 0)
        return;
    m_deadline = now() + delay.count();
    m_armed = true;
    m_timer.start(delay);
}

void IdleLock::cancel()
{
    m_timer.stop();
    m_armed = false;
}

std::chrono::milliseconds IdleLock::remaining() const
{
    return std::chrono::milliseconds(m_armed ? std::max<qint64>(0, m_deadline - now()) : 0);
}

void IdleLock::checkDeadline()
{
    if (!m_armed)
        return;
    // Example: with a 30 s choice, a wake-up at 29.5 s by the clock leaves 500 ms, and the timer
    // restarts for that long.
    const qint64 left = m_deadline - now();
    if (left > 0) {
        // Woken early (or the clock was moved less than the whole way).
        m_timer.start(std::chrono::milliseconds(left));
        return;
    }
    m_armed = false;
    m_timer.stop();
    emit lockDue();
}
