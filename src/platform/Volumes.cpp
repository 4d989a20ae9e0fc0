/*
 * Maps drive names to folders under the volumes root and back, and keeps a process-wide record of
 * what sat at each drive's folder. rememberDrive stores the device and inode that stat finds
 * there, and isStillMounted compares them with a fresh stat, so the empty mount point left after
 * unplugging is told apart from the drive. The record is guarded by a mutex; the stat is made
 * before the lock is taken. reRoot moves a path saved under another root onto the current one.
 */
#include "Volumes.h"

#include "Environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <sys/stat.h>

namespace Volumes {

namespace {

// A mounted drive's top folder and the empty folder under it differ in device, so comparing both
// fields tells them apart.
struct DriveIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const DriveIdentity&) const = default;
};

QMutex g_drivesMutex;
QHash<QString, DriveIdentity> g_drives; // by the drive's folder

// Nothing when stat fails or the path is not a directory, so a missing folder or a file in its
// place never matches.
std::optional<DriveIdentity> identityOf(const QString& folder)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return DriveIdentity{st.st_dev, st.st_ino};
}

} // namespace

void rememberDrive(const QString& volumeName)
{
    const QString folder = pathOnVolumes(volumeName);
    const auto identity = identityOf(folder);
    QMutexLocker lock(&g_drivesMutex);
    // A folder that cannot be stat'ed drops any older record, so isStillMounted then answers
    // false.
    if (identity)
        g_drives.insert(folder, *identity);
    else
        g_drives.remove(folder);
}

bool isStillMounted(const QString& volumeName)
{
    if (volumeName.isEmpty() || volumeName.contains(QLatin1Char('/')))
        return false;
    const QString folder = pathOnVolumes(volumeName);
    const auto identity = identityOf(folder);
    QMutexLocker lock(&g_drivesMutex);
    const auto it = g_drives.constFind(folder);
    return identity && it != g_drives.constEnd() && *it == *identity;
}

// The variable wins when set; otherwise /media/<user> when that folder exists, else
// /run/media/<user>, even when that one is missing too.
QString root()
{
    const QString configured = qEnvironmentVariable("OMBREL_VOLUMES_ROOT");
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    const QString user = Environment::userName();
    const QString media = QStringLiteral("/media/") + user;
    if (QFileInfo(media).isDir())
        return media;
    return QStringLiteral("/run/media/") + user;
}

QString pathOnVolumes(const QString& relative)
{
    return root() + QLatin1Char('/') + relative;
}

std::optional<QString> volumeNameOf(const QString& path)
{
    const QString prefix = root() + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return std::nullopt;
    // With root /media/u, the path /media/u/Stick/Vault.omb gives Stick; a path that ends at the
    // root's slash gives an empty name and nothing.
    const QString name = path.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    return name;
}

std::optional<QString> reRoot(const QString& storedPath, const QString& volumeName)
{
    if (volumeName.isEmpty() || volumeName.contains(QLatin1Char('/')) || volumeName == QLatin1String("..")
        || volumeName == QLatin1String(".") || storedPath.contains(QChar(0)))
        return std::nullopt;

    // How many leading components name the root the path was written under.
    const QStringList parts = storedPath.split(QLatin1Char('/'));
    // The depth is the index of the volume among the split pieces: "/media/u/Stick/a" splits into
    // "", media, u, Stick, a, so Stick is at 3. For this root, the slashes in root plus '/' give
    // that same index.
    qsizetype rootDepth = -1;
    const QString here = root() + QLatin1Char('/');
    if (storedPath.startsWith(here))
        rootDepth = here.count(QLatin1Char('/'));
    else if (storedPath.startsWith(QLatin1String("/Volumes/")))
        rootDepth = 2;
    else if (storedPath.startsWith(QLatin1String("/media/")))
        rootDepth = 3;
    else if (storedPath.startsWith(QLatin1String("/run/media/")))
        rootDepth = 4;
    // A path that ends at the root, with no volume piece, is refused.
    if (rootDepth < 0 || parts.size() <= rootDepth)
        return std::nullopt;

    // parts[rootDepth] is the volume's name when the path was written.
    const QStringList rest = parts.mid(rootDepth + 1);
    // Any ".." below the volume is refused, even one that would stay inside it.
    for (const QString& piece : rest) {
        if (piece == QLatin1String(".."))
            return std::nullopt;
    }
    const QString volume = root() + QLatin1Char('/') + volumeName;
    const QString result = rest.isEmpty() ? volume : volume + QLatin1Char('/') + rest.join(QLatin1Char('/'));
    // The cleaned path is only checked: the stored form is returned, and it must clean to the
    // volume folder or a path under it.
    const QString clean = QDir::cleanPath(result);
    if (clean != volume && !clean.startsWith(volume + QLatin1Char('/')))
        return std::nullopt;
    return result;
}

} // namespace Volumes
