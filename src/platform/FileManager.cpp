/*
 * Opens URLs with xdg-open and reveals files in the desktop file manager, with process-wide hooks
 * that can replace either path. reveal() tries ShowItems on the session bus and falls back to
 * opening the containing folder through open(). open() either calls the installed opener or starts
 * xdg-open in the background, and reports failure through the Failed callback. Both hooks live in
 * function-local statics that are read on each call, so setting one affects every later call.
 */
#include "FileManager.h"

#include "core/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QCoreApplication>
#include <QProcess>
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

void openFolder(const QString& path, Failed failed)
{
    // The fallback goes through open(), so a test opener receives it as well.
    open(QUrl::fromLocalFile(containingFolder(path)), [path, failed = std::move(failed)] {
        OMB_WARN("Could not open the folder of %s", qUtf8Printable(path));
        if (failed)
            failed();
    });
}

} // namespace

namespace {

std::function<bool(const QUrl&)>& opener()
{
    static std::function<bool(const QUrl&)> stored;
    return stored;
}

} // namespace

void setOpener(std::function<bool(const QUrl&)> stand)
{
    opener() = std::move(stand);
}

QObject* open(const QUrl& url, Failed failed)
{
    if (opener()) {
        if (!opener()(url) && failed)
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(failed), Qt::QueuedConnection);
        return nullptr;
    }
    // The process has no parent; its own handlers delete it after a start failure or after it
    // finishes.
    auto* process = new QProcess;
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Shared ownership lets both handlers keep the callback after open() has returned.
    auto report = std::make_shared<Failed>(std::move(failed));
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report, url](QProcess::ProcessError error) {
        // Only a failure to start is handled here; a crash ends in finished, which reports it
        // there.
        if (error != QProcess::FailedToStart)
            return;
        OMB_WARN("Could not run xdg-open for %s", qUtf8Printable(url.toDisplayString()));
        if (*report)
            (*report)();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, report, url](int code, QProcess::ExitStatus status) {
                         // A crash and a nonzero exit code both count as failure; for example,
                         // exit code 4 from xdg-open logs a warning and calls failed once.
                         if (status != QProcess::NormalExit || code != 0) {
                             OMB_WARN("xdg-open could not open %s (exit %d)", qUtf8Printable(url.toDisplayString()),
                                      code);
                             if (*report)
                                 (*report)();
                         }
                         process->deleteLater();
                     });
    process->start();
    return process;
}

QString containingFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const QString parent = QFileInfo(clean).absolutePath();
    // Example: "/home/u/a/../b.txt" cleans to "/home/u/b.txt", which gives "/home/u"; if
    // absolutePath ever comes back empty, the cleaned path is used.
    return parent.isEmpty() ? clean : parent;
}

void reveal(const QString& path, Failed failed)
{
    if (revealer()) {
        revealer()(path);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(path, std::move(failed));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // The call times out after 5000 ms; the watcher has no parent and deletes itself once the
    // reply or the error has been handled.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [path, failed = std::move(failed)](QDBusPendingCallWatcher* done) {
                         // Any error, whether a timeout or no service, falls back to opening the
                         // folder, which reports its own failure.
                         if (done->isError())
                             openFolder(path, failed);
                         done->deleteLater();
                     });
}

void setRevealer(std::function<void(const QString&)> stand)
{
    revealer() = std::move(stand);
}

} // namespace FileManager
