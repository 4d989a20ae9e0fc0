#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

// Class operations shared by every layer: where things are stored, the AES
// operations of the settings file and hidden files, and small utilities.
// Path operations return the empty string when the path cannot be formed
// (no vault root yet, an unusable volume or folder name).
namespace SealedFormat {
class SecretKey;
}

class HelpClass
{
public:
    HelpClass() = delete;

    // Storage layout.
    static QString AppSettingPath();
    static QString AppRootDirKey();
    static QString AppRootNoteDirPath();
    static QString AppGroupDirListPath();
    static QString AppGroupNotesListPath();
    static QString AppRootMoveUpDirPath(const QString& volumeName, const QString& vaultFolderName);
    // The list file of a vault on a drive; nothing is created.
    static QString AppGroupMoveUPListPath(const QString& volumeName, const QString& vaultFolderName);
    // Makes a new vault folder (and its "Thumb") on a drive that is still the
    // one remembered (Volumes::rememberDrive); never the drive's own folder.
    static Result<void> createMoveUpVaultFolder(const QString& volumeName, const QString& vaultFolderName);

    // Creates a folder (and its parents) unless it is there, logging
    // "创建根目录成功" or "创建根目录失败:" with the reason.
    static Result<void> createRootFolder(const QString& path);

    // True for a name that can stand as one path component (a volume or a
    // vault folder): not empty, no "/", no NUL, not "." or "..".
    static bool isSinglePathComponent(const QString& name);

    // AES-128-ECB with PKCS7 padding; a key string gives its first 16 UTF-8
    // bytes (zero padded), key data its first 16 bytes.
    static Result<QByteArray> AES128EncryptWithKey(const QString& key, const QByteArray& data);
    static Result<QByteArray> AES128DecodeWithKey(const QString& key, const QByteArray& data);
    static Result<QByteArray> AES128EncryptWithKeyData(const QByteArray& key, const QByteArray& data);
    static Result<QByteArray> AES128DecodeWithKeyData(const QByteArray& key, const QByteArray& data);

    // Utilities.
    // Where the thumbnail of the item at path is kept (its folder is not made).
    static QString getFileThumbImagePath(const QString& path, const QString& vaultFolderName);
    // The same, named as a vault under this key names it (none: a
    // compatible vault).
    static QString thumbnailPathUnder(const QString& path, const QString& vaultFolderName,
                                      const SealedFormat::SecretKey* key);
    // Makes the folder of a thumbnail path, inside a vault folder that exists.
    [[nodiscard]] static Result<void> makeThumbFolderFor(const QString& thumbnail);
    static QString getMacAddress();
    static QString getTimeIntervalSince();
    static QMap<QString, QString> getTimeInThisTimeZoneAfter(const std::optional<QDateTime>& date = std::nullopt);
    static QString weekDay(int day);
    static QString monthWithNum(int month);
    // Nothing (empty) when no file is at the path.
    static QString mimeTypeForFileAtPath(const QString& path);
    static QString getDeviceName();
    static QString getCurrentVersion();
    // "12.00 KB" and the like, for a byte count.
    static QString sizeText(qint64 bytes);

    // A stable 64-bit hash (FNV-1a of the UTF-8 bytes), the same in every run.
    static quint64 stableHash(const QString& text);
    // A new group identifier: hash of the display name, "-", Unix time in seconds.
    static QString makeGroupIdentifier(const QString& displayName);
};
