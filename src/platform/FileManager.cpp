#include "FileManager.h"

#include "core/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace FileManager {

namespace {

std::function<void(const QString&)>& revealer()
{
    static std::function<void(const QString&)> stored;
    return stored;
}

void openFolder(const QString& path)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(containingFolder(path))))
        OMB_WARN("Could not open the folder of %s", qUtf8Printable(path));
}

} // namespace

QString containingFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const QString parent = QFileInfo(clean).absolutePath();
    return parent.isEmpty() ? clean : parent;
}

void reveal(const QString& path)
{
    if (revealer()) {
        revealer()(path);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [path](QDBusPendingCallWatcher* done) {
                         if (done->isError())
                             openFolder(path);
                         done->deleteLater();
                     });
}

void setRevealer(std::function<void(const QString&)> stand)
{
    revealer() = std::move(stand);
}

} // namespace FileManager
