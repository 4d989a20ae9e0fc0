#pragma once

#include "core/Result.h"

#include <QString>

namespace SealedFormat {
class SecretKey;
}

// Where the vault and the settings keep their files. A path that cannot be
// formed (no vault root yet, an unusable volume or folder name) is the empty
// string. Nothing here makes a folder unless its name says so.
namespace VaultPaths {

// The encrypted settings file.
QString settingsFile();
// The local vault's folder, as the settings name it (empty before the wizard
// has run). The settings file is decrypted again only when it changed.
QString root();
QString notesFolder();
QString systemListFile();
QString notesListFile();

// A vault folder on a drive, and its list file.
QString portableVaultFolder(const QString& volumeName, const QString& vaultFolderName);
QString portableListFile(const QString& volumeName, const QString& vaultFolderName);
// Makes a new vault folder (and its "Thumb") on a drive that is still the
// one remembered (Volumes::rememberDrive); never the drive's own folder.
Result<void> createPortableVaultFolder(const QString& volumeName, const QString& vaultFolderName);

// Creates a folder (and its parents) unless it is there, logging
// "创建根目录成功" or "创建根目录失败:" with the reason.
Result<void> createFolder(const QString& path);

// True for a name that can stand as one path component (a volume or a
// vault folder): not empty, no "/", no NUL, not "." or "..".
bool isSinglePathComponent(const QString& name);

// Where the thumbnail of the item at path is kept (its folder is not made);
// a sealed vault that is open names it under its key.
QString thumbnailPath(const QString& path, const QString& vaultFolderName);
// The same, named as a vault under this key names it (none: a compatible vault).
QString thumbnailPathUnder(const QString& path, const QString& vaultFolderName, const SealedFormat::SecretKey* key);
// Makes the folder of a thumbnail path, inside a vault folder that exists.
[[nodiscard]] Result<void> makeThumbnailFolderFor(const QString& thumbnail);

} // namespace VaultPaths
