#pragma once

#include "core/Result.h"

#include <QString>
#include <QStringList>

#include <optional>

class AppDelegate;
class GroupLists;
class VaultQuestions;

// Vault folders on removable drives: opening one (with its own password
// check), finding them when a drive is mounted, dropping them when it goes,
// and changing a vault's password.
namespace PortableVaults {

// NeedsPassword: the vault opens only with its own password, which was not given.
enum class Opened
{
    Yes,
    NotMounted,
    Cancelled,
    WrongPassword,
    Unreadable,
    NeedsPassword
};

struct OpenResult
{
    Opened outcome = Opened::Unreadable;
    QString vaultKey;
    QList<Error> problems; // why it did not open, or what the user is to be told of its opening
    // As the add flow's completion: true when the caller should stop.
    bool stop() const { return outcome != Opened::Yes && outcome != Opened::NotMounted; }
};

// Opens the vault folder at path (on a mounted volume, name ending in
// ".omb"). A vault made on this machine under the current master password
// opens at once; any other asks for its password. Writes nothing, but for a
// vault whose every list generation was lost: that one is checked against
// the password its hidden files carry and gets an empty list, so that
// recovery can find its stores.
OpenResult open(GroupLists& lists, AppDelegate& app, VaultQuestions& questions, const QString& path);

// The same without a question: with no password given, a vault that needs
// its own ends as NeedsPassword, having changed nothing; the caller asks for
// it and calls again with it (a wrong one ends as WrongPassword). The window
// asks with its dialogs between the two calls, outside any operation.
OpenResult openWith(GroupLists& lists, AppDelegate& app, const QString& path,
                    const std::optional<QString>& password);

// Opens the vault folders the user picked: each must be a folder whose name
// ends in ".omb", directly on a connected drive. A vault that is open
// already is left as it is. One result per path, in order.
QList<OpenResult> openChosen(GroupLists& lists, AppDelegate& app, VaultQuestions& questions,
                             const QStringList& paths);
// The same without a question (see openWith).
QList<OpenResult> openChosen(GroupLists& lists, AppDelegate& app, const QStringList& paths);

// A drive was mounted: on every mounted volume, the first vault folder (by
// name) that is not loaded yet is opened.
QList<OpenResult> volumeMounted(GroupLists& lists, AppDelegate& app, VaultQuestions& questions);
// The same without a question: a vault that needs its own password is left
// closed, its result NeedsPassword.
QList<OpenResult> volumeMounted(GroupLists& lists, AppDelegate& app);

// Drops every open vault whose folder is gone (its drive went away, noticed
// or not). Returns the dropped vault keys.
QStringList dropVaultsWithoutDrive(GroupLists& lists);

// Writes the digest of the new password into every group of the vault, on
// disk and in memory; a sealed vault's key file is wrapped again instead
// (which needs the old password).
Result<void> changeVaultPassword(GroupLists& lists, const QString& vaultKey, const QString& newPassword,
                                 const QString& oldPassword = QString());

// "Volume/Folder" of a vault folder path on a mounted volume; empty otherwise.
QString vaultKeyOf(const QString& path);

} // namespace PortableVaults
