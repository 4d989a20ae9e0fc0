#pragma once

#include "core/Result.h"

#include <QLatin1StringView>
#include <QString>

class AppDelegate;

// Moves the vault folder to a new path chosen by the user and points the
// settings at it. The vault is never left without a home: within one file
// system the folder is renamed; across file systems it is copied whole
// (folders, files, modes; links as links, never followed), synced and
// compared byte for byte, the settings are switched, and only then is the old
// folder removed. On any failure the settings keep the old path and whatever
// this move created at the destination is removed again.
namespace VaultRelocation {

// The title of the save panel that picks the new place.
inline constexpr QLatin1StringView kPanelTitle{"My Vault"};

enum class Method
{
    RenameWhenPossible, // rename; copy only when the destination is on another file system
    Copy,               // always copy, verify, switch, then remove the old folder
};

struct Moved
{
    QString newPath;
    bool copied = false;
    // Set when the vault moved but part of the old folder could not be
    // removed: what was left and why, in words a user can read.
    QString leftBehind;
};

// Refused without touching anything: an empty or relative destination, a
// vault that is not set up, a destination that already exists (nothing is
// ever merged into or written over) and a destination inside the vault.
// The destination is used as given (cleaned, no extension added); missing
// parent folders are made.
Result<Moved> moveVault(AppDelegate& app, const QString& destination,
                        Method method = Method::RenameWhenPossible);

} // namespace VaultRelocation
