#include "Orphans.h"

#include "engine/HidingEngine.h"
#include "format/VaultKeys.h"

#include "core/FileIO.h"
#include "core/Log.h"
#include "format/HiddenFormat.h"
#include "engine/Manifest.h"
#include "model/GroupFolders.h"
#include "model/GroupLists.h"
#include "model/ListFile.h"
#include "platform/Environment.h"
#include "platform/Volumes.h"
#include "app/VaultPaths.h"
#include "platform/MacAddress.h"
#include "model/GroupModel.h"
#include "vault/GroupOperations.h"
#include "vault/VaultConversion.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace Orphans {

namespace {

// What a restore into a folder has reached for each store of one vault
// folder, kept in that folder: where the store is being written back to,
// and whether its removal has begun. A run killed in between leaves it for
// the next one, which goes on from there instead of restoring the store
// again somewhere else.
class RestoreRecords
{
public:
    enum class Phase { Restore, RemoveStore };
    struct Entry
    {
        QString place;
        Phase phase = Phase::Restore;
    };

    explicit RestoreRecords(QString root) : m_root(std::move(root)) {}

    static QString pathIn(const QString& root) { return root + QLatin1Char('/') + QLatin1String(kRestoreRecordName); }

    // Reads the vault folder's record; none there is an empty one.
    Result<void> load()
    {
        m_entries.clear();
        const QString path = pathIn(m_root);
        if (!FileIO::existsNoFollow(path))
            return success();
        auto bytes = FileIO::readFile(path, kMaxSize);
        if (!bytes.ok())
            return bytes.failure();
        auto plain = VaultKeys::decode(m_root, fileId(), bytes.value());
        if (!plain.ok())
            return plain.failure();
        QJsonParseError parsed;
        const QJsonDocument json = QJsonDocument::fromJson(plain.value(), &parsed);
        if (parsed.error != QJsonParseError::NoError || !json.isObject())
            return Error{Error::Code::Damaged, path, QStringLiteral("the record of a restore does not read")};
        for (const QJsonValue& value : json.object().value(QStringLiteral("restores")).toArray()) {
            const QJsonObject entry = value.toObject();
            const QString store = entry.value(QStringLiteral("store")).toString();
            const QString place = entry.value(QStringLiteral("place")).toString();
            const QString phase = entry.value(QStringLiteral("phase")).toString();
            // Only a store of this folder's own group folders, and a place given whole.
            if (!ListFile::isContainedRelativePath(store) || !QDir::isAbsolutePath(place)
                || QDir::cleanPath(place) != place
                || (phase != QLatin1String("restore") && phase != QLatin1String("remove-store")))
                return Error{Error::Code::Damaged, path, QStringLiteral("the record of a restore does not read")};
            m_entries.insert(store, {place, phase == QLatin1String("restore") ? Phase::Restore : Phase::RemoveStore});
        }
        return success();
    }

    std::optional<Entry> entry(const QString& store) const
    {
        const auto found = m_entries.constFind(store);
        return found == m_entries.constEnd() ? std::nullopt : std::optional<Entry>(*found);
    }
    const QHash<QString, Entry>& entries() const { return m_entries; }

    // Each change is on disk when it returns.
    Result<void> set(const QString& store, const Entry& entry)
    {
        const auto before = m_entries;
        m_entries.insert(store, entry);
        auto saved = save();
        if (!saved.ok())
            m_entries = before;
        return saved;
    }
    Result<void> drop(const QString& store)
    {
        if (!m_entries.contains(store))
            return success();
        const auto before = m_entries;
        m_entries.remove(store);
        auto saved = save();
        if (!saved.ok())
            m_entries = before;
        return saved;
    }

private:
    static constexpr qint64 kMaxSize = 16 * 1024 * 1024;
    static QByteArray fileId() { return QByteArrayLiteral("restore"); }

    Result<void> save() const
    {
        const QString path = pathIn(m_root);
        if (m_entries.isEmpty()) {
            auto removed = FileIO::removeTree(path);
            if (!removed.ok())
                return removed;
            return FileIO::syncFolder(m_root);
        }
        QJsonArray restores;
        for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
            restores.append(QJsonObject{
                {QStringLiteral("store"), it.key()},
                {QStringLiteral("place"), it->place},
                {QStringLiteral("phase"),
                 it->phase == Phase::Restore ? QStringLiteral("restore") : QStringLiteral("remove-store")}});
        }
        // Sealed in a sealed vault: it names the places of the items.
        auto stored = VaultKeys::encode(
            m_root, fileId(), QJsonDocument(QJsonObject{{QStringLiteral("restores"), restores}}).toJson());
        if (!stored.ok())
            return stored.failure();
        return FileIO::writeFileAtomically(path, stored.value());
    }

    QString m_root;
    QHash<QString, Entry> m_entries;
};

// The restore records of the vault folders of a run, each read once.
class RestoreRecordsByRoot
{
public:
    // The folder's records; an error when they are there but do not read.
    Result<RestoreRecords*> of(const QString& root)
    {
        auto known = m_records.find(root);
        if (known == m_records.end()) {
            auto records = std::make_shared<RestoreRecords>(root);
            auto loaded = records->load();
            if (!loaded.ok())
                return loaded.failure();
            known = m_records.insert(root, records);
        }
        return known->get();
    }

private:
    QHash<QString, std::shared_ptr<RestoreRecords>> m_records;
};

QSet<QString> storesOf(const GroupList& list)
{
    QSet<QString> stores;
    for (const GroupModelPtr& group : list) {
        for (const FileModelPtr& item : group->fileModels) {
            if (!item->encryptedPath.isEmpty())
                stores.insert(QDir::cleanPath(item->encryptedPath));
        }
    }
    return stores;
}

// A sealed store's manifest, which alone knows what the store holds.
std::optional<Manifest> sealedManifest(const QString& root, const QString& store)
{
    auto bytes = FileIO::readFile(store + QLatin1Char('/') + Manifest::fileName(QString()), Manifest::kMaxStoredSize);
    if (!bytes.ok())
        return std::nullopt;
    auto json = VaultKeys::decode(root, HidingEngine::manifestFileId(store), bytes.value());
    if (!json.ok())
        return std::nullopt;
    auto manifest = Manifest::fromJson(json.value());
    if (!manifest.ok() || !manifest.value().namesEveryFile())
        return std::nullopt;
    return manifest.value();
}

void findUnder(const QString& root, const QString& owner, const QSet<QString>& known, QList<Store>& found)
{
    const bool sealed = VaultKeys::isSealed(root);
    // A store whose item was written back whole and whose removal began is
    // no orphan: the restore that began it is finished by the next one.
    // Records that do not read hide nothing.
    RestoreRecords records(root);
    if (!records.load().ok())
        records = RestoreRecords(root);
    auto beingRemoved = [&records](const QString& encryptedPath) {
        const auto entry = records.entry(encryptedPath);
        return entry && entry->phase == RestoreRecords::Phase::RemoveStore;
    };
    const QDir dir(root);
    const QStringList groups = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& group : groups) {
        if (!GroupFolders::isGroupFolderName(group))
            continue;
        const QDir groupDir(dir.filePath(group));
        const QStringList stores = groupDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString& store : stores) {
            const QString encryptedPath = group + QLatin1Char('/') + store;
            if (known.contains(encryptedPath) || beingRemoved(encryptedPath))
                continue;
            if (sealed) {
                // Named by its manifest's record of where the item was; a
                // store whose manifest cannot be opened names nothing.
                const auto manifest = sealedManifest(root, groupDir.filePath(store));
                if (!manifest)
                    continue;
                const QString name = QFileInfo(manifest->origin).fileName();
                Store orphan{root, owner, encryptedPath, {name.isEmpty() ? QStringLiteral("Recovered item") : name}};
                found.append(orphan);
                continue;
            }
            QStringList entries =
                QDir(groupDir.filePath(store)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            // The manifest beside a stored item is not an item of its own.
            for (const QString& entry : std::as_const(entries)) {
                if (entries.contains(Manifest::fileName(entry))) {
                    entries.removeOne(Manifest::fileName(entry));
                    break;
                }
            }
            if (entries.size() == 1 && Manifest::isManifestName(entries.first()))
                entries.clear(); // a link's store: nothing to bring back but the link
            if (entries.isEmpty())
                continue;
            Store orphan{root, owner, encryptedPath, {}};
            for (const QString& entry : std::as_const(entries))
                orphan.names.append(HiddenFormat::AESPath(entry));
            found.append(orphan);
        }
    }
}

qint64 hiddenSize(const QString& store);

// What a found store holds, for the list. A sealed store's manifest tells it
// exactly. Without a manifest the size that was hidden is not known (an
// unhide checks a known one); with one, the estimate is only shown.
qint64 storeSize(const QString& root, const QString& store, const QString& name)
{
    if (VaultKeys::isSealed(root)) {
        qint64 total = 0;
        if (const auto manifest = sealedManifest(root, store)) {
            for (const Manifest::Entry& entry : manifest->entries)
                total += entry.kind == Manifest::Kind::File ? entry.size : 0;
        }
        return total;
    }
    const bool described = QFileInfo::exists(store + QLatin1Char('/') + Manifest::fileName(HiddenFormat::AESPath(name)));
    return described ? hiddenSize(store) : 0;
}

qint64 hiddenSize(const QString& store)
{
    qint64 total = 0;
    QDirIterator it(store, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (Manifest::isManifestName(it.fileName()))
            continue;
        // Header and footer of a 59-byte key string take 128 bytes.
        total += std::max<qint64>(0, it.fileInfo().size() - 128);
    }
    return total;
}

} // namespace

QList<Store> find(const GroupLists& lists)
{
    QList<Store> found;
    QSet<QString> local = storesOf(lists.groupDirList);
    local.unite(storesOf(lists.groupNoteList));
    const QString root = VaultPaths::root();
    // A conversion in progress names its new stores in its own record until
    // its switch: they are no orphans.
    if (!root.isEmpty())
        findUnder(root, kSystemOwner, local.unite(VaultConversion::storesBeingWritten(root)), found);
    if (lists.portableLists) {
        for (auto it = lists.portableLists->constBegin(); it != lists.portableLists->constEnd(); ++it) {
            const QString folder = Volumes::pathOnVolumes(it.key());
            findUnder(folder, it.key(), storesOf(it.value()).unite(VaultConversion::storesBeingWritten(folder)), found);
        }
    }
    // In the order of what they hold, whatever order the folders were read in.
    std::stable_sort(found.begin(), found.end(), [](const Store& a, const Store& b) {
        return a.root != b.root ? a.root < b.root : a.names.join(QLatin1Char('/')) < b.names.join(QLatin1Char('/'));
    });
    return found;
}

QSet<QString> listedPaths(const GroupLists& lists)
{
    QSet<QString> paths;
    auto add = [&paths](const GroupList& list) {
        for (const GroupModelPtr& group : list) {
            for (const FileModelPtr& item : group->fileModels)
                paths.insert(item->path);
        }
    };
    add(lists.groupDirList);
    if (lists.portableLists) {
        for (auto it = lists.portableLists->constBegin(); it != lists.portableLists->constEnd(); ++it)
            add(it.value());
    }
    return paths;
}

Result<Plan> plan(const QList<Store>& orphans, const QString& folder, Use use, const QSet<QString>& takenPaths,
                  const Progress& progress)
{
    const auto inside = [](const QString& path, const QString& root) {
        return !root.isEmpty() && (path == root || path.startsWith(root + QLatin1Char('/')));
    };
    const QString chosen = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
    if (!chosen.isEmpty()) {
        bool inVault = inside(chosen, VaultPaths::root());
        for (const Store& orphan : orphans)
            inVault = inVault || inside(chosen, orphan.root);
        // Nor into any other vault folder at the top of a drive.
        if (const std::optional<QString> volume = Volumes::volumeNameOf(chosen)) {
            const QString top = chosen.mid(Volumes::pathOnVolumes(*volume).size() + 1).section(QLatin1Char('/'), 0, 0);
            inVault = inVault || top.endsWith(QLatin1String(".omb"));
        }
        if (inVault)
            return Error{Error::Code::BadPlace, chosen, QStringLiteral("choose a folder outside the vault")};
    }

    Plan result;
    QSet<QString> taken = takenPaths;
    RestoreRecordsByRoot records;
    qsizetype done = 0;
    for (const Store& orphan : orphans) {
        const QString where = orphan.root + QLatin1Char('/') + orphan.encryptedPath;
        const bool onDrive = orphan.owner != kSystemOwner;
        const QString drive = onDrive ? orphan.owner.section(QLatin1Char('/'), 0, 0) : QString();
        QString target = chosen;
        if (target.isEmpty())
            target = (onDrive ? Volumes::pathOnVolumes(drive) : Environment::homeDir()) + QStringLiteral("/Recovered");
        const std::optional<QString> targetDrive = Volumes::volumeNameOf(target);
        // A restore that an earlier run began goes on where it began.
        std::optional<RestoreRecords::Entry> begun;
        if (use == Use::Restore) {
            auto known = records.of(orphan.root);
            if (known.ok())
                begun = known.value()->entry(orphan.encryptedPath);
        }
        if (begun) {
            taken.insert(begun->place);
            result.placements.append({orphan, begun->place,
                                      storeSize(orphan.root, where, orphan.names.value(0)), true});
        } else if (orphan.names.size() != 1) {
            result.skipped.append(Error{Error::Code::Unsupported, where,
                                        QStringLiteral("it holds %1 items; copy them out by hand").arg(orphan.names.size())});
        } else if (inside(target, orphan.root)) {
            result.skipped.append(Error{Error::Code::BadPlace, target,
                                        QStringLiteral("%1 would be placed inside its own vault").arg(where)});
        } else if (use == Use::Attach && onDrive && targetDrive != drive) {
            result.skipped.append(Error{Error::Code::BadPlace, where,
                                        QStringLiteral("it lies in the vault %1: give a folder on the drive %2 for it "
                                                       "('ombrel-cli recover --to DIR' restores it into any folder)")
                                            .arg(orphan.owner, drive)});
        } else if (use == Use::Attach && !onDrive && targetDrive) {
            result.skipped.append(Error{Error::Code::BadPlace, where,
                                        QStringLiteral("it lies in this computer's vault: give a folder that is not on "
                                                       "a removable drive for it ('ombrel-cli recover --to DIR' "
                                                       "restores it into any folder)")});
        } else {
            const QString name = orphan.names.first();
            // The name stays as stored (it names the hidden copy); a clash moves it to a numbered sub-folder.
            QString path = target + QLatin1Char('/') + name;
            for (int n = 2; taken.contains(path) || FileIO::existsNoFollow(path); ++n)
                path = target + QStringLiteral("/%1/").arg(n) + name;
            taken.insert(path);
            result.placements.append({orphan, path, storeSize(orphan.root, where, name)});
        }
        if (progress)
            progress(++done, orphans.size());
    }
    return result;
}

Result<QList<FileModelPtr>> attach(GroupLists& lists, const Plan& plan)
{
    QStringList owners;
    for (const Placement& placement : plan.placements) {
        if (!owners.contains(placement.store.owner))
            owners.append(placement.store.owner);
    }
    // Every list is checked before any is changed.
    for (const QString& owner : std::as_const(owners)) {
        if (!lists.listOf(owner))
            return Error{Error::Code::NotOpen, owner};
    }
    QSet<QString> taken = listedPaths(lists);
    const QString mac = MacAddress::current();
    QList<FileModelPtr> attached;
    QList<Error> failures;
    for (const QString& owner : std::as_const(owners)) {
        GroupList& list = *lists.listOf(owner);
        // A store the list names already (found while its group folder got
        // its sealed name, say) is no orphan: two records of one store
        // would lose it with the first unhide.
        const QSet<QString> listedStores = storesOf(list);
        const GroupList defaults = owner == kSystemOwner
            ? GroupLists::defaultSystemList()
            : GroupLists::defaultPortableList(owner, owner.section(QLatin1Char('/'), 0, 0), lists.groupDirList.size(),
                                              QString(), QString());
        GroupModelPtr group;
        for (const GroupModelPtr& candidate : list) {
            if (!candidate->isHeader && !candidate->isAddItem && candidate->name == QLatin1String(kRecoveredGroupName))
                group = candidate;
        }
        if (!group) {
            group = std::make_shared<GroupModel>();
            group->name = QString::fromLatin1(kRecoveredGroupName);
            group->path = GroupOperations::newGroupIdentifier(owner, group->name);
            group->groupName = owner;
            group->isGroupDir = true;
            GroupLists::restoreShape(list, defaults);
            list.insert(list.size() - 1, group);
            GroupLists::restoreShape(list, defaults);
        }
        for (const Placement& placement : plan.placements) {
            if (placement.store.owner != owner)
                continue;
            if (listedStores.contains(QDir::cleanPath(placement.store.encryptedPath))) {
                OMB_LOG("A store found as lost is listed already: it is not listed again");
                continue;
            }
            const QString name = placement.store.names.first();
            // The list may have changed since the plan was made.
            QString path = placement.path;
            const QString base = QFileInfo(placement.path).path();
            for (int n = 2; taken.contains(path); ++n)
                path = base + QStringLiteral("/%1/").arg(n) + name;
            taken.insert(path);
            auto item = std::make_shared<FileModel>();
            item->name = name;
            item->path = path;
            item->encryptedPath = placement.store.encryptedPath;
            item->groupName = owner;
            item->groupIndex = group->index;
            item->fileIndex = group->fileModels.size();
            item->isHidden = true;
            item->macAddress = mac;
            item->addDate = QDateTime::currentSecsSinceEpoch();
            item->fileSize = placement.fileSize;
            group->fileModels.append(item);
            attached.append(item);
        }
        auto saved = lists.saveListOf(owner);
        if (!saved.ok())
            failures.append(saved.failure());
    }
    if (!failures.isEmpty())
        return Error::combined(failures);
    return attached;
}

Result<QList<FileModelPtr>> attach(GroupLists& lists, const QList<Store>& orphans, const QString& folder,
                                   QList<Error>* skipped)
{
    auto planned = plan(orphans, folder, Use::Attach, listedPaths(lists));
    if (!planned.ok())
        return planned.failure();
    skipped->append(planned.value().skipped);
    return attach(lists, planned.value());
}

QStringList restore(const Plan& plan, const HidingEngine::Context& context, QList<Error>* skipped,
                    const Progress& progress)
{
    QStringList restored;
    RestoreRecordsByRoot recordsByRoot;
    qsizetype done = 0;
    for (const Placement& placement : plan.placements) {
        const QString store = placement.store.root + QLatin1Char('/') + placement.store.encryptedPath;
        const QString& encryptedPath = placement.store.encryptedPath;
        auto tell = [&] {
            if (progress)
                progress(++done, plan.placements.size());
        };
        // Where the store goes is on disk before its first file is written.
        auto records = recordsByRoot.of(placement.store.root);
        Result<void> recorded = records.ok() ? success() : Result<void>(records.failure());
        if (records.ok() && !placement.resumed)
            recorded = records.value()->set(encryptedPath, {placement.path, RestoreRecords::Phase::Restore});
        if (!recorded.ok()) {
            skipped->append(recorded.failure().withNote(QStringLiteral("%1 was not restored; its store is kept").arg(store)));
            tell();
            continue;
        }
        RestoreRecords& record = *records.value();
        HidingEngine engine(context);
        engine.setStoreRoot(placement.store.root);
        auto item = std::make_shared<FileModel>();
        item->name = placement.store.names.value(0);
        item->path = placement.path;
        item->encryptedPath = encryptedPath;
        item->groupName = placement.store.owner;
        item->isHidden = true;
        item->fileSize = placement.fileSize;
        UnhideOptions options;
        // What an interrupted run put in place already is this item's own.
        options.acceptIdenticalFiles = placement.resumed;
        auto back = engine.DeCodeAESAtFilemodel(item, {}, options);
        if (!back.ok()) {
            Error why = back.failure().withDetail(QStringLiteral("not restored; its store %1 is kept").arg(store));
            // Nothing of it in place: the next run may choose another place.
            // Part of it there (the sound files of a damaged item): the next
            // run goes on there rather than writing a second copy.
            if (!FileIO::existsNoFollow(placement.path)) {
                if (auto dropped = record.drop(encryptedPath); !dropped.ok())
                    why = why.withNote(dropped.error());
            }
            skipped->append(why);
            tell();
            continue;
        }
        OMB_LOG("Restored the store %s to %s", qUtf8Printable(store), qUtf8Printable(placement.path));
        restored.append(placement.path);
        // Only once every file is back in place and checked; from the
        // moment its removal begins, the store counts as restored.
        auto marked = record.set(encryptedPath, {placement.path, RestoreRecords::Phase::RemoveStore});
        if (!marked.ok()) {
            skipped->append(marked.failure().withNote(
                QStringLiteral("%1 was restored to %2, but its store is kept").arg(store, placement.path)));
            tell();
            continue;
        }
        auto removed = FileIO::removeTree(store);
        if (!removed.ok()) {
            skipped->append(removed.failure().withDetail(
                QStringLiteral("%1 was restored to %2, but its store could not be removed").arg(store, placement.path)));
        } else if (auto dropped = record.drop(encryptedPath); !dropped.ok()) {
            // The next run finds the store gone and drops the record then.
            OMB_WARN("%s", qUtf8Printable(dropped.error()));
        }
        tell();
    }
    return restored;
}

QStringList finishRestores(const GroupLists& lists, QList<Error>* problems)
{
    QStringList restored;
    auto finishUnder = [&](const QString& root, const QSet<QString>& listed) {
        if (root.isEmpty() || !FileIO::existsNoFollow(RestoreRecords::pathIn(root)))
            return;
        RestoreRecords records(root);
        if (auto loaded = records.load(); !loaded.ok()) {
            problems->append(loaded.failure());
            return;
        }
        const auto entries = records.entries();
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
            const QString store = root + QLatin1Char('/') + it.key();
            if (it->phase == RestoreRecords::Phase::RemoveStore) {
                auto removed = FileIO::removeTree(store);
                if (!removed.ok()) {
                    problems->append(removed.failure().withDetail(
                        QStringLiteral("%1 was restored to %2, but its store could not be removed").arg(store, it->place)));
                    continue;
                }
                OMB_LOG("Finished removing the store %s, restored to %s", qUtf8Printable(store),
                        qUtf8Printable(it->place));
                restored.append(it->place);
            } else if (!listed.contains(it.key()) && FileIO::existsNoFollow(store)) {
                continue; // still to be restored: the plan goes on with it
            }
            if (auto dropped = records.drop(it.key()); !dropped.ok())
                problems->append(dropped.failure());
        }
    };
    QSet<QString> local = storesOf(lists.groupDirList);
    local.unite(storesOf(lists.groupNoteList));
    finishUnder(VaultPaths::root(), local);
    if (lists.portableLists) {
        for (auto it = lists.portableLists->constBegin(); it != lists.portableLists->constEnd(); ++it)
            finishUnder(Volumes::pathOnVolumes(it.key()), storesOf(it.value()));
    }
    return restored;
}

std::optional<bool> hiddenWithPassword(const QString& vaultFolder, const QString& password)
{
    const QString wanted = HiddenFormat::passwordPiece(HiddenFormat::keyString(password, QString()));
    bool told = false;
    const QDir dir(vaultFolder);
    for (const QString& group : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!GroupFolders::isGroupFolderName(group))
            continue;
        const QDir groupDir(dir.filePath(group));
        for (const QString& store : groupDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            // The first hidden file of each store tells the password it was written with.
            QDirIterator it(groupDir.filePath(store), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                if (Manifest::isManifestName(it.fileName()) || it.fileInfo().isSymLink())
                    continue;
                QFile file(it.filePath());
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                const auto frame = HiddenFormat::readFrame(file.read(HiddenFormat::kMaxHeaderLength));
                if (!frame)
                    continue;
                if (HiddenFormat::passwordPiece(frame->keyString) == wanted)
                    return true;
                told = true;
                break;
            }
        }
    }
    if (!told)
        return std::nullopt;
    return false;
}

} // namespace Orphans
