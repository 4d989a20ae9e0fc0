#pragma once

#include "core/Result.h"
#include "engine/HidingEngine.h"
#include "model/GroupModel.h"
#include "vault/Thumbnails.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>

class AppDelegate;
class GroupLists;
class VaultQuestions;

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

    // Lists the paths that are not listed yet as new hidden items of the
    // selected group (or the first content group) and starts hiding them.
    // Items on a removable drive go into a vault on that drive, made or
    // picked through the questions. Returns the new records; an empty list
    // when every path was listed already or the user cancelled. When some
    // paths are refused and others kept, refused (when given) receives why
    // each refused one was; when all are refused, the error says it.
    Result<QList<FileModelPtr>> AddFileActionForPaths(const QStringList& paths, QStringList* refused = nullptr);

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
    // queued before it; itemVerified tells the outcome, and the item's
    // damage says what is wrong (empty when it is sound).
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
    // saves the lists it changed. Returns what could not be put right.
    QStringList recoverInterruptedJobs();
    // Corrects the state of items whose files leave no doubt about it (a list
    // read from its previous generation may be one save behind).
    QStringList reconcileStates();

    // Writes the lists that finished steps changed and have not been written
    // yet, then lets go of the job records those writes made unnecessary.
    // While jobs run, a changed list is written at most every kSaveInterval
    // (each step's job record keeps it safe meanwhile), and once more when the
    // last job ends; call this before the vault locks or the process quits.
    // An error names each list that could not be written (it stays due).
    Result<void> saveChangedLists();
    bool hasUnsavedChanges() const { return !m_changedOwners.isEmpty(); }
    static constexpr int kSaveInterval = 500; // ms
    // A batch of hides (copied, synced, then their originals removed) ends
    // after this many items, this long or this many bytes.
    static constexpr qsizetype kHideBatchItems = 256;
    static constexpr qint64 kHideBatchMs = 250;
    static constexpr qint64 kHideBatchBytes = 64 * 1024 * 1024;

    bool isBusy() const { return m_pending > 0; }
    // Runs the event loop until every job has ended (command line, tests).
    void waitForIdle();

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
    // reached: the item is in the state it was going to; message: why not,
    // or what went wrong beside (an original that could not be removed).
    void itemFinished(const FileModelPtr& item, bool reached, const QString& message);
    // The user cancelled the item; itemFinished follows with reached false.
    void itemCancelled(const FileModelPtr& item);
    void jobFinished();
    // A verification ended: problems names each damaged file (none: sound).
    void itemVerified(const FileModelPtr& item, const QStringList& problems);
    // A list changed by finished steps could not be written; it is tried
    // again at the next save, and the job records keep the changes meanwhile.
    void listSaveFailed(const QString& message);

private:
    enum class Direction { Hide, Unhide };
    struct Step
    {
        FileModelPtr item;
        Direction direction;
        bool removeAfterwards = false;
        // The add wrote the item's first job record already.
        bool recorded = false;
    };
    void start(QList<Step> steps);
    void finishStep(const Step& step, const QString& root, bool reached, const QString& message,
                    bool damaged = false);
    // The item's list is to be written; its job record under root (when
    // given) goes once it is, and so does its thumbnail when dropped.
    void listChanged(const FileModelPtr& item, const QString& root, bool dropped = false);
    void scheduleSave();
    Result<void> saveListOf(const FileModel& item);
    GroupModelPtr groupOf(const FileModel& item) const;
    GroupList* listOf(const QString& owner) const;
    // The paths of the items of every list whose place is there: this
    // computer's and that of each open vault whose drive is connected.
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
    // (and no error) when the user cancelled.
    Result<Target> portableTarget(const QString& volume);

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
    QHash<const FileModel*, int> m_stepsInFlight;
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
};
