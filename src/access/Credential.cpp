/*
 * Keeps the master password in the settings as a verifier with its hint, and records and opens
 * this computer's vault against the format the settings hold for it. The vault record is three
 * strings in the settings: recordOf reads them and storeRecord writes them, with an unknown format
 * kept as an absent key. unlockVault reconciles the record with what the folder holds, unlocks a
 * sealed vault's key through unlockKey, and returns the record as it should now stand. openVault
 * and recordFormat apply this to this computer's settings and save them; storePassword and
 * storeRecord leave the saving to the caller.
 */
#include "Credential.h"

#include "core/FileIO.h"
#include "core/Log.h"

#include "format/PasswordVerifier.h"
#include "format/VaultKeys.h"

#include "app/AppDelegate.h"
#include "app/Settings.h"
#include "app/SettingsKeys.h"

#include <QFileInfo>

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

// The verifier is made before anything is written, so a failure leaves the settings untouched.
// Once it is stored, any clear-text password key is removed. An empty hint keeps the stored hint
// as it was unless storeEmptyHint asks for it to be overwritten with empty.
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

namespace {

// Unknown maps to an empty name, which storeString turns into removing the key; formatOf reads the
// missing value back as Unknown, so all three formats round-trip.
QString formatName(VaultRecord::Format format)
{
    switch (format) {
    case VaultRecord::Format::Sealed:
        return QStringLiteral("sealed");
    case VaultRecord::Format::Compatible:
        return QStringLiteral("compatible");
    case VaultRecord::Format::Unknown:
        break;
    }
    return {};
}

// The match is exact and case-sensitive; any other text, including an empty value, reads as
// Unknown.
VaultRecord::Format formatOf(const QString& name)
{
    if (name == QLatin1String("sealed"))
        return VaultRecord::Format::Sealed;
    if (name == QLatin1String("compatible"))
        return VaultRecord::Format::Compatible;
    return VaultRecord::Format::Unknown;
}

// An empty value removes the key instead of storing an empty string.
void storeString(Settings& settings, QLatin1StringView key, const QString& value)
{
    if (value.isEmpty())
        settings.remove(key);
    else
        settings.setValue(key, value);
}

// When a key is already held for the folder this returns at once, without trying the password.
Result<void> unlockKey(const QString& vaultFolder, const QString& password)
{
    if (VaultKeys::keyFor(vaultFolder))
        return success();
    auto key = VaultKeys::unlock(vaultFolder, password);
    // Only a wrong-password failure is retried, and only when the earlier key file opens with this
    // same password; the outcome of the second unlock then decides.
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
    // A wrong password gets its own message in place of the error VaultKeys gave; other failures
    // are passed on as they came.
    if (!key.ok())
        return key.errorKind() == Error::Kind::WrongPassword
            ? Error{Error::Code::WrongPassword, QString(), QStringLiteral("the vault's key file does not open with it")}
            : key.failure();
    return success();
}

} // namespace

VaultRecord recordOf(const Settings& settings)
{
    return VaultRecord{formatOf(settings.stringValue(SettingsKeys::VaultFormat)),
                       settings.stringValue(SettingsKeys::VaultIdentity),
                       formatOf(settings.stringValue(SettingsKeys::VaultFormatPending))};
}

void storeRecord(Settings& settings, const VaultRecord& record)
{
    storeString(settings, SettingsKeys::VaultFormat, formatName(record.format));
    storeString(settings, SettingsKeys::VaultIdentity, record.identity);
    storeString(settings, SettingsKeys::VaultFormatPending, formatName(record.pending));
}

Result<VaultRecord> unlockVault(const QString& vaultFolder, const QString& password, const VaultRecord& record)
{
    using Format = VaultRecord::Format;
    // Nothing is made in place of a vault that is not there: a disk not
    // mounted yet, a folder renamed or moved.
    if (vaultFolder.isEmpty() || !QFileInfo(vaultFolder).isDir())
        return Error{Error::Code::VaultMissing, vaultFolder};
    // A change of format cut short is completed first.
    if (auto finished = VaultKeys::finishSwitch(vaultFolder); !finished.ok())
        return finished.failure();
    const bool converting = FileIO::existsNoFollow(VaultKeys::conversionRecordPath(vaultFolder));
    const bool sealedEvidence = VaultKeys::hasSealedEvidence(vaultFolder);
    // The caller's record is worked on as a copy, so openVault can tell by comparison whether
    // anything changed.
    VaultRecord now = record;
    bool strongerThanRecorded = false;
    if (now.format == Format::Unknown) {
        // Settings from before the format was recorded: what the folder holds
        // decides, once, and is recorded from then on.
        now.format = sealedEvidence ? Format::Sealed : Format::Compatible;
        OMB_LOG("The vault's format is recorded as %s", qUtf8Printable(formatName(now.format)));
    } else if (now.format == Format::Compatible && sealedEvidence) {
        // Stronger than recorded: it opens only if its key file opens with
        // the master password, and stays sealed from then on.
        OMB_LOG("A vault recorded as compatible holds a key file: it is taken as sealed");
        now.format = Format::Sealed;
        now.identity.clear();
        strongerThanRecorded = true;
    } else if (now.format == Format::Sealed && !sealedEvidence && now.pending == Format::Compatible) {
        OMB_LOG("A conversion to the compatible format completed; the record follows");
        now.format = Format::Compatible;
        now.identity.clear();
    }
    // Example: a Sealed record with pending Sealed and no conversion record file ends with pending
    // Unknown; while that file exists, the pending format is kept.
    if (!converting && now.pending == now.format)
        now.pending = Format::Unknown;

    // The recorded format is set on the folder before unlocking, and cleared again when unlocking
    // fails or when the key file names another vault.
    if (now.format == Format::Sealed) {
        VaultKeys::setRecordedFormat(vaultFolder, true);
        if (auto unlocked = unlockKey(vaultFolder, password); !unlocked.ok()) {
            VaultKeys::setRecordedFormat(vaultFolder, std::nullopt);
            // A vault taken as sealed only now, against a compatible record, that refuses the
            // password is reported as not this vault rather than as a wrong password.
            if (strongerThanRecorded && unlocked.errorKind() == Error::Kind::WrongPassword)
                return Error{Error::Code::NotThisVault, vaultFolder,
                             QStringLiteral("it holds a key file the password does not open, and this computer has "
                                            "it as a vault of the compatible format")};
            return unlocked.failure();
        }
        auto identity = VaultKeys::identity(vaultFolder);
        if (!identity.ok())
            return identity.failure();
        // An empty recorded identity accepts whatever the key file names, which becomes the
        // record's identity; a different non-empty identity drops the key just unlocked.
        if (!now.identity.isEmpty() && identity.value() != now.identity) {
            VaultKeys::forget(vaultFolder);
            VaultKeys::setRecordedFormat(vaultFolder, std::nullopt);
            return Error{Error::Code::NotThisVault, vaultFolder, QStringLiteral("its key file belongs to another vault")};
        }
        now.identity = identity.value();
    } else {
        VaultKeys::setRecordedFormat(vaultFolder, false);
        now.identity.clear();
    }
    // Temporary key files a write cut short left behind hold a wrapped key
    // under a password that may never have taken effect.
    VaultKeys::removeKeyLeftovers(vaultFolder);
    return now;
}

Result<void> openVault(AppDelegate& app, const QString& vaultFolder, const QString& password)
{
    Settings& settings = app.settings();
    const VaultRecord before = recordOf(settings);
    auto opened = unlockVault(vaultFolder, password, before);
    if (!opened.ok())
        return opened.failure();
    // When opening changed nothing, the settings are neither written nor saved.
    if (opened.value() == before)
        return success();
    storeRecord(settings, opened.value());
    if (auto saved = app.updateSettings(); !saved.ok())
        // The vault is open as recorded; the record is tried again next time.
        OMB_WARN("The vault's format could not be recorded: %s", qUtf8Printable(saved.error()));
    return success();
}

Result<void> recordFormat(AppDelegate& app, const QString& vaultFolder, std::optional<VaultRecord::Format> pending)
{
    Settings& settings = app.settings();
    VaultRecord record = recordOf(settings);
    // With a pending format given, only that field changes; format and identity stay as recorded.
    if (pending) {
        record.pending = *pending;
    } else {
        // Without one, the folder's key-file evidence decides the format and any pending
        // conversion is dropped. A sealed vault's identity is read from its key file, and if that
        // read fails, the call returns before the settings change.
        const bool sealed = VaultKeys::hasSealedEvidence(vaultFolder);
        record.format = sealed ? VaultRecord::Format::Sealed : VaultRecord::Format::Compatible;
        record.pending = VaultRecord::Format::Unknown;
        record.identity.clear();
        if (sealed) {
            auto identity = VaultKeys::identity(vaultFolder);
            if (!identity.ok())
                return identity.failure();
            record.identity = identity.value();
        }
        VaultKeys::setRecordedFormat(vaultFolder, sealed);
    }
    storeRecord(settings, record);
    // The result of saving the settings is the result of the call.
    return app.updateSettings();
}

} // namespace Credential
