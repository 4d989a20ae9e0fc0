#include "Credential.h"

#include "format/VaultKeys.h"

#include "app/Settings.h"
#include "app/SettingsKeys.h"

#include <sodium.h>

namespace Credential {

namespace {

// Argon2id with 32 MiB and three passes: above the usual minimum for
// passwords, and small enough that checking a password does not dominate the
// memory of a hiding process (which stays within one 500 KB chunk otherwise).
constexpr unsigned long long kPasses = 3;
constexpr size_t kMemory = 32u * 1024 * 1024;

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

Result<QString> makeVerifier(const QString& password)
{
    if (!sodiumReady())
        return Error{QStringLiteral("The password library could not start")};
    const QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, bytes.constData(), quint64(bytes.size()), kPasses, kMemory,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return Error{QStringLiteral("Not enough memory to protect the password")};
    return QString::fromLatin1(out);
}

bool matchesVerifier(const QString& verifier, const QString& typed)
{
    if (verifier.isEmpty() || !sodiumReady())
        return false;
    const QByteArray stored = verifier.toLatin1();
    if (stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray bytes = typed.toUtf8();
    return crypto_pwhash_str_verify(stored.constData(), bytes.constData(), quint64(bytes.size())) == 0;
}

bool checkPassword(const Settings& settings, const QString& typed)
{
    return matchesVerifier(settings.stringValue(SettingsKeys::PasswordHash), typed);
}

bool hasPassword(const Settings& settings)
{
    return !settings.stringValue(SettingsKeys::PasswordHash).isEmpty();
}

Result<void> storePassword(Settings& settings, const QString& password, const QString& hint, bool storeEmptyHint)
{
    auto verifier = makeVerifier(password);
    if (!verifier.ok())
        return Error{verifier.error()};
    settings.setValue(SettingsKeys::PasswordHash, verifier.value());
    settings.remove(SettingsKeys::ClearPassword);
    if (!hint.isEmpty() || storeEmptyHint)
        settings.setValue(SettingsKeys::PasswordHint, hint);
    return success();
}

Result<QString> upgradeClearPassword(Settings& settings)
{
    if (!settings.contains(SettingsKeys::ClearPassword))
        return QString();
    const QString clear = settings.stringValue(SettingsKeys::ClearPassword);
    if (!hasPassword(settings)) {
        auto verifier = makeVerifier(clear);
        if (!verifier.ok())
            return Error{verifier.error()};
        settings.setValue(SettingsKeys::PasswordHash, verifier.value());
    }
    settings.remove(SettingsKeys::ClearPassword);
    return clear;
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
    if (!key.ok())
        return key.errorKind() == Error::Kind::WrongPassword
            ? Error{QStringLiteral("The vault's key file does not open with this password"), Error::Kind::WrongPassword}
            : key.failure();
    return success();
}

} // namespace Credential
