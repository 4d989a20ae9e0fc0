#pragma once

#include "SealedFormat.h"
#include "core/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The keys of the sealed vaults open in this process, by vault folder, and
// the reading and writing of a vault's own small files (lists, manifests,
// notes, thumbnails, job records) in the form the vault keeps them.
//
// A vault folder is sealed when it holds a key file. Its key is here from
// the moment the master password unlocks it until the vault is locked.
// While any key is held, the process cannot be dumped or traced.
namespace VaultKeys {

// A random name for a file or folder of a sealed vault (32 hex digits).
QString randomName();

// A name derived from text under the vault key (32 hex digits): the same
// text always gives the same name, and nobody without the key can tell the
// text from it.
QString keyedName(const SealedFormat::SecretKey& key, const QByteArray& text);

// The key file's name inside a vault folder.
QString keyFileName();
QString keyFilePath(const QString& vaultFolder);
// The second copy of the key file, written with it: when one of the two is
// damaged, the other opens the vault and writes it again.
QString keyCopyPath(const QString& vaultFolder);
// Whether the folder's vault is sealed: as recorded for it (setRecordedFormat)
// or, for a folder nothing was recorded for, when it holds a key file, its
// copy, or a list that is a sealed body. A sealed vault whose key file is
// missing stays sealed: nothing is written into it in the clear.
bool isSealed(const QString& vaultFolder);
// Records the format of a vault folder for this process (the settings keep
// it for this computer's vault); nullopt forgets it.
void setRecordedFormat(const QString& vaultFolder, std::optional<bool> sealed);
// Whether anything in the folder says its vault is sealed: a key file, its
// copy, or a list that is a sealed body.
bool hasSealedEvidence(const QString& vaultFolder);
// The identity the folder's key file names (empty for one of version 1).
[[nodiscard]] Result<QString> identity(const QString& vaultFolder);

// A new vault key for the folder, wrapped with the password into its key
// file and its copy (written atomically; an existing key file is never
// replaced). The key is held.
[[nodiscard]] Result<SealedFormat::SecretKeyPtr> create(const QString& vaultFolder, const QString& password);
// Opens the folder's key file with the password and holds the key. A wrong
// password is an error of kind WrongPassword; a missing key file one of code
// KeyMissing. A key file that does not open while its copy does (a damaged
// sector, an altered byte) is written again from the copy, and the copy from
// a key file that opens. A key file of an earlier version is written again
// in the current one.
[[nodiscard]] Result<SealedFormat::SecretKeyPtr> unlock(const QString& vaultFolder, const QString& password);
// Whether the folder's key file (or its copy) opens with the password
// (nothing is held).
bool opensWith(const QString& vaultFolder, const QString& password);
// Wraps the same key under a new password: the new key file is on disk
// before the old one goes. With keepPrevious, the key file as it was is kept
// beside it first (previousKeyFilePath), for a change that another file must
// follow (the settings' password): until that one is written too, the old
// password must still open the vault. The caller then forgets or restores it.
[[nodiscard]] Result<void> changePassword(const QString& vaultFolder, const QString& oldPassword,
                                          const QString& newPassword, bool keepPrevious = false);
QString previousKeyFilePath(const QString& vaultFolder);
// Puts the kept key file back as the key file (the change did not complete).
[[nodiscard]] Result<void> restorePreviousKey(const QString& vaultFolder);
// Removes the kept key file, which still opens with the old password (the
// change completed); nothing to do when there is none.
[[nodiscard]] Result<void> forgetPreviousKey(const QString& vaultFolder);
// Whether a kept key file is there and opens with the password.
bool previousOpensWith(const QString& vaultFolder, const QString& password);
// Removes what a write of the key file cut short left beside it (temporary
// files, which may wrap the key under a password that never took effect).
void removeKeyLeftovers(const QString& vaultFolder);

// A new recovery key for the folder's vault, whose key file opens with the
// password: its written form, shown once. The recovery key made before it
// stops opening the vault.
[[nodiscard]] Result<QString> makeRecoveryKey(const QString& vaultFolder, const QString& password);
// Opens the vault with its recovery key (the written form) and wraps its key
// under a new password, in a new key file and its copy: for a forgotten
// password or a lost or damaged key file (the copy, or the key file, must
// still be there). The key is held.
[[nodiscard]] Result<SealedFormat::SecretKeyPtr> resetPassword(const QString& vaultFolder, const QString& recoveryKey,
                                                               const QString& newPassword);

void hold(const QString& vaultFolder, SealedFormat::SecretKeyPtr key);
SealedFormat::SecretKeyPtr keyFor(const QString& vaultFolder);
void forget(const QString& vaultFolder);
// Drops every key (the vault is locked or the program ends).
void forgetAll();

// What to write for a vault file's plain content: sealed under the vault's
// key (bound to fileId) in a sealed vault, the content itself in another.
// Fails when the vault is sealed and its key is not held.
[[nodiscard]] Result<QByteArray> encode(const QString& vaultFolder, const QByteArray& fileId, const QByteArray& plain);
// The plain content of a vault file read from disk. In a sealed vault
// anything that is not this file's own sealed body is damaged (a file in
// the clear put in a sealed vault is not taken for its own).
[[nodiscard]] Result<QByteArray> decode(const QString& vaultFolder, const QByteArray& fileId,
                                        const QByteArray& stored);

// A vault changing format is switched by a set of renames recorded first in
// its conversion record; one that was interrupted is completed here, before
// anything reads the vault's lists. Returns what went wrong, if anything.
QString conversionRecordPath(const QString& vaultFolder);
[[nodiscard]] Result<void> finishSwitch(const QString& vaultFolder);

} // namespace VaultKeys
