/*
 * Gathers the application's path helpers and small formatting jobs. Most paths hang off the vault
 * root, read from the settings file in the support folder or else from the defaults store; an
 * empty root makes those helpers return empty strings. A vault on a drive sits under the volumes
 * root by drive and folder name, each checked to be a single path component, and is made only
 * while that drive is mounted. Thumbnail names come from thumbnailPathUnder, which
 * getFileThumbImagePath calls first without a key, to find the vault, and again with that vault's
 * key when it has one.
 */
#include "HelpClass.h"

#include "Aes.h"
#include "StringDigest.h"
#include "OmbrelVersion.h"
#include "app/Localization.h"
#include "app/Settings.h"
#include "app/SettingsKeys.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "format/VaultKeys.h"
#include "platform/DefaultsStore.h"
#include "platform/Environment.h"
#include "platform/MacAddress.h"
#include "platform/Volumes.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QSysInfo>
#include <QTimeZone>

namespace {

// Made on every call; a failure is only logged and the path still returned, so callers fail on
// their own file operations.
QString supportDir()
{
    const QString dir = Environment::applicationSupportDir();
    auto made = FileIO::makeDirectories(dir);
    if (!made.ok())
        OMB_WARN("%s", qUtf8Printable(made.error()));
    return dir;
}

// Empty when no root is known, rather than a path at the file-system root such as "/Notes".
QString inVaultRoot(const QString& name)
{
    const QString root = HelpClass::AppRootDirKey();
    return root.isEmpty() ? QString() : root + QLatin1Char('/') + name;
}

// Logs okText, or failText followed by the error's message, and hands back the makeDirectories
// result unchanged.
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
    // section with -1 takes the last component, so dots in folder names never count.
    const QString last = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // No dot, or only a leading one as in ".profile", gives no extension; "a.tar.gz" gives "gz",
    // case kept.
    return dot <= 0 ? QString() : last.mid(dot + 1);
}

bool isImagePath(const QString& path)
{
    // Compared in lower case against jpg, jpeg, png and tiff only.
    const QString ext = pathExtension(path).toLower();
    return ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("png")
        || ext == QLatin1String("tiff");
}

} // namespace

// Calling this also creates the support folder when it is missing.
QString HelpClass::AppSettingPath()
{
    return supportDir() + QStringLiteral("/OMBSettings");
}

QString HelpClass::AppRootDirKey()
{
    // The settings file wins; the defaults store is asked only when Settings::readFile gives
    // nothing.
    const QString file = supportDir() + QStringLiteral("/OMBSettings");
    if (auto stored = Settings::readFile(file))
        return stored->value(SettingsKeys::RootDir).toString();
    return DefaultsStore().value(SettingsKeys::RootDir).toString();
}

QString HelpClass::AppRootNoteDirPath()
{
    return inVaultRoot(QStringLiteral("Notes"));
}

QString HelpClass::AppGroupDirListPath()
{
    return inVaultRoot(QStringLiteral("GroupDirlist.plist"));
}

QString HelpClass::AppGroupNotesListPath()
{
    return inVaultRoot(QStringLiteral("GroupNoteslist.plist"));
}

Result<void> HelpClass::createRootFolder(const QString& path)
{
    if (FileIO::isDirectory(path))
        return success();
    return createFolderLogged(path, "创建根目录成功", "创建根目录失败:");
}

bool HelpClass::isSinglePathComponent(const QString& name)
{
    // Rejects empty names, slashes, NUL, "." and "..", so "../x" or "a/b" cannot reach outside the
    // drive's own entry under the volumes root.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
        && name != QLatin1String(".") && name != QLatin1String("..");
}

QString HelpClass::AppRootMoveUpDirPath(const QString& volumeName, const QString& vaultFolderName)
{
    // An empty result tells callers either name was refused.
    if (!isSinglePathComponent(volumeName) || !isSinglePathComponent(vaultFolderName))
        return {};
    return Volumes::pathOnVolumes(volumeName + QLatin1Char('/') + vaultFolderName);
}

Result<void> HelpClass::createMoveUpVaultFolder(const QString& volumeName, const QString& vaultFolderName)
{
    const QString vault = AppRootMoveUpDirPath(volumeName, vaultFolderName);
    if (vault.isEmpty())
        return Error{QStringLiteral("\"%1\" cannot be a vault folder on the drive \"%2\"").arg(vaultFolderName, volumeName)};
    // Made only on the drive that is mounted: the drive's own folder is never created.
    if (!Volumes::isStillMounted(volumeName))
        return Error{QStringLiteral("The drive %1 is not connected").arg(volumeName)};
    // The vault folder comes first, so Thumb is only ever made inside it; an existing vault folder
    // counts as success.
    auto made = createRootFolder(vault);
    if (!made.ok())
        return made;
    return createFolderLogged(vault + QStringLiteral("/Thumb"), "创建缩率图目录成功", "创建缩率图目录失败:");
}

// The list file inside the drive's vault folder; empty when either name is refused.
QString HelpClass::AppGroupMoveUPListPath(const QString& volumeName, const QString& vaultFolderName)
{
    const QString vault = AppRootMoveUpDirPath(volumeName, vaultFolderName);
    if (vault.isEmpty())
        return {};
    return vault + QStringLiteral("/GroupMoveUPlist.plist");
}

// The string-key variants derive the key through Aes::keyFromString; the KeyData variants pass the
// raw key bytes straight to Aes.
Result<QByteArray> HelpClass::AES128EncryptWithKey(const QString& key, const QByteArray& data)
{
    return Aes::encrypt(Aes::keyFromString(key), data);
}

Result<QByteArray> HelpClass::AES128DecodeWithKey(const QString& key, const QByteArray& data)
{
    return Aes::decrypt(Aes::keyFromString(key), data);
}

Result<QByteArray> HelpClass::AES128EncryptWithKeyData(const QByteArray& key, const QByteArray& data)
{
    return Aes::encrypt(key, data);
}

Result<QByteArray> HelpClass::AES128DecodeWithKeyData(const QByteArray& key, const QByteArray& data)
{
    return Aes::decrypt(key, data);
}

Result<void> HelpClass::makeThumbFolderFor(const QString& thumbnail)
{
    // The vault the folder belongs in must be there already: a drive pulled
    // out leaves an empty mount point, where nothing may be made.
    const QString folder = QFileInfo(thumbnail).absolutePath();
    const QString vault = QFileInfo(folder).absolutePath();
    // Only a path on a drive gets the mount check; every path needs its vault folder to exist.
    if (const auto volume = Volumes::volumeNameOf(thumbnail); volume && !Volumes::isStillMounted(*volume))
        return Error{QStringLiteral("The drive %1 is not connected").arg(*volume)};
    if (!FileIO::isDirectory(vault))
        return Error{QStringLiteral("The vault folder %1 is not there").arg(vault)};
    return FileIO::makeDirectories(folder);
}

QString HelpClass::getFileThumbImagePath(const QString& path, const QString& vaultFolderName)
{
    // A sealed vault, once open, names its thumbnails under its key.
    const QString plainName = thumbnailPathUnder(path, vaultFolderName, nullptr);
    if (plainName.isEmpty())
        return {};
    // Two levels up from the plain name (name, Thumb, vault) is the vault folder whose key is
    // looked up.
    const auto key = VaultKeys::keyFor(QFileInfo(QFileInfo(plainName).absolutePath()).absolutePath());
    return key ? thumbnailPathUnder(path, vaultFolderName, key.get()) : plainName;
}

QString HelpClass::thumbnailPathUnder(const QString& path, const QString& vaultFolderName,
                                      const SealedFormat::SecretKey* vaultKey)
{
    QString folder;
    QString key = path;
    // Non-image files share one thumbnail per extension, such as "pdf.jpg" for every ".pdf".
    QString sharedName = pathExtension(path) + QStringLiteral(".jpg");
    // With vaultFolderName "Vault", "<volumes root>/Disk/Vault/a/b.png" gives key "a/b.png" and
    // folder "<volumes root>/Disk/Vault/Thumb".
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
        const QString root = AppRootDirKey();
        // Without a vault root, no thumbnail path can be formed.
        if (root.isEmpty())
            return {};
        folder = root + QStringLiteral("/Thumb");
    }
    // A sealed vault names thumbnails by a hash keyed with the vault key, so
    // that a name cannot be matched against a guessed path or extension.
    if (vaultKey)
        return folder + QLatin1Char('/') + VaultKeys::keyedName(*vaultKey, (isImagePath(path) ? key : sharedName).toUtf8());
    if (isImagePath(path))
        return folder + QLatin1Char('/') + StringDigest::MD5_32BitUpper(key) + QStringLiteral(".jpg");
    return folder + QLatin1Char('/') + sharedName;
}

QString HelpClass::getMacAddress()
{
    return MacAddress::current();
}

QString HelpClass::getTimeIntervalSince()
{
    // Whole seconds since the epoch, as a decimal string.
    return QString::number(quint64(QDateTime::currentSecsSinceEpoch()));
}

QMap<QString, QString> HelpClass::getTimeInThisTimeZoneAfter(const std::optional<QDateTime>& date)
{
    // No date means now; either way the parts are in local time.
    const QDateTime local = (date ? *date : QDateTime::currentDateTime()).toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Zero-padded to two digits: 5 becomes "05".
    auto twoDigits = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    QMap<QString, QString> parts;
    parts.insert(QStringLiteral("year"), QString::number(d.year()));
    parts.insert(QStringLiteral("month"), monthWithNum(d.month()));
    parts.insert(QStringLiteral("day"), twoDigits(d.day()));
    parts.insert(QStringLiteral("hour"), twoDigits(t.hour()));
    parts.insert(QStringLiteral("minute"), twoDigits(t.minute()));
    parts.insert(QStringLiteral("second"), twoDigits(t.second()));
    // Qt counts Monday as 1 and Sunday as 7; the names count Sunday as 1.
    parts.insert(QStringLiteral("weekday"), weekDay(d.dayOfWeek() % 7 + 1));
    return parts;
}

QString HelpClass::weekDay(int day)
{
    // Anything outside 1 to 7 asks for the empty key.
    if (day < 1 || day > 7)
        return localizedStringForKey(QString());
    return localizedStringForKey(QStringLiteral("weekItem%1.stringValue").arg(day));
}

QString HelpClass::monthWithNum(int month)
{
    // Month 12 and every out-of-range value, 0 or 13 alike, use key number 12.
    if (month < 1 || month > 11)
        month = 12;
    return localizedStringForKey(QStringLiteral("monthiItem%1.stringValue").arg(month));
}

QString HelpClass::mimeTypeForFileAtPath(const QString& path)
{
    if (!FileIO::exists(path))
        return {};
    // MatchExtension judges by the name only; the file's content is not read.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.isValid() ? type.name() : QStringLiteral("application/octet-stream");
}

QString HelpClass::getDeviceName()
{
    return QSysInfo::machineHostName();
}

QString HelpClass::getCurrentVersion()
{
    return QStringLiteral(OMBREL_VERSION);
}

// Limits are not symmetric: 1024 gives "1024.00 B", 1048576 gives "1024.00 KB", and exactly
// 1073741824 gives "1024.00 MB".
QString HelpClass::sizeText(qint64 bytes)
{
    const double s = double(bytes);
    if (bytes > 1073741824)
        return QString::asprintf("%.02f GB", s / 1073741824.0);
    if (bytes >= 1048577)
        return QString::asprintf("%.02f MB", s / 1048576.0);
    if (bytes <= 1024)
        return QString::asprintf("%.02f B", s);
    return QString::asprintf("%.02f KB", s / 1024.0);
}

quint64 HelpClass::stableHash(const QString& text)
{
    // Each UTF-8 byte is XORed in, then the hash is multiplied by the prime, wrapping modulo 2^64;
    // results match stableHash in StableHash.h.
    quint64 hash = 14695981039346656037ull;
    const QByteArray bytes = text.toUtf8();
    for (char c : bytes) {
        hash ^= quint8(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

QString HelpClass::makeGroupIdentifier(const QString& displayName)
{
    // "<hash>-<seconds>": the same display name in the same second gives the same identifier.
    return QStringLiteral("%1-%2").arg(stableHash(displayName)).arg(getTimeIntervalSince());
}
