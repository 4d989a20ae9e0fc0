#pragma once

#include "core/Result.h"

#include <QString>

class AppDelegate;

// The checks and the storing of a password change, without the window: the
// master password, or the password of one portable vault.
namespace ChangePassword {

struct Request
{
    QString oldPassword;
    QString newPassword;
    QString repeat;
    QString hint;
};

// What stops a change, in the order it is checked.
enum class Refusal { None, WrongOldPassword, EmptyNewPassword, RepeatDiffers, EmptyHint };

// Master password: the old one is checked against the stored verifier.
Refusal checkMaster(const AppDelegate& app, const Request& request);
// A portable vault: the old one is checked against the vault's MD5 digest,
// or for a sealed vault folder by opening its key file.
Refusal checkVault(const QString& vaultFolder, const QString& storedDigest, const Request& request);

// Stores the new master password (as its verifier) and hint, writes the
// settings file, and keeps the new password for the rest of the run.
Result<void> storeMasterPassword(AppDelegate& app, const Request& request);

// A new recovery key for this computer's sealed vault, whose key file opens
// with the master password given: its written form, to be shown once. The
// one made before it stops opening the vault.
[[nodiscard]] Result<QString> makeRecoveryKey(AppDelegate& app, const QString& masterPassword);

// A forgotten master password replaced with the vault's recovery key: the
// vault's key is wrapped under the new password (in a key file written again
// when it was lost or damaged, from its copy) and the settings take the new
// password and hint. The request's old password is not used.
Result<void> resetWithRecoveryKey(AppDelegate& app, const QString& recoveryKey, const Request& request);

// After a change to a password of level 0 the user is warned.
bool warnsWeak(const QString& newPassword);

} // namespace ChangePassword
