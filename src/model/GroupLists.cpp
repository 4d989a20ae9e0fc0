#include "GroupLists.h"

#include "GroupFolders.h"
#include "format/VaultKeys.h"

#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"
#include "core/Dir.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "format/StringDigest.h"
#include "platform/VaultLock.h"
#include "platform/Volumes.h"
#include "app/VaultPaths.h"
#include "platform/MacAddress.h"
#include "model/GroupModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <tuple>

#include <unistd.h>

namespace {

GroupModelPtr makeGroup(const QString& owner, qint64 index, const QString& name, bool header, bool addRow,
                        bool notes)
{
    auto group = std::make_shared<GroupModel>();
    group->groupName = owner;
    group->index = index;
    group->name = name;
    group->isHeader = header;
    group->isAddItem = addRow;
    group->isNotes = notes;
    group->isGroupDir = !notes;
    return group;
}

GroupList threeRows(const QString& owner, const QString& headerName, const QString& groupName,
                    const QString& addName, bool notes, bool sealed)
{
    auto header = makeGroup(owner, 0, headerName, true, false, notes);
    auto content = makeGroup(owner, 1, groupName, false, false, notes);
    content->path = GroupFolders::newName(sealed, groupName);
    auto add = makeGroup(owner, 2, addName, false, true, notes);
    return {header, content, add};
}

QString firstPiece(const QString& vaultKey)
{
    return vaultKey.section(QLatin1Char('/'), 0, 0);
}

QString lastPiece(const QString& vaultKey)
{
    return vaultKey.section(QLatin1Char('/'), -1);
}

} // namespace

GroupLists::GroupLists(AppDelegate& app) : m_app(app) {}

GroupLists::~GroupLists()
{
    for (const QString& folder : std::as_const(m_locked))
        VaultLock::release(folder);
}

Result<void> GroupLists::lockVaultFolder(const QString& given)
{
    const QString folder = QDir::cleanPath(given);
    if (folder.isEmpty())
        return success();
    if (m_locked.contains(folder) && VaultLock::isHeld(folder))
        return success();
    // A vault on a drive is a folder of the drive itself: a link there
    // (anyone can put one on a drive) would have its list, records and
    // stores written wherever it leads.
    if (const auto volume = Volumes::volumeNameOf(folder)) {
        auto contained = Contained::checkNoLinks(Volumes::pathOnVolumes(*volume), folder);
        if (!contained.ok())
            return contained;
    }
    // A folder that is not there yet holds nothing to guard: whoever makes
    // it locks it as soon as it is there.
    if (!FileIO::isDirectory(folder))
        return success();
    const auto refused = VaultLock::acquire(folder);
    if (!refused) {
        if (VaultLock::isHeld(folder) && !m_locked.contains(folder))
            m_locked.insert(folder);
        return success();
    }
    // Never worked on unlocked: another Ombrel could write it at the same time.
    if (refused->cannotLock)
        return refused->cannotLock->withNote(
            QStringLiteral("no lock could be made in the vault %1, so nothing in it was touched: Ombrel works on a "
                           "vault only while its lock keeps every other Ombrel out")
                .arg(folder));
    auto known = [](const QString& value) { return value.isEmpty() ? QStringLiteral("?") : value; };
    return Error{Error::Code::InUse, folder,
                 QStringLiteral("another Ombrel (process %1 of %2 on the computer %3); close it there and try again, "
                                "or, if no Ombrel runs there any more, delete the file %4")
                     .arg(refused->pid > 0 ? QString::number(refused->pid) : QStringLiteral("?"), known(refused->user),
                          known(refused->host), refused->lockFile)};
}

void GroupLists::unlockVaultFolder(const QString& given)
{
    const QString folder = QDir::cleanPath(given);
    if (m_locked.remove(folder))
        VaultLock::release(folder);
}

Result<void> GroupLists::saveListOf(const QString& owner)
{
    if (owner == kSystemOwner)
        return SaveGroupList(kSystemList);
    if (owner == kNotesOwner)
        return SaveGroupList(kNotesList);
    // A save of a vault's list is a save of the portable kind: the settings
    // learn every open vault, so the next start opens them again.
    Result<void> saved = saveUpListForName(owner);
    auto remembered = rememberOpenVaults();
    return saved.ok() ? remembered : saved;
}

Result<void> GroupLists::rememberOpenVaults()
{
    const QStringList keys = portableLists ? portableLists->keys() : QStringList();
    Settings& settings = m_app.settings();
    if (settings.contains(SettingsKeys::PortableVaults) && settings.stringList(SettingsKeys::PortableVaults) == keys)
        return success();
    settings.setValue(SettingsKeys::PortableVaults, QJsonArray::fromStringList(keys));
    return m_app.updateSettings();
}

GroupList* GroupLists::listOf(const QString& owner)
{
    return const_cast<GroupList*>(std::as_const(*this).listOf(owner));
}

const GroupList* GroupLists::listOf(const QString& owner) const
{
    if (owner == kSystemOwner)
        return &groupDirList;
    if (owner == kNotesOwner)
        return &groupNoteList;
    if (portableLists) {
        auto it = portableLists->constFind(owner);
        if (it != portableLists->constEnd())
            return &it.value();
    }
    return nullptr;
}

QStringList GroupLists::shownOwners() const
{
    QStringList owners{kSystemOwner};
    if (portableLists) {
        for (auto it = portableLists->constBegin(); it != portableLists->constEnd(); ++it) {
            if (FileIO::exists(Volumes::pathOnVolumes(it.key())))
                owners.append(it.key());
        }
    }
    owners.append(kNotesOwner);
    return owners;
}

qsizetype GroupLists::notesCount(qsizetype position) const
{
    if (position < 0 || position >= groupNoteList.size())
        return 0;
    if (position != 1)
        return groupNoteList.at(position)->fileModels.size();
    qsizetype all = 0;
    for (const GroupModelPtr& group : groupNoteList)
        all += group->fileModels.size();
    return all;
}

bool GroupLists::isValidVaultKey(const QString& vaultKey)
{
    const QStringList pieces = vaultKey.split(QLatin1Char('/'));
    return pieces.size() == 2 && VaultPaths::isSinglePathComponent(pieces.at(0))
        && VaultPaths::isSinglePathComponent(pieces.at(1));
}

void GroupLists::restoreShape(GroupList& list, const GroupList& defaults)
{
    if (defaults.size() < 2)
        return;
    if (list.isEmpty() || !list.first()->isHeader)
        list.prepend(defaults.first());
    if (list.size() < 2 || !list.last()->isAddItem)
        list.append(defaults.last());
    // The header keeps its index (a portable list's header holds the
    // sidebar's order there); every other group gets its position.
    for (qsizetype i = 1; i < list.size(); ++i) {
        list[i]->index = i;
        for (const FileModelPtr& item : list[i]->fileModels)
            item->groupIndex = i;
    }
}

QString GroupLists::displayName(const QString& owner, qsizetype position, const GroupModel& group)
{
    QString key;
    if (owner == kSystemOwner)
        key = position == 0 ? QStringLiteral("GroupFileTypeTitle") : position == 1 ? QStringLiteral("group_AllFiles") : QString();
    else if (owner == kNotesOwner)
        key = position == 0 ? QStringLiteral("group_SECURENOTES") : position == 1 ? QStringLiteral("group_Allnotes") : QString();
    else if (position == 1)
        key = QStringLiteral("group_AllFiles");
    if (key.isEmpty() || (position == 0) != group.isHeader)
        return group.name;
    if (!Localization::instance().textsInEveryLanguage(key).contains(group.name))
        return group.name; // named by the user
    return localizedStringForKey(key);
}

GroupList GroupLists::defaultSystemList(bool sealed)
{
    return threeRows(kSystemOwner, localizedStringForKey(QStringLiteral("GroupFileTypeTitle")),
                     localizedStringForKey(QStringLiteral("group_AllFiles")), QString(), false, sealed);
}

GroupList GroupLists::defaultNotesList(bool sealed)
{
    return threeRows(kNotesOwner, localizedStringForKey(QStringLiteral("group_SECURENOTES")),
                     localizedStringForKey(QStringLiteral("group_Allnotes")),
                     localizedStringForKey(QStringLiteral("GroupFileTypeTitle")), true, sealed);
}

GroupList GroupLists::defaultPortableList(const QString& vaultKey, const QString& volumeName, qint64 headerIndex,
                                          const QString& passwordDigest, const QString& macAddress, bool sealed)
{
    GroupList list = threeRows(vaultKey, volumeName, localizedStringForKey(QStringLiteral("group_AllFiles")),
                               QString(), false, sealed);
    list.at(0)->index = headerIndex;
    list.at(0)->password = passwordDigest;
    list.at(0)->macAddress = macAddress;
    return list;
}

ListFile::Context GroupLists::contextFor(ListFile::Kind kind, const QString& owner, const QString& volume) const
{
    ListFile::Context context;
    context.kind = kind;
    context.ownerTag = owner;
    context.volumeName = volume;
    if (kind != ListFile::Kind::Portable)
        context.macAddress = MacAddress::current();
    return context;
}

std::function<void()> GroupLists::localListsReader()
{
    QList<QPair<QString, ListFile::Context>> lists;
    const QString mac = MacAddress::current();
    for (const auto& [kind, owner, path] :
         {std::tuple{ListFile::Kind::System, kSystemOwner, VaultPaths::systemListFile()},
          std::tuple{ListFile::Kind::Notes, kNotesOwner, VaultPaths::notesListFile()}}) {
        if (path.isEmpty())
            continue;
        ListFile::Context context;
        context.kind = kind;
        context.ownerTag = owner;
        context.macAddress = mac;
        lists.append({path, context});
    }
    return [lists] {
        for (const auto& [path, context] : lists)
            ListFile::readAhead(path, context);
    };
}

Result<void> GroupLists::SaveGroupList(int kind)
{
    OMB_LOG("更新数据库数据");
    if (kind == kPortableList) {
        Result<void> result = success();
        QStringList keys;
        if (portableLists) {
            keys = portableLists->keys();
            for (const QString& key : std::as_const(keys)) {
                OMB_LOG("select:%s", qUtf8Printable(key));
                if (FileIO::exists(Volumes::pathOnVolumes(key))) {
                    auto saved = saveUpListForName(key);
                    if (!saved.ok() && result.ok())
                        result = saved;
                }
            }
        }
        auto settingsSaved = rememberOpenVaults();
        if (!settingsSaved.ok() && result.ok())
            result = settingsSaved;
        return result;
    }

    const bool system = kind == kSystemList;
    if (!system)
        OMB_LOG("开始更新Notes数据库");
    auto prepared = prepareSave(system ? kSystemOwner : kNotesOwner);
    if (!prepared.ok())
        return prepared.failure();
    return prepared.value().write();
}

Result<GroupLists::PreparedSave> GroupLists::prepareSave(const QString& owner)
{
    PreparedSave save;
    save.owner = owner;
    if (owner == kSystemOwner || owner == kNotesOwner) {
        const bool system = owner == kSystemOwner;
        const QString path = system ? VaultPaths::systemListFile() : VaultPaths::notesListFile();
        auto allowed = refuseUntouchable(path);
        if (!allowed.ok())
            return allowed.failure();
        if (m_localVaultRefused)
            return Error{Error::Code::InUse, VaultPaths::root(), QStringLiteral("%1 was not written").arg(path)};
        auto locked = lockVaultFolder(VaultPaths::root());
        if (!locked.ok())
            return locked.failure();
        save.path = path;
        save.snapshot = ListFile::snapshotOf(system ? groupDirList : groupNoteList);
    } else {
        const QString& vaultKey = owner;
        if (!isValidVaultKey(vaultKey))
            return Error{Error::Code::BadName, vaultKey, QStringLiteral("it does not name a vault on a volume")};
        // A vault whose list is not loaded has nothing to write; an empty list
        // written over its file would lose every record of it.
        if (!portableLists || !portableLists->contains(vaultKey))
            return Error{Error::Code::NotOpen, vaultKey, QStringLiteral("its list was not written")};
        const QString path = VaultPaths::portableListFile(firstPiece(vaultKey), lastPiece(vaultKey));
        // Written only into the vault folder on the drive it was opened from.
        if (!Volumes::isStillMounted(firstPiece(vaultKey)) || !FileIO::isDirectory(QFileInfo(path).path()))
            return Error{Error::Code::NotMounted, vaultKey, QStringLiteral("its list was not written")};
        auto allowed = refuseUntouchable(path);
        if (!allowed.ok())
            return allowed.failure();
        auto locked = lockVaultFolder(QFileInfo(path).path());
        if (!locked.ok())
            return locked.failure();
        save.path = path;
        save.snapshot = ListFile::snapshotOf(portableLists->value(vaultKey));
    }
    save.number = ListFile::nextSaveNumber(save.path);
    return save;
}

Result<void> GroupLists::PreparedSave::write() const
{
    auto saved = ListFile::saveNumbered(path, number, snapshot, password);
    if (saved.ok())
        OMB_LOG("更新Group.plist 成功");
    return saved;
}

Result<void> GroupLists::saveUpListForName(const QString& vaultKey, const std::optional<QString>& password)
{
    auto prepared = prepareSave(vaultKey);
    if (!prepared.ok())
        return prepared.failure();
    prepared.value().password = password;
    return prepared.value().write();
}

QList<Error> GroupLists::loadLocalList(ListFile::Kind kind, const QString& path, const QString& owner,
                                      GroupList& into, int saveKind)
{
    QList<Error> notices;
    into.clear();
    ListFile::Recovered recovered = ListFile::loadWithGenerations(path, contextFor(kind, owner), &notices);
    if (recovered.loaded.status == ListFile::Status::Unreadable)
        m_untouchable.insert(path);
    into = std::move(recovered.loaded.groups);
    const bool followed = kind == ListFile::Kind::System && GroupFolders::followRenames(into, VaultPaths::root());
    if (recovered.fromPreviousGeneration || followed) {
        auto saved = SaveGroupList(saveKind);
        if (!saved.ok())
            notices.append(saved.failure());
    }
    return notices;
}

QList<Error> GroupLists::setGroupDirListSource()
{
    return loadLocalList(ListFile::Kind::System, VaultPaths::systemListFile(), kSystemOwner, groupDirList,
                         kSystemList);
}

QList<Error> GroupLists::setNotesListSource()
{
    return loadLocalList(ListFile::Kind::Notes, VaultPaths::notesListFile(), kNotesOwner, groupNoteList,
                         kNotesList);
}

bool GroupLists::hasAnyGeneration(const QString& path)
{
    return !path.isEmpty()
        && (FileIO::existsNoFollow(path) || FileIO::existsNoFollow(ListFile::previousGenerationOf(path)));
}

bool GroupLists::holdsStoredContent(const QString& vaultFolder)
{
    if (vaultFolder.isEmpty())
        return false;
    const QDir dir(vaultFolder);
    if (!dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty()) {
        for (const QString& entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (GroupFolders::isGroupFolderName(entry))
                return true;
        }
    }
    return !QDir(vaultFolder + QStringLiteral("/Notes"))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                .isEmpty();
}

QList<Error> GroupLists::loadOrRebuild(int kind, bool freshVault)
{
    const bool system = kind == kSystemList;
    const QString path = system ? VaultPaths::systemListFile() : VaultPaths::notesListFile();
    QList<Error> notices = system ? setGroupDirListSource() : setNotesListSource();
    GroupList& list = system ? groupDirList : groupNoteList;
    // Loaded (even as an empty array), or left alone because it could not be
    // moved aside: nothing to rebuild.
    if (path.isEmpty() || m_untouchable.contains(path) || FileIO::existsNoFollow(path))
        return notices;
    const bool sealed = VaultKeys::isSealed(VaultPaths::root());
    list = system ? defaultSystemList(sealed) : defaultNotesList(sealed);
    auto saved = SaveGroupList(kind);
    if (!saved.ok())
        notices.append(saved.failure());
    if (!freshVault)
        notices.append(Error{Error::Code::Rebuilt, path});
    return notices;
}

QList<Error> GroupLists::moveUpList(const QString& volumeName, const QString& vaultKey)
{
    if (!isValidVaultKey(vaultKey) || !VaultPaths::isSinglePathComponent(volumeName))
        return {Error{Error::Code::BadName, vaultKey, QStringLiteral("it does not name a vault on a volume")}};
    if (!portableLists)
        portableLists.emplace();
    QList<Error> notices;
    const QString path = VaultPaths::portableListFile(volumeName, lastPiece(vaultKey));
    auto locked = lockVaultFolder(QFileInfo(path).path());
    if (!locked.ok())
        return {locked.failure()};
    // A sealed vault remembered from earlier opens here when the master
    // password opens its key file; one under a password of its own waits to
    // be opened with it.
    const QString folder = QFileInfo(path).path();
    // A change of format that was cut short is completed before anything is read.
    if (auto finished = VaultKeys::finishSwitch(folder); !finished.ok()) {
        unlockVaultFolder(folder);
        return {finished.failure().about(vaultKey)};
    }
    if (VaultKeys::isSealed(folder) && !VaultKeys::keyFor(folder)) {
        auto unlocked = VaultKeys::unlock(folder, m_app.masterPassword());
        if (!unlocked.ok()) {
            unlockVaultFolder(folder);
            // Not a fault: such a vault asks for its password when it is opened.
            if (unlocked.errorKind() == Error::Kind::WrongPassword) {
                OMB_LOG("%s has a password of its own; it stays closed until it is opened", qUtf8Printable(vaultKey));
                return {};
            }
            return {unlocked.failure().about(vaultKey)};
        }
    }
    ListFile::Recovered recovered = ListFile::loadWithGenerations(
        path, contextFor(ListFile::Kind::Portable, vaultKey, volumeName), &notices);
    if (recovered.loaded.status == ListFile::Status::Loaded) {
        Volumes::rememberDrive(volumeName);
        const bool followed = GroupFolders::followRenames(recovered.loaded.groups, folder);
        portableLists->insert(vaultKey, std::move(recovered.loaded.groups));
        if (recovered.fromPreviousGeneration || followed) {
            auto saved = saveUpListForName(vaultKey);
            if (!saved.ok())
                notices.append(saved.failure());
        }
        return notices;
    }
    if (recovered.loaded.status == ListFile::Status::Unreadable) {
        m_untouchable.insert(path);
        unlockVaultFolder(QFileInfo(path).path());
        return notices; // left where it is, untouched; the vault stays closed
    }
    // A new vault: made on the drive that is there now, never in a folder
    // left behind by one that went away.
    if (!FileIO::isDirectory(Volumes::pathOnVolumes(volumeName)))
        return {Error{Error::Code::NotMounted, volumeName}};
    if (!FileIO::isDirectory(folder)) {
        Volumes::rememberDrive(volumeName);
        auto made = VaultPaths::createPortableVaultFolder(volumeName, lastPiece(vaultKey));
        if (!made.ok())
            return {made.failure()};
        // Locked as soon as it is there, before anything is written in it;
        // without its lock the new folder goes again, empty as it was made.
        auto lockedNow = lockVaultFolder(folder);
        if (!lockedNow.ok()) {
            ::rmdir(QFile::encodeName(folder).constData());
            return {lockedNow.failure()};
        }
    } else if (!Volumes::isStillMounted(volumeName)) {
        Volumes::rememberDrive(volumeName);
    }
    // A portable vault made from a sealed vault is sealed, with a key file of
    // its own under the master password; its list then carries no digest of
    // the password (the key file is the check).
    QString digest = StringDigest::MD5_32BitUpper(m_app.masterPassword());
    if (VaultKeys::isSealed(VaultPaths::root())) {
        const QString folder = QFileInfo(path).path();
        if (!VaultKeys::isSealed(folder)) {
            auto key = VaultKeys::create(folder, m_app.masterPassword());
            if (!key.ok())
                return {key.failure()};
        }
        digest.clear();
    }
    portableLists->insert(vaultKey, defaultPortableList(vaultKey, volumeName, groupDirList.size(), digest,
                                                    MacAddress::current(), VaultKeys::isSealed(folder)));
    // This vault's own list, selected or not (one whose lists were lost
    // would be told of again at every start), then the known vault keys.
    auto saved = saveUpListForName(vaultKey);
    if (!saved.ok())
        notices.append(saved.failure());
    saved = SaveGroupList(kPortableList);
    if (!saved.ok() && !Error::messages(notices).contains(saved.error()))
        notices.append(saved.failure());
    return notices;
}

Result<void> GroupLists::refuseUntouchable(const QString& path) const
{
    if (m_untouchable.contains(path))
        return Error{Error::Code::Refused, path, QStringLiteral("it could not be read nor moved aside, so it is not written over")};
    return success();
}

QList<Error> GroupLists::setUp()
{
    QList<Error> problems;
    auto note = [&problems](const Result<void>& result) {
        if (!result.ok())
            problems.append(result.failure());
    };

    if (!portableLists)
        portableLists.emplace();

    const QString root = VaultPaths::root();
    m_localVaultRefused = false;
    // A vault that is not where it was (a disk not mounted yet, a folder
    // renamed) is never made again, empty, in its place.
    Result<void> locked = !root.isEmpty() && !FileIO::isDirectory(root)
        ? Result<void>(Error{Error::Code::VaultMissing, root})
        : success();
    if (locked.ok() && !m_app.firstRun() && !root.isEmpty())
        note(VaultPaths::createFolder(VaultPaths::notesFolder()));
    // Another process writing this vault: nothing is loaded, so nothing can
    // be written over what it writes.
    if (locked.ok())
        locked = lockVaultFolder(root);
    if (!locked.ok()) {
        m_localVaultRefused = true;
        groupDirList.clear();
        groupNoteList.clear();
        problems.prepend(locked.failure());
        return problems;
    }
    // A change of format that was cut short is completed before a list is read.
    note(VaultKeys::finishSwitch(root));

    const QStringList known = m_app.settings().stringList(SettingsKeys::PortableVaults);
    for (const QString& key : known) {
        if (!isValidVaultKey(key)) {
            OMB_WARN("Ignoring the unusable vault key \"%s\"", qUtf8Printable(key));
            continue;
        }
        const QString vaultPath = Volumes::pathOnVolumes(key);
        OMB_LOG("path:%s", qUtf8Printable(vaultPath));
        if (FileIO::exists(vaultPath))
            problems += moveUpList(firstPiece(key), key);
    }

    groupDirList.clear();
    groupNoteList.clear();

    // Each list stands alone: one that is missing or unreadable (with no
    // readable previous generation either) is made anew on its own, and the
    // user is told; the other list is loaded as it is. A vault with neither
    // list and nothing stored in it is simply new.
    const bool freshVault = !hasAnyGeneration(VaultPaths::systemListFile())
        && !hasAnyGeneration(VaultPaths::notesListFile()) && !holdsStoredContent(root);
    problems += loadOrRebuild(kSystemList, freshVault);
    problems += loadOrRebuild(kNotesList, freshVault);
    return problems;
}
