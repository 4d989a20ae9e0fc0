#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Locks the application after the idle time chosen in the preferences,
// counted from the last action that restarts it.
//
// The time is read from a clock (milliseconds, never going back; the steady
// clock unless one is given). A timer wakes the lock at the deadline, which is
// then checked against the clock, so that a clock moved by hand (tests) can
// bring the deadline on at once through checkDeadline().
class IdleLock : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;

    explicit IdleLock(QObject* parent = nullptr);

    // The delay of an idle choice: 0 none, 1 30 s, 2 1 min, 3 5 min, 4 15 min;
    // zero (no idle lock) for any other value.
    static std::chrono::milliseconds delayFor(qint64 choice);

    // Cancels a pending lock and, unless the choice is "never", arms a new one.
    void setAfterLock(qint64 choice);
    // Cancels a pending lock (a lock on command makes it pointless).
    void cancel();
    bool isArmed() const { return m_armed; }
    // How long until the lock falls due; zero when it is not armed.
    std::chrono::milliseconds remaining() const;

    // Reads the time from this clock from now on (an empty one: the steady clock).
    void setClock(Clock clock);
    // Locks when the deadline has come by the clock; otherwise waits for the rest.
    void checkDeadline();

signals:
    void lockDue();

private:
    qint64 now() const;

    QTimer m_timer;
    Clock m_clock;
    qint64 m_deadline = 0;
    bool m_armed = false;
};
