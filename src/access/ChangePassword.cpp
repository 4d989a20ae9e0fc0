#include "ChangePassword.h"

#include "Credential.h"
#include "PassStrength.h"
#include "app/AppDelegate.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "format/PasswordText.h"
#include "format/VaultKeys.h"
#include "format/StringDigest.h"
#include "app/VaultPaths.h"

namespace ChangePassword {

namespace {

Refusal checkRest(const Request& request)
{
    if (request.newPassword.trimmed().isEmpty())
        return Refusal::EmptyNewPassword;
    if (request.repeat.isEmpty() || request.repeat != request.newPassword)
        return Refusal::RepeatDiffers;
    if (request.hint.isEmpty())
        return Refusal::EmptyHint;
    return Refusal::None;
}

} // namespace

Refusal checkMaster(const AppDelegate& app, const Request& request)
{
    if (!Credential::checkPassword(const_cast<AppDelegate&>(app).settings(), request.oldPassword))
        return Refusal::WrongOldPassword;
    return checkRest(request);
}

Refusal checkVault(const QString& vaultFolder, const QString& storedDigest, const Request& request)
{
    if (VaultKeys::isSealed(vaultFolder)) {
        if (!VaultKeys::opensWith(vaultFolder, request.oldPassword))
            return Refusal::WrongOldPassword;
    } else if (StringDigest::MD5_32BitUpper(request.oldPassword) != storedDigest) {
        return Refusal::WrongOldPassword;
    }
    return checkRest(request);
}

Result<void> storeMasterPassword(AppDelegate& app, const Request& request)
{
    // A sealed vault's key is wrapped again under the new password first,
    // the key file as it was kept beside it until the settings have the new
    // password too: a change cut short there (a crash, a full disk) leaves a
    // vault the old password still opens (Credential::unlockVault). If the
    // settings cannot follow, the old key file goes back.
    if (const QString problem = PasswordText::problem(request.newPassword); !problem.isEmpty())
        return Error{Error::Code::Refused, QString(), problem};
    const QString root = VaultPaths::root();
    const bool sealed = VaultKeys::isSealed(root);
    if (sealed) {
        auto rewrapped = VaultKeys::changePassword(root, request.oldPassword, request.repeat, true);
        if (!rewrapped.ok())
            return rewrapped;
    }
    auto undo = [&] {
        if (sealed) {
            if (auto back = VaultKeys::restorePreviousKey(root); !back.ok())
                OMB_WARN("The vault's key file kept the new password: %s", qUtf8Printable(back.error()));
        }
    };
    auto stored = Credential::storePassword(app.settings(), request.repeat, request.hint, true);
    if (!stored.ok()) {
        undo();
        return stored;
    }
    auto saved = app.updateSettings();
    if (!saved.ok()) {
        undo();
        return saved;
    }
    app.setMasterPassword(request.repeat);
    // The old password must open nothing any more; a copy that cannot be
    // removed now goes at the next unlock.
    if (sealed) {
        if (auto forgotten = VaultKeys::forgetPreviousKey(root); !forgotten.ok())
            OMB_WARN("%s", qUtf8Printable(forgotten.error()));
    }
    return success();
}

Result<QString> makeRecoveryKey(AppDelegate& app, const QString& masterPassword)
{
    const QString root = VaultPaths::root();
    if (!Credential::checkPassword(app.settings(), masterPassword))
        return Error{Error::Code::WrongPassword};
    if (!VaultKeys::isSealed(root))
        return Error{Error::Code::Refused, root,
                     QStringLiteral("a vault of the compatible format has no recovery key: convert it to the sealed "
                                    "format first")};
    return VaultKeys::makeRecoveryKey(root, masterPassword);
}

Result<void> resetWithRecoveryKey(AppDelegate& app, const QString& recoveryKey, const Request& request)
{
    if (request.newPassword.trimmed().isEmpty())
        return Error{Error::Code::Refused, QString(), QStringLiteral("the new password is empty")};
    if (request.repeat != request.newPassword)
        return Error{Error::Code::Refused, QString(), QStringLiteral("the new passwords do not match")};
    const QString root = VaultPaths::root();
    if (!FileIO::isDirectory(root))
        return Error{Error::Code::VaultMissing, root};
    if (!VaultKeys::isSealed(root))
        return Error{Error::Code::Refused, root, QStringLiteral("a vault of the compatible format has no recovery key")};
    auto key = VaultKeys::resetPassword(root, recoveryKey, request.newPassword);
    if (!key.ok())
        return key.failure();
    auto stored = Credential::storePassword(app.settings(), request.newPassword, request.hint, true);
    if (stored.ok())
        stored = app.updateSettings();
    if (!stored.ok()) {
        // The key file has the new password already: the same recovery key
        // sets it again once the settings can be written.
        return stored.failure().withNote(QStringLiteral("the vault opens with the new password once this is put "
                                                        "right and the recovery key is used again"));
    }
    app.setMasterPassword(request.newPassword);
    return success();
}

bool warnsWeak(const QString& newPassword)
{
    return PassStrength::passwordLevel(newPassword) == 0;
}

} // namespace ChangePassword
