#include "ItemJobs.h"

#include "Thumbnails.h"
#include "VaultConversion.h"

#include "HidePlaces.h"
#include "JobJournal.h"
#include "PortableVaults.h"
#include "SealedGroupFolders.h"
#include "SecureErase.h"
#include "VaultCheck.h"
#include "VaultQuestions.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "core/Concurrently.h"
#include "core/CrashPoint.h"
#include "core/FileIO.h"
#include "core/Removable.h"
#include "core/Log.h"
#include "format/VaultKeys.h"
#include "model/GroupLists.h"
#include "model/ItemQuery.h"
#include "model/ListFile.h"
#include "platform/Environment.h"
#include "platform/VaultLock.h"
#include "platform/Volumes.h"
#include "app/VaultPaths.h"
#include "app/DisplayText.h"
#include "platform/MacAddress.h"
#include "core/StableHash.h"

#include <QDateTime>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMutex>
#include <QSaveFile>

#include <chrono>
#include <future>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}




// What one step achieved: whether the item reached its new state, and what
// to tell the user (an error, or a warning when it did reach it).
struct Outcome
{
    bool reached = false;
    QList<Error> problems;
    bool damaged = false; // the hidden copy failed its checks
    bool recordDone = false; // reached: its "done" record is still to be written
};

// Why an item cannot be hidden because its original could not be removed
// afterwards; nothing when it can.
std::optional<Error> notRemovable(const QString& path, const Removable::Identity& who = Removable::current())
{
    auto removable = Removable::check(path, who);
    if (removable.ok())
        return std::nullopt;
    return removable.failure().withNote(
        QStringLiteral("%1 cannot be hidden: Ombrel could not remove the original afterwards, so it would stay in sight")
            .arg(path));
}

// The first half of a hide: the item is copied into its store, which is not
// synced yet (the caller syncs the stores of several items at once). Nothing
// when it was copied; otherwise why not.
std::optional<Outcome> copyForHide(const HidingEngine& engine, const FileModelPtr& item, const QString& root,
                                   const HidingEngine::ProgressBlock& progress, bool recorded, bool measure)
{
    if (!recorded) {
        // Asked again here: the folder may have changed since the item was
        // listed. An item the add listed was walked by the add a moment ago;
        // a removal that fails all the same is put right after the copy.
        if (auto refused = notRemovable(item->path))
            return Outcome{false, {*refused}};
        // Every hide writes a store of a new identity, which its records carry.
        item->newStoreId.set(Manifest::newStoreIdentity());
        auto journaled = JobJournal::write(root, *item, JobJournal::Operation::Hide, JobJournal::Phase::Copy);
        if (!journaled.ok())
            return Outcome{false, {journaled.failure()}};
    }
    HideOptions options;
    options.syncLater = true;
    options.measure = measure;
    options.storeIdentity = item->newStoreId.get();
    auto hidden = engine.EncryptAESAtFilemodel(item, progress, options);
    if (!hidden.ok())
        return Outcome{false, {hidden.failure()}};
    return std::nullopt;
}

// A copied item whose original is not to be touched after all: its record
// goes back to the copy (so that a crash drops the store), then the store goes.
Outcome dropCopy(const HidingEngine& engine, const FileModelPtr& item, const QString& root, const QList<Error>& why)
{
    auto journaled = JobJournal::write(root, *item, JobJournal::Operation::Hide, JobJournal::Phase::Copy);
    if (!journaled.ok())
        return {false, why + QList<Error>{journaled.failure()}};
    auto removed = engine.removeStore(*item);
    if (!removed.ok())
        return {false, why + QList<Error>{removed.failure()}};
    return {false, why};
}

// Why a step must not touch the item, asked again right before it does:
// the places never hidden (the lists and drives may have changed since the
// step was queued), and where its store and the item itself lie (a drive's
// folders, or a list, may lead elsewhere by now). Nothing when it may go on.
std::optional<Outcome> placesRefused(const HidingEngine& engine, const HidePlaces::Rules& places,
                                     const FileModelPtr& item)
{
    if (auto allowed = places.check(item->path); !allowed.ok())
        return Outcome{false, {allowed.failure()}};
    if (auto checked = engine.checkPlaces(*item); !checked.ok())
        return Outcome{false, {checked.failure().about(item->path)}};
    return std::nullopt;
}

// The second half begins once the item's store and its record in the phase
// "remove the source" are on disk: the original goes (overwritten first when
// the user asked for it). What could not be overwritten, if anything.
Result<QString> removeOriginal(const FileModelPtr& item, const HidingEngine::ProgressBlock& progress,
                               const std::function<Result<void>(const QString&)>& removeSource,
                               const SecureErase::Choice& erase)
{
    if (removeSource) {
        auto removed = removeSource(item->path);
        if (!removed.ok())
            return removed.failure();
        return QString();
    }
    auto erased = SecureErase::removeOriginal(item->path, erase, SecureErase::hooksFor(item, progress));
    if (!erased.ok())
        return erased.failure();
    return erased.value().overwriteError;
}

// The end of the second half, once the original went or could not go.
Outcome settleHide(const HidingEngine& engine, const FileModelPtr& item, const QString& root,
                   const Result<QString>& removed)
{
    Outcome outcome{true, {}};
    if (!removed.ok()) {
        // An original that stays readable is not hidden: whatever part of it
        // went is written back from the store, then the store goes, and the
        // item is left visible. A crash in between finishes the same way.
        const Error why = removed.failure().about(item->path).withNote(
            QStringLiteral("%1 was not hidden: its original could not be removed, so it was put back as it was and "
                           "its hidden copy removed")
                .arg(item->path));
        auto journaled = JobJournal::write(root, *item, JobJournal::Operation::Unhide, JobJournal::Phase::Restore);
        if (!journaled.ok())
            return {true, {why, journaled.failure()}};
        UnhideOptions options;
        options.acceptIdenticalFiles = true;
        auto restored = engine.DeCodeAESAtFilemodel(item, {}, options);
        if (!restored.ok()) {
            // The store is whole and stays: the item is still hidden, nothing is lost.
            return {true, {why, restored.failure()}};
        }
        journaled = JobJournal::write(root, *item, JobJournal::Operation::Unhide, JobJournal::Phase::RemoveStore);
        auto storeRemoved = engine.retireStore(*item);
        Outcome undone{false, {why}};
        if (!storeRemoved.ok())
            undone.problems.append(storeRemoved.failure());
        else if (auto kept = engine.foreignKeptNotice(*item, storeRemoved.value()))
            undone.problems.append(*kept);
        // A record left in "remove the store" only makes the next start check again.
        if (auto done = JobJournal::write(root, *item, JobJournal::Operation::Unhide, JobJournal::Phase::Done);
            !done.ok())
            undone.problems.append(done.failure());
        return undone;
    }
    if (!removed.value().isEmpty())
        outcome.problems.append(Error{Error::Code::WriteFailed, item->path,
                                      QStringLiteral("hidden, but not all of the original was overwritten before it "
                                                     "was removed: %1")
                                          .arg(removed.value())});
    // Hidden: the caller writes the "done" records of its batch together.
    outcome.recordDone = true;
    return outcome;
}

// Makes the "done" records of a batch durable before the list that settles
// them can be written. Should that fail, a crash before the list is on disk
// finds the records one phase behind, which the next start finishes again:
// nothing is lost, so it is only logged.
void syncRecords(const QString& root)
{
    if (auto synced = FileIO::syncFileSystem(root); !synced.ok())
        OMB_WARN("job records not synced: %s", qUtf8Printable(synced.error()));
}

// Adds one phase's record for the entries of a batch that selected picks, a
// line each, written once per vault folder (the caller syncs them); failed
// gets each picked entry whose folder's records could not be written.
template <typename Batch, typename Selected, typename Failed>
void recordPhase(Batch& batch, Selected selected, JobJournal::Operation operation, JobJournal::Phase phase,
                 Failed failed, bool overwriting = false)
{
    QMap<QString, QList<FileModelPtr>> byRoot;
    for (const auto& entry : batch) {
        if (selected(entry))
            byRoot[entry.root].append(entry.step.item);
    }
    for (auto it = byRoot.cbegin(); it != byRoot.cend(); ++it) {
        auto journaled = JobJournal::add(it.key(), it.value(), operation, phase, overwriting);
        if (journaled.ok())
            continue;
        for (auto& entry : batch) {
            if (selected(entry) && entry.root == it.key())
                failed(entry, journaled.failure());
        }
    }
}

// "Done" only spares the next start a check of the stores: a record that
// could not say so is told beside the outcome, when nothing else is.
template <typename Batch>
void recordDone(Batch& batch, JobJournal::Operation operation)
{
    recordPhase(
        batch, [](const auto& entry) { return entry.outcome && entry.outcome->recordDone; }, operation,
        JobJournal::Phase::Done, [](auto& entry, const Error& why) {
            if (entry.outcome->problems.isEmpty())
                entry.outcome->problems.append(why);
        });
}

} // namespace

namespace {

// Records by the vault folder that keeps their job records.
QMap<QString, QList<FileModelPtr>> recordsByRoot(const HidingEngine& engine, const QList<FileModelPtr>& records)
{
    QMap<QString, QList<FileModelPtr>> byRoot;
    for (const FileModelPtr& item : records)
        byRoot[engine.placementRoot(*item)].append(item);
    return byRoot;
}

} // namespace

struct ItemJobs::Listing
{
    GroupLists::PreparedSave save;
    enum class State { Waiting, Written, Failed };
    State state = State::Waiting; // read and written by the worker only
    Error error;
};

ItemJobs::ItemJobs(AppDelegate& app, GroupLists& lists, QObject* parent) : QObject(parent), m_app(app), m_lists(lists)
{
    m_worker.setMaxThreadCount(1);
    m_listWriter.setMaxThreadCount(1);
    m_saveTimer.setSingleShot(true);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { saveInBackground(); });
}

ItemJobs::~ItemJobs()
{
    // Quitting in the middle of a job: the items being written (and those
    // copied whose originals are still there) are put back as they were, the
    // items not begun are left alone, and their records (and lists) say so
    // before this object is gone.
    m_stopping = true;
    cancelAll();
    m_worker.waitForDone();
    // Steps that waited for a task were never begun.
    const HidingEngine engine = this->engine();
    for (const QList<Step>& steps : std::exchange(m_deferred, {})) {
        for (const Step& step : steps)
            finishStep(step, engine.placementRoot(*step.item), false, {});
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // A list that cannot be written is told through listSaveFailed (and
    // logged); its job records stay for the next start.
    if (auto saved = saveChangedLists(); !saved.ok())
        OMB_WARN("lists not written on the way out: %s", qUtf8Printable(saved.error()));
}

HidingEngine ItemJobs::engine() const
{
    return HidingEngine({VaultPaths::root(), m_app.masterPassword(), MacAddress::current()});
}

QString ItemJobs::contentSizeForPath(const FileModel& item)
{
    return DisplayText::sizeText(item.fileSize) + QLatin1Char(',')
        + localizedStringForKey(QStringLiteral("encrypted.stringvalue"));
}

GroupList* ItemJobs::listOf(const QString& owner) const
{
    return m_lists.listOf(owner);
}

GroupModelPtr ItemJobs::groupOf(const FileModel& item) const
{
    GroupList* list = listOf(item.groupName);
    if (!list || item.groupIndex < 0 || item.groupIndex >= list->size())
        return nullptr;
    return list->at(item.groupIndex);
}

Result<void> ItemJobs::saveListOf(const FileModel& item)
{
    return m_lists.saveListOf(item.groupName);
}

void ItemJobs::listChanged(const FileModelPtr& item, const QString& root, bool dropped)
{
    ++m_changes;
    m_changedOwners.insert(item->groupName);
    m_settled.append({item, root, dropped});
    scheduleSave();
}

void ItemJobs::saveSoon(const QString& owner)
{
    ++m_changes;
    m_changedOwners.insert(owner);
    saveInBackground();
}

void ItemJobs::scheduleSave()
{
    if (m_saveTimer.isActive())
        return;
    // A long list takes a while to write (about 0.1 ms an item here): the
    // writes are spread out so that they take a small share of the time,
    // however long the list grows.
    qsizetype items = 0;
    for (const QString& owner : std::as_const(m_changedOwners)) {
        if (const GroupList* list = listOf(owner)) {
            for (const GroupModelPtr& group : *list)
                items += group->fileModels.size();
        }
    }
    const qint64 interval = std::max<qint64>(kSaveInterval, items / 2);
    const qint64 since = m_sinceSave.isValid() ? m_sinceSave.elapsed() : interval;
    m_saveTimer.start(int(std::clamp<qint64>(interval - since, 0, interval)));
}

Result<void> ItemJobs::saveChangedLists()
{
    m_saveTimer.stop();
    // Saves written meanwhile first, so that this one is the last word.
    m_listWriter.waitForDone();
    settleWritten();
    if (m_changedOwners.isEmpty() && m_settled.isEmpty())
        return success();
    m_sinceSave.start();
    QList<Error> errors;
    QSet<QString> failed;
    QSet<QString> gone;
    for (const QString& owner : std::exchange(m_changedOwners, {})) {
        // A vault whose list was let go (its drive went away) cannot be
        // written: its job records stay on the drive for its next opening.
        if (!m_lists.listOf(owner)) {
            gone.insert(owner);
            continue;
        }
        sealGroupFolders(owner);
        auto saved = m_lists.saveListOf(owner);
        if (!saved.ok()) {
            failed.insert(owner);
            errors.append(saved.failure());
        }
    }
    release(std::exchange(m_settled, {}), failed, gone);
    m_changedOwners.unite(failed);
    if (errors.isEmpty())
        return success();
    emit listSaveFailed(errors);
    return Error::combined(errors);
}

Result<GroupLists::PreparedSave> ItemJobs::prepareSaveOf(const QString& owner)
{
    auto prepared = m_lists.prepareSave(owner);
    // As a save of a vault's list does: the settings learn every open vault.
    if (prepared.ok() && owner != kSystemOwner && owner != kNotesOwner) {
        if (auto remembered = m_lists.rememberOpenVaults(); !remembered.ok())
            return remembered.failure();
    }
    return prepared;
}

void ItemJobs::sealGroupFolders(const QString& owner)
{
    // A job queued or running may hold a store's place by its folder's name.
    if (m_pending > 0 || m_unsealable.contains(owner))
        return;
    auto renamed = SealedGroupFolders::renameWhenDue(m_lists, owner);
    if (!renamed.ok()) {
        m_unsealable.insert(owner);
        OMB_WARN("Group folders keep their names: %s", qUtf8Printable(renamed.error()));
    }
}

void ItemJobs::saveWhereGroupFoldersAreDue()
{
    if (m_pending > 0 || m_stopping)
        return;
    QStringList owners{kSystemOwner};
    if (m_lists.portableLists)
        owners += m_lists.portableLists->keys();
    for (const QString& owner : std::as_const(owners)) {
        if (!m_unsealable.contains(owner) && SealedGroupFolders::due(m_lists, owner)) {
            ++m_changes;
            m_changedOwners.insert(owner);
        }
    }
    if (!m_changedOwners.isEmpty())
        scheduleSave();
}

void ItemJobs::saveInBackground(std::function<void()> then)
{
    m_saveTimer.stop();
    if (m_changedOwners.isEmpty() && m_settled.isEmpty()) {
        if (then)
            then();
        return;
    }
    m_sinceSave.start();
    QList<GroupLists::PreparedSave> prepared;
    QList<Error> errors;
    QSet<QString> failed;
    QSet<QString> gone;
    for (const QString& owner : std::exchange(m_changedOwners, {})) {
        if (!m_lists.listOf(owner)) {
            gone.insert(owner);
            continue;
        }
        sealGroupFolders(owner);
        auto save = prepareSaveOf(owner);
        if (save.ok()) {
            prepared.append(std::move(save).value());
        } else {
            failed.insert(owner);
            errors.append(save.failure());
        }
    }
    // Everything settled so far is settled with this save: what a failed
    // list settled waits for the next one, what a gone list settled is dropped.
    ++m_savesInFlight;
    m_listWriter.start([this, prepared = std::move(prepared), settled = std::exchange(m_settled, {}), failed, gone,
                        errors, then = std::move(then)]() mutable {
        Written written{std::move(settled), std::move(failed), std::move(gone), std::move(errors), std::move(then)};
        for (const GroupLists::PreparedSave& save : std::as_const(prepared)) {
            auto saved = save.write();
            if (!saved.ok()) {
                written.failed.insert(save.owner);
                written.errors.append(saved.failure());
            }
        }
        {
            QMutexLocker locked(&m_writtenLock);
            m_written.append(std::move(written));
        }
        QMetaObject::invokeMethod(this, [this] { settleWritten(); }, Qt::QueuedConnection);
    });
}

void ItemJobs::settleWritten()
{
    QList<Written> done;
    {
        QMutexLocker locked(&m_writtenLock);
        done.swap(m_written);
    }
    for (Written& written : done) {
        --m_savesInFlight;
        // A list that failed is written again with the next save.
        release(written.settled, written.failed, written.gone);
        for (const QString& owner : std::as_const(written.failed))
            m_changedOwners.insert(owner);
        if (!written.errors.isEmpty())
            emit listSaveFailed(written.errors);
        if (written.then)
            written.then();
    }
}

void ItemJobs::release(const QList<Settled>& settled, const QSet<QString>& failed, const QSet<QString>& gone)
{
    // A record goes once the list that says the same is on disk, unless a
    // later step of its item is queued: that step writes it anew.
    QHash<QString, QList<FileModelPtr>> done;
    for (const Settled& one : settled) {
        if (failed.contains(one.item->groupName)) {
            m_settled.append(one);
            continue;
        }
        if (gone.contains(one.item->groupName))
            continue;
        if (one.dropped)
            Thumbnails::remove(*one.item);
        if (!one.root.isEmpty() && !m_stepsInFlight.contains(one.item.get()))
            done[one.root].append(one.item);
    }
    for (auto it = done.cbegin(); it != done.cend(); ++it)
        JobJournal::removeAll(it.key(), it.value());
}

bool ItemJobs::isStoreListed(const QString& encryptedPath) const
{
    QList<const GroupList*> all{&m_lists.groupDirList, &m_lists.groupNoteList};
    if (m_lists.portableLists) {
        for (auto it = m_lists.portableLists->constBegin(); it != m_lists.portableLists->constEnd(); ++it)
            all.append(&it.value());
    }
    for (const GroupList* list : all) {
        for (const GroupModelPtr& group : *list) {
            for (const FileModelPtr& item : group->fileModels) {
                if (item->encryptedPath == encryptedPath)
                    return true;
            }
        }
    }
    return false;
}

QList<FileModelPtr> ItemJobs::listedInPlace() const
{
    QList<FileModelPtr> items;
    auto add = [&items](const GroupList& list) {
        for (const GroupModelPtr& group : list)
            items += group->fileModels;
    };
    add(m_lists.groupDirList);
    if (m_lists.portableLists) {
        for (auto it = m_lists.portableLists->constBegin(); it != m_lists.portableLists->constEnd(); ++it) {
            if (FileIO::exists(Volumes::pathOnVolumes(it.key())))
                add(it.value());
        }
    }
    return items;
}

QSet<QString> ItemJobs::listedPaths() const
{
    QSet<QString> paths;
    for (const FileModelPtr& item : listedInPlace())
        paths.insert(item->path);
    return paths;
}

Result<ItemJobs::AddPlan> ItemJobs::planAdd(const QStringList& paths, const QString& driveVault, bool mayAsk,
                                            const Destination& destination)
{
    const QString vaultRoot = VaultPaths::root();
    if (vaultRoot.isEmpty())
        return Error{Error::Code::NoVault};
    AddPlan plan;
    // Looked up once for the whole add: a path is skipped when it is listed or given twice.
    const QList<FileModelPtr> listed = listedInPlace();
    QSet<QString> skipped;
    for (const FileModelPtr& item : listed)
        skipped.insert(item->path);
    const QHash<QString, FileModelPtr> visible = visibleByPath(listed);
    const HidePlaces::Rules places(m_lists);
    for (const QString& given : paths) {
        const QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
        if (skipped.contains(path)) {
            // Listed and in sight: added again, it is hidden again.
            const FileModelPtr item = visible.value(path);
            if (item && !plan.hideAgain.contains(item))
                plan.hideAgain.append(item);
            continue;
        }
        skipped.insert(path);
        if (!FileIO::existsNoFollow(path)) {
            // A name that is not valid UTF-8 reaches us with replacement
            // characters in it, so it cannot be found under the name given.
            if (path.contains(QChar::ReplacementCharacter))
                plan.refused.append(Error{Error::Code::BadName, path,
                                          QStringLiteral("it was not found: its name is not valid UTF-8 text, so it "
                                                         "reached Ombrel changed; rename it, then add it again")});
            else
                plan.refused.append(Error{Error::Code::NotFound, path});
            continue;
        }
        auto allowed = places.check(path);
        if (!allowed.ok())
            plan.refused.append(allowed.failure());
        else
            plan.kept.append(path);
    }
    // One add goes to one place: the local vault, or the vault of one drive.
    if (!plan.kept.isEmpty()) {
        const auto firstVolume = Volumes::volumeNameOf(plan.kept.first());
        for (qsizetype i = plan.kept.size() - 1; i > 0; --i) {
            if (Volumes::volumeNameOf(plan.kept[i]) != firstVolume) {
                plan.refused.append(Error{Error::Code::Refused, plan.kept[i],
                                          QStringLiteral("it lies elsewhere than %1: add it separately").arg(plan.kept.first())});
                plan.kept.removeAt(i);
            }
        }
    }
    if (plan.kept.isEmpty()) {
        if (!plan.refused.isEmpty() && plan.hideAgain.isEmpty())
            return Error::combined(plan.refused);
        return plan;
    }

    if (const auto volume = Volumes::volumeNameOf(plan.kept.first())) {
        if (driveVault.isEmpty() && !mayAsk)
            return Error{Error::Code::NoVault, *volume,
                         QStringLiteral("items on a removable drive go into a vault on that drive")};
        auto target = driveVault.isEmpty() ? portableTarget(*volume, destination)
                                            : driveTarget(*volume, driveVault, destination);
        if (!target.ok())
            return target.failure();
        if (!target.value().group) {
            OMB_LOG("otherButton clicked!");
            plan.kept.clear();
            plan.refused.clear();
            plan.hideAgain.clear();
            return plan;
        }
        plan.group = target.value().group;
    } else {
        GroupList& list = m_lists.groupDirList;
        qint64 groupIndex = destination.owner == kSystemOwner ? destination.groupIndex : 1;
        auto isContent = [&list](qint64 i) {
            return i >= 0 && i < list.size() && !list.at(i)->isHeader && !list.at(i)->isAddItem;
        };
        if (!isContent(groupIndex))
            groupIndex = 1;
        if (!isContent(groupIndex))
            return Error{Error::Code::NotFound, QString(), QStringLiteral("the vault has no group to add to")};
        plan.group = list.at(groupIndex);
    }
    plan.owner = plan.group->groupName;
    plan.groupPath = plan.group->path;
    plan.engine = engine();
    plan.macAddress = MacAddress::current();
    return plan;
}

void ItemJobs::checkOnDisk(AddPlan& plan)
{
    QStringList kept;
    const Removable::Identity who = Removable::current();
    for (const QString& path : std::as_const(plan.kept)) {
        // It may have gone while the questions were asked.
        if (!FileIO::existsNoFollow(path))
            plan.refused.append(Error{Error::Code::NotFound, path});
        else if (auto stuck = notRemovable(path, who))
            plan.refused.append(*stuck);
        else
            kept.append(path);
    }
    plan.kept = kept;
}

QHash<QString, FileModelPtr> ItemJobs::visibleByPath(const QList<FileModelPtr>& listed)
{
    QHash<QString, FileModelPtr> visible;
    QSet<QString> hidden;
    for (const FileModelPtr& item : listed) {
        if (item->isHidden)
            hidden.insert(item->path);
        else if (!visible.contains(item->path))
            visible.insert(item->path, item);
    }
    // A place that a hidden item will take again is left alone.
    for (const QString& path : std::as_const(hidden))
        visible.remove(path);
    return visible;
}

QList<FileModelPtr> ItemJobs::hideListedAgain(AddPlan& plan)
{
    QList<FileModelPtr> started;
    for (const FileModelPtr& item : std::as_const(plan.hideAgain)) {
        auto hidden = hideItem(item);
        if (hidden.ok())
            started.append(item);
        else
            plan.refused.append(hidden.failure());
    }
    plan.hideAgain.clear();
    return started;
}

Result<QList<FileModelPtr>> ItemJobs::addOutcome(const QList<FileModelPtr>& hiddenAgain,
                                                 const Result<QList<FileModelPtr>>& added, const AddPlan& plan)
{
    if (!added.ok())
        return added;
    const QList<FileModelPtr> all = hiddenAgain + added.value();
    // Refused, every one: the error says why.
    if (all.isEmpty() && !plan.refused.isEmpty())
        return Error::combined(plan.refused);
    if (!plan.refused.isEmpty())
        OMB_WARN("%s", qUtf8Printable(Error::messages(plan.refused).join(QLatin1Char('\n'))));
    return all;
}

Result<QList<FileModelPtr>> ItemJobs::AddFileActionForPaths(const QStringList& paths, QList<Error>* refusedOut,
                                                            const Destination& destination)
{
    auto planned = planAdd(paths, QString(), true, destination);
    if (!planned.ok())
        return planned.failure();
    AddPlan plan = planned.value();
    const QList<FileModelPtr> hiddenAgain = hideListedAgain(plan);
    Result<QList<FileModelPtr>> added = QList<FileModelPtr>();
    if (plan.group) {
        checkOnDisk(plan);
        auto prepared = prepareRecords(plan);
        if (!prepared.ok())
            return prepared.failure();
        if (!plan.records.isEmpty())
            added = addPlanned(plan);
    }
    auto outcome = addOutcome(hiddenAgain, added, plan);
    if (outcome.ok() && refusedOut)
        refusedOut->append(plan.refused);
    return outcome;
}

void ItemJobs::addPathsInBackground(const QStringList& paths, Added done)
{
    // Nothing is asked from here: paths on a drive need the window's answer first.
    addPathsInBackground(paths, QString(), std::move(done));
}

ItemJobs::DriveQuestion ItemJobs::driveQuestion(const QStringList& paths, const Destination& destination) const
{
    DriveQuestion question;
    const QSet<QString> listed = listedPaths();
    const HidePlaces::Rules places(m_lists);
    for (const QString& given : paths) {
        const QString path = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
        if (listed.contains(path) || !FileIO::existsNoFollow(path) || !places.check(path).ok())
            continue;
        // One add goes to one place: that of the first path to be added.
        if (const auto volume = Volumes::volumeNameOf(path))
            question.volume = *volume;
        break;
    }
    if (question.volume.isEmpty())
        return question;
    const auto [folder, key] = proposedDriveVault(question.volume, destination.owner);
    question.proposedFolder = folder;
    question.vaultKey = key;
    const bool known = m_lists.portableLists && m_lists.portableLists->contains(key);
    if (!known && !FileIO::isDirectory(Volumes::pathOnVolumes(key)))
        question.ask = DriveQuestion::Ask::CreateOrSelect;
    else if (!known &&
             FileIO::existsNoFollow(Volumes::pathOnVolumes(key) + QStringLiteral("/GroupMoveUPlist.plist")))
        question.ask = DriveQuestion::Ask::Open;
    return question;
}

void ItemJobs::addPathsInBackground(const QStringList& paths, const QString& driveVault, Added done,
                                    const Destination& destination)
{
    auto planned = planAdd(paths, driveVault, false, destination);
    if (!planned.ok()) {
        done(planned.failure(), {});
        return;
    }
    auto plan = std::make_shared<AddPlan>(planned.value());
    // Listed items in sight are hidden as a hide would; the new ones follow.
    const QList<FileModelPtr> hiddenAgain = hideListedAgain(*plan);
    if (!plan->group) {
        auto outcome = addOutcome(hiddenAgain, QList<FileModelPtr>(), *plan);
        done(outcome, outcome.ok() ? plan->refused : QList<Error>());
        return;
    }
    // The walk waits behind the jobs queued before it, as their hides would.
    ++m_pending;
    emit jobStarted();
    queueOnWorker([this, plan, hiddenAgain, done = std::move(done)] {
        checkOnDisk(*plan);
        // The job records are synced here: a sync waits for whatever else
        // the file system has to write, which must not hold up the window.
        const Result<void> prepared = m_stopping ? Result<void>(success()) : prepareRecords(*plan);
        QMetaObject::invokeMethod(
            this,
            [this, plan, hiddenAgain, done, prepared] {
                // Going away: nothing was listed or touched yet, and nobody
                // waits for the answer; the job records go with the next recovery.
                if (m_stopping) {
                    --m_pending;
                    return;
                }
                Result<QList<FileModelPtr>> added = QList<FileModelPtr>();
                if (!prepared.ok())
                    added = prepared.failure();
                else if (!plan->records.isEmpty())
                    added = addPlanned(*plan);
                auto outcome = addOutcome(hiddenAgain, added, *plan);
                --m_pending;
                done(outcome, outcome.ok() ? plan->refused : QList<Error>());
                emit jobFinished();
            },
            Qt::QueuedConnection);
    });
}

Result<void> ItemJobs::prepareRecords(AddPlan& plan)
{
    plan.records.clear();
    if (plan.kept.isEmpty() || !plan.engine)
        return success();
    const HidingEngine engine = plan.engine->rememberingFormats();
    for (const QString& path : std::as_const(plan.kept)) {
        auto item = std::make_shared<FileModel>();
        const QFileInfo info(path);
        item->path = path;
        item->name = info.fileName();
        item->groupName = plan.owner;
        item->isHidden = true;
        item->macAddress = plan.macAddress;
        item->createDate = FileIO::createdSecs(path).value_or(0);
        item->addDate = QDateTime::currentSecsSinceEpoch();
        // A sealed vault's store names tell nothing of what they hold.
        const QString storeName = engine.isSealed(*item)
            ? Manifest::newStoredId()
            : QString::number(stableHash(path));
        item->encryptedPath = plan.groupPath + QLatin1Char('/') + storeName;
        item->newStoreId.set(Manifest::newStoreIdentity());
        item->startEncryptDate = nowMs();
        plan.records.append(item);
    }
    // The job files come before the list names the records, so that a crash
    // in between leaves them marked as started.
    const auto byRoot = recordsByRoot(engine, plan.records);
    for (auto it = byRoot.cbegin(); it != byRoot.cend(); ++it) {
        auto journaled = JobJournal::writeAll(it.key(), it.value(), JobJournal::Operation::Hide,
                                              JobJournal::Phase::Copy);
        if (!journaled.ok()) {
            for (auto written = byRoot.cbegin(); written != std::next(it); ++written)
                JobJournal::removeAll(written.key(), written.value());
            plan.records.clear();
            return journaled.failure();
        }
    }
    return success();
}

Result<QList<FileModelPtr>> ItemJobs::addPlanned(const AddPlan& plan)
{
    if (plan.records.isEmpty()) {
        if (!plan.refused.isEmpty())
            return Error::combined(plan.refused);
        return QList<FileModelPtr>();
    }
    const HidingEngine& engine = *plan.engine;
    auto dropRecords = [&] {
        const auto byRoot = recordsByRoot(engine, plan.records);
        for (auto it = byRoot.cbegin(); it != byRoot.cend(); ++it)
            JobJournal::removeAll(it.key(), it.value());
    };
    // The list may have changed since the plan was made: a group deleted
    // meanwhile has left its items in the list's first group, and so do these.
    GroupList* list = listOf(plan.owner);
    GroupModelPtr group = list && list->contains(plan.group) ? plan.group : nullptr;
    if (list && !group && list->size() > 1 && !list->at(1)->isHeader && !list->at(1)->isAddItem)
        group = list->at(1);
    if (!group) {
        dropRecords();
        return Error{Error::Code::NotOpen, plan.owner,
                     QStringLiteral("the list was closed while the items were being looked at: nothing was hidden")};
    }
    group->fileModels.append(plan.records);
    for (qsizetype i = 0; i < plan.records.size(); ++i) {
        plan.records[i]->fileIndex = group->fileModels.size() - plan.records.size() + i;
        plan.records[i]->groupIndex = group->index;
    }
    // The list is taken here with the records already marked hidden, and
    // written by the worker before any of them is hidden.
    auto prepared = prepareSaveOf(plan.owner);
    if (!prepared.ok()) {
        group->fileModels.resize(group->fileModels.size() - plan.records.size());
        dropRecords();
        return prepared.failure();
    }
    auto listing = std::make_shared<Listing>();
    listing->save = std::move(prepared).value();
    QList<Step> steps;
    for (const FileModelPtr& item : std::as_const(plan.records)) {
        // Measured and given its thumbnail on the worker; its first job record is written.
        Step step{item, Direction::Hide, false, true, Thumbnails::iconFor(item->path, m_iconSource), true};
        step.listing = listing;
        steps.append(step);
    }
    emit itemsListed(plan.records);
    start(steps);
    return plan.records;
}

std::pair<QString, QString> ItemJobs::proposedDriveVault(const QString& volume, const QString& selected) const
{
    QString folder = QStringLiteral("Vault.omb");
    if (selected != kSystemOwner && selected != kNotesOwner) {
        folder = selected.section(QLatin1Char('/'), -1);
    } else if (m_lists.portableLists) {
        for (const QString& key : m_lists.portableLists->keys()) {
            if (FileIO::exists(Volumes::pathOnVolumes(key))) {
                folder = key.section(QLatin1Char('/'), -1);
                break;
            }
        }
    }
    return {folder, volume + QLatin1Char('/') + folder};
}

Result<ItemJobs::Target> ItemJobs::portableTarget(const QString& volume, const Destination& destination)
{
    if (!m_questions)
        return Error{Error::Code::NoVault, volume, QStringLiteral("items on a removable drive go into a vault on that drive")};
    const auto [proposed, proposedKey] = proposedDriveVault(volume, destination.owner);
    QString folder = proposed;
    QString key = proposedKey;
    const bool known = m_lists.portableLists && m_lists.portableLists->contains(key);
    if (!known && !FileIO::isDirectory(Volumes::pathOnVolumes(key))) {
        switch (m_questions->createOrSelect(volume)) {
        case VaultQuestions::VaultChoice::Cancel:
            return Target{};
        case VaultQuestions::VaultChoice::Create: {
            auto name = m_questions->vaultName(folder);
            if (!name)
                return Target{};
            folder = name->isEmpty() ? folder : *name;
            if (!folder.endsWith(QLatin1String(".omb")))
                folder += QStringLiteral(".omb");
            key = volume + QLatin1Char('/') + folder;
            if (!GroupLists::isValidVaultKey(key))
                return Error{Error::Code::BadName, folder, QStringLiteral("not as the name of a vault folder")};
            break;
        }
        case VaultQuestions::VaultChoice::SelectExisting: {
            auto chosen = m_questions->selectExistingVault();
            if (!chosen)
                return Target{};
            if (PortableVaults::vaultKeyOf(*chosen).section(QLatin1Char('/'), 0, 0) != volume)
                return Error{Error::Code::BadPlace, *chosen, QStringLiteral("choose a vault on the drive %1").arg(volume)};
            auto opened = PortableVaults::open(m_lists, m_app, *m_questions, *chosen);
            if (opened.outcome != PortableVaults::Opened::Yes)
                return opened.outcome == PortableVaults::Opened::Cancelled ? Result<Target>(Target{})
                                                                           : Result<Target>(Error::combined(opened.problems));
            key = opened.vaultKey;
            break;
        }
        }
    }
    if (!m_lists.portableLists || !m_lists.portableLists->contains(key)) {
        const QString file = Volumes::pathOnVolumes(key) + QStringLiteral("/GroupMoveUPlist.plist");
        if (FileIO::existsNoFollow(file)) {
            // A vault already on the drive is opened with its own password check.
            auto opened = PortableVaults::open(m_lists, m_app, *m_questions, Volumes::pathOnVolumes(key));
            if (opened.outcome == PortableVaults::Opened::Cancelled)
                return Target{};
            if (opened.outcome != PortableVaults::Opened::Yes)
                return Error::combined(opened.problems);
        }
    }
    return driveTarget(volume, key, destination);
}

Result<ItemJobs::Target> ItemJobs::driveTarget(const QString& volume, const QString& key,
                                               const Destination& destination)
{
    const qint64 groupIndex = destination.owner == key ? destination.groupIndex : 1;
    if (!m_lists.portableLists || !m_lists.portableLists->contains(key)) {
        const QString file = Volumes::pathOnVolumes(key) + QStringLiteral("/GroupMoveUPlist.plist");
        if (FileIO::existsNoFollow(file))
            return Error{Error::Code::NotOpen, key};
        const QList<Error> notices = m_lists.moveUpList(volume, key);
        if (!m_lists.portableLists || !m_lists.portableLists->contains(key))
            return notices.isEmpty() ? Error{Error::Code::NotOpen, key} : Error::combined(notices);
    }
    GroupList& list = (*m_lists.portableLists)[key];
    qint64 index = groupIndex;
    auto isContent = [&list](qint64 i) {
        return i >= 0 && i < list.size() && !list.at(i)->isHeader && !list.at(i)->isAddItem;
    };
    if (!isContent(index))
        index = 1;
    if (!isContent(index))
        return Error{Error::Code::NotFound, key, QStringLiteral("the vault has no group to add to")};
    return Target{key, list.at(index)};
}

Result<void> ItemJobs::toggleHidden(const FileModelPtr& item)
{
    return item->isHidden ? unhideItem(item) : hideItem(item);
}

Result<void> ItemJobs::hideItem(const FileModelPtr& item)
{
    if (item->isHidden)
        return Error{Error::Code::Refused, item->path, QStringLiteral("it is hidden already")};
    if (!FileIO::existsNoFollow(item->path))
        return Error{Error::Code::NotFound, item->path,
                     QStringLiteral("it may have been moved, renamed or deleted, or the drive that holds it is no longer "
                                    "connected")};
    auto allowed = HidePlaces::check(item->path, m_lists);
    if (!allowed.ok())
        return allowed;
    if (auto stuck = notRemovable(item->path))
        return *stuck;
    item->isHidden = true;
    start({{item, Direction::Hide}});
    return success();
}

Result<void> ItemJobs::unhideItem(const FileModelPtr& item)
{
    if (!item->isHidden)
        return Error{Error::Code::Refused, item->path, QStringLiteral("it is visible already")};
    if (VaultConversion::setAsideOf(*item))
        return Error{Error::Code::Refused, item->path, VaultConversion::setAsideProblem(*item).detail};
    item->isHidden = false;
    start({{item, Direction::Unhide}});
    return success();
}

void ItemJobs::hiddenAllItemFileModel(const GroupModelPtr& group, qsizetype fromIndex)
{
    QList<Step> steps;
    const HidePlaces::Rules places(m_lists);
    for (qsizetype i = std::max<qsizetype>(0, fromIndex); i < group->fileModels.size(); ++i) {
        const FileModelPtr& item = group->fileModels.at(i);
        if (!item->isHidden && FileIO::existsNoFollow(item->path) && places.check(item->path).ok()) {
            item->isHidden = true;
            steps.append({item, Direction::Hide});
        }
    }
    start(steps);
}

void ItemJobs::hideList(const GroupList& list)
{
    for (const GroupModelPtr& group : list)
        hiddenAllItemFileModel(group);
}

void ItemJobs::hideEveryList()
{
    for (const QString& owner : m_lists.shownOwners()) {
        if (owner == kNotesOwner)
            continue;
        if (const GroupList* list = listOf(owner))
            hideList(*list);
    }
}

void ItemJobs::unhideList(const GroupList& list)
{
    QList<Step> steps;
    for (const GroupModelPtr& group : list) {
        for (const FileModelPtr& item : group->fileModels) {
            // A set-aside item stays as it is (its store is in another format).
            if (item->isHidden && !VaultConversion::setAsideOf(*item)) {
                item->isHidden = false;
                steps.append({item, Direction::Unhide});
            }
        }
    }
    start(steps);
}

Result<void> ItemJobs::dropFromList(const FileModelPtr& item, bool saveNow)
{
    GroupModelPtr group = groupOf(*item);
    if (!group)
        return Error{Error::Code::NotFound, item->path, QStringLiteral("it is not in a list")};
    const qsizetype at = group->fileModels.indexOf(item);
    if (at < 0)
        return Error{Error::Code::NotFound, item->path, QStringLiteral("it is not in its group")};
    group->fileModels.removeAt(at);
    for (qsizetype i = at; i < group->fileModels.size(); ++i)
        group->fileModels[i]->fileIndex = i;
    emit itemDropped(item);
    if (!saveNow) {
        listChanged(item, QString(), true);
        return success();
    }
    auto saved = saveListOf(*item);
    if (saved.ok())
        Thumbnails::remove(*item);
    return saved;
}

Result<void> ItemJobs::removeItem(const FileModelPtr& item)
{
    if (!item->isHidden)
        return dropFromList(item);
    // A set-aside item cannot be unhidden in the vault's format: its record
    // goes (saved first), then its kept store.
    if (VaultConversion::setAsideOf(*item)) {
        const HidingEngine engine = this->engine();
        auto dropped = dropFromList(item);
        if (!dropped.ok())
            return dropped;
        return VaultConversion::removeSetAsideStore(engine, *item, m_lists.listOf(item->groupName));
    }
    item->isHidden = false;
    start({{item, Direction::Unhide, true}});
    return success();
}

Result<void> ItemJobs::unHideItemAndRemoveFromListAction(const FileModelPtr& item)
{
    return removeItem(item);
}

void ItemJobs::verifyItem(const FileModelPtr& item)
{
    ++m_pending;
    queueOnWorker([this, engine = this->engine(), item] {
        const HidingEngine::VerifyReport report = engine.verify(*item);
        // Told beside, but no damage of the item: a thumbnail holds nothing
        // of it, and the item is whole without what was put in its store.
        QList<Error> problems = report.problems + report.foreign;
        if (auto thumbnail = VaultCheck::checkThumbnailOf(*item); !thumbnail.ok())
            problems.append(thumbnail.failure());
        QMetaObject::invokeMethod(
            this,
            [this, item, problems, damage = Error::messages(report.problems).join(QLatin1Char('\n'))] {
                item->damage = damage;
                --m_pending;
                emit itemVerified(item, problems);
            },
            Qt::QueuedConnection);
    });
}

void ItemJobs::cancelAll()
{
    for (const FileModelPtr& item : std::as_const(m_inFlight))
        item->isCancel = true;
    if (!m_taskCancels.isEmpty())
        *m_taskCancels.first() = true;
}

void ItemJobs::encryptCancelBtnAction()
{
    // The worker takes the steps in the order they were queued, so the first
    // unfinished one is the one in progress (or about to be): flagging it
    // works even before the engine has started on it. With nothing in flight
    // nothing is flagged: the engine's last item is finished. A running
    // task, or one that waits with no item ahead of it, is what the panel
    // shows then, and what is cancelled.
    if (!m_taskCancels.isEmpty() && (m_taskRunning || m_inFlight.isEmpty()))
        *m_taskCancels.first() = true;
    else if (FileModelPtr item = currentItem())
        item->isCancel = true;
}

void ItemJobs::runTask(const QString& title, std::function<void(const TaskControl&)> work,
                       std::function<void()> finished, bool exclusive)
{
    ++m_pending;
    if (exclusive)
        ++m_exclusive;
    m_tasks.append(title);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_taskCancels.append(cancel);
    emit jobStarted();
    queueOnWorker([this, title, exclusive, cancel, work = std::move(work), finished = std::move(finished)] {
        m_taskRunning = true;
        TaskControl control;
        control.cancelled = [this, cancel] { return cancel->load() || m_stopping.load(); };
        control.progress = [this, title](qint64 done, qint64 total) {
            const double fraction = total > 0 ? double(done) / double(total) : -1;
            QMetaObject::invokeMethod(
                this, [this, title, fraction] { emit taskProgress(title, fraction); }, Qt::QueuedConnection);
        };
        control.onOwnerThread = [this](const std::function<void()>& step) {
            // 0: waiting, 1: taken up by the owner's thread, 2: given up.
            auto state = std::make_shared<std::atomic<int>>(0);
            auto done = std::make_shared<std::promise<void>>();
            std::future<void> finishedStep = done->get_future();
            QMetaObject::invokeMethod(
                this,
                [state, done, step] {
                    int waiting = 0;
                    if (!state->compare_exchange_strong(waiting, 1))
                        return;
                    step();
                    done->set_value();
                },
                Qt::QueuedConnection);
            while (finishedStep.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
                int waiting = 0;
                // Going away: the owner's thread waits for this worker and
                // will not take the step up; once taken up it is waited for.
                if (m_stopping && state->compare_exchange_strong(waiting, 2))
                    return false;
            }
            return true;
        };
        work(control);
        m_taskRunning = false;
        QMetaObject::invokeMethod(
            this,
            [this, finished, exclusive] {
                m_tasks.removeFirst();
                m_taskCancels.removeFirst();
                --m_pending;
                // Going away: whoever would hear of the outcome may be gone already.
                if (finished && !m_stopping)
                    finished();
                if (exclusive && --m_exclusive == 0) {
                    for (const QList<Step>& steps : std::exchange(m_deferred, {}))
                        queueSteps(steps);
                }
                emit jobFinished();
            },
            Qt::QueuedConnection);
    });
}

void ItemJobs::start(QList<Step> steps)
{
    if (steps.isEmpty())
        return;
    ++m_pending;
    for (const Step& step : steps) {
        step.item->isCancel = false;
        step.item->currentEncryptSize = 0;
        m_inFlight.append(step.item);
        ++m_stepsInFlight[step.item.get()];
    }
    emit jobStarted();
    if (m_exclusive > 0)
        m_deferred.append(steps);
    else
        queueSteps(steps);
}

void ItemJobs::queueOnWorker(std::function<void()> work)
{
    {
        QMutexLocker locked(&m_waitingLock);
        ++m_queuedWork;
    }
    m_worker.start(std::move(work));
}

void ItemJobs::queueSteps(const QList<Step>& newSteps)
{
    {
        // Steps started right behind steps the worker has not taken up yet
        // go with them: items started one by one (a selection, the command
        // line) then share their batches and syncs. Never past other work.
        QMutexLocker locked(&m_waitingLock);
        if (m_waitingSteps && m_waitingSteps->queuedAs == m_queuedWork) {
            m_waitingSteps->steps += newSteps;
            ++m_waitingSteps->starts;
            return;
        }
    }
    auto waiting = std::make_shared<WaitingSteps>();
    waiting->steps = newSteps;
    const HidingEngine engine = this->engine().rememberingFormats();
    const SecureErase::Choice erase = SecureErase::choiceFrom(m_app.settings());
    // The places as they are now, looked up here where the lists live; the
    // worker asks them again of each item before its step.
    auto places = std::make_shared<const HidePlaces::Rules>(m_lists);
    auto work = [this, engine, erase, places, waiting, beforeStep = m_beforeStep, removeSource = m_removeSource] {
        QList<Step> steps;
        int starts = 0;
        {
            QMutexLocker locked(&m_waitingLock);
            if (m_waitingSteps == waiting)
                m_waitingSteps.reset();
            steps = std::move(waiting->steps);
            starts = waiting->starts;
        }
        // The engine reports after every chunk, so after every file of a
        // folder of small files, and every item of a batch reports: posted
        // each time, that wakes this object's thread thousands of times a
        // second. What the views show needs a few updates a second, and the
        // end of an item that was shown part done or took long enough for
        // its end to be seen.
        auto lastPosted = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
        auto reporter = [this, lastPosted](const FileModelPtr& item) {
            const auto started = std::chrono::steady_clock::now();
            auto shownPartDone = std::make_shared<bool>(false);
            return [this, item, lastPosted, started, shownPartDone](qint64 index, float bytes) {
                const auto now = std::chrono::steady_clock::now();
                const bool whole = item->fileSize > 0 && bytes >= float(item->fileSize.load());
                const bool endDue = whole && (*shownPartDone || now - started >= kProgressInterval);
                if (!endDue && *lastPosted && now - **lastPosted < kProgressInterval)
                    return;
                *lastPosted = now;
                *shownPartDone = !whole;
                const double size = double(item->fileSize);
                const double fraction = size > 0 ? bytes / size : -1;
                const double elapsed = double(item->encryptDuration - item->startEncryptDate);
                const double remaining = bytes > 0 ? elapsed * (size - bytes) / bytes / 1000.0 : 0;
                QMetaObject::invokeMethod(
                    this, [this, item, index, fraction, remaining] { emit progress(item, index, fraction, remaining); },
                    Qt::QueuedConnection);
            };
        };
        auto finish = [this](const Step& step, const QString& root, const Outcome& outcome) {
            QMetaObject::invokeMethod(
                this,
                [this, step, root, outcome] {
                    finishStep(step, root, outcome.reached, outcome.problems, outcome.damaged);
                },
                Qt::QueuedConnection);
        };
        auto driveGone = [](const FileModelPtr& item) -> std::optional<Outcome> {
            const auto volume = Volumes::volumeNameOf(item->path);
            if (volume && !Volumes::isStillMounted(*volume))
                return Outcome{false, {Error{Error::Code::NotMounted, item->path, QStringLiteral("it was left as it is")}}};
            return std::nullopt;
        };
        qsizetype next = 0;
        while (next < steps.size()) {
            if (steps.at(next).direction == Direction::Unhide) {
                // A run of unhides goes in batches too, sharing their syncs:
                // every item's record first, then every item's files written
                // beside their places, synced at once, moved in and synced at
                // once; only then do the records move on and the stores go.
                struct Restoring
                {
                    Step step;
                    QString root;
                    std::unique_ptr<HidingEngine::Restoration> restoration;
                    std::optional<Outcome> outcome; // set once it is settled
                };
                std::vector<Restoring> batch;
                qint64 bytes = 0;
                while (next < steps.size() && steps.at(next).direction == Direction::Unhide
                       && (batch.empty() || (qsizetype(batch.size()) < kHideBatchItems && bytes < kHideBatchBytes))) {
                    const Step& step = steps.at(next++);
                    const FileModelPtr& item = step.item;
                    Restoring restoring{step, engine.placementRoot(*item), nullptr, std::nullopt};
                    if (m_stopping) {
                        restoring.outcome = Outcome{};
                    } else {
                        if (beforeStep)
                            beforeStep(item);
                        restoring.outcome = driveGone(item);
                        if (!restoring.outcome)
                            restoring.outcome = placesRefused(engine, *places, item);
                        bytes += item->fileSize;
                    }
                    batch.push_back(std::move(restoring));
                }
                auto open = [](const Restoring& restoring) { return !restoring.outcome.has_value(); };
                auto notRestored = [](const Result<void>& failed) {
                    return Outcome{false, {failed.failure()}, failed.errorKind() == Error::Kind::Damaged};
                };
                // One sync per vault folder, and one per file system the items go back to.
                auto syncRoots = [&] {
                    QSet<QString> roots;
                    for (const Restoring& restoring : batch) {
                        if (open(restoring))
                            roots.insert(restoring.root);
                    }
                    for (const QString& root : std::as_const(roots)) {
                        auto synced = FileIO::syncFileSystem(root);
                        for (Restoring& restoring : batch) {
                            if (!synced.ok() && open(restoring) && restoring.root == root)
                                restoring.outcome = Outcome{false, {synced.failure()}};
                        }
                    }
                };
                auto syncDestinations = [&] {
                    QHash<dev_t, QString> devices;
                    QHash<const Restoring*, dev_t> deviceOf;
                    for (const Restoring& restoring : batch) {
                        if (!open(restoring))
                            continue;
                        struct stat st{};
                        const QString folder = restoring.restoration->destinationFolder();
                        const dev_t device =
                            ::stat(QFile::encodeName(folder).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
                        devices.insert(device, folder);
                        deviceOf.insert(&restoring, device);
                    }
                    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
                        auto synced = FileIO::syncFileSystem(it.value());
                        if (synced.ok())
                            continue;
                        for (Restoring& restoring : batch) {
                            if (open(restoring) && deviceOf.value(&restoring) == it.key()) {
                                restoring.restoration->undo();
                                restoring.outcome = Outcome{false, {synced.failure()}};
                            }
                        }
                    }
                };
                // One phase's records of the items still open.
                auto journal = [&](JobJournal::Phase phase) {
                    recordPhase(batch, open, JobJournal::Operation::Unhide, phase,
                                [](Restoring& restoring, const Error& why) { restoring.outcome = Outcome{false, {why}}; });
                };
                // The records on disk before anything is written back.
                journal(JobJournal::Phase::Restore);
                syncRoots();
                for (Restoring& restoring : batch) {
                    if (!open(restoring))
                        continue;
                    const FileModelPtr& item = restoring.step.item;
                    if (m_stopping) {
                        restoring.outcome = Outcome{};
                        continue;
                    }
                    item->startEncryptDate = nowMs();
                    restoring.restoration = engine.restoration(item, reporter(item));
                    if (auto prepared = restoring.restoration->prepare(); !prepared.ok())
                        restoring.outcome = notRestored(prepared);
                }
                // Written whole before a name is moved in; moved in and synced before a store goes.
                syncDestinations();
                for (Restoring& restoring : batch) {
                    if (!open(restoring))
                        continue;
                    if (auto placed = restoring.restoration->place(); !placed.ok())
                        restoring.outcome = notRestored(placed);
                }
                syncDestinations();
                journal(JobJournal::Phase::RemoveStore);
                syncRoots();
                // The stores go several at once, as the originals of hides do.
                std::vector<Restoring*> removing;
                for (Restoring& restoring : batch) {
                    if (!open(restoring))
                        continue;
                    removing.push_back(&restoring);
                }
                std::vector<std::optional<Result<QStringList>>> removed(removing.size());
                Concurrently::forEach(qsizetype(removing.size()), [&](qsizetype k) {
                    removed[size_t(k)] = engine.retireStore(*removing[size_t(k)]->step.item);
                    return true;
                });
                for (size_t k = 0; k < removing.size(); ++k) {
                    Outcome outcome{true, {}};
                    outcome.recordDone = true;
                    if (!removed[k]->ok()) {
                        OMB_LOG("removepath_error:%s", qUtf8Printable(removed[k]->error()));
                        outcome.problems.append(removed[k]->failure());
                    } else if (auto kept = engine.foreignKeptNotice(*removing[k]->step.item, removed[k]->value())) {
                        outcome.problems.append(*kept);
                    }
                    removing[k]->outcome = outcome;
                }
                recordDone(batch, JobJournal::Operation::Unhide);
                // The "done" records whole on disk before the list can be written and they removed.
                QSet<QString> roots;
                for (const Restoring& restoring : batch) {
                    if (restoring.outcome && restoring.outcome->reached)
                        roots.insert(restoring.root);
                }
                for (const QString& root : std::as_const(roots))
                    syncRecords(root);
                for (const Restoring& restoring : batch)
                    finish(restoring.step, restoring.root, *restoring.outcome);
                continue;
            }
            // A run of hides goes in batches: the items are copied one after
            // another, their stores synced at once, their records moved to
            // "remove the source" and synced at once, and only then are their
            // originals removed. A batch ends after a short while, so that a
            // large item is never held up behind it.
            struct Pending
            {
                Step step;
                QString root;
                std::optional<Outcome> outcome; // set once it is settled
            };
            QList<Pending> batch;
            QElapsedTimer clock;
            clock.start();
            qint64 bytes = 0;
            while (next < steps.size() && steps.at(next).direction == Direction::Hide
                   && (batch.isEmpty()
                       || (batch.size() < kHideBatchItems && clock.elapsed() < kHideBatchMs
                           && bytes < kHideBatchBytes))) {
                const Step& step = steps.at(next++);
                const FileModelPtr& item = step.item;
                Pending pending{step, engine.placementRoot(*item), std::nullopt};
                if (m_stopping) {
                    pending.outcome = Outcome{};
                } else {
                    if (beforeStep)
                        beforeStep(item);
                    pending.outcome = driveGone(item);
                    if (!pending.outcome)
                        pending.outcome = placesRefused(engine, *places, item);
                    if (!pending.outcome && step.listing) {
                        // Nothing is hidden before the list that names it is on disk.
                        Listing& listing = *step.listing;
                        if (listing.state == Listing::State::Waiting) {
                            auto written = listing.save.write();
                            listing.state = written.ok() ? Listing::State::Written : Listing::State::Failed;
                            listing.error = written.ok() ? Error() : written.failure();
                        }
                        if (listing.state == Listing::State::Failed)
                            pending.outcome = Outcome{false, {listing.error}};
                    }
                    if (!pending.outcome && step.measure) {
                        // A new item: its thumbnail written here, off the window's thread; the hide
                        // measures it as it lists it.
                        Thumbnails::writeWith(*item, item->groupName.section(QLatin1Char('/'), -1), step.icon);
                    }
                    item->startEncryptDate = nowMs();
                    if (!pending.outcome) {
                        pending.outcome = copyForHide(engine, item, pending.root, reporter(item), step.recorded,
                                                      step.measure);
                        if (step.measure)
                            OMB_LOG("当前目录下文件总大小:%lld", item->fileSize.load());
                    }
                    bytes += item->fileSize;
                }
                batch.append(pending);
            }
            // Each store on disk, then each record saying so: a crash before
            // the records are synced drops the stores at the next start.
            QSet<QString> roots;
            for (const Pending& pending : std::as_const(batch)) {
                if (!pending.outcome)
                    roots.insert(pending.root);
            }
            auto settleAll = [&](const QString& root, const Error& why) {
                for (Pending& pending : batch) {
                    if (!pending.outcome && pending.root == root)
                        pending.outcome = dropCopy(engine, pending.step.item, root, {why});
                }
            };
            // A file system that cannot be synced leaves its items' originals alone.
            auto syncRoots = [&] {
                for (const QString& root : std::as_const(roots)) {
                    auto synced = FileIO::syncFileSystem(root);
                    if (!synced.ok())
                        settleAll(root, synced.failure());
                }
            };
            syncRoots();
            recordPhase(
                batch, [](const Pending& pending) { return !pending.outcome; }, JobJournal::Operation::Hide,
                JobJournal::Phase::RemoveSource, [&](Pending& pending, const Error& why) {
                    pending.outcome = dropCopy(engine, pending.step.item, pending.root, {why});
                }, erase.overwrites() && !removeSource);
            syncRoots();
            // Each new store is in place, and its record says so: from now on
            // the list names it (the next save writes its identity).
            for (const Pending& pending : std::as_const(batch)) {
                if (!pending.outcome)
                    pending.step.item->storeId.set(pending.step.item->newStoreId.get());
            }
            QList<Pending*> removing;
            for (Pending& pending : batch) {
                if (pending.outcome)
                    continue;
                const FileModelPtr& item = pending.step.item;
                // Cancelled, or the program quits, before the original was touched.
                if (item->isCancel || m_stopping)
                    pending.outcome = dropCopy(engine, item, pending.root, {});
                // Where the original lies is asked once more right before it
                // goes: a link made meanwhile must not take it elsewhere.
                else if (auto place = engine.checkItemPlace(*item); !place.ok())
                    pending.outcome = dropCopy(engine, item, pending.root, {place.failure()});
                else
                    removing.append(&pending);
            }
            // Several originals go at once: on a disk where every removal
            // waits for the blocks it frees, one after another leaves it idle.
            // Overwriting reports its progress, and goes one item at a time.
            std::vector<std::optional<Result<QString>>> removed(size_t(removing.size()));
            auto removeOne = [&](qsizetype k, const HidingEngine::ProgressBlock& progress) {
                removed[size_t(k)] = removeOriginal(removing[k]->step.item, progress, removeSource, erase);
                return true;
            };
            if (removeSource || erase.overwrites()) {
                for (qsizetype k = 0; k < removing.size(); ++k)
                    removeOne(k, reporter(removing[k]->step.item));
            } else {
                Concurrently::forEach(removing.size(), [&](qsizetype k) { return removeOne(k, {}); });
            }
            for (qsizetype k = 0; k < removing.size(); ++k)
                removing[k]->outcome = settleHide(engine, removing[k]->step.item, removing[k]->root, *removed[size_t(k)]);
            recordDone(batch, JobJournal::Operation::Hide);
            // The "done" records whole on disk before the list can be written
            // and they removed.
            for (const QString& root : std::as_const(roots))
                syncRecords(root);
            for (const Pending& pending : std::as_const(batch))
                finish(pending.step, pending.root, *pending.outcome);
        }
        QMetaObject::invokeMethod(
            this,
            [this, starts] {
                for (int i = 0; i < starts; ++i) {
                    // The last job's end writes what is left to write, and
                    // the job ends once that is on disk.
                    if (m_pending == 1) {
                        saveInBackground([this, changes = m_changes] {
                            --m_pending;
                            // What a job that ended meanwhile changed goes with the next save.
                            if (m_changes != changes)
                                scheduleSave();
                            saveWhereGroupFoldersAreDue();
                            emit jobFinished();
                        });
                        continue;
                    }
                    --m_pending;
                    emit jobFinished();
                }
            },
            Qt::QueuedConnection);
    };
    {
        QMutexLocker locked(&m_waitingLock);
        m_waitingSteps = waiting;
        waiting->queuedAs = ++m_queuedWork;
    }
    m_worker.start(std::move(work));
}

void ItemJobs::finishStep(const Step& step, const QString& root, bool reached, const QList<Error>& problems,
                          bool damaged)
{
    const FileModelPtr& item = step.item;
    const bool hiding = step.direction == Direction::Hide;
    m_inFlight.removeOne(item);
    if (auto it = m_stepsInFlight.find(item.get()); it != m_stepsInFlight.end() && --it.value() <= 0)
        m_stepsInFlight.erase(it);
    const bool cancelled = !reached && item->isCancel.load();
    item->isHidden = reached ? hiding : !hiding;
    item->isCancel = false;
    if (reached || damaged)
        item->damage = damaged ? Error::messages(problems).join(QLatin1Char('\n')) : QString();
    QList<Error> told = problems;
    // Written with the next save of the list; until then the job record
    // says where the item is.
    listChanged(item, root);
    if (reached && step.removeAfterwards) {
        auto dropped = dropFromList(item, false);
        if (!dropped.ok())
            told = {dropped.failure()};
    }
    if (cancelled)
        emit itemCancelled(item);
    emit itemFinished(item, reached, told);
}
