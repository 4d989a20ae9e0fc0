#pragma once

#include "core/Result.h"
#include "engine/HidingEngine.h"
#include "model/GroupLists.h"
#include "model/GroupModel.h"
#include "vault/Thumbnails.h"

#include <QImage>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppDelegate;
class GroupLists;
class VaultQuestions;

// Where an add puts its items: the group at groupIndex of the owner's list
// (what the window shows); the list's All files group when that is no content
// group or the list is not this computer's (and, for items on a drive, not
// that drive's vault). The records say where they went.
struct AddDestination
{
    QString owner = kSystemOwner;
    qint64 groupIndex = 1;
};

// The vault's jobs: adding items, hiding and unhiding them one by one, by
// group or by list, removing them from their list, cancelling. The engine
// runs on one worker thread, so jobs run strictly one after another; every
// change of a record's state, every list save and every signal happens on the
// thread that owns this object (the interface thread in the application).
class ItemJobs : public QObject
{
    Q_OBJECT
public:
    ItemJobs(AppDelegate& app, GroupLists& lists, QObject* parent = nullptr);
    ~ItemJobs() override;

    using Destination = AddDestination;

    // Lists the paths that are not listed yet as new hidden items of the
    // destination's group and starts hiding them. A path listed already
    // whose item is in sight is hidden again, as hideItem does (what that
    // refuses is refused here); one listed hidden is left as it is.
    // Items on a removable drive go into a vault on that drive, made or
    // picked through the questions. Returns the records of the items being
    // hidden (listed ones hidden again first, then the new ones); an empty
    // list when every path was listed hidden already or the user cancelled. When some
    // paths are refused and others kept, refused (when given) receives why
    // each refused one was; when all are refused, the error says it.
    Result<QList<FileModelPtr>> AddFileActionForPaths(const QStringList& paths, QList<Error>* refused = nullptr,
                                                      const Destination& destination = {});

    // The same add for the window, which has asked the questions of a
    // drive's vault first (driveQuestion); the lists are checked here, the walk over each path (can it
    // be removed?) then runs on the worker, and done receives the new
    // records (or the error) and what was refused, back on this thread, once
    // their hides are queued. Each item's size and thumbnail are taken on
    // the worker as its hide begins.
    using Added = std::function<void(const Result<QList<FileModelPtr>>& added, const QList<Error>& refused)>;
    void addPathsInBackground(const QStringList& paths, Added done);

    // What must be asked before paths on a removable drive can be added,
    // asked of nobody here: whether a vault is to be made on the drive or an
    // existing one picked, or which vault folder there must be opened first.
    struct DriveQuestion
    {
        enum class Ask
        {
            Nothing,
            CreateOrSelect,
            Open
        };
        Ask ask = Ask::Nothing;
        QString volume;         // empty: the paths are not on a drive
        QString proposedFolder; // the vault folder's name to offer ("Vault.omb")
        QString vaultKey;       // the drive's vault as things stand ("Volume/Folder.omb")
    };
    DriveQuestion driveQuestion(const QStringList& paths, const Destination& destination = {}) const;
    // The add once the window has answered: driveVault is the key of the
    // drive's vault made, picked or opened (unused for paths off any drive).
    void addPathsInBackground(const QStringList& paths, const QString& driveVault, Added done,
                              const Destination& destination = {});

    // Hides a visible item or unhides a hidden one. The record shows its new
    // state at once and goes back when the job does not complete.
    Result<void> toggleHidden(const FileModelPtr& item);
    Result<void> hideItem(const FileModelPtr& item);
    Result<void> unhideItem(const FileModelPtr& item);

    // Every visible item of one group, from an index on.
    void hiddenAllItemFileModel(const GroupModelPtr& group, qsizetype fromIndex = 0);
    // Every item of a list (system, notes or a portable one).
    void hideList(const GroupList& list);
    void unhideList(const GroupList& list);
    // Every visible item of every list of files that is shown: this
    // computer's list and that of each open vault whose drive is connected.
    void hideEveryList();

    // Drops an item from its list; a hidden item is unhidden first and only
    // dropped when that succeeds.
    Result<void> removeItem(const FileModelPtr& item);
    Result<void> unHideItemAndRemoveFromListAction(const FileModelPtr& item);

    // Reads every hidden file of a hidden item on the worker, after the jobs
    // queued before it, and its thumbnail; itemVerified tells the outcome,
    // and the item's damage says what is wrong with its store (empty when it
    // is sound).
    void verifyItem(const FileModelPtr& item);

    // Cancels the item the engine is working on, or, when the worker has not
    // taken it up yet, the item it will take up next.
    void encryptCancelBtnAction();
    // Cancels every item a queued or running step will still change.
    void cancelAll();
    // The item of the running job that is being processed or is next; none
    // when no job runs.
    FileModelPtr currentItem() const { return m_inFlight.isEmpty() ? nullptr : m_inFlight.first(); }
    // Every item a queued or running step will still change, in order.
    const QList<FileModelPtr>& itemsInFlight() const { return m_inFlight; }

    // Puts right what a crash left: finishes or undoes interrupted jobs, then
    // corrects the state of items whose files leave no doubt about it (a list
    // read from its previous generation may be one save behind), and saves
    // the lists it changed. Returns what could not be put right. Runs the
    // file work here (command line, tests).
    QList<Error> recoverInterruptedJobs();
    // The same for the window: the job records are read here and their items
    // show as in progress; the file work runs on the worker, ahead of any
    // job started later; the states are set and the lists saved back here,
    // then recoveryFinished tells what could not be put right.
    void recoverInBackground();

    // Long work on the whole vault (moving it, converting it to the other
    // format) queued on the worker: the jobs queued before it run first,
    // those queued after it wait for it. It shows in the progress panel as
    // a task named title; the cancel button asks it to stop, which work
    // reads through its control. finished runs on this thread afterwards.
    struct TaskControl
    {
        std::function<void(qint64 done, qint64 total)> progress;
        std::function<bool()> cancelled;
        // Runs a short step on this object's thread (where the settings and
        // lists live) and waits for it; false when it did not run because
        // this object is going away.
        std::function<bool(const std::function<void()>&)> onOwnerThread;
    };
    // exclusive: the work changes where the vault lives or how it is stored,
    // so hides and unhides started meanwhile wait until it has finished
    // before they are queued (their engine is made then).
    void runTask(const QString& title, std::function<void(const TaskControl&)> work,
                 std::function<void()> finished, bool exclusive = false);
    // The title of the task that runs, or of the first queued one; empty when none.
    QString currentTask() const { return m_tasks.isEmpty() ? QString() : m_tasks.first(); }

    // Writes the lists that finished steps changed and have not been written
    // yet, then lets go of the job records those writes made unnecessary.
    // While jobs run, a changed list is written at most every kSaveInterval
    // (each step's job record keeps it safe meanwhile), and once more when the
    // last job ends; call this before the vault locks or the process quits.
    // An error names each list that could not be written (it stays due).
    Result<void> saveChangedLists();
    // The owner's list was changed outside the jobs: it is written now, on
    // the list writer (with any other list due), and a failure is told by
    // listSaveFailed and written again with the next save.
    void saveSoon(const QString& owner);
    bool hasUnsavedChanges() const { return !m_changedOwners.isEmpty() || m_savesInFlight > 0; }
    static constexpr int kSaveInterval = 500; // ms
    // A batch of hides (copied, synced, then their originals removed) ends
    // after this many items, this long or this many bytes.
    static constexpr qsizetype kHideBatchItems = 256;
    static constexpr qint64 kHideBatchMs = 250;
    static constexpr qint64 kHideBatchBytes = 64 * 1024 * 1024;
    // The progress of an item is told at most this often (and when it is whole).
    static constexpr std::chrono::milliseconds kProgressInterval{40};

    bool isBusy() const { return m_pending > 0; }
    // Whether every job has ended and every list it changed is written (or
    // due only with the periodic save of a list nothing changed).
    bool isIdle() const
    {
        return m_pending == 0 && m_savesInFlight == 0 && !(m_saveTimer.isActive() && !m_changedOwners.isEmpty());
    }

    // "12.00 KB,hidden" and the like.
    static QString contentSizeForPath(const FileModel& item);

    HidingEngine engine() const;

    // Test seam: runs on the worker thread before each step of the jobs
    // started from now on, so a test can hold the worker at a known point.
    void setBeforeStepForTesting(std::function<void(const FileModelPtr&)> hook) { m_beforeStep = std::move(hook); }

    // Test seam: removes the original after a hide's copy (in place of
    // removing the whole tree), so a test can make the removal fail halfway.
    void setRemoveSourceForTesting(std::function<Result<void>(const QString&)> remove)
    {
        m_removeSource = std::move(remove);
    }

    // Who answers the questions of the add flow; without one, items on a
    // removable drive are refused.
    void setQuestions(VaultQuestions* questions) { m_questions = questions; }
    VaultQuestions* questions() const { return m_questions; }

    // Where the desktop's icons come from, for the thumbnails of items that
    // are not pictures; without one they get no thumbnail file.
    void setIconSource(Thumbnails::IconSource icons) { m_iconSource = std::move(icons); }

signals:
    // A job was queued (the worker may still be busy with an earlier one).
    void jobStarted();
    void progress(const FileModelPtr& item, qint64 index, double fraction, double remainingSeconds);
    // reached: the item is in the state it was going to; problems: why not,
    // or what went wrong beside (an original that could not be removed).
    void itemFinished(const FileModelPtr& item, bool reached, const QList<Error>& problems);
    // The user cancelled the item; itemFinished follows with reached false.
    void itemCancelled(const FileModelPtr& item);
    void jobFinished();
    // New records of an add are in their group (their hides are queued next).
    void itemsListed(const QList<FileModelPtr>& items);
    // A record left its list.
    void itemDropped(const FileModelPtr& item);
    // A verification ended: problems names each damaged file (none: sound).
    void itemVerified(const FileModelPtr& item, const QList<Error>& problems);
    // How far the running task has come, 0..1 (negative: not known).
    void taskProgress(const QString& title, double fraction);
    // A recovery in the background ended; the lists it changed are saved.
    void recoveryFinished(const QList<Error>& problems);
    // A list changed by finished steps could not be written; it is tried
    // again at the next save, and the job records keep the changes meanwhile.
    void listSaveFailed(const QList<Error>& problems);

private:
    enum class Direction { Hide, Unhide };
    struct Listing;
    struct Step
    {
        FileModelPtr item;
        Direction direction;
        bool removeAfterwards = false;
        // A new item: its size is measured and its thumbnail written (from
        // icon for an item that is not a picture) before it is hidden.
        bool measure = false;
        QImage icon{};
        // The add wrote the item's first job record already.
        bool recorded = false;
        // The save of the list that names the new item, written by the
        // worker before the item is hidden (shared by the items of one add).
        std::shared_ptr<Listing> listing{};
    };
    void start(QList<Step> steps);
    void queueSteps(const QList<Step>& steps);
    // Every piece of work goes to the worker through here (queueSteps too),
    // so that steps are joined to waiting ones only when nothing was queued
    // in between.
    void queueOnWorker(std::function<void()> work);
    // The list half of an add: the paths kept, with the disk checked.
    struct AddPlan
    {
        QStringList kept;
        QList<Error> refused;
        GroupModelPtr group;
        // Read from the group when the plan is made, for the worker, which
        // never reads the group itself.
        QString owner;
        QString groupPath;
        std::optional<HidingEngine> engine;
        QString macAddress;
        // The new records, made and journaled by prepareRecords.
        QList<FileModelPtr> records;
        // Listed items in sight that the add named: hidden again.
        QList<FileModelPtr> hideAgain;
    };
    // The list checks of an add and the place it goes (asking the questions
    // of a drive's vault); no group when nothing is left or the user cancelled.
    // driveVault: the answer of the window, or empty to ask through m_questions.
    // mayAsk: whether the questions of a drive's vault may be asked through m_questions.
    Result<AddPlan> planAdd(const QStringList& paths, const QString& driveVault, bool mayAsk,
                            const Destination& destination);
    // The disk checks of an add, on any thread: what is there and can be removed.
    static void checkOnDisk(AddPlan& plan);
    // Makes the records of the paths kept and writes their first job records,
    // on any thread: the job records are on disk before a list names them.
    static Result<void> prepareRecords(AddPlan& plan);
    // Lists the prepared records and queues their hides.
    Result<QList<FileModelPtr>> addPlanned(const AddPlan& plan);
    // Of the listed items, those in sight, by path; none at a place a hidden
    // item of them is to go back to.
    static QHash<QString, FileModelPtr> visibleByPath(const QList<FileModelPtr>& listed);
    // Starts hiding the plan's listed items in sight (hideItem); what is
    // refused joins the plan's refusals. Returns the items whose hides started.
    QList<FileModelPtr> hideListedAgain(AddPlan& plan);
    // What an add returns: the items hidden again, then the new ones; when
    // none is left, the error of every refusal.
    static Result<QList<FileModelPtr>> addOutcome(const QList<FileModelPtr>& hiddenAgain,
                                                  const Result<QList<FileModelPtr>>& added, const AddPlan& plan);
    struct Recovery;
    std::shared_ptr<Recovery> collectRecovery();
    static void recoverFiles(Recovery& recovery);
    QList<Error> applyRecovery(Recovery& recovery);
    void finishStep(const Step& step, const QString& root, bool reached, const QList<Error>& problems,
                    bool damaged = false);
    // The item's list is to be written; its job record under root (when
    // given) goes once it is, and so does its thumbnail when dropped.
    void listChanged(const FileModelPtr& item, const QString& root, bool dropped = false);
    void scheduleSave();
    Result<void> saveListOf(const FileModel& item);
    GroupModelPtr groupOf(const FileModel& item) const;
    GroupList* listOf(const QString& owner) const;
    // The items of every list whose place is there: this computer's and
    // that of each open vault whose drive is connected; and their paths.
    QList<FileModelPtr> listedInPlace() const;
    QSet<QString> listedPaths() const;
    bool isStoreListed(const QString& encryptedPath) const;
    // Takes an item out of its group; the list is written now, or with the
    // next save of changed lists.
    Result<void> dropFromList(const FileModelPtr& item, bool saveNow = true);
    struct Target
    {
        QString owner;
        GroupModelPtr group;
    };
    // The group of the vault on the volume that receives new items; no group
    // (and no error) when the user cancelled. Asks the questions through
    // m_questions (command line, tests), then driveTarget.
    Result<Target> portableTarget(const QString& volume, const Destination& destination);
    // The vault vaultKey on the volume, made when it does not exist yet; it
    // must be open when it exists. Asks nothing.
    Result<Target> driveTarget(const QString& volume, const QString& vaultKey, const Destination& destination);
    // The drive's vault as the destination's owner proposes it (that
    // vault when it is one, else the first open vault's folder name, else
    // "Vault.omb"): folder name and key.
    std::pair<QString, QString> proposedDriveVault(const QString& volume, const QString& selected) const;

    AppDelegate& m_app;
    GroupLists& m_lists;
    QThreadPool m_worker;
    Thumbnails::IconSource m_iconSource;
    VaultQuestions* m_questions = nullptr;
    std::function<void(const FileModelPtr&)> m_beforeStep;
    std::function<Result<void>(const QString&)> m_removeSource;
    int m_pending = 0;
    // Set while this object goes away: the worker leaves the steps it has
    // not begun, which are then reported as not done.
    std::atomic<bool> m_stopping{false};
    // Items of queued steps not finished yet, in the worker's order, and how
    // many such steps each has.
    QList<FileModelPtr> m_inFlight;
    // Titles of queued tasks not finished yet, in the worker's order.
    QStringList m_tasks;
    // Set by the worker while a task runs.
    std::atomic<bool> m_taskRunning{false};
    // One cancel flag per queued task, in the same order as m_tasks.
    QList<std::shared_ptr<std::atomic<bool>>> m_taskCancels;
    // Exclusive tasks queued and not finished; steps started meanwhile wait in m_deferred.
    int m_exclusive = 0;
    QList<QList<Step>> m_deferred;
    QHash<const FileModel*, int> m_stepsInFlight;
    // The steps of the last piece of work queued, until the worker takes
    // them up: steps started meanwhile join them (starts counts the starts).
    struct WaitingSteps
    {
        QList<Step> steps;
        int starts = 1;
        quint64 queuedAs = 0;
    };
    QMutex m_waitingLock;
    std::shared_ptr<WaitingSteps> m_waitingSteps;
    quint64 m_queuedWork = 0; // pieces of work queued so far
    // Lists changed since they were last written, by owner tag, and what
    // waits for them to be written.
    struct Settled
    {
        FileModelPtr item;
        QString root; // of its job record; empty when it has none
        bool dropped = false;
    };
    QSet<QString> m_changedOwners;
    QList<Settled> m_settled;
    QTimer m_saveTimer;
    QElapsedTimer m_sinceSave;

    // Saves of changed lists are written on a thread of their own (a list of
    // many items takes tens of milliseconds to write); what they settle is
    // settled here once they are on disk.
    void saveInBackground(std::function<void()> then = {});
    // Settles the saves written since the last call: their job records go,
    // and what could not be written waits for the next save.
    void settleWritten();
    // The records a save settles go, those of a list that failed wait again.
    void release(const QList<Settled>& settled, const QSet<QString>& failed, const QSet<QString>& gone);
    // A save of an owner's list taken here, as GroupLists::saveListOf would
    // write it (a vault's also stores the keys of the open vaults).
    Result<GroupLists::PreparedSave> prepareSaveOf(const QString& owner);
    // Before a save of an owner's list while no job runs: a sealed vault's
    // group folders that still have compatible names get their sealed ones
    // (SealedGroupFolders), and the save writes the list that names them.
    void sealGroupFolders(const QString& owner);
    // Once the last job has ended: a save of each list whose group folders
    // are due for their sealed names.
    void saveWhereGroupFoldersAreDue();
    // Owners whose group folders could not be renamed in this session: not
    // tried again until the next.
    QSet<QString> m_unsealable;
    struct Written
    {
        QList<Settled> settled;
        QSet<QString> failed;
        QSet<QString> gone;
        QList<Error> errors;
        std::function<void()> then;
    };
    QMutex m_writtenLock;
    QList<Written> m_written;
    int m_savesInFlight = 0;
    quint64 m_changes = 0; // changes of lists made so far, for the end of a job
    // Last, so that it goes first: its work uses the members above.
    QThreadPool m_listWriter;
};
