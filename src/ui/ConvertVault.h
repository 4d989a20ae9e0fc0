#pragma once

#include "core/Result.h"
#include "vault/VaultConversion.h"
#include "vault/VaultRelocation.h"

#include <QString>

#include <functional>
#include <optional>

class AppDelegate;
class GroupLists;
class QWidget;

// What the window lets its panes and menus do with the open vaults. The
// window runs the long work off the interface thread and calls back on it; a
// pane without these (shown on its own) moves the vault itself and cannot
// convert it.
struct VaultActions
{
    // True while a job works in the vault, which must not move then.
    std::function<bool()> busy;
    std::function<void(const QString& destination,
                       std::function<void(const Result<VaultRelocation::Moved>&)> done)>
        move;
    // Converts the vault of target (this computer's or a drive's) as one
    // exclusive task with progress and cancel.
    std::function<void(const VaultConversion::Target& target, VaultConversion::Format to,
                       std::function<void(const Result<VaultConversion::Report>&)> done)>
        convert;
};

// The questions and answers around converting a vault, the same for the
// Preferences' "Vault format" row and a drive vault's menu in the sidebar.
namespace ConvertVault {

// The format a conversion of the vault goes to: the other one.
VaultConversion::Format targetFormat(const QString& vaultKey, const QString& localRoot);

// "Convert to Sealed…" or "Convert to Compatible…", for a drive vault's menu.
QString menuTitle(const QString& vaultKey);

// Says what the conversion does and asks the password that converts it: the
// master password for this computer's vault (empty vaultKey), the vault's own
// for a drive vault (open in lists). A wrong one is told. Nothing when the
// user stopped.
std::optional<QString> askPassword(QWidget* parent, AppDelegate& app, const GroupLists* lists,
                                   const QString& vaultKey, VaultConversion::Format to);

// Tells how a conversion ended; a cancelled one needs no word.
void showOutcome(QWidget* parent, const Result<VaultConversion::Report>& converted, VaultConversion::Format to);

// Whether the vault is busy (an alert says so then).
bool refusedWhileBusy(QWidget* parent, const VaultActions& actions);

// The whole conversion of the drive vault vaultKey from its menu: asks, then
// runs it through actions and tells the outcome over parent.
void convertDriveVault(QWidget* parent, AppDelegate& app, const GroupLists& lists, const VaultActions& actions,
                       const QString& vaultKey);

} // namespace ConvertVault
