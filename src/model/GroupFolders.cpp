/*
 * Gives a sealed vault's compatible-form group folders names keyed under the vault key, and keeps
 * a file list's groups and item stores pointing at them. hashNamesIn collects the distinct
 * hash-named folders a list names. seal renames each one on disk through a handle from
 * openVaultFolder, then replaceIn points the list at the new name. followRenames runs after a load
 * and points the list at a keyed name that is already on disk while the old name is gone. Both
 * change the list in place, need the vault key to be held, and leave the save to the caller.
 */
#include "GroupFolders.h"

#include "FileModel.h"
#include "core/CrashPoint.h"
#include "core/Log.h"
#include "format/VaultKeys.h"
#include "platform/Volumes.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace GroupFolders {

namespace {

// The group folder of an item's store, when its encryptedPath is one.
QString folderOfStore(const FileModel& item)
{
    // The slash must come after at least one character, so a path with no slash or a leading slash
    // gives an empty folder; "12-34/abc" gives "12-34".
    const qsizetype slash = item.encryptedPath.indexOf(QLatin1Char('/'));
    return slash > 0 ? item.encryptedPath.left(slash) : QString();
}

void replaceIn(GroupList& list, const QString& from, const QString& to)
{
    // Header and add rows are checked too: any group whose path is the old folder follows it.
    for (const GroupModelPtr& group : list) {
        if (group->path == from)
            group->path = to;
        for (const FileModelPtr& item : std::as_const(group->fileModels)) {
            // Only an exact folder match is replaced, so renaming "12-34" leaves "12-345/x" alone;
            // the part from the slash on is kept.
            if (folderOfStore(*item) == from)
                item->encryptedPath = to + item->encryptedPath.mid(from.size());
        }
    }
}

} // namespace

QString newName(bool sealed, const QString& groupName)
{
    return sealed ? VaultKeys::randomName() : makeGroupIdentifier(groupName);
}

bool isHashNamed(const QString& name)
{
    // Matches "123-456" and "123-456-2" but not "123-" or "123-456-".
    static const QRegularExpression form(QStringLiteral("^[0-9]+-[0-9]+(-[0-9]+)?$"));
    return form.match(name).hasMatch();
}

bool isRandomName(const QString& name)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return form.match(name).hasMatch();
}

bool isGroupFolderName(const QString& name)
{
    return isHashNamed(name) || isRandomName(name);
}

QString sealedName(const SealedFormat::SecretKey& key, const QString& hashName)
{
    // The prefix keeps these names apart from other names keyed under the same key; followRenames
    // recomputes this name from the old one to find a rename the list missed.
    return VaultKeys::keyedName(key, QByteArrayLiteral("group-folder/") + hashName.toUtf8());
}

QStringList hashNamesIn(const GroupList& list)
{
    // Every item of a group mostly shares one folder: the names are told
    // apart first, and only those few checked.
    QStringList names;
    QSet<QString> seen;
    auto note = [&names, &seen](const QString& name) {
        // Comparing with the last name skips the set lookup for a run of items in one folder, and
        // the set catches repeats further apart; empty names are dropped.
        if (!name.isEmpty() && (names.isEmpty() || names.last() != name) && !seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    };
    for (const GroupModelPtr& group : list) {
        if (group->isNotes)
            continue;
        // Header and add rows name no folder of their own; their items are still read below.
        if (!group->isHeader && !group->isAddItem)
            note(group->path);
        for (const FileModelPtr& item : std::as_const(group->fileModels))
            note(folderOfStore(*item));
    }
    // Filtering after de-duplication drops random names and anything else not in hash form.
    names.removeIf([](const QString& name) { return !isHashNamed(name); });
    return names;
}

Result<Dir> openVaultFolder(const QString& vaultFolder)
{
    const auto volume = Volumes::volumeNameOf(vaultFolder);
    // A vault that is not on a drive is opened directly; one on a drive is reached from its mount
    // point, and one outside the mount is refused.
    if (!volume)
        return Dir::open(vaultFolder);
    const QString mount = Volumes::pathOnVolumes(*volume);
    const auto relative = Contained::relativeBelow(mount, vaultFolder);
    if (!relative)
        return Error{Error::Code::BadPlace, vaultFolder,
                     QStringLiteral("the vault folder does not lie inside the drive %1").arg(mount)};
    auto drive = Dir::open(mount);
    if (!drive.ok())
        return drive.failure();
    return drive.value().openDir(*relative);
}

Result<int> seal(GroupList& list, const QString& vaultFolder)
{
    const QStringList names = hashNamesIn(list);
    // Nothing to rename, or an unsealed vault, is a success with a count of 0.
    if (names.isEmpty() || !VaultKeys::isSealed(vaultFolder))
        return 0;
    const SealedFormat::SecretKeyPtr key = VaultKeys::keyFor(vaultFolder);
    if (!key)
        return Error{Error::Code::NotOpen, vaultFolder, QStringLiteral("its key is not held, so its group folders keep their names")};
    auto opened = openVaultFolder(vaultFolder);
    if (!opened.ok())
        return opened.failure();
    const Dir& vault = opened.value();
    int renamed = 0;
    // Only the first error is kept; the loop goes on with the remaining names.
    std::optional<Error> first;
    for (const QString& name : names) {
        const QString fresh = sealedName(*key, name);
        auto at = vault.stat(name);
        // Only NotFound changes the list alone; any other stat failure leaves both the disk and
        // the list as they are.
        if (!at.ok() && at.errorCode() == Error::Code::NotFound) {
            // No folder yet (a group nothing was hidden in), or its rename
            // reached the disk and not the list: the list alone changes.
            replaceIn(list, name, fresh);
            continue;
        }
        if (!at.ok()) {
            first = first.value_or(at.failure());
            continue;
        }
        if (!S_ISDIR(at.value().st_mode)) {
            first = first.value_or(Error{Error::Code::BadPlace, vault.pathOf(name),
                                         QStringLiteral("it is not a folder (a link is never followed): it keeps its name")});
            continue;
        }
        if (vault.exists(fresh)) {
            first = first.value_or(Error{Error::Code::InTheWay, vault.pathOf(fresh),
                                         QStringLiteral("%1 keeps its name").arg(vault.pathOf(name))});
            continue;
        }
        const QByteArray from = QFile::encodeName(name);
        const QByteArray to = QFile::encodeName(fresh);
        // Replaces nothing; a link at name would be moved as the link it is, never followed.
        if (::renameat2(vault.fd(), from.constData(), vault.fd(), to.constData(), RENAME_NOREPLACE) != 0) {
            first = first.value_or(Error::io(Error::Code::WriteFailed, vault.pathOf(name), errno));
            continue;
        }
        // Syncing the vault folder makes the rename durable before the list, which the caller
        // saves later, can name the new folder.
        if (::fsync(vault.fd()) != 0) {
            // Not known to be durable: put back, so that the list is never
            // written naming a folder a power cut could take back.
            const int saved = errno;
            // If the rename back also fails, the folder keeps its new name and the list follows
            // it, but renamed is not counted up.
            if (::renameat2(vault.fd(), to.constData(), vault.fd(), from.constData(), RENAME_NOREPLACE) != 0)
                replaceIn(list, name, fresh); // it stays renamed: the list follows it
            first = first.value_or(Error::io(Error::Code::WriteFailed, vault.path(), saved));
            continue;
        }
        replaceIn(list, name, fresh);
        ++renamed;
        OMB_LOG("A group folder of %s got its sealed name", qUtf8Printable(vaultFolder));
        CrashPoint::hit();
    }
    // Any error is returned in place of the count, even when other folders were renamed.
    if (first)
        return *first;
    return renamed;
}

bool followRenames(GroupList& list, const QString& vaultFolder)
{
    const QStringList names = hashNamesIn(list);
    if (names.isEmpty() || !VaultKeys::isSealed(vaultFolder))
        return false;
    const SealedFormat::SecretKeyPtr key = VaultKeys::keyFor(vaultFolder);
    if (!key)
        return false;
    auto opened = openVaultFolder(vaultFolder);
    if (!opened.ok())
        return false;
    const Dir& vault = opened.value();
    bool changed = false;
    for (const QString& name : names) {
        auto at = vault.stat(name);
        // Only a name that is reported missing is followed; a name that is present, or whose stat
        // fails another way, stays in the list.
        if (at.ok() || at.errorCode() != Error::Code::NotFound)
            continue;
        const QString fresh = sealedName(*key, name);
        auto renamed = vault.stat(fresh);
        // The keyed name must exist and be a folder; otherwise the list keeps the old name.
        if (!renamed.ok() || !S_ISDIR(renamed.value().st_mode))
            continue;
        replaceIn(list, name, fresh);
        changed = true;
        OMB_LOG("A group folder of %s was renamed before its list was written: the list follows it",
                qUtf8Printable(vaultFolder));
    }
    return changed;
}

} // namespace GroupFolders
