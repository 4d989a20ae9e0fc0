/*
 * Starts a private dbus-daemon, reads the address it prints, hands out named client connections to
 * it, and tears both down on destruction. On any startup failure the constructor leaves m_address
 * empty and fills m_why, which is what isRunning and why report. Each connection name is
 * remembered so the destructor can drop it before stopping the daemon.
 */
#include "PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QStandardPaths>

PrivateBus::PrivateBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_why = QStringLiteral("dbus-daemon is not installed (scripts/install-deps.sh installs it)");
        return;
    }
    // --print-address=1 writes the bus address to standard output as one line, and --nofork keeps
    // the daemon as this very QProcess so terminate reaches it.
    m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000)) {
        m_why = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return;
    }
    QDeadlineTimer deadline(5000);
    // Polls for up to five seconds for that line, and stops early if the daemon exits.
    while (!m_daemon.canReadLine() && !deadline.hasExpired() && m_daemon.state() == QProcess::Running)
        m_daemon.waitForReadyRead(100);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        m_why = QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(m_daemon.readAllStandardError());
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(1000);
    }
}

QDBusConnection PrivateBus::connection(const QString& name, const QString& ownedService)
{
    // Connection names are process-wide: a test's name must not meet an earlier test's.
    const QString unique = name + QLatin1Char('-') + QString::number(quintptr(this), 16);
    m_connections.append(unique);
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, unique);
    if (!ownedService.isEmpty())
        bus.registerService(ownedService);
    return bus;
}

bool waitUntil(const std::function<bool()>& condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return condition();
}
