/*
 * Emits sessionLocked when the screen saver turns on, the machine prepares to sleep, or logind
 * locks this process's session, by subscribing to D-Bus signals on the session and system buses.
 * The session's object path is unknown at construction: findLogindSession asks logind
 * asynchronously. Only after that reply is the Lock signal subscribed and logindSessionKnown
 * emitted. The screen saver turning off and waking from sleep emit nothing.
 */
#include "SessionWatcher.h"

#include "core/Log.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");

} // namespace

DBusSessionWatcher::DBusSessionWatcher(QObject* parent)
    : DBusSessionWatcher(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), parent)
{
}

DBusSessionWatcher::DBusSessionWatcher(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                                       QObject* parent)
    : SessionWatcher(parent), m_sessionBus(sessionBus), m_systemBus(systemBus)
{
    // Each bus is checked separately, so a missing bus only removes its own signals.
    if (m_sessionBus.isConnected()) {
        // KDE and most desktops speak the freedesktop interface, under either path.
        for (const QString& path : {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")}) {
            // One slot serves both freedesktop paths and the GNOME interface, so whichever one the
            // desktop sends is heard.
            m_sessionBus.connect(QStringLiteral("org.freedesktop.ScreenSaver"), path,
                                 QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                                 this, SLOT(screenSaverActiveChanged(bool)));
        }
        m_sessionBus.connect(QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
                             QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                             SLOT(screenSaverActiveChanged(bool)));
    }
    if (m_systemBus.isConnected()) {
        m_systemBus.connect(kLogind, QStringLiteral("/org/freedesktop/login1"),
                            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                            SLOT(prepareForSleep(bool)));
        // Logind is asked for this process's session only when the system bus is present; without
        // that bus, logindSessionKnown is never emitted.
        findLogindSession();
    }
}

void DBusSessionWatcher::findLogindSession()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kLogind, QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("GetSessionByPID"));
    // GetSessionByPID takes a 32-bit pid and replies with the session's object path.
    call << quint32(::getpid());
    // The watcher is a child of this object and deletes itself after the reply.
    auto* watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *done;
        if (reply.isError()) {
            OMB_LOG("no logind session: %s", qUtf8Printable(reply.error().message()));
        } else {
            // Only this session's Lock: another user's lock screen is not ours.
            m_sessionPath = reply.value().path();
            m_systemBus.connect(kLogind, m_sessionPath, QStringLiteral("org.freedesktop.login1.Session"),
                                QStringLiteral("Lock"), this, SLOT(sessionLock()));
        }
        // Emitted on success and on failure alike, so waiters are released either way; after a
        // failure m_sessionPath stays empty.
        emit logindSessionKnown();
    });
}

void DBusSessionWatcher::screenSaverActiveChanged(bool active)
{
    // Only the change to active counts; the screen saver ending is ignored.
    if (active)
        emit sessionLocked(QStringLiteral("screen saver"));
}

void DBusSessionWatcher::prepareForSleep(bool sleeping)
{
    // PrepareForSleep(false) arrives on resume and is ignored.
    if (sleeping)
        emit sessionLocked(QStringLiteral("sleep"));
}

void DBusSessionWatcher::sessionLock()
{
    // Logind's Lock signal carries no arguments, so the slot takes none.
    emit sessionLocked(QStringLiteral("session lock"));
}
