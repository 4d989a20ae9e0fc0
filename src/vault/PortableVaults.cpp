/*
 * Opens, finds and drops vaults kept as .omb folders at the top of removable drives, each keyed
 * "volume/folder". openWith runs the checks in a fixed order: the key, a mounted drive, some list
 * file, the folder lock, a cut-short format switch, the key file of a sealed vault, and only then
 * the list. The lock and a sealed vault's key are kept only when the vault joins
 * lists.portableLists; guard objects release them on every other return. The overloads that take
 * VaultQuestions first try without asking, then prompt only for NeedsPassword results.
 * dropVaultsWithoutDrive undoes what an open kept once a drive's folder disappears.
 */
#include "PortableVaults.h"

#include "Orphans.h"
#include "VaultConversion.h"
#include "VaultQuestions.h"
#include "app/AppDelegate.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "format/PasswordText.h"
#include "format/StringDigest.h"
#include "format/VaultKeys.h"
#include "model/GroupFolders.h"
#include "model/GroupLists.h"
#include "platform/Volumes.h"
#include "platform/MacAddress.h"

#include <QDir>
#include <QFileInfo>

namespace PortableVaults {

QString vaultKeyOf(const QString& path)
{
    // Key is volume name plus the path's last folder name. Mapping it back must give the same
    // cleaned path, so a folder nested deeper on the drive yields an empty key.
    const QString clean = QDir::cleanPath(path);
    const auto volume = Volumes::volumeNameOf(clean);
    if (!volume)
        return {};
    const QString key = *volume + QLatin1Char('/') + QFileInfo(clean).fileName();
    // The vault folder lies directly in the volume's top folder.
    if (Volumes::pathOnVolumes(key) != clean || !GroupLists::isValidVaultKey(key))
        return {};
    return key;
}

OpenResult open(GroupLists& lists, AppDelegate& app, VaultQuestions& questions, const QString& path)
{
    // Only NeedsPassword leads to a prompt. A dismissed prompt becomes Cancelled with no problems,
    // so nothing is reported for it.
    OpenResult result = openWith(lists, app, path, std::nullopt);
    if (result.outcome != Opened::NeedsPassword)
        return result;
    const auto typed = questions.vaultPassword(result.vaultKey);
    if (!typed) {
        result.outcome = Opened::Cancelled;
        result.problems.clear();
        return result;
    }
    // Second try with the typed password; a wrong one is told to the user, and the result is still
    // returned to the caller.
    result = openWith(lists, app, path, typed);
    if (result.outcome == Opened::WrongPassword)
        questions.wrongPassword(result.vaultKey);
    return result;
}

OpenResult openWith(GroupLists& lists, AppDelegate& app, const QString& path,
                    const std::optional<QString>& password)
{
    OpenResult result;
    result.vaultKey = vaultKeyOf(path);
    if (result.vaultKey.isEmpty()) {
        result.problems = {Error{Error::Code::NoVault, path, QStringLiteral("not a vault folder on a removable drive")}};
        return result;
    }
    // The volume is the key's first section: the key "Stick/Photos.omb" gives "Stick".
    const QString volume = result.vaultKey.section(QLatin1Char('/'), 0, 0);
    if (!FileIO::isDirectory(Volumes::pathOnVolumes(volume))) {
        result.outcome = Opened::NotMounted;
        result.problems = {Error{Error::Code::NotMounted, volume}};
        return result;
    }
    // Locked before it is read, so that no other process writes it behind
    // the list read here; let go again unless it opens. A folder without a
    // list is not a vault, and gets no lock file either.
    const QString folder = Volumes::pathOnVolumes(result.vaultKey);
    const QString listFile = folder + QStringLiteral("/GroupMoveUPlist.plist");
    // A list kept aside as damaged still makes the folder a vault: its
    // stores are there to be recovered.
    const bool damagedList = !QDir(folder)
                                  .entryList({QStringLiteral("GroupMoveUPlist.plist.damaged-*")},
                                             QDir::Files | QDir::Hidden | QDir::System)
                                  .isEmpty();
    // The previous generation of the list also makes the folder a vault, as does a damaged copy.
    if (!FileIO::existsNoFollow(listFile) && !FileIO::existsNoFollow(ListFile::previousGenerationOf(listFile))
        && !damagedList) {
        result.problems = {Error{Error::Code::NoVault, result.vaultKey, QStringLiteral("it has no list, so it cannot be opened")}};
        return result;
    }
    auto locked = lists.lockVaultFolder(folder);
    if (!locked.ok()) {
        result.problems = {locked.failure()};
        return result;
    }
    // keep starts true when this vault is already open, so a failed reopen does not free the lock
    // the open vault still holds.
    struct Unlock
    {
        GroupLists& lists;
        QString folder;
        bool keep = false;
        ~Unlock()
        {
            if (!keep)
                lists.unlockVaultFolder(folder);
        }
    } unlock{lists, folder, lists.portableLists && lists.portableLists->contains(result.vaultKey)};
    // A change of format that was cut short (the drive pulled out in its
    // switch) is completed before the key file or the list is read.
    if (auto finished = VaultKeys::finishSwitch(folder); !finished.ok()) {
        result.problems = {finished.failure().about(result.vaultKey)};
        return result;
    }
    // A sealed vault's key file is its password check: the master password
    // first, then the vault's own. The key is held from here on, or dropped
    // again when the vault does not open.
    const bool sealed = VaultKeys::isSealed(folder);
    // keep starts true when a key for the folder is already held, so a failure here does not
    // forget a key unlocked earlier.
    struct KeyHolder
    {
        QString folder;
        bool keep = false;
        ~KeyHolder()
        {
            if (!keep)
                VaultKeys::forget(folder);
        }
    } keyHolder{folder, bool(VaultKeys::keyFor(folder))};
    if (sealed && !keyHolder.keep) {
        auto unlocked = VaultKeys::unlock(folder, app.masterPassword());
        // Any failure other than a wrong password ends the open. A wrong master password falls
        // through to the vault's own password.
        if (!unlocked.ok() && unlocked.errorKind() != Error::Kind::WrongPassword) {
            result.problems = {unlocked.failure().about(result.vaultKey)};
            return result;
        }
        if (!unlocked.ok()) {
            if (!password) {
                result.outcome = Opened::NeedsPassword;
                return result;
            }
            unlocked = VaultKeys::unlock(folder, *password);
            if (!unlocked.ok()) {
                if (unlocked.errorKind() == Error::Kind::WrongPassword) {
                    result.outcome = Opened::WrongPassword;
                    result.problems = {Error{Error::Code::WrongPassword, result.vaultKey}};
                } else {
                    result.problems = {unlocked.failure().about(result.vaultKey)};
                }
                return result;
            }
        }
    }
    // Read without creating anything: a folder that is not a vault stays as it is.
    const QString file = folder + QStringLiteral("/GroupMoveUPlist.plist");
    ListFile::Context context{ListFile::Kind::Portable, result.vaultKey, MacAddress::current(), volume};
    // readItemAddresses is set so that the records' addresses are read along with the list.
    context.readItemAddresses = true;
    QList<Error> notices;
    // notices collects what the load reports; it is passed on with the result whether or not the
    // vault opens.
    ListFile::Recovered recovered = ListFile::loadWithGenerations(file, context, &notices);
    if (recovered.loaded.status == ListFile::Status::Missing) {
        // Every generation was lost (the damaged ones are kept aside): the
        // vault opens with an empty list once the password is one its hidden
        // files were written with, so that recovery can list its stores again.
        // A sealed vault's key file, opened above, is that check already.
        const QString master = app.masterPassword();
        // A sealed vault counts as matched, since its key file was unlocked above. Otherwise
        // nothing means no hidden file to check against, and false means the master password did
        // not write them.
        std::optional<bool> matches = sealed ? std::optional<bool>(true) : Orphans::hiddenWithPassword(folder, master);
        QString listPassword = master;
        if (!matches) {
            result.problems = notices;
            result.problems.prepend(Error{Error::Code::NoVault, result.vaultKey,
                                          QStringLiteral("it has no readable list and no hidden file, so it cannot be opened")});
            return result;
        }
        if (!*matches) {
            if (!password) {
                result.outcome = Opened::NeedsPassword;
                return result;
            }
            // A folder with no hidden file to tell counts as a wrong password here.
            if (!Orphans::hiddenWithPassword(folder, *password).value_or(false)) {
                result.outcome = Opened::WrongPassword;
                result.problems = {Error{Error::Code::WrongPassword, result.vaultKey}};
                return result;
            }
            listPassword = *password;
        }
        if (!lists.portableLists)
            lists.portableLists.emplace();
        Volumes::rememberDrive(volume);
        // The empty list stores no password digest for a sealed vault; its key file is the check.
        lists.portableLists->insert(
            result.vaultKey,
            GroupLists::defaultPortableList(result.vaultKey, volume, lists.groupDirList.size(),
                                            sealed ? QString() : StringDigest::MD5_32BitUpper(listPassword),
                                            MacAddress::current(), sealed));
        // When the save fails, the list just inserted is removed again, and the guards then
        // release the lock and the key.
        auto saved = lists.saveUpListForName(result.vaultKey);
        if (!saved.ok()) {
            lists.portableLists->remove(result.vaultKey);
            result.problems = {saved.failure()};
            return result;
        }
        unlock.keep = true;
        keyHolder.keep = true;
        result.outcome = Opened::Yes;
        notices.append(Error{Error::Code::Rebuilt, result.vaultKey,
                             QStringLiteral("it was opened with an empty list")});
        result.problems = notices;
        OMB_LOG("Opened %s without a list", qUtf8Printable(result.vaultKey));
        return result;
    }
    // A loaded list with no groups is refused as well, because the header read below is its first
    // group.
    if (recovered.loaded.status != ListFile::Status::Loaded || recovered.loaded.groups.isEmpty()) {
        result.problems = notices;
        result.problems.prepend(Error{Error::Code::Damaged, result.vaultKey,
                                      QStringLiteral("it has no readable list, so it cannot be opened")});
        return result;
    }
    const GroupModelPtr header = recovered.loaded.groups.first();
    // The vault is this computer's own when it is sealed, or when its header's address and
    // password digest match this computer and the master password. Otherwise the vault's own
    // password must match the header digest, and an empty digest never does.
    const bool ours = sealed
        || (header->macAddress == MacAddress::current()
            && header->password == StringDigest::MD5_32BitUpper(app.masterPassword()));
    if (!ours) {
        if (!password) {
            result.outcome = Opened::NeedsPassword;
            return result;
        }
        if (header->password.isEmpty() || StringDigest::MD5_32BitUpper(*password) != header->password) {
            result.outcome = Opened::WrongPassword;
            result.problems = {Error{Error::Code::WrongPassword, result.vaultKey}};
            return result;
        }
    }
    if (!lists.portableLists)
        lists.portableLists.emplace();
    Volumes::rememberDrive(volume);
    // Kept before the list is inserted, since from here on the vault is open whatever the save
    // below does.
    unlock.keep = true;
    keyHolder.keep = true;
    // The list is saved only when following renames changed it; a failed save is reported as a
    // notice, not as a failure to open.
    const bool followed = GroupFolders::followRenames(recovered.loaded.groups, folder);
    lists.portableLists->insert(result.vaultKey, std::move(recovered.loaded.groups));
    if (followed) {
        if (auto saved = lists.saveUpListForName(result.vaultKey); !saved.ok())
            notices.append(saved.failure());
    }
    result.outcome = Opened::Yes;
    result.problems = notices;
    // What a conversion cut short left is put right before anything reads a store.
    result.problems += VaultConversion::tidyOpenedVault(lists, app, result.vaultKey);
    return result;
}

QList<OpenResult> openChosen(GroupLists& lists, AppDelegate& app, VaultQuestions& questions,
                             const QStringList& paths)
{
    // openChosen appends exactly one result per path, so index i still pairs each result with its
    // path.
    QList<OpenResult> results = openChosen(lists, app, paths);
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (results[i].outcome == Opened::NeedsPassword)
            results[i] = open(lists, app, questions, paths.at(i));
    }
    return results;
}

QList<OpenResult> openChosen(GroupLists& lists, AppDelegate& app, const QStringList& paths)
{
    QList<OpenResult> results;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // The suffix check ignores case, so "Vault.OMB" is accepted.
        if (!info.isDir() || info.suffix().toLower() != QLatin1String("omb") || vaultKeyOf(path).isEmpty()) {
            OpenResult refused;
            refused.problems = {Error{Error::Code::NoVault, path, QStringLiteral("not a vault folder (.omb) on a removable drive")}};
            results.append(refused);
            continue;
        }
        const QString key = vaultKeyOf(path);
        // Reported as opened with no problems, and nothing is read again.
        if (lists.portableLists && lists.portableLists->contains(key)) {
            // Reading it again would replace records a running job may be updating.
            OpenResult already;
            already.outcome = Opened::Yes;
            already.vaultKey = key;
            results.append(already);
            continue;
        }
        results.append(openWith(lists, app, path, std::nullopt));
    }
    return results;
}

QList<OpenResult> volumeMounted(GroupLists& lists, AppDelegate& app, VaultQuestions& questions)
{
    QList<OpenResult> results = volumeMounted(lists, app);
    for (OpenResult& result : results) {
        if (result.outcome == Opened::NeedsPassword)
            result = open(lists, app, questions, Volumes::pathOnVolumes(result.vaultKey));
    }
    return results;
}

QList<OpenResult> volumeMounted(GroupLists& lists, AppDelegate& app)
{
    QList<OpenResult> results;
    const QDir root(Volumes::root());
    // Volumes are visited in name order. On each drive, vaults already open are skipped and the
    // first other .omb folder is tried; the break stops after that one attempt, whatever its
    // outcome.
    for (const QString& volume : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        OMB_LOG("path:%s", qUtf8Printable(root.filePath(volume)));
        const QDir top(root.filePath(volume));
        for (const QString& entry : top.entryList({QStringLiteral("*.omb")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString key = volume + QLatin1Char('/') + entry;
            if (lists.portableLists && lists.portableLists->contains(key))
                continue;
            results.append(openWith(lists, app, top.filePath(entry), std::nullopt));
            break; // the first vault of each drive, as when it is plugged in
        }
    }
    return results;
}

namespace {

QStringList dropGoneVaults(GroupLists& lists)
{
    QStringList dropped;
    if (lists.portableLists) {
        // For each vault whose folder no longer exists, the list is removed, its lock released and
        // its key forgotten: the things openWith kept.
        for (const QString& key : lists.portableLists->keys()) {
            if (!FileIO::exists(Volumes::pathOnVolumes(key))) {
                lists.portableLists->remove(key);
                lists.unlockVaultFolder(Volumes::pathOnVolumes(key));
                VaultKeys::forget(Volumes::pathOnVolumes(key));
                dropped.append(key);
            }
        }
    }
    return dropped;
}

} // namespace

QStringList dropVaultsWithoutDrive(GroupLists& lists)
{
    return dropGoneVaults(lists);
}

Result<void> changeVaultPassword(GroupLists& lists, const QString& vaultKey, const QString& newPassword,
                                 const QString& oldPassword)
{
    // Only an open vault's password can change; the new password must also pass the password text
    // rules.
    if (!lists.portableLists || !lists.portableLists->contains(vaultKey))
        return Error{Error::Code::NotOpen, vaultKey};
    if (const QString problem = PasswordText::problem(newPassword); !problem.isEmpty())
        return Error{Error::Code::Refused, vaultKey, problem};
    // A sealed vault's password is its key file's: wrapped again, nothing else.
    const QString folder = Volumes::pathOnVolumes(vaultKey);
    // oldPassword is used only here, to rewrap the key file; the list is not touched.
    if (VaultKeys::isSealed(folder))
        return VaultKeys::changePassword(folder, oldPassword, newPassword);
    const QString digest = StringDigest::MD5_32BitUpper(newPassword);
    // The digest is saved first and copied into each of the vault's groups only when the save
    // succeeds, so a failed save leaves the groups in memory unchanged.
    auto saved = lists.saveUpListForName(vaultKey, digest);
    if (!saved.ok())
        return saved;
    for (const GroupModelPtr& group : (*lists.portableLists)[vaultKey])
        group->password = digest;
    return success();
}

} // namespace PortableVaults
