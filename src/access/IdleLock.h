#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Locks the application after the idle time chosen in the preferences,
// counted from the last action that restarts it.
class IdleLock : public QObject
{
    Q_OBJECT
public:
    explicit IdleLock(QObject* parent = nullptr);

    // The delay of an idle choice: 0 none, 1 30 s, 2 1 min, 3 5 min, 4 15 min;
    // zero (no idle lock) for any other value.
    static std::chrono::milliseconds delayFor(qint64 choice);

    // Cancels a pending lock and, unless the choice is "never", arms a new one.
    void setAfterLock(qint64 choice);
    // Cancels a pending lock (a lock on command makes it pointless).
    void cancel();
    bool isArmed() const { return m_timer.isActive(); }

    // Tests shorten the delays by this factor.
    void setTimeScale(double scale) { m_scale = scale; }

signals:
    void lockDue();

private:
    QTimer m_timer;
    double m_scale = 1.0;
};
