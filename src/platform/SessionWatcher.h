#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// Tells when the desktop session locks its screen or the computer is about to
// sleep, so the vault can lock with it. The application listens to one;
// tests make their own on a private bus.
class SessionWatcher : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // reason: what happened, for the log ("screen saver", "sleep", ...).
    void sessionLocked(const QString& reason);
};

// Listens on D-Bus: org.freedesktop.ScreenSaver and org.gnome.ScreenSaver
// ActiveChanged(true) on the session bus; on the system bus, logind's
// PrepareForSleep(true) and the Lock signal of this process's own session
// (asked of logind with GetSessionByPID). A bus that is not there is skipped.
class DBusSessionWatcher : public SessionWatcher
{
    Q_OBJECT
public:
    DBusSessionWatcher(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                       QObject* parent = nullptr);
    // The user's session and system buses.
    explicit DBusSessionWatcher(QObject* parent = nullptr);

    // The logind session whose Lock signal is heard; empty until logind answered.
    QString logindSession() const { return m_sessionPath; }

signals:
    // logind answered (or failed to): the session's Lock is heard from now on.
    void logindSessionKnown();

private slots:
    void screenSaverActiveChanged(bool active);
    void prepareForSleep(bool sleeping);
    void sessionLock();

private:
    void findLogindSession();

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    QString m_sessionPath;
};
