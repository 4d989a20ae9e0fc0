#include "Orphans.h"

#include "engine/HidingEngine.h"
#include "format/VaultKeys.h"

#include "core/FileIO.h"
#include "engine/HelpClass.h"
#include "engine/HiddenFormat.h"
#include "engine/Manifest.h"
#include "format/VaultKeys.h"
#include "model/GroupLists.h"
#include "platform/Volumes.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>

namespace Orphans {

namespace {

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
    static const QRegularExpression groupFolder(QStringLiteral("^[0-9]+-[0-9]+(-[0-9]+)?$"));
    const QDir dir(root);
    const QStringList groups = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& group : groups) {
        if (!groupFolder.match(group).hasMatch())
            continue;
        const QDir groupDir(dir.filePath(group));
        const QStringList stores = groupDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString& store : stores) {
            const QString encryptedPath = group + QLatin1Char('/') + store;
            if (known.contains(encryptedPath))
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
    const QString root = HelpClass::AppRootDirKey();
    if (!root.isEmpty())
        findUnder(root, kSystemOwner, local, found);
    if (lists.UPLibrary) {
        for (auto it = lists.UPLibrary->constBegin(); it != lists.UPLibrary->constEnd(); ++it)
            findUnder(Volumes::pathOnVolumes(it.key()), it.key(), storesOf(it.value()), found);
    }
    // In the order of what they hold, whatever order the folders were read in.
    std::stable_sort(found.begin(), found.end(), [](const Store& a, const Store& b) {
        return a.root != b.root ? a.root < b.root : a.names.join(QLatin1Char('/')) < b.names.join(QLatin1Char('/'));
    });
    return found;
}

Result<QList<FileModelPtr>> attach(GroupLists& lists, const QList<Store>& orphans, const QString& folder,
                                   QStringList* skipped)
{
    const QString target = QDir::cleanPath(QDir(folder).absolutePath());
    // A folder on a drive takes the stores of a vault on that drive, into that
    // vault's own list; any other folder takes the local vault's stores.
    const std::optional<QString> drive = Volumes::volumeNameOf(target);
    QString owner = drive ? QString() : kSystemOwner;
    const QString vaultRoot = HelpClass::AppRootDirKey();
    if (target == vaultRoot || target.startsWith(vaultRoot + QLatin1Char('/')))
        return Error{QStringLiteral("Choose a folder outside the vault")};

    QList<const Store*> usable;
    for (const Store& orphan : orphans) {
        const bool onDrive = orphan.owner != kSystemOwner;
        if (owner.isEmpty() && onDrive && orphan.owner.section(QLatin1Char('/'), 0, 0) == *drive)
            owner = orphan.owner;
        if (orphan.owner != owner)
            skipped->append(onDrive ? QStringLiteral("%1 lies in the vault %2: give a folder on the drive %3 for it")
                                          .arg(orphan.root + QLatin1Char('/') + orphan.encryptedPath, orphan.owner,
                                               orphan.owner.section(QLatin1Char('/'), 0, 0))
                                    : QStringLiteral("%1 lies in this computer's vault: give a folder that is not on a "
                                                     "removable drive for it")
                                          .arg(orphan.root + QLatin1Char('/') + orphan.encryptedPath));
        else if (orphan.names.size() != 1)
            skipped->append(QStringLiteral("%1 holds %2 items; copy them out by hand")
                                .arg(orphan.root + QLatin1Char('/') + orphan.encryptedPath)
                                .arg(orphan.names.size()));
        else
            usable.append(&orphan);
    }
    if (usable.isEmpty())
        return QList<FileModelPtr>();
    const QString ownerRoot = usable.first()->root;
    if (target == ownerRoot || target.startsWith(ownerRoot + QLatin1Char('/')))
        return Error{QStringLiteral("Choose a folder outside the vault")};

    GroupList* found = lists.listOf(owner);
    if (!found)
        return Error{QStringLiteral("The list of %1 is not open").arg(owner)};
    GroupList& list = *found;
    const GroupList defaults = owner == kSystemOwner
        ? GroupLists::defaultSystemList()
        : GroupLists::defaultPortableList(owner, *drive, lists.groupDirList.size(), QString(), QString());
    GroupModelPtr group;
    for (const GroupModelPtr& candidate : list) {
        if (!candidate->isHeader && !candidate->isAddItem && candidate->name == QLatin1String(kRecoveredGroupName))
            group = candidate;
    }
    if (!group) {
        group = std::make_shared<GroupModel>();
        group->name = QString::fromLatin1(kRecoveredGroupName);
        group->path = HelpClass::makeGroupIdentifier(group->name);
        group->groupName = owner;
        group->isGroupDir = true;
        GroupLists::restoreShape(list, defaults);
        list.insert(list.size() - 1, group);
        GroupLists::restoreShape(list, defaults);
    }

    QSet<QString> taken;
    for (const GroupModelPtr& g : list) {
        for (const FileModelPtr& item : g->fileModels)
            taken.insert(item->path);
    }
    QList<FileModelPtr> attached;
    const QString mac = HelpClass::getMacAddress();
    for (const Store* orphan : std::as_const(usable)) {
        const QString name = orphan->names.first();
        // The name stays as stored (it names the hidden copy); a clash moves it to a numbered sub-folder.
        QString path = target + QLatin1Char('/') + name;
        for (int n = 2; taken.contains(path) || FileIO::existsNoFollow(path); ++n)
            path = target + QStringLiteral("/%1/").arg(n) + name;
        taken.insert(path);
        auto item = std::make_shared<FileModel>();
        item->name = name;
        item->path = path;
        item->encryptedPath = orphan->encryptedPath;
        item->groupName = owner;
        item->groupIndex = group->index;
        item->fileIndex = group->fileModels.size() + attached.size();
        item->isEncrtypt = true;
        item->macAddress = mac;
        item->addDate = QDateTime::currentSecsSinceEpoch();
        // Without a manifest the size that was hidden is not known (an unhide
        // checks a known one); with one, the estimate is only shown.
        const QString store = orphan->root + QLatin1Char('/') + orphan->encryptedPath;
        if (const auto manifest = VaultKeys::isSealed(orphan->root) ? sealedManifest(orphan->root, store)
                                                                     : std::nullopt) {
            item->fileSize = 0;
            for (const Manifest::Entry& entry : manifest->entries)
                item->fileSize += entry.kind == Manifest::Kind::File ? entry.size : 0;
        } else {
            item->fileSize =
                QFileInfo::exists(store + QLatin1Char('/') + Manifest::fileName(HiddenFormat::AESPath(name)))
                ? hiddenSize(store)
                : 0;
        }
        attached.append(item);
    }
    group->fileModels.append(attached);
    auto saved = lists.saveListOf(owner);
    if (!saved.ok())
        return Error{saved.error()};
    return attached;
}

} // namespace Orphans
