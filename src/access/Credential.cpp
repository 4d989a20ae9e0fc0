#include "Credential.h"

#include "core/Log.h"

#include "format/PasswordVerifier.h"
#include "format/VaultKeys.h"

#include "app/Settings.h"
#include "app/SettingsKeys.h"

namespace Credential {

bool checkPassword(const Settings& settings, const QString& typed)
{
    return PasswordVerifier::matches(verifier(settings), typed);
}

QString verifier(const Settings& settings)
{
    return settings.stringValue(SettingsKeys::PasswordHash);
}

bool hasPassword(const Settings& settings)
{
    return !settings.stringValue(SettingsKeys::PasswordHash).isEmpty();
}

Result<void> storePassword(Settings& settings, const QString& password, const QString& hint, bool storeEmptyHint)
{
    auto verifier = PasswordVerifier::make(password);
    if (!verifier.ok())
        return verifier.failure();
    settings.setValue(SettingsKeys::PasswordHash, verifier.value());
    settings.remove(SettingsKeys::ClearPassword);
    if (!hint.isEmpty() || storeEmptyHint)
        settings.setValue(SettingsKeys::PasswordHint, hint);
    return success();
}

QString hint(const Settings& settings)
{
    return settings.stringValue(SettingsKeys::PasswordHint);
}

Result<void> unlockVault(const QString& vaultFolder, const QString& password)
{
    // A change of format cut short decides which format the vault has.
    if (auto finished = VaultKeys::finishSwitch(vaultFolder); !finished.ok())
        return finished;
    if (!VaultKeys::isSealed(vaultFolder) || VaultKeys::keyFor(vaultFolder))
        return success();
    auto key = VaultKeys::unlock(vaultFolder, password);
    if (!key.ok() && key.errorKind() == Error::Kind::WrongPassword && VaultKeys::previousOpensWith(vaultFolder, password)) {
        // A change of the password was cut short before the settings took
        // the new one: the key file as it was opens with the password the
        // settings still hold, and becomes the key file again.
        OMB_LOG("A change of the password was cut short: the key file as it was is put back");
        if (auto restored = VaultKeys::restorePreviousKey(vaultFolder); !restored.ok())
            return restored;
        key = VaultKeys::unlock(vaultFolder, password);
    }
    if (key.ok()) {
        // A change that completed may have left the old key file behind.
        if (auto forgotten = VaultKeys::forgetPreviousKey(vaultFolder); !forgotten.ok())
            OMB_WARN("%s", qUtf8Printable(forgotten.error()));
    }
    if (!key.ok())
        return key.errorKind() == Error::Kind::WrongPassword
            ? Error{Error::Code::WrongPassword, QString(), QStringLiteral("the vault's key file does not open with it")}
            : key.failure();
    return success();
}

} // namespace Credential
