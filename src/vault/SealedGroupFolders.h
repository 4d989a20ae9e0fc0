#pragma once

#include "core/Result.h"

#include <QString>

class GroupLists;

// When a sealed vault's group folders that still have compatible names
// (GroupFolders) get their sealed names: with a save of the list that names
// them, at a moment when nothing else uses them. A job record, a restore of
// lost stores or a conversion names stores by their group folders, so none
// of them may be in progress in that vault; the caller makes sure no job of
// its own runs either (ItemJobs does so when it saves a list while idle).
namespace SealedGroupFolders {

// The vault folder of a file list's owner tag: this computer's vault, or a
// drive vault's; empty for the notes list, whose groups name no folder.
QString vaultFolderOf(const QString& owner);

// Whether something in progress in the vault folder names its stores: a job
// record, the record of a restore of lost stores, a conversion record.
bool workInProgress(const QString& vaultFolder);

// Whether the owner's list is a sealed vault's that names hash-named group
// folders, and nothing in progress in its vault stops their renaming now.
bool due(const GroupLists& lists, const QString& owner);

// Renames them when due (GroupFolders::seal) and points the list at the new
// names; the caller then saves the list. Returns how many folders were
// renamed (0 when none was due).
Result<int> renameWhenDue(GroupLists& lists, const QString& owner);

} // namespace SealedGroupFolders
