#pragma once

#include "core/Result.h"

#include <QString>

class AppDelegate;

// What the first-run wizard stores when the user has chosen the vault folder
// and a password: the folder (".omb" added when missing), the settings, the
// password's verifier and hint. Nothing is stored when the folder cannot be
// made. Returns the vault root.
namespace VaultSetup {

// How a new vault stores what it hides. Sealed: everything encrypted under a
// random vault key that the password unlocks. Compatible: the stored format
// other programs read and write.
enum class Format { Sealed, Compatible };

Result<QString> createVault(AppDelegate& app, const QString& chosenPath, const QString& password,
                            const QString& hint, bool rememberBox = false, Format format = Format::Sealed);

// Sets Ombrel up on a vault folder that is already there (after the settings
// were lost or damaged): the same as createVault, but the folder must exist
// and hold a list of hidden items; its lists are read from there, and the
// password given becomes the master password. A sealed vault's key file
// must open with it.
Result<QString> useExistingVault(AppDelegate& app, const QString& folder, const QString& password,
                                 const QString& hint, bool rememberBox = false);

} // namespace VaultSetup
