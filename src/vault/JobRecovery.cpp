// Putting right, at the next start, the hides and unhides a crash cut short:
// the job records left in each vault folder say which step each item had
// reached. A record is a claim, not an order: it may come from a backup put
// back, a sync tool's history or a stranger's drive. Only a record of a
// listed item, of the item's current step, is acted on, and every removal
// is made only where the disk shows it loses nothing: a store only when the
// original is whole in its place, an original only when it is still exactly
// what was hidden.

#include "ItemJobs.h"

#include "JobJournal.h"
#include "core/Dir.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "core/StableHash.h"
#include "engine/Manifest.h"
#include "engine/OriginalCheck.h"
#include "format/VaultKeys.h"
#include "model/GroupLists.h"
#include "model/ListFile.h"
#include "platform/VaultLock.h"
#include "platform/Volumes.h"
#include "app/VaultPaths.h"

#include <QDateTime>
#include <QDir>
#include <QSet>

#include <cerrno>

// What a recovery works on: the job records read and the items they name,
// with what the worker needs of the lists copied, so that it reads no list.
struct ItemJobs::Recovery
{
    struct Found
    {
        JobJournal::Entry entry;
        QString root;
        FileModelPtr item; // none: a hide that had not begun
        bool storeListed = false;
        // Outcome, from the worker.
        bool hidden = false;
        std::optional<Error> problem;
        // The store the item is given when its old one is left for recovery.
        QString newStore;
    };
    struct Listed
    {
        FileModelPtr item;
        QString owner;
        bool hidden = false;
    };
    HidingEngine engine;
    QStringList roots;
    QList<Found> found;
    // Every item of the lists of files, for the check of states.
    QList<Listed> listed;
    QList<Error> problems;
    // From the worker: items whose state the check of states corrects.
    QList<std::pair<FileModelPtr, bool>> corrected;
};

namespace {

// Whether anything is at the item's place, once the place is checked as
// every hide and unhide checks it (a link on a drive leads nowhere).
Result<bool> originalThere(const HidingEngine& engine, const FileModel& item)
{
    auto checked = engine.checkItemPlace(item);
    if (!checked.ok())
        return checked.failure();
    return FileIO::existsNoFollow(item.path);
}

// A store that holds nothing goes; anything in it may be someone's only
// copy of something, and stays for the recovery of stores to bring back.
Result<bool> removeIfEmpty(const QString& root, const QString& encryptedPath)
{
    if (!Contained::isRelativeBelow(encryptedPath))
        return Error{Error::Code::BadPlace, encryptedPath, QStringLiteral("a store must lie inside its vault folder")};
    auto top = Dir::open(root);
    if (!top.ok())
        return top.failure();
    auto store = top.value().openDir(encryptedPath);
    if (!store.ok())
        return store.errorCode() == Error::Code::NotFound ? Result<bool>(true) : Result<bool>(store.failure());
    auto empty = store.value().isEmpty();
    if (!empty.ok() || !empty.value())
        return empty;
    auto removed = top.value().remove(encryptedPath);
    if (!removed.ok())
        return removed.failure();
    return true;
}

// A new store name in the item's group folder, for an item whose old store
// is left where it is.
QString freshStore(const HidingEngine& engine, const FileModel& item)
{
    const QString group = item.encryptedPath.section(QLatin1Char('/'), 0, -2);
    const QString name = engine.isSealed(item)
        ? Manifest::newStoredId()
        : QString::number(stableHash(item.path + QLatin1Char('\n') + QString::number(QDateTime::currentMSecsSinceEpoch())));
    return group.isEmpty() ? name : group + QLatin1Char('/') + name;
}

// The item stays visible as the user left it; the copy hidden before stays
// in the vault under its own name, where the recovery of stores finds it,
// and the item gets a new store (newStore). What tells the user so.
Error keptAside(const HidingEngine& engine, const FileModel& item, QString& newStore, const QString& what)
{
    newStore = freshStore(engine, item);
    return Error{Error::Code::CopyDiffers, item.path,
                 QStringLiteral("its hide was cut short, and %1. It stays visible as it is; the copy hidden before is "
                                "kept in the vault ('ombrel-cli recover' brings it back)")
                     .arg(what)};
}

// A hide was cut short while copying: the original was never touched, and
// the copy goes. Unless the original is not there, or no longer what the
// copy holds: then the copy may be the only one of what was hidden, and it
// is kept (the item is given a new store, the old one left for the
// recovery of stores).
Result<void> dropCutCopy(const HidingEngine& engine, const FileModelPtr& item, bool& hidden, QString& newStore)
{
    auto there = originalThere(engine, *item);
    if (!there.ok())
        return there.failure();
    if (!there.value()) {
        if (engine.verifyItem(*item).ok()) {
            hidden = true;
            return success();
        }
        return Error{Error::Code::NotFound, item->path,
                     QStringLiteral("its hide was cut short, and it is no longer in its place: its hidden copy was "
                                    "kept as it is")};
    }
    hidden = false;
    // A copy with no manifest readable was cut short before its end.
    auto manifest = engine.readManifest(*item);
    if (manifest.ok() && manifest.value()) {
        auto differences = OriginalCheck::compare(item->path, *manifest.value());
        if (!differences.ok())
            return differences.failure();
        if (!differences.value().none())
            return keptAside(engine, *item, newStore,
                             QStringLiteral("what is in its place differs from its hidden copy: %1")
                                 .arg(differences.value().summary()));
    }
    return engine.removeStore(*item);
}

// A hide was cut short while removing the original: its copy was whole and
// on disk. What is still at the original's place goes only when it is what
// was hidden; anything changed or new since is the user's, and stays.
// hidden says where the item stands; newStore is set when it gets a new store.
Result<void> finishRemovingSource(const HidingEngine& engine, const FileModelPtr& item, const JobJournal::Entry& entry,
                                  bool& hidden, QString& newStore)
{
    auto verified = engine.verifyItem(*item);
    if (!verified.ok()) {
        hidden = false;
        return verified.failure();
    }
    auto there = originalThere(engine, *item);
    if (!there.ok()) {
        hidden = true;
        return there.failure();
    }
    if (!there.value()) {
        hidden = true;
        return success();
    }
    auto manifest = engine.readManifest(*item);
    if (!manifest.ok()) {
        hidden = false;
        return manifest.failure().about(item->path);
    }
    if (manifest.value()) {
        auto differences = OriginalCheck::compare(item->path, *manifest.value(), entry.overwriting);
        if (!differences.ok()) {
            hidden = false;
            return differences.failure();
        }
        if (!differences.value().none()) {
            hidden = false;
            return keptAside(engine, *item, newStore,
                             QStringLiteral("it changed since: %1. Nothing of it was removed")
                                 .arg(differences.value().summary()));
        }
    }
    auto removed = FileIO::removeTree(item->path);
    hidden = true;
    if (!removed.ok())
        return removed.failure();
    return success();
}

} // namespace

std::shared_ptr<ItemJobs::Recovery> ItemJobs::collectRecovery()
{
    auto recovery = std::make_shared<Recovery>(Recovery{engine(), {}, {}, {}, {}, {}});
    const HidingEngine& engine = recovery->engine;
    QStringList roots{VaultPaths::root()};
    if (m_lists.portableLists) {
        for (const QString& key : m_lists.portableLists->keys())
            roots.append(Volumes::pathOnVolumes(key));
    }
    // Items of this computer's list that lie on a drive keep their stores
    // (and records) in a folder on that drive; any other drive is nobody's
    // business until its own vault is opened with its password.
    for (const GroupModelPtr& group : std::as_const(m_lists.groupDirList)) {
        for (const FileModelPtr& item : group->fileModels) {
            if (Volumes::volumeNameOf(item->path)) {
                const QString root = engine.placementRoot(*item);
                if (!root.isEmpty() && !roots.contains(root))
                    roots.append(root);
            }
        }
    }
    // Each list's records by store and path, made when a job record first names the list.
    QHash<QString, QHash<QString, FileModelPtr>> byStore;
    auto keyOf = [](const QString& encryptedPath, const QString& path) {
        return encryptedPath + QChar(0) + path;
    };
    auto find = [&](const JobJournal::Entry& entry) -> FileModelPtr {
        GroupList* list = listOf(entry.groupName);
        if (!list)
            return nullptr;
        auto known = byStore.find(entry.groupName);
        if (known == byStore.end()) {
            known = byStore.insert(entry.groupName, {});
            for (const GroupModelPtr& group : *list) {
                for (const FileModelPtr& candidate : group->fileModels)
                    known->insert(keyOf(candidate->encryptedPath, candidate->path), candidate);
            }
        }
        return known->value(keyOf(entry.encryptedPath, entry.path));
    };
    for (const QString& root : std::as_const(roots)) {
        if (root.isEmpty() || !FileIO::isDirectory(root))
            continue;
        recovery->roots.append(root);
        for (const JobJournal::Entry& entry : JobJournal::entries(root, &recovery->problems)) {
            // Only a listed record is acted on, and with its own values: the
            // job file only says which step was reached.
            FileModelPtr item = find(entry);
            if (!item || engine.placementRoot(*item) != root) {
                // A hide that had not begun when its record was saved: only
                // the job file (and perhaps an empty store) is left.
                if (!item && entry.operation == JobJournal::Operation::Hide && entry.phase == JobJournal::Phase::Copy
                    && ListFile::isContainedRelativePath(entry.encryptedPath) && !isStoreListed(entry.encryptedPath)) {
                    recovery->found.append({entry, root, nullptr, false, false, std::nullopt, {}});
                    continue;
                }
                recovery->problems.append(
                    Error{Error::Code::NotFound, entry.path, QStringLiteral("a job record names an item that is not listed")});
                continue;
            }
            // A record of an earlier step of the item (put back from a
            // backup, replayed by a sync tool): what it says was settled long
            // ago, and acting on it now could remove what the item is now.
            if (!JobJournal::isCurrent(entry, *item)) {
                recovery->problems.append(Error{Error::Code::Refused, entry.path,
                                                QStringLiteral("an old job record (of step %1, the item is at step %2) "
                                                               "was dropped, not acted on")
                                                    .arg(entry.generation)
                                                    .arg(item->generation.load())});
                JobJournal::forget(root, entry);
                continue;
            }
            recovery->found.append({entry, root, item, true, item->isHidden, std::nullopt, {}});
        }
    }
    QList<GroupList*> lists{&m_lists.groupDirList};
    if (m_lists.portableLists) {
        for (auto it = m_lists.portableLists->begin(); it != m_lists.portableLists->end(); ++it)
            lists.append(&it.value());
    }
    for (GroupList* list : std::as_const(lists)) {
        for (const GroupModelPtr& group : std::as_const(*list)) {
            for (const FileModelPtr& item : group->fileModels)
                recovery->listed.append({item, item->groupName, item->isHidden});
        }
    }
    return recovery;
}

void ItemJobs::recoverFiles(Recovery& recovery)
{
    const HidingEngine& engine = recovery.engine;
    for (const QString& root : std::as_const(recovery.roots)) {
        if (VaultLock::isHeld(root))
            JobJournal::removeLeftovers(root);
    }
    QHash<const FileModel*, bool> settled;
    for (Recovery::Found& found : recovery.found) {
        const JobJournal::Entry& entry = found.entry;
        if (!found.item) {
            auto removed = removeIfEmpty(found.root, entry.encryptedPath);
            if (!removed.ok())
                recovery.problems.append(removed.failure());
            else if (!removed.value())
                recovery.problems.append(Error{Error::Code::InTheWay, found.root + QLatin1Char('/') + entry.encryptedPath,
                                               QStringLiteral("a job record says a hide of %1 had not begun here, but "
                                                              "this store holds files: it was kept "
                                                              "('ombrel-cli recover' brings it back)")
                                                   .arg(entry.path)});
            JobJournal::forget(found.root, entry);
            continue;
        }
        const FileModelPtr& item = found.item;
        // The store the step worked on carries the identity its record
        // names: the one a hide had just written, which the list may not name
        // yet (it names it only once the store is in place and the list is
        // saved after that), or the one an unhide was reading. It is the
        // item's from here on, whatever becomes of the step.
        if (!entry.storeId.isEmpty())
            item->storeId.set(entry.storeId);
        std::optional<Error>& problem = found.problem;
        bool& hidden = found.hidden;
        using P = JobJournal::Phase;
        if (entry.operation == JobJournal::Operation::Hide) {
            if (entry.phase == P::Copy) {
                auto dropped = dropCutCopy(engine, item, hidden, found.newStore);
                if (!dropped.ok())
                    problem = dropped.failure();
            } else if (entry.phase == P::RemoveSource) {
                auto removed = finishRemovingSource(engine, item, entry, hidden, found.newStore);
                if (!removed.ok())
                    problem = removed.failure();
            } else {
                hidden = true;
            }
        } else {
            if (entry.phase == P::Restore) {
                UnhideOptions options;
                options.acceptIdenticalFiles = true;
                auto restored = engine.DeCodeAESAtFilemodel(item, {}, options);
                if (restored.ok()) {
                    auto removed = engine.retireStore(*item);
                    if (!removed.ok())
                        problem = removed.failure();
                    else
                        problem = engine.foreignKeptNotice(*item, removed.value());
                    hidden = false;
                } else {
                    problem = restored.failure();
                    hidden = true;
                }
            } else {
                hidden = false;
                if (entry.phase == P::RemoveStore) {
                    // The store goes once the item is back in its place; a
                    // store whose item is not there is its only copy.
                    auto there = originalThere(engine, *item);
                    if (there.ok() && there.value()) {
                        auto removed = engine.retireStore(*item);
                        if (!removed.ok())
                            problem = removed.failure();
                        else
                            problem = engine.foreignKeptNotice(*item, removed.value());
                    } else if (engine.hasHiddenCopy(*item)) {
                        hidden = true;
                        problem = there.ok() ? Error{Error::Code::NotFound, item->path,
                                                     QStringLiteral("its unhide was cut short and it is not in its "
                                                                    "place: its hidden copy was kept, and it is "
                                                                    "listed as hidden")}
                                             : there.failure();
                    }
                }
            }
        }
        settled.insert(item.get(), hidden);
    }
    // A list loaded from its previous generation can be one save behind the
    // files: a state is corrected where the disk leaves no doubt. Each vault
    // folder's format is looked at once, not once for every item in it.
    QHash<QString, HidingEngine> engines;
    auto engineFor = [&](const FileModel& item) -> const HidingEngine& {
        const QString root = engine.placementRoot(item);
        auto known = engines.find(root);
        if (known == engines.end())
            known = engines.insert(root, engine.inFormat(VaultKeys::isSealed(root), VaultKeys::keyFor(root)));
        return known.value();
    };
    for (const Recovery::Listed& listed : std::as_const(recovery.listed)) {
        const FileModel& item = *listed.item;
        const HidingEngine& itsEngine = engineFor(item);
        const bool hidden = settled.value(&item, listed.hidden);
        const bool plainThere = FileIO::existsNoFollow(item.path);
        const bool storeThere = itsEngine.hasHiddenCopy(item);
        if (hidden && !storeThere && plainThere) {
            recovery.corrected.append({listed.item, false});
            recovery.problems.append(Error{Error::Code::NotFound, item.path,
                                           QStringLiteral("it was listed as hidden, but it is in its place and has no "
                                                          "hidden copy: it is listed as visible now")});
        } else if (!hidden && !plainThere && storeThere && itsEngine.verifyItem(item).ok()) {
            recovery.corrected.append({listed.item, true});
            recovery.problems.append(Error{Error::Code::NotFound, item.path,
                                           QStringLiteral("it was listed as visible, but only its hidden copy is "
                                                          "there: it is listed as hidden now")});
        }
    }
}

QList<Error> ItemJobs::applyRecovery(Recovery& recovery)
{
    QList<Error> problems;
    for (const Recovery::Found& found : std::as_const(recovery.found)) {
        if (!found.item)
            continue;
        found.item->isHidden = found.hidden;
        // The record goes once the list is written, below; it names the
        // store the item had.
        listChanged(found.item, found.root);
        if (!found.newStore.isEmpty())
            found.item->encryptedPath = found.newStore;
        if (found.problem)
            problems.append(*found.problem);
    }
    for (const auto& [item, hidden] : std::as_const(recovery.corrected)) {
        item->isHidden = hidden;
        m_changedOwners.insert(item->groupName);
    }
    // Each changed list written once, then the records it settles removed.
    auto saved = saveChangedLists();
    if (!saved.ok()) {
        problems.append(saved.failure());
        return problems;
    }
    // Those of items given a new store name the old one: the list that
    // says so is on disk now.
    for (const Recovery::Found& found : std::as_const(recovery.found)) {
        if (found.item && !found.newStore.isEmpty())
            JobJournal::forget(found.root, found.entry);
    }
    return problems;
}

QList<Error> ItemJobs::recoverInterruptedJobs()
{
    auto recovery = collectRecovery();
    recoverFiles(*recovery);
    const QList<Error> recordProblems = applyRecovery(*recovery);
    return recordProblems + recovery->problems;
}

void ItemJobs::recoverInBackground()
{
    auto recovery = collectRecovery();
    ++m_pending;
    for (const Recovery::Found& found : std::as_const(recovery->found)) {
        if (found.item)
            m_inFlight.append(found.item);
    }
    // Only interrupted items show in the progress panel; the check of the
    // other items' states runs quietly.
    if (!m_inFlight.isEmpty())
        emit jobStarted();
    queueOnWorker([this, recovery] {
        recoverFiles(*recovery);
        QMetaObject::invokeMethod(
            this,
            [this, recovery] {
                for (const Recovery::Found& found : std::as_const(recovery->found)) {
                    if (found.item)
                        m_inFlight.removeOne(found.item);
                }
                const QList<Error> recordProblems = applyRecovery(*recovery);
                --m_pending;
                if (m_stopping)
                    return;
                emit recoveryFinished(recordProblems + recovery->problems);
                emit jobFinished();
            },
            Qt::QueuedConnection);
    });
}
