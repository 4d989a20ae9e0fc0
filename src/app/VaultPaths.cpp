#include "VaultPaths.h"

#include "Settings.h"
#include "SettingsKeys.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "format/StringDigest.h"
#include "format/VaultKeys.h"
#include "platform/DefaultsStore.h"
#include "platform/Environment.h"
#include "platform/Volumes.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <sys/stat.h>

namespace {

QString inVaultRoot(const QString& name)
{
    const QString root = VaultPaths::root();
    return root.isEmpty() ? QString() : root + QLatin1Char('/') + name;
}

Result<void> createFolderLogged(const QString& path, const char* okText, const char* failText)
{
    auto made = FileIO::makeDirectories(path);
    if (made.ok())
        OMB_LOG("%s", okText);
    else
        OMB_LOG("%s%s", failText, qUtf8Printable(made.error()));
    return made;
}

// The extension of a path's last component, as it is written.
QString pathExtension(const QString& path)
{
    const QString last = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : last.mid(dot + 1);
}

bool isImagePath(const QString& path)
{
    const QString ext = pathExtension(path).toLower();
    return ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("png")
        || ext == QLatin1String("tiff");
}

// The vault root read from one version of the settings file. The file is
// only ever replaced whole (a new file renamed over it), so the same
// file, inode, size and time mean the same contents.
struct RootCache
{
    QMutex mutex;
    QString file;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    QString root;
};

RootCache& rootCache()
{
    static RootCache cache;
    return cache;
}

} // namespace

namespace VaultPaths {

QString settingsFile()
{
    return Environment::applicationSupportDir() + QStringLiteral("/OMBSettings");
}

QString root()
{
    const QString file = settingsFile();
    struct stat st{};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return DefaultsStore().value(SettingsKeys::RootDir).toString();

    RootCache& cache = rootCache();
    QMutexLocker lock(&cache.mutex);
    if (cache.file == file && cache.device == st.st_dev && cache.inode == st.st_ino && cache.size == st.st_size
        && cache.modified.tv_sec == st.st_mtim.tv_sec && cache.modified.tv_nsec == st.st_mtim.tv_nsec)
        return cache.root;
    const auto stored = Settings::readFile(file);
    if (!stored)
        return DefaultsStore().value(SettingsKeys::RootDir).toString();
    cache.file = file;
    cache.device = st.st_dev;
    cache.inode = st.st_ino;
    cache.size = st.st_size;
    cache.modified = st.st_mtim;
    cache.root = stored->value(SettingsKeys::RootDir).toString();
    return cache.root;
}

QString notesFolder()
{
    return inVaultRoot(QStringLiteral("Notes"));
}

QString systemListFile()
{
    return inVaultRoot(QStringLiteral("GroupDirlist.plist"));
}

QString notesListFile()
{
    return inVaultRoot(QStringLiteral("GroupNoteslist.plist"));
}

Result<void> createFolder(const QString& path)
{
    if (FileIO::isDirectory(path))
        return success();
    return createFolderLogged(path, "创建根目录成功", "创建根目录失败:");
}

bool isSinglePathComponent(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

QString portableVaultFolder(const QString& volumeName, const QString& vaultFolderName)
{
    if (!isSinglePathComponent(volumeName) || !isSinglePathComponent(vaultFolderName))
        return {};
    return Volumes::pathOnVolumes(volumeName + QLatin1Char('/') + vaultFolderName);
}

Result<void> createPortableVaultFolder(const QString& volumeName, const QString& vaultFolderName)
{
    const QString vault = portableVaultFolder(volumeName, vaultFolderName);
    if (vault.isEmpty())
        return Error{Error::Code::BadName, vaultFolderName, QStringLiteral("not as a vault folder on the drive %1").arg(volumeName)};
    // Made only on the drive that is mounted: the drive's own folder is never created.
    if (!Volumes::isStillMounted(volumeName))
        return Error{Error::Code::NotMounted, volumeName};
    auto made = createFolder(vault);
    if (!made.ok())
        return made;
    return createFolderLogged(vault + QStringLiteral("/Thumb"), "创建缩率图目录成功", "创建缩率图目录失败:");
}

QString portableListFile(const QString& volumeName, const QString& vaultFolderName)
{
    const QString vault = portableVaultFolder(volumeName, vaultFolderName);
    if (vault.isEmpty())
        return {};
    return vault + QStringLiteral("/GroupMoveUPlist.plist");
}

Result<void> makeThumbnailFolderFor(const QString& thumbnail)
{
    // The vault the folder belongs in must be there already: a drive pulled
    // out leaves an empty mount point, where nothing may be made.
    const QString folder = QFileInfo(thumbnail).absolutePath();
    const QString vault = QFileInfo(folder).absolutePath();
    if (const auto volume = Volumes::volumeNameOf(thumbnail); volume && !Volumes::isStillMounted(*volume))
        return Error{Error::Code::NotMounted, *volume};
    if (!FileIO::isDirectory(vault))
        return Error{Error::Code::NotFound, vault, QStringLiteral("the vault folder")};
    return FileIO::makeDirectories(folder);
}

QString thumbnailPath(const QString& path, const QString& vaultFolderName)
{
    // A sealed vault, once open, names its thumbnails under its key.
    const QString plainName = thumbnailPathUnder(path, vaultFolderName, nullptr);
    if (plainName.isEmpty())
        return {};
    const auto key = VaultKeys::keyFor(QFileInfo(QFileInfo(plainName).absolutePath()).absolutePath());
    return key ? thumbnailPathUnder(path, vaultFolderName, key.get()) : plainName;
}

QString thumbnailPathUnder(const QString& path, const QString& vaultFolderName, const SealedFormat::SecretKey* vaultKey)
{
    QString folder;
    QString key = path;
    QString sharedName = pathExtension(path) + QStringLiteral(".jpg");
    if (auto volume = Volumes::volumeNameOf(path)) {
        // Thumbnails of items on a volume live in the vault folder there; the
        // key leaves out that folder so it stays the same when the volume is
        // mounted under another name.
        const QString prefix = Volumes::root() + QLatin1Char('/') + *volume + QLatin1Char('/') + vaultFolderName
            + QLatin1Char('/');
        key.remove(prefix);
        folder = prefix + QStringLiteral("Thumb");
        sharedName = pathExtension(path) + QStringLiteral("jpg");
    } else {
        const QString vaultRoot = root();
        if (vaultRoot.isEmpty())
            return {};
        folder = vaultRoot + QStringLiteral("/Thumb");
    }
    // A sealed vault names thumbnails by a hash keyed with the vault key, so
    // that a name cannot be matched against a guessed path or extension.
    if (vaultKey)
        return folder + QLatin1Char('/') + VaultKeys::keyedName(*vaultKey, (isImagePath(path) ? key : sharedName).toUtf8());
    if (isImagePath(path))
        return folder + QLatin1Char('/') + StringDigest::MD5_32BitUpper(key) + QStringLiteral(".jpg");
    return folder + QLatin1Char('/') + sharedName;
}

} // namespace VaultPaths
