#include "HidePlaces.h"

#include "model/GroupLists.h"
#include "platform/Environment.h"
#include "platform/Volumes.h"
#include "app/VaultPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace HidePlaces {

namespace {

bool isInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    if (folder == QLatin1String("/"))
        return true;
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// A folder as the checks compare it: clean, and with its links resolved when it is there.
QString resolvedFolder(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

// Another file system is mounted at path (a drive, a partition, a network share).
bool isMountPoint(const QString& path)
{
    struct stat self
    {
    };
    struct stat parent
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &self) != 0 || !S_ISDIR(self.st_mode))
        return false;
    const QString up = QFileInfo(path).path();
    if (::stat(QFile::encodeName(up).constData(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev || (self.st_ino == parent.st_ino && path != up);
}

Error refusal(const char* why, const QString& path)
{
    return Error{Error::Code::Refused, path, QString::fromUtf8(why)};
}

// Every vault folder on a connected drive: the open ones and any folder
// whose name ends in ".omb" at the top of a drive.
QStringList portableVaultFolders(const GroupLists& lists)
{
    QStringList folders;
    if (lists.portableLists) {
        for (auto it = lists.portableLists->constBegin(); it != lists.portableLists->constEnd(); ++it)
            folders.append(Volumes::pathOnVolumes(it.key()));
    }
    const QDir root(Volumes::root());
    for (const QString& volume : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QDir top(root.filePath(volume));
        for (const QString& entry : top.entryList({QStringLiteral("*.omb")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
            folders.append(top.filePath(entry));
    }
    return folders;
}

} // namespace

Rules::Rules(const GroupLists& lists)
    : m_home(resolvedFolder(Environment::homeDir()))
    , m_drives(resolvedFolder(Volumes::root()))
    , m_drivesAsGiven(QDir::cleanPath(Volumes::root()))
    , m_vault(resolvedFolder(VaultPaths::root()))
    , m_support(resolvedFolder(Environment::applicationSupportDir()))
{
    for (const QString& folder : portableVaultFolders(lists))
        m_portables.append(resolvedFolder(folder));
}

// The path with its folders' symbolic links resolved; the last component is
// kept as it is, because hiding a link hides the link, not what it points to.
QString Rules::resolvedParent(const QString& path) const
{
    if (path == QLatin1String("/"))
        return path;
    const QFileInfo info(path);
    const QString folder = info.path();
    auto known = m_parents.constFind(folder);
    if (known == m_parents.cend())
        known = m_parents.insert(folder, QFileInfo(folder).canonicalFilePath());
    const QString& parent = known.value();
    if (parent.isEmpty())
        return path;
    return parent == QLatin1String("/") ? parent + info.fileName() : parent + QLatin1Char('/') + info.fileName();
}

Result<void> Rules::check(const QString& given) const
{
    const QString cleanPath = QDir::cleanPath(given);
    // Both the path as given and with its folders' links resolved: a link to
    // a place must not slip past the checks of that place.
    const QStringList forms{cleanPath, resolvedParent(cleanPath)};
    for (const QString& path : forms) {
        if (path == QLatin1String("/"))
            return refusal("it is the root of the whole system and cannot be hidden; choose the folders you want to hide", given);
        if (!m_home.isEmpty() && isInside(m_home, path))
            return refusal("it is your home folder or holds it, so it cannot be hidden; choose folders inside it instead", given);
        if (isInside(m_drives, path))
            return refusal("it holds the folder where drives are mounted, so it cannot be hidden", given);
        const QString above = QFileInfo(path).path();
        if (above == m_drives || above == m_drivesAsGiven)
            return refusal("it is a drive, so it cannot be hidden as a whole; choose files and folders on it", given);
        for (const QString& folder : std::as_const(m_portables)) {
            if (isInside(path, folder) || isInside(folder, path))
                return refusal("it is a vault folder, lies in one or holds one, so it cannot be hidden", given);
        }
        if (!m_vault.isEmpty() && (isInside(path, m_vault) || isInside(m_vault, path)))
            return refusal("it is a vault folder, lies in one or holds one, so it cannot be hidden", given);
        if (isInside(path, m_support) || isInside(m_support, path))
            return refusal("it holds Ombrel's own settings or lies in them, so it cannot be hidden", given);
    }
    if (isMountPoint(cleanPath))
        return refusal("another disk is mounted there, so it cannot be hidden as a whole; choose files and folders in it", given);
    return success();
}

Result<void> check(const QString& path, const GroupLists& lists)
{
    return Rules(lists).check(path);
}

} // namespace HidePlaces
