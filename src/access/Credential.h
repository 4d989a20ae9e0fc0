#pragma once

#include "core/Result.h"

#include <QString>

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

// Opens the vault folder with the master password: a sealed vault's key is
// unlocked and held until the vault is locked (a key held already is kept).
// Nothing to do for a vault of the compatible format.
Result<void> unlockVault(const QString& vaultFolder, const QString& password);

} // namespace Credential
