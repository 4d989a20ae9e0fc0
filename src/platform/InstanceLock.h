#pragma once

#include <QLockFile>
#include <QString>

// One user's Ombrel works on its vault in one process at a time: the
// application holds this lock for its whole run, a command of the
// command-line companion for its own. Two processes writing the same lists
// would lose each other's changes. A lock left by a process that died is
// taken over.
class InstanceLock
{
public:
    InstanceLock();

    // False when another living process holds it (or it cannot be made).
    bool tryLock();
    void unlock();
    bool isLocked() const { return m_lock.isLocked(); }

    // After a failed tryLock: the process that holds it (0 when unknown).
    qint64 holderPid() const;
    // After a failed tryLock: why, in words a user can read.
    QString errorText() const;

    static QString path();
    // The name of the local socket the application listens on, so that a
    // second start can bring its window to the front.
    static QString serverName();

private:
    QLockFile m_lock;
    QString m_error;
};
