/*
 * Decides whether a sealed vault's hash-named group folders may take their sealed names now, and
 * renames them when they may. vaultFolderOf maps an owner tag to a folder, workInProgress looks
 * there for records that name stores, due combines both with the list's state, and renameWhenDue
 * calls GroupFolders::seal only when due holds.
 */
#include "SealedGroupFolders.h"

#include "JobJournal.h"
#include "Orphans.h"
#include "app/VaultPaths.h"
#include "core/Log.h"
#include "format/VaultKeys.h"
#include "model/GroupFolders.h"
#include "model/GroupLists.h"
#include "platform/Volumes.h"

#include <QFileInfo>

namespace SealedGroupFolders {

QString vaultFolderOf(const QString& owner)
{
    if (owner == kNotesOwner)
        return {};
    if (owner == kSystemOwner)
        return VaultPaths::root();
    // Any owner tag other than the system, the notes or a valid vault key gives an empty folder,
    // which due treats as nothing to rename.
    return GroupLists::isValidVaultKey(owner) ? Volumes::pathOnVolumes(owner) : QString();
}

bool workInProgress(const QString& vaultFolder)
{
    auto vault = GroupFolders::openVaultFolder(vaultFolder);
    // A vault folder that does not open counts as busy, so nothing in it is renamed.
    if (!vault.ok())
        return true;
    if (vault.value().exists(QString::fromLatin1(Orphans::kRestoreRecordName))
        || vault.value().exists(QFileInfo(VaultKeys::conversionRecordPath(vaultFolder)).fileName()))
        return true;
    auto jobs = vault.value().openDir(QString::fromLatin1(JobJournal::kFolderName));
    if (!jobs.ok())
        return jobs.errorCode() != Error::Code::NotFound;
    // Any file there, even one that does not read, may name a store.
    auto empty = jobs.value().isEmpty();
    return !empty.ok() || !empty.value();
}

bool due(const GroupLists& lists, const QString& owner)
{
    const QString folder = vaultFolderOf(owner);
    const GroupList* list = lists.listOf(owner);
    if (folder.isEmpty() || !list || !VaultKeys::isSealed(folder) || !VaultKeys::keyFor(folder))
        return false;
    return !GroupFolders::hashNamesIn(*list).isEmpty() && !workInProgress(folder);
}

Result<int> renameWhenDue(GroupLists& lists, const QString& owner)
{
    if (!due(lists, owner))
        return 0;
    // listOf is not null here, because due returns false for a missing list.
    return GroupFolders::seal(*lists.listOf(owner), vaultFolderOf(owner));
}

} // namespace SealedGroupFolders
