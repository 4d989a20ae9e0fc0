/*
 * Sends desktop notifications to the freedesktop notification service over D-Bus and turns clicks
 * on them into activated(). notify() posts an asynchronous Notify call and records the id the
 * server returns in m_shown. The ActionInvoked and NotificationClosed signals, subscribed in the
 * constructor, look ids up in that list and remove them from it. With no bus connection, or when
 * the call returns an error, failed() hands the title and body back to the caller.
 */
#include "DesktopNotifier.h"

#include "core/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DBusNotifier::DBusNotifier(const QDBusConnection& bus, const QString& actionLabel, QObject* parent)
    : Notifier(parent), m_bus(bus), m_actionLabel(actionLabel)
{
    // Without a connection no signals are subscribed, and notify() then fails at once.
    if (!m_bus.isConnected())
        return;
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

void DBusNotifier::notify(const QString& title, const QString& body)
{
    if (!m_bus.isConnected()) {
        emit failed(title, body);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The Notify arguments that follow are, in order: app name, replaces-id 0 for a new
    // notification, icon, summary, body, actions as id/label pairs, hints, and timeout -1 for the
    // server's default.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("ombrel")}};
    // "default" is the action of a click on the notification itself.
    call << QStringLiteral("Ombrel") << uint(0) << QStringLiteral("ombrel") << title << body
         << QStringList{QStringLiteral("default"), m_actionLabel} << hints << int(-1);
    // The watcher is a child of this notifier, so it is freed with it if no reply ever comes;
    // otherwise the handler frees it with deleteLater.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, title, body](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<uint> reply = *done;
        if (reply.isError()) {
            OMB_LOG("no notification server: %s", qUtf8Printable(reply.error().message()));
            emit failed(title, body);
            return;
        }
        // Ids stay in the list until the server reports the notification closed, so a click on an
        // older notification of ours still activates.
        m_shown.append(reply.value());
    });
}

void DBusNotifier::actionInvoked(uint id, const QString& action)
{
    Q_UNUSED(action)
    // Another program's notifications share the server: only ours count.
    if (m_shown.contains(id))
        emit activated();
}

void DBusNotifier::notificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason)
    m_shown.removeOne(id);
}
