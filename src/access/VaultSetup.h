#pragma once

#include "core/Result.h"

#include <QString>

class AppDelegate;

// What the first-run wizard stores when the user has chosen the vault folder
// and a password: the folder (".omb" added when missing), the settings, the
// password's verifier and hint. Nothing is stored when the folder cannot be
// made. Returns the vault root.
namespace VaultSetup {

Result<QString> createVault(AppDelegate& app, const QString& chosenPath, const QString& password,
                            const QString& hint, bool rememberBox = false);

} // namespace VaultSetup
