/*
 * Holds a lock file in the application-support folder so that only one process per user works on
 * the vault at a time. A failed attempt is turned into a message that names either the holding
 * process or the file problem.
 */
#include "InstanceLock.h"

#include "Environment.h"

#include <QDir>

InstanceLock::InstanceLock() : m_lock(path())
{
    // Only a holder that is no longer running makes the lock stale; age does not.
    m_lock.setStaleLockTime(0);
}

QString InstanceLock::path()
{
    return Environment::applicationSupportDir() + QStringLiteral("/ombrel.lock");
}

QString InstanceLock::serverName()
{
    return QStringLiteral("ombrel-") + Environment::userName();
}

bool InstanceLock::tryLock()
{
    m_error.clear();
    // Calling again while the lock is held succeeds without touching the file.
    if (m_lock.isLocked())
        return true;
    // The folder is created first, because the lock file cannot be made in a folder that does not
    // exist.
    if (!QDir().mkpath(Environment::applicationSupportDir())) {
        m_error = QStringLiteral("Cannot create %1.").arg(Environment::applicationSupportDir());
        return false;
    }
    // A timeout of 0 tries once and does not wait for the holder to let go.
    if (m_lock.tryLock(0))
        return true;
    switch (m_lock.error()) {
    case QLockFile::LockFailedError:
        m_error = QStringLiteral("Ombrel is already working on this vault (process %1). Close it and try again.")
                      .arg(holderPid());
        break;
    case QLockFile::PermissionError:
        m_error = QStringLiteral("Cannot write the lock file %1: permission denied.").arg(path());
        break;
    default:
        m_error = QStringLiteral("Cannot write the lock file %1.").arg(path());
        break;
    }
    return false;
}

void InstanceLock::unlock()
{
    m_lock.unlock();
}

qint64 InstanceLock::holderPid() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    // Reads the pid recorded in the lock file; the result is 0 when that information cannot be
    // read.
    if (!m_lock.getLockInfo(&pid, &host, &application))
        return 0;
    return pid;
}

QString InstanceLock::errorText() const
{
    return m_error;
}
