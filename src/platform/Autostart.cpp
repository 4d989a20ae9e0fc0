/*
 * Writes or removes the login autostart entry under the user's config folder, and reports it as on
 * when that file exists. setEnabled(true) creates the autostart folder, builds the entry text
 * around command() and writes it in one atomic step. setEnabled(false) deletes the file, and a
 * file that is already absent counts as success.
 */
#include "Autostart.h"

#include "core/FileIO.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Autostart {

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/ombrel.desktop");
}

QString command()
{
    // Both paths are made canonical, so a symlink on the PATH that points at the running binary
    // still counts as the same program.
    const QString running = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ombrel"));
    // The short form is used only when "ombrel" found on the PATH resolves to this very
    // executable; an empty lookup falls through to the full path.
    if (!onPath.isEmpty() && QFileInfo(onPath).canonicalFilePath() == running)
        return QStringLiteral("ombrel --tray");
    // Quoted, as desktop entries want a program path that may hold spaces.
    QString quoted = running;
    // Backslashes are doubled before quotes are escaped, because the reverse order would double
    // the backslash just put before each quote; for example, a"b becomes a\"b.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("\"%1\" --tray").arg(quoted);
}

Result<void> setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        if (QFile::exists(path) && !QFile::remove(path))
            return Error{Error::Code::RemoveFailed, path};
        return success();
    }
    // A failure to create the folder is passed back as it is, and no entry is written.
    auto made = FileIO::makeDirectories(QFileInfo(path).absolutePath());
    if (!made.ok())
        return made;
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Ombrel\n"
                                         "Comment=Ombrel's assistant in the tray\n"
                                         "Exec=%1\n"
                                         "Icon=ombrel\n"
                                         "Terminal=false\n"
                                         "NoDisplay=true\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(command());
    return FileIO::writeFileAtomically(path, entry.toUtf8());
}

bool isEnabled()
{
    return QFile::exists(entryPath());
}

} // namespace Autostart
