#include "IdleLock.h"

IdleLock::IdleLock(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &IdleLock::lockDue);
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

void IdleLock::setAfterLock(qint64 choice)
{
    m_timer.stop();
    const auto delay = delayFor(choice);
    if (delay.count() > 0)
        m_timer.start(std::chrono::milliseconds(qint64(double(delay.count()) * m_scale)));
}

void IdleLock::cancel()
{
    m_timer.stop();
}
