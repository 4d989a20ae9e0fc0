#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include <functional>

// A D-Bus daemon of the test's own (dbus-daemon --session), so that tests can
// play the screen saver, logind or the notification server without touching
// the desktop's buses. Each connection() is a separate client of it.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // False when dbus-daemon is missing or did not start; why() says which.
    bool isRunning() const { return !m_address.isEmpty(); }
    QString why() const { return m_why; }
    QString address() const { return m_address; }

    // A new client connection, optionally owning a well-known name.
    QDBusConnection connection(const QString& name, const QString& ownedService = {});

private:
    QProcess m_daemon;
    QString m_address;
    QString m_why;
    QStringList m_connections;
};

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int ms = 3000);
