#pragma once

#include "core/Result.h"

#include <QString>

#include <optional>

class AppDelegate;
class Settings;

// The master password as the settings keep it: never in the clear, only as a
// salted Argon2id verifier, with the hint beside it. Comparisons are exact:
// case and blanks count, and without a stored verifier nothing matches.
namespace Credential {

// The typed text is the stored master password.
bool checkPassword(const Settings& settings, const QString& typed);
// The stored verifier of the master password (empty when none is set).
QString verifier(const Settings& settings);

bool hasPassword(const Settings& settings);

// Puts a verifier of the password and the hint into the settings (an empty
// hint is stored only when storeEmptyHint is set). The caller saves.
Result<void> storePassword(Settings& settings, const QString& password, const QString& hint,
                           bool storeEmptyHint = false);

QString hint(const Settings& settings);

// What the settings record of this computer's vault: its stored format and,
// when sealed, the identity its key file names. The record, never what the
// folder happens to hold, says which format the vault has: a folder that
// lost its key file is a sealed vault that cannot open, not a compatible one.
struct VaultRecord
{
    enum class Format { Unknown, Sealed, Compatible };
    Format format = Format::Unknown; // Unknown: settings written before it was kept
    QString identity;
    Format pending = Format::Unknown; // a conversion under way is turning it into this

    bool operator==(const VaultRecord&) const = default;
};
VaultRecord recordOf(const Settings& settings);
// Puts the record into the settings; the caller saves.
void storeRecord(Settings& settings, const VaultRecord& record);

// Opens the vault folder with the master password, against what the settings
// record of it: a sealed vault's key is unlocked and held until the vault is
// locked (a key held already is kept). Refused, with nothing written into
// the folder: a folder that is not there (VaultMissing), a sealed vault
// without its key file (KeyMissing), a key file naming another vault
// (NotThisVault). A vault recorded as compatible that holds a key file the
// password opens is sealed from then on (a conversion whose end the settings
// missed); the reverse happens only when a conversion to the compatible
// format was recorded as under way. Returns the record as it stands now.
[[nodiscard]] Result<VaultRecord> unlockVault(const QString& vaultFolder, const QString& password,
                                              const VaultRecord& record);

// unlockVault with this computer's settings: the record is read from them,
// and stored back (and saved) when opening the vault changed it.
[[nodiscard]] Result<void> openVault(AppDelegate& app, const QString& vaultFolder, const QString& password);

// Records a conversion of this computer's vault about to begin (pending: the
// format it turns the vault into), or, without pending, the format the vault
// has now that one ended: from its key file, which names its identity.
[[nodiscard]] Result<void> recordFormat(AppDelegate& app, const QString& vaultFolder,
                                        std::optional<VaultRecord::Format> pending = std::nullopt);

} // namespace Credential
