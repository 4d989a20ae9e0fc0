/*
 * Tests ItemJobs, which hides and unhides items on a worker thread, through the Jobs fixture and
 * its helpers. add hides paths and waits for them, home makes paths in the test home, onDisk reads
 * a saved record, reopen starts afresh and returns what recovery reported, and finished collects
 * each item's outcome. The cases cover adding and refusing paths, cancelling, batching of queued
 * work, the threads that write lists, recovery from a job journal interrupted at each phase, and
 * quitting mid job. They also cover failures while removing originals, thumbnails, and recovered
 * items. Several cases hold the worker with a semaphore in a before-step hook, so that work can be
 * queued or cancelled at a known point.
 */
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "format/HiddenFormat.h"
#include "engine/HidingEngine.h"
#include "model/ItemQuery.h"
#include "model/GroupLists.h"
#include "model/ListFile.h"
#include "support/TestEnvironment.h"
#include "core/Removable.h"
#include "vault/GroupOperations.h"
#include "vault/ItemJobs.h"
#include "vault/JobJournal.h"
#include "vault/Orphans.h"
#include "cli/WaitForJobs.h"
#include "vault/JobsFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTest>
#include <QMutex>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

TEST_F(Jobs, AddingHidesTheItemsAndRemovesTheOriginals)
{
    TestFiles::write(home(QStringLiteral("a.pdf")), "a pdf");
    // A folder holding one file of 700000 bytes, so the item's size is that of its contents.
    TestFiles::write(home(QStringLiteral("Folder/x.bin")), noise(700000));
    QList<double> fractions;
    // Records every fraction the worker reports; the last one must be 1.0.
    QObject::connect(jobs.get(), &ItemJobs::progress, jobs.get(),
                     [&](const FileModelPtr&, qint64, double fraction, double) { fractions.append(fraction); });

    const auto added = add({home(QStringLiteral("a.pdf")), home(QStringLiteral("Folder"))});
    ASSERT_EQ(added.size(), 2);
    // One finished entry per item, each a success with no message.
    EXPECT_EQ(finished, (QList<QPair<bool, QString>>{{true, QString()}, {true, QString()}}));
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral("a.pdf"))));
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral("Folder"))));
    EXPECT_EQ(added[1]->fileSize, 700000);
    // The folder is the second path added, so it sits at position 1 of All files.
    EXPECT_EQ(added[1]->fileIndex, 1);
    // The store lies in the folder of All files, the group at row 1.
    EXPECT_EQ(added[1]->encryptedPath.section(QLatin1Char('/'), 0, 0), lists->groupDirList[1]->path);
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_DOUBLE_EQ(fractions.last(), 1.0);
    EXPECT_TRUE(onDisk(0)->isHidden);
    EXPECT_TRUE(onDisk(1)->isHidden);
    // Each job removes its journal record once done, so the jobs folder is empty.
    EXPECT_TRUE(QDir(root + QStringLiteral("/.ombrel-jobs")).isEmpty()) << "no job is left half done";
    EXPECT_TRUE(jobs->engine().verifyItem(*added[0]).ok());

    // Unhide brings back the same bytes and removes the store.
    ASSERT_TRUE(jobs->toggleHidden(added[1]).ok());
    EXPECT_FALSE(added[1]->isHidden) << "the record shows its new state at once";
    waitForJobs(*jobs);
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("Folder/x.bin"))), noise(700000));
    // Once the bytes are back, the store is gone.
    EXPECT_FALSE(QFileInfo::exists(jobs->engine().itemStore(*added[1])));
    EXPECT_FALSE(onDisk(1)->isHidden);
}

TEST_F(Jobs, AddingSkipsListedPathsAndRefusesWhatCannotBeHidden)
{
    TestFiles::write(home(QStringLiteral("a.bin")), "a");
    ASSERT_EQ(add({home(QStringLiteral("a.bin"))}).size(), 1);
    // Adding the same path again succeeds but returns no items.
    auto again = jobs->AddFileActionForPaths({home(QStringLiteral("a.bin"))});
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again.value().isEmpty()) << "a listed path is dropped silently";

    env.addVolume(QStringLiteral("Stick"));
    TestFiles::write(env.volumes() + QStringLiteral("/Stick/b.bin"), "b");
    // The vault root, its list file, the home, the data and support folders, a missing path and a
    // file on a drive are each refused on their own.
    const QString refusedPaths[] = {root, root + QStringLiteral("/GroupDirlist.plist"), env.home(), env.dataHome(),
                                    env.supportDir(),
                                    home(QStringLiteral("missing")), env.volumes() + QStringLiteral("/Stick/b.bin")};
    for (const QString& path : refusedPaths) {
        auto refused = jobs->AddFileActionForPaths({path});
        EXPECT_FALSE(refused.ok()) << path.toStdString();
    }
    // The refusals left the list file in place, and All files still holds only a.bin.
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/GroupDirlist.plist")));
    EXPECT_EQ(lists->groupDirList[1]->fileModels.size(), 1);

    // The good ones of a mixed batch are added.
    TestFiles::write(home(QStringLiteral("c.bin")), "c");
    // missing is dropped from the batch and c.bin is added, so the batch returns one item.
    EXPECT_EQ(add({home(QStringLiteral("missing")), home(QStringLiteral("c.bin"))}).size(), 1);
}

TEST_F(Jobs, PlacesThatHoldTheSystemAHomeADriveOrAVaultAreRefusedBeforeAnythingIsTouched)
{
    const QString stick = env.addVolume(QStringLiteral("Stick"));
    // A vault on the stick, with its list file and one store whose bytes must survive.
    TestFiles::write(stick + QStringLiteral("/Vault.omb/GroupMoveUPlist.plist"), "a vault on the stick");
    TestFiles::write(stick + QStringLiteral("/Vault.omb/1-2/3/x"), "a hidden copy");
    TestFiles::write(home(QStringLiteral("Docs/a.txt")), "a");
    // drives in the home leads to where volumes are mounted, so drives/Stick is the stick by
    // another path.
    ASSERT_TRUE(QFile::link(env.volumes(), home(QStringLiteral("drives"))));
    // Each case pairs a path with words its refusal must contain.
    const struct
    {
        QString path;
        const char* says;
    } cases[] = {
        {QStringLiteral("/"), "root of the whole system"},
        {env.home(), "home folder"},
        {env.root(), "home folder"}, // holds the home folder
        {env.volumes(), "where drives are mounted"},
        {stick, "is a drive"},
        {home(QStringLiteral("drives/Stick")), "is a drive"}, // the same drive through a link
        {stick + QStringLiteral("/Vault.omb"), "vault folder"},
        {stick + QStringLiteral("/Vault.omb/1-2/3"), "vault folder"},
        {root + QStringLiteral("/Notes"), "vault folder"},
    };
    const QByteArray listBefore = TestFiles::read(root + QStringLiteral("/GroupDirlist.plist"));
    for (const auto& c : cases) {
        auto refused = jobs->AddFileActionForPaths({c.path});
        ASSERT_FALSE(refused.ok()) << c.path.toStdString();
        // A lone refusal names both the path and the kind of place it is.
        EXPECT_TRUE(refused.error().contains(c.path)) << refused.error().toStdString();
        EXPECT_TRUE(refused.error().contains(QLatin1String(c.says))) << refused.error().toStdString();
    }
    EXPECT_EQ(TestFiles::read(root + QStringLiteral("/GroupDirlist.plist")), listBefore) << "nothing was listed";
    // The jobs folder may be missing, but if it exists it holds no record.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/.ombrel-jobs")) && !QDir(root + QStringLiteral("/.ombrel-jobs")).isEmpty());
    EXPECT_EQ(TestFiles::read(stick + QStringLiteral("/Vault.omb/1-2/3/x")), QByteArray("a hidden copy"));

    // In one batch with a good path, the good path is hidden and each refused
    // one is told for what it is, not dropped: what is looked up once for the
    // batch (the places, the folders the paths lie in) is not mixed up.
    QStringList batch{home(QStringLiteral("Docs"))};
    for (const auto& c : cases)
        batch.append(c.path);
    QList<Error> refusedInBatch;
    // Given a list for refusals, the batch succeeds for Docs, and each refused path gets its own
    // Error instead of failing the whole call.
    auto added = jobs->AddFileActionForPaths(batch, &refusedInBatch);
    ASSERT_TRUE(added.ok()) << added.error().toStdString();
    EXPECT_EQ(added.value().size(), 1);
    waitForJobs(*jobs);
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral("Docs"))));
    // Nine places give nine errors, each found by its path and not by its order.
    ASSERT_EQ(refusedInBatch.size(), qsizetype(std::size(cases)));
    for (const auto& c : cases) {
        const auto told = std::find_if(refusedInBatch.cbegin(), refusedInBatch.cend(),
                                       [&](const Error& e) { return e.path == c.path; });
        ASSERT_NE(told, refusedInBatch.cend()) << c.path.toStdString();
        // In a batch the code is Refused, and the kind of place is in detail rather than in the
        // message.
        EXPECT_EQ(told->code, Error::Code::Refused);
        EXPECT_TRUE(told->detail.contains(QLatin1String(c.says))) << c.path.toStdString() << ": " << told->detail.toStdString();
    }
}

TEST_F(Jobs, CancelKeepsTheOriginalAndRecordsTheItemVisible)
{
    // Large enough that the worker is still copying when the cancel comes.
    const QByteArray content = noise(64 * 1024 * 1024);
    TestFiles::write(home(QStringLiteral("big.bin")), content);
    auto added = jobs->AddFileActionForPaths({home(QStringLiteral("big.bin"))});
    ASSERT_TRUE(added.ok());
    ASSERT_EQ(added.value().size(), 1);
    // The cancel is asked for at once, while the job is still running.
    jobs->encryptCancelBtnAction();
    added.value()[0]->isCancel = true; // the job may not have reached the engine yet
    waitForJobs(*jobs);
    const FileModelPtr item = added.value()[0];
    ASSERT_EQ(finished.size(), 1);
    // The single outcome is a failure, and neither the record nor the saved list shows the item
    // hidden.
    EXPECT_FALSE(finished[0].first);
    EXPECT_FALSE(item->isHidden);
    EXPECT_FALSE(onDisk(0)->isHidden);
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("big.bin"))), content);
    // No partial store is left behind.
    EXPECT_FALSE(QFileInfo::exists(jobs->engine().itemStore(*item)));
}

TEST_F(Jobs, CancelReachesTheItemTheWorkerHasNotTakenUpYet)
{
    // The worker is held before its first step, so the cancel surely comes
    // before the engine starts on the first item.
    QSemaphore go;
    // steps is atomic because the hook runs on the worker while the test thread reads it.
    std::atomic<int> steps{0};
    // Only the first step blocks; every later step passes straight through.
    jobs->setBeforeStepForTesting([&](const FileModelPtr&) {
        if (steps++ == 0)
            go.acquire();
    });
    int started = 0;
    QList<FileModelPtr> cancelled;
    QObject::connect(jobs.get(), &ItemJobs::jobStarted, jobs.get(), [&] { ++started; });
    QObject::connect(jobs.get(), &ItemJobs::itemCancelled, jobs.get(),
                     [&](const FileModelPtr& item) { cancelled.append(item); });
    TestFiles::write(home(QStringLiteral("first.bin")), "first");
    TestFiles::write(home(QStringLiteral("second.bin")), "second");
    auto added = jobs->AddFileActionForPaths({home(QStringLiteral("first.bin")), home(QStringLiteral("second.bin"))});
    ASSERT_TRUE(added.ok());
    ASSERT_EQ(added.value().size(), 2);
    // Two items make one job, so jobStarted fired once for the batch.
    EXPECT_EQ(started, 1);
    EXPECT_EQ(jobs->currentItem(), added.value()[0]);
    // Both items are in flight, and the first is current though not yet begun.
    EXPECT_EQ(jobs->itemsInFlight(), added.value());
    // The cancel comes while the worker waits; only then is it let go.
    jobs->encryptCancelBtnAction();
    go.release();
    waitForJobs(*jobs);

    // Only the current item is cancelled; the second is hidden as usual.
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_EQ(cancelled[0], added.value()[0]);
    EXPECT_FALSE(added.value()[0]->isHidden);
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("first.bin"))), QByteArray("first"));
    EXPECT_TRUE(added.value()[1]->isHidden) << "the next item is hidden normally";
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral("second.bin"))));
    // Once idle, nothing is current or in flight.
    EXPECT_EQ(jobs->currentItem(), nullptr);
    EXPECT_TRUE(jobs->itemsInFlight().isEmpty());
    jobs->encryptCancelBtnAction(); // nothing in flight: harmless
    // The extra cancel, with nothing in flight, does not mark an item that is already done.
    EXPECT_FALSE(added.value()[1]->isCancel);
}

// The window's add looks at its paths on the worker, behind the jobs queued
// before it; a group deleted meanwhile has left its items in All files, and
// the new items go there too, listed on disk before their originals go.
TEST_F(Jobs, AnAddWhoseGroupIsDeletedMeanwhileListsItsItemsWithTheGroupsOthers)
{
    auto made = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Soon gone"));
    ASSERT_TRUE(made.ok());
    // The group's row, looked up after creation, is what the delete below uses.
    const qsizetype position = lists->groupDirList.indexOf(made.value());
    TestFiles::write(home(QStringLiteral("earlier.bin")), "earlier");
    TestFiles::write(home(QStringLiteral("later.bin")), "later");

    // An earlier hide holds the worker, so the add's walk waits behind it.
    QSemaphore go;
    std::atomic<int> steps{0};
    // Holds the first step, which is the earlier hide's.
    jobs->setBeforeStepForTesting([&](const FileModelPtr&) {
        if (steps++ == 0)
            go.acquire();
    });
    ASSERT_TRUE(jobs->AddFileActionForPaths({home(QStringLiteral("earlier.bin"))}).ok());
    bool answered = false;
    // Starts as an empty success and is replaced when the callback runs.
    Result<QList<FileModelPtr>> outcome = QList<FileModelPtr>();
    // The later add is queued behind the held hide, so its paths are not looked at yet.
    jobs->addPathsInBackground({home(QStringLiteral("later.bin"))},
                               [&](const Result<QList<FileModelPtr>>& added, const QList<Error>&) {
                                   outcome = added;
                                   answered = true;
                               });
    // Deleted while the worker is held, so when the add's walk runs its group is already gone.
    ASSERT_TRUE(GroupOperations::deleteGroup(*lists, kSystemOwner, position).ok());
    go.release();
    waitForJobs(*jobs);

    ASSERT_TRUE(answered);
    ASSERT_TRUE(outcome.ok()) << outcome.error().toStdString();
    ASSERT_EQ(outcome.value().size(), 1);
    const FileModelPtr later = outcome.value().first();
    EXPECT_TRUE(later->isHidden);
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral("later.bin"))));
    // The new item went to row 1, All files, with indices matching its place there.
    ASSERT_TRUE(lists->groupDirList[1]->fileModels.contains(later));
    EXPECT_EQ(later->groupIndex, 1);
    EXPECT_EQ(later->fileIndex, lists->groupDirList[1]->fileModels.indexOf(later));

    // What the list file says after a fresh start: the item is there and comes back.
    reopen();
    // Found in the reread list by its original path, at group position 1.
    const ItemQuery::Listed found = ItemQuery::listedAt(*lists, home(QStringLiteral("later.bin")));
    ASSERT_TRUE(found.item);
    EXPECT_EQ(found.groupPosition, 1);
    const FileModelPtr listed = found.item;
    EXPECT_TRUE(listed->isHidden);
    // Unhiding the reread record brings the file's bytes back, so the saved store path is the
    // right one.
    ASSERT_TRUE(jobs->unhideItem(listed).ok());
    waitForJobs(*jobs);
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("later.bin"))), QByteArray("later"));
}

// Items unhidden one by one while the worker is busy go together: the later
// ones join those it has not taken up yet (and share their syncs), and each
// start still ends with its own jobFinished.
TEST_F(Jobs, ItemsStartedOneByOneWhileTheWorkerIsBusyGoTogether)
{
    QStringList names;
    for (int i = 0; i < 4; ++i) {
        names.append(home(QStringLiteral("item%1.bin").arg(i)));
        // Each file has its own size and seed, so a mixup between items would show in the bytes.
        TestFiles::write(names.last(), noise(1000 + i, quint32(i)));
    }
    const auto added = add(names);
    ASSERT_EQ(added.size(), 4);

    QSemaphore go;
    std::atomic<int> steps{0};
    // One comma-separated string per step: the names of the originals that exist when the worker
    // takes it up.
    QStringList backWhenAsked; // the items already back when the worker took up each step
    QMutex lock;
    jobs->setBeforeStepForTesting([&](const FileModelPtr&) {
        if (steps++ == 0)
            go.acquire();
        // The lock guards backWhenAsked, which the worker writes and the test thread later reads.
        QMutexLocker locked(&lock);
        QStringList back;
        for (const QString& name : std::as_const(names)) {
            if (QFileInfo::exists(name))
                back.append(QFileInfo(name).fileName());
        }
        backWhenAsked.append(back.join(QLatin1Char(',')));
    });
    int started = 0;
    int ended = 0;
    QObject::connect(jobs.get(), &ItemJobs::jobStarted, jobs.get(), [&] { ++started; });
    QObject::connect(jobs.get(), &ItemJobs::jobFinished, jobs.get(), [&] { ++ended; });
    for (const FileModelPtr& item : added) {
        ASSERT_TRUE(jobs->unhideItem(item).ok());
        // The later unhides are started only once the worker holds the first, so they queue behind
        // it.
        if (item == added.first()) {
            // Allows up to 10000 ms for the worker to reach its first step.
            ASSERT_TRUE(QTest::qWaitFor([&] { return steps.load() == 1; }, 10000)) << "the worker holds the first";
        }
    }
    go.release();
    waitForJobs(*jobs);

    // Four starts and four ends: taking items up together did not merge their signals.
    EXPECT_EQ(started, 4);
    EXPECT_EQ(ended, 4);
    EXPECT_FALSE(jobs->isBusy());
    QMutexLocker locked(&lock);
    // The first went alone; the other three were taken up before any of them was back.
    EXPECT_EQ(backWhenAsked, (QStringList{QString(), QStringLiteral("item0.bin"), QStringLiteral("item0.bin"),
                                          QStringLiteral("item0.bin")}));
    for (int i = 0; i < 4; ++i) {
        // Each file comes back with its own bytes, and each record, in memory and saved, shows it
        // visible.
        EXPECT_EQ(TestFiles::read(names[i]), noise(1000 + i, quint32(i)));
        EXPECT_FALSE(added[i]->isHidden);
        EXPECT_FALSE(onDisk(i)->isHidden);
    }
}

// The lists a job changes are written off the window's thread: the add's
// before its items are hidden (by the worker), the others by a writer of
// their own; once the jobs are idle, the list on disk says what they did.
TEST_F(Jobs, ListsAreWrittenOffTheOwnThreadAndOnDiskWhenIdle)
{
    QMutex lock;
    QList<QThread*> writers;
    // The hook records the thread of every list write.
    ListFile::setWriteHookForTesting([&](const QString&) {
        QMutexLocker locked(&lock);
        writers.append(QThread::currentThread());
    });
    TestFiles::write(home(QStringLiteral("one.bin")), noise(3000, 1));
    TestFiles::write(home(QStringLiteral("two.bin")), noise(3000, 2));
    const auto added = add({home(QStringLiteral("one.bin")), home(QStringLiteral("two.bin"))});
    ASSERT_EQ(added.size(), 2);
    ASSERT_TRUE(jobs->unhideItem(added[1]).ok());
    waitForJobs(*jobs);
    // The hook is cleared so that later cases write without it.
    ListFile::setWriteHookForTesting({});

    EXPECT_FALSE(jobs->isBusy());
    EXPECT_TRUE(onDisk(0)->isHidden);
    EXPECT_FALSE(onDisk(1)->isHidden);
    EXPECT_TRUE(QDir(root + QStringLiteral("/.ombrel-jobs")).isEmpty()) << "every record settled";
    QMutexLocker locked(&lock);
    // At least two writes (the add's and the unhide's), none of them on the test's thread.
    EXPECT_GE(writers.size(), 2);
    EXPECT_FALSE(writers.contains(QThread::currentThread()));
}

TEST_F(Jobs, AnUnhideBlockedByANewFileLeavesTheItemHidden)
{
    TestFiles::write(home(QStringLiteral("note.txt")), "hidden text");
    const auto added = add({home(QStringLiteral("note.txt"))});
    // A new file takes the hidden item's place before the unhide.
    TestFiles::write(home(QStringLiteral("note.txt")), "a new file by the user");
    ASSERT_TRUE(jobs->unhideItem(added[0]).ok());
    waitForJobs(*jobs);
    // finished[0] is the add and finished[1] the refused unhide, whose message names the file.
    ASSERT_EQ(finished.size(), 2);
    EXPECT_FALSE(finished[1].first);
    EXPECT_TRUE(finished[1].second.contains(QStringLiteral("note.txt")));
    EXPECT_TRUE(added[0]->isHidden);
    EXPECT_TRUE(onDisk(0)->isHidden);
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("note.txt"))), QByteArray("a new file by the user"));
    // The store still verifies, so nothing of the hidden copy was lost.
    EXPECT_TRUE(jobs->engine().verifyItem(*added[0]).ok());
}

TEST_F(Jobs, HidingAnItemWhoseFileIsGoneChangesNothing)
{
    TestFiles::write(home(QStringLiteral("a.bin")), "a");
    const auto added = add({home(QStringLiteral("a.bin"))});
    ASSERT_TRUE(jobs->unhideItem(added[0]).ok());
    waitForJobs(*jobs);
    ASSERT_TRUE(QFile::remove(home(QStringLiteral("a.bin"))));
    // With its file gone, the hide is refused at once, before any job, and the record stays
    // visible.
    EXPECT_FALSE(jobs->hideItem(added[0]).ok());
    EXPECT_FALSE(added[0]->isHidden);
}

TEST_F(Jobs, RemovingUnhidesFirstAndRenumbersTheRest)
{
    for (const char* name : {"one.bin", "two.bin", "three.bin"})
        TestFiles::write(home(QString::fromLatin1(name)), name);
    const auto added = add({home(QStringLiteral("one.bin")), home(QStringLiteral("two.bin")), home(QStringLiteral("three.bin"))});
    ASSERT_EQ(added.size(), 3);
    // Removing a hidden item first brings its file back.
    ASSERT_TRUE(jobs->removeItem(added[0]).ok());
    waitForJobs(*jobs);
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("one.bin"))), QByteArray("one.bin"));
    ASSERT_EQ(lists->groupDirList[1]->fileModels.size(), 2);
    // The other two move up: positions 1 and 2 become 0 and 1.
    EXPECT_EQ(added[1]->fileIndex, 0);
    EXPECT_EQ(added[2]->fileIndex, 1);

    ASSERT_TRUE(jobs->unhideItem(added[1]).ok());
    waitForJobs(*jobs);
    // added[1] is visible by now, so its removal is checked at once, without waiting for the
    // worker.
    ASSERT_TRUE(jobs->removeItem(added[1]).ok());
    EXPECT_EQ(lists->groupDirList[1]->fileModels.size(), 1);
    EXPECT_EQ(onDisk(0)->path, home(QStringLiteral("three.bin")));
    // Only three.bin is saved now, so there is no second record.
    EXPECT_EQ(onDisk(1), nullptr);
}

TEST_F(Jobs, WholeGroupAndWholeListJobs)
{
    for (const char* name : {"a.bin", "b.bin", "c.txt"})
        TestFiles::write(home(QString::fromLatin1(name)), name);
    const auto added = add({home(QStringLiteral("a.bin")), home(QStringLiteral("b.bin")), home(QStringLiteral("c.txt"))});
    // Unhides every item of the system list at once.
    jobs->unhideList(lists->groupDirList);
    waitForJobs(*jobs);
    for (const FileModelPtr& item : added)
        EXPECT_FALSE(item->isHidden);
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("c.txt"))), QByteArray("c.txt"));
    // With 1 as the second argument, the group's first item stays visible and the rest are hidden.
    jobs->hiddenAllItemFileModel(lists->groupDirList[1], 1);
    waitForJobs(*jobs);
    EXPECT_FALSE(added[0]->isHidden);
    EXPECT_TRUE(added[1]->isHidden);
    EXPECT_TRUE(added[2]->isHidden);
    EXPECT_TRUE(onDisk(2)->isHidden);
}

TEST_F(Jobs, SizeTexts)
{
    FileModel item;
    // 1024 bytes still shows as bytes; 1025 is 1025/1024 ≈ 1.0009 and shows as 1.00 KB; 1048577 is
    // one byte past 1024 × 1024 and shows as 1.00 MB.
    const struct
    {
        qint64 size;
        const char* text;
    } cases[] = {{1024, "1024.00 B, hidden"}, {1025, "1.00 KB, hidden"}, {1048577, "1.00 MB, hidden"}};
    for (const auto& c : cases) {
        item.fileSize = c.size;
        EXPECT_EQ(ItemJobs::contentSizeForPath(item), QString::fromLatin1(c.text));
    }
}

// What the next start does with each step a job can be interrupted at.
TEST_F(Jobs, RecoveryFinishesOrUndoesEveryInterruptedStep)
{
    TestFiles::write(home(QStringLiteral("Album/p1.bin")), noise(5000, 1));
    TestFiles::write(home(QStringLiteral("Album/p2.bin")), noise(6000, 2));
    const auto added = add({home(QStringLiteral("Album"))});
    ASSERT_EQ(added.size(), 1);
    const FileModelPtr item = added[0];
    // A copy of the engine, used for the store paths below.
    const HidingEngine engine = jobs->engine();

    // Interrupted while copying: the source is whole, the partial store goes.
    ASSERT_TRUE(jobs->unhideItem(item).ok());
    waitForJobs(*jobs);
    // A journal entry as a hide stopped while copying would leave it.
    ASSERT_TRUE(JobJournal::write(root, *item, JobJournal::Operation::Hide, JobJournal::Phase::Copy).ok());
    // A partial store that recovery must remove.
    TestFiles::write(engine.itemStore(*item) + QStringLiteral("/partial"), "x");
    item->isHidden = true; // as the add flow saves it before copying
    ASSERT_TRUE(lists->SaveGroupList(0).ok());
    // reopen reports no problem and undoes the copy phase: the item is saved as visible, the store
    // is gone, and the source is whole.
    EXPECT_EQ(reopen(), QStringList());
    EXPECT_FALSE(onDisk(0)->isHidden);
    EXPECT_FALSE(QFileInfo::exists(engine.itemStore(*item)));
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("Album/p1.bin"))), noise(5000, 1));

    // Interrupted while removing the source: the removal is finished.
    FileModelPtr loaded = lists->groupDirList[1]->fileModels[0];
    // The store is made whole and one source file removed, as a hide stopped while removing the
    // source would leave things.
    ASSERT_TRUE(engine.EncryptAESAtFilemodel(loaded).ok());
    ASSERT_TRUE(QFile::remove(home(QStringLiteral("Album/p1.bin"))));
    ASSERT_TRUE(JobJournal::write(root, *loaded, JobJournal::Operation::Hide, JobJournal::Phase::RemoveSource).ok());
    EXPECT_EQ(reopen(), QStringList());
    // Recovery finished the removal: the item is hidden and Album is gone.
    EXPECT_TRUE(onDisk(0)->isHidden);
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral("Album"))));

    // Interrupted while restoring, one file back already, one half written: redone.
    loaded = lists->groupDirList[1]->fileModels[0];
    // p2 is already back, and a half-written part file sits beside it.
    TestFiles::write(home(QStringLiteral("Album/p2.bin")), noise(6000, 2));
    TestFiles::write(home(QStringLiteral("Album/.ombrel-part-Ab12Cd")), "half");
    ASSERT_TRUE(JobJournal::write(root, *loaded, JobJournal::Operation::Unhide, JobJournal::Phase::Restore).ok());
    EXPECT_EQ(reopen(), QStringList());
    EXPECT_FALSE(onDisk(0)->isHidden);
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("Album/p1.bin"))), noise(5000, 1));
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("Album/p2.bin"))), noise(6000, 2));
    // Only two files remain, hidden ones counted, so the part file was removed.
    EXPECT_EQ(QDir(home(QStringLiteral("Album"))).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // The restore was completed, and the store went.
    EXPECT_FALSE(QFileInfo::exists(engine.itemStore(*loaded)));

    // A job file that names something not listed is reported and nothing is touched.
    FileModel stranger;
    stranger.path = env.home();
    // A store path that no listed item has, with the home as its path.
    stranger.encryptedPath = QStringLiteral("1-1/2");
    stranger.groupName = kSystemOwner;
    ASSERT_TRUE(JobJournal::write(root, stranger, JobJournal::Operation::Hide, JobJournal::Phase::RemoveSource).ok());
    const QStringList problems = reopen();
    ASSERT_EQ(problems.size(), 1);
    // The one problem says the item is not listed, and Album stays as it was.
    EXPECT_TRUE(problems[0].contains(QStringLiteral("not listed")));
    EXPECT_TRUE(QFileInfo::exists(home(QStringLiteral("Album/p1.bin"))));
}

TEST_F(Jobs, QuittingMidJobPutsTheCurrentItemBackAndLeavesTheRestAlone)
{
    // entered tells the test that the worker is in its first step; go lets the worker continue.
    QSemaphore entered;
    QSemaphore go;
    std::atomic<int> steps{0};
    jobs->setBeforeStepForTesting([&](const FileModelPtr&) {
        if (steps++ == 0) {
            entered.release();
            go.acquire();
        }
    });
    const QStringList names{QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")};
    QStringList paths;
    for (const QString& name : names) {
        TestFiles::write(home(name), name.toUtf8());
        paths.append(home(name));
    }
    auto added = jobs->AddFileActionForPaths(paths);
    ASSERT_TRUE(added.ok());
    ASSERT_EQ(added.value().size(), 3);
    // Waits until the worker is held inside the first item.
    entered.acquire();

    // The object goes (the application quits) while the worker is on the
    // first item; the worker is let go once the quit has begun.
    std::thread releaser([&] {
        // The 100 ms delay lets the reset begin before the worker moves on.
        QThread::msleep(100);
        go.release();
    });
    // Destroying the jobs object stands for quitting.
    jobs.reset();
    releaser.join();

    EXPECT_EQ(steps.load(), 1) << "no item after the first was begun";
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Every file is back with its bytes and every saved record shows it visible, the first
        // included.
        EXPECT_EQ(TestFiles::read(home(names[i])), names[i].toUtf8());
        const FileModelPtr record = onDisk(i);
        ASSERT_TRUE(record);
        EXPECT_FALSE(record->isHidden) << names[i].toStdString() << " is listed as it is: visible";
    }
    EXPECT_TRUE(reopen().isEmpty()) << "nothing left to put right at the next start";
}

TEST_F(Jobs, AnItemWhoseOriginalCouldNotBeRemovedIsRefusedBeforeAnythingIsCopied)
{
    // chown to another user needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand folders to another user";
    // The checks answer for an ordinary user (nobody), who owns both folders
    // but may not write into Locked.
    constexpr uid_t nobody = 65534;
    Removable::setIdentityForTesting(Removable::Identity{nobody, {nobody}});
    // Restores the real identity when the case ends, even after a failed ASSERT returns early.
    struct Reset
    {
        ~Reset() { Removable::setIdentityForTesting(std::nullopt); }
    } reset;
    TestFiles::write(home(QStringLiteral("Locked/doc.txt")), "stays readable");
    TestFiles::write(home(QStringLiteral("Free/doc.txt")), "can go");
    // Both folders are handed to nobody, who therefore owns them.
    for (const char* folder : {"Locked", "Free"})
        ASSERT_EQ(::chown(QFile::encodeName(home(QLatin1String(folder))).constData(), nobody, nobody), 0);
    // Mode 0555 takes away write permission on Locked, and removing a file needs write permission
    // on its folder.
    ASSERT_EQ(::chmod(QFile::encodeName(home(QStringLiteral("Locked"))).constData(), 0555), 0);

    QList<Error> refused;
    // Refusals of the batch are gathered in refused instead of failing the call.
    auto added = jobs->AddFileActionForPaths({home(QStringLiteral("Locked/doc.txt")), home(QStringLiteral("Free/doc.txt"))},
                                             &refused);
    ASSERT_TRUE(added.ok()) << added.error().toStdString();
    waitForJobs(*jobs);
    ASSERT_EQ(added.value().size(), 1);
    EXPECT_EQ(added.value()[0]->path, home(QStringLiteral("Free/doc.txt")));
    ASSERT_EQ(refused.size(), 1);
    // Refused before copying with NotAllowed, with the file and the reason in the message.
    EXPECT_EQ(refused[0].code, Error::Code::NotAllowed) << refused[0].message().toStdString();
    EXPECT_TRUE(refused[0].message().contains(home(QStringLiteral("Locked/doc.txt"))));
    EXPECT_TRUE(refused[0].message().contains(QStringLiteral("could not remove the original")))
        << refused[0].message().toStdString();
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("Locked/doc.txt"))), QByteArray("stays readable"));
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral("Free/doc.txt"))));
    EXPECT_EQ(lists->groupDirList[1]->fileModels.size(), 1) << "the refused one is not listed";

    // Hiding a listed item again is refused the same way once its folder is locked.
    ASSERT_TRUE(jobs->unhideItem(added.value()[0]).ok());
    waitForJobs(*jobs);
    // After the unhide, Free is locked the same way.
    ASSERT_EQ(::chmod(QFile::encodeName(home(QStringLiteral("Free"))).constData(), 0555), 0);
    // The hide is refused at once, and the file stays where it is.
    auto again = jobs->hideItem(added.value()[0]);
    ASSERT_FALSE(again.ok());
    EXPECT_FALSE(added.value()[0]->isHidden);
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("Free/doc.txt"))), QByteArray("can go"));
}

TEST_F(Jobs, WhenRemovingTheOriginalFailsHalfwayItIsPutBackAndLeftVisible)
{
    TestFiles::write(home(QStringLiteral("Folder/a.txt")), "first");
    TestFiles::write(home(QStringLiteral("Folder/b.bin")), noise(300000));
    TestFiles::write(home(QStringLiteral("Folder/sub/c.txt")), "third");
    // The removal takes one file and then fails, as a file system that went
    // read-only or a permission changed behind our back would.
    jobs->setRemoveSourceForTesting([](const QString& path) -> Result<void> {
        // Takes b.bin, then reports the next folder as read-only, so part of the original is
        // already gone when the failure comes.
        if (!QFile::remove(path + QStringLiteral("/b.bin")))
            return Error{Error::Code::NotFound, path + QStringLiteral("/b.bin"), QStringLiteral("test removal found nothing to remove")};
        return Error{Error::Code::NotAllowed, path + QStringLiteral("/sub"), QStringLiteral("Read-only file system")};
    });
    auto added = jobs->AddFileActionForPaths({home(QStringLiteral("Folder"))});
    ASSERT_TRUE(added.ok()) << added.error().toStdString();
    waitForJobs(*jobs);
    // value(0) gives a null pointer if nothing was added, which the next ASSERT catches.
    const FileModelPtr item = added.value().value(0);
    ASSERT_TRUE(item);

    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0].first) << "not reported as hidden";
    // The message says the item was not hidden and carries the removal's own error.
    EXPECT_TRUE(finished[0].second.contains(QStringLiteral("was not hidden"))) << finished[0].second.toStdString();
    EXPECT_TRUE(finished[0].second.contains(QStringLiteral("Read-only file system")));
    EXPECT_FALSE(item->isHidden);
    EXPECT_FALSE(onDisk(0)->isHidden);
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("Folder/a.txt"))), QByteArray("first"));
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("Folder/b.bin"))), noise(300000)) << "the removed file came back";
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("Folder/sub/c.txt"))), QByteArray("third"));
    EXPECT_FALSE(QFileInfo::exists(jobs->engine().itemStore(*item))) << "the hidden copy went";
    // The failed job left no journal record.
    EXPECT_TRUE(QDir(root + QStringLiteral("/.ombrel-jobs")).isEmpty());

    // Nothing stands in the way of hiding it properly afterwards.
    jobs->setRemoveSourceForTesting({});
    ASSERT_TRUE(jobs->hideItem(item).ok());
    waitForJobs(*jobs);
    EXPECT_TRUE(item->isHidden);
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral("Folder"))));
}

// The originals of many items, and the files of a folder, are removed
// several at once. A file among them that cannot be removed leaves its item
// visible and whole: whatever of it went already comes back.
TEST_F(Jobs, AnOriginalThatCannotBeRemovedAmongManyRemovedAtOnceIsPutBackWhole)
{
    QStringList paths;
    for (int i = 0; i < 24; ++i) {
        // 24 single files, each its own item, plus one folder of 30 files: 25 items in all.
        paths.append(home(QStringLiteral("many/f%1.bin").arg(i)));
        TestFiles::write(paths.last(), noise(1000 + i, quint32(i)));
    }
    for (int i = 0; i < 30; ++i)
        TestFiles::write(home(QStringLiteral("Folder/g%1.bin").arg(i)), noise(2000 + i, quint32(100 + i)));
    paths.append(home(QStringLiteral("Folder")));
    // f9 is among the single files, and g17 lies inside the folder.
    const QStringList pinned{home(QStringLiteral("many/f9.bin")), home(QStringLiteral("Folder/g17.bin"))};
    // Where immutable files cannot be set, the case is skipped after undoing the one that may have
    // been set.
    if (!TestFiles::setImmutable(pinned[0], true) || !TestFiles::setImmutable(pinned[1], true)) {
        TestFiles::setImmutable(pinned[0], false);
        GTEST_SKIP() << "no immutable files here";
    }
    auto added = jobs->AddFileActionForPaths(paths);
    waitForJobs(*jobs);
    // The pinned files are freed before any ASSERT can end the case and leave them immutable.
    for (const QString& path : pinned)
        ASSERT_TRUE(TestFiles::setImmutable(path, false));
    ASSERT_TRUE(added.ok()) << added.error().toStdString();
    ASSERT_EQ(added.value().size(), 25);
    ASSERT_EQ(finished.size(), 25);

    for (const FileModelPtr& item : added.value()) {
        // Only f9's item and the folder holding g17 are stuck, so 25 − 2 = 23 are hidden.
        const bool stuck = item->path == pinned[0] || item->path == home(QStringLiteral("Folder"));
        EXPECT_EQ(item->isHidden, !stuck) << item->path.toStdString();
        EXPECT_EQ(QFileInfo::exists(jobs->engine().itemStore(*item)), !stuck) << item->path.toStdString();
        // A stuck item is visible on disk with no store; a hidden one has a store and no original.
        EXPECT_EQ(FileIO::existsNoFollow(item->path), stuck) << item->path.toStdString();
    }
    EXPECT_EQ(std::count_if(finished.cbegin(), finished.cend(), [](const auto& f) { return f.first; }), 23);
    for (const auto& f : finished) {
        if (!f.first) {
            EXPECT_TRUE(f.second.contains(QStringLiteral("was not hidden"))) << f.second.toStdString();
        }
    }
    // f9 is file 9, so its bytes are noise(1000 + 9, 9).
    EXPECT_EQ(TestFiles::read(pinned[0]), noise(1009, 9));
    // Every file of the folder is back, including the ones removed before g17 failed.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(TestFiles::read(home(QStringLiteral("Folder/g%1.bin").arg(i))), noise(2000 + i, quint32(100 + i)))
            << "g" << i << " came back whole";
    EXPECT_TRUE(QDir(root + QStringLiteral("/.ombrel-jobs")).isEmpty());
}

TEST_F(Jobs, RemovingAPictureRemovesItsThumbnailButNotTheSharedOnes)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(home(QStringLiteral("photo.png"))));
    TestFiles::write(home(QStringLiteral("doc.pdf")), "pdf");
    const auto added = add({home(QStringLiteral("photo.png")), home(QStringLiteral("doc.pdf"))});
    ASSERT_EQ(added.size(), 2);
    // The picture's thumbnail path; the thumbnail was made when the picture was hidden.
    const QString thumbnail = ItemQuery::thumbnailPath(*added[0]);
    ASSERT_TRUE(QFileInfo::exists(thumbnail)) << "hiding a picture made its thumbnail";
    const QString shared = ItemQuery::thumbnailPath(*added[1]);
    // The case writes the file at the path ItemQuery gives for the pdf and treats it as shared by
    // every pdf.
    TestFiles::write(shared, "the icon every pdf shows");

    for (const FileModelPtr& item : added) {
        ASSERT_TRUE(jobs->removeItem(item).ok());
        waitForJobs(*jobs);
    }
    // Both removals unlisted their items.
    EXPECT_TRUE(lists->groupDirList[1]->fileModels.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(thumbnail));
    EXPECT_TRUE(QFileInfo::exists(shared)) << "other pdf files still show it";
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(QImage(home(QStringLiteral("photo.png"))).size(), QSize(40, 30)) << "the picture itself is back";
}

TEST_F(Jobs, HalfWrittenJobFilesOfACrashAreClearedAtTheNextStart)
{
    const QString jobsFolder = root + QStringLiteral("/.ombrel-jobs");
    // A temporary job file cut off mid write, and a file the jobs did not make.
    TestFiles::write(jobsFolder + QStringLiteral("/.1234.json.tmp-Ab12Cd"), "{\"operation\": \"hi");
    TestFiles::write(jobsFolder + QStringLiteral("/notes.txt"), "not ours to remove");
    // reopen reports nothing for either; it removes the temporary file and keeps the other.
    EXPECT_EQ(reopen(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(jobsFolder + QStringLiteral("/.1234.json.tmp-Ab12Cd")));
    EXPECT_TRUE(QFileInfo::exists(jobsFolder + QStringLiteral("/notes.txt")));
}

TEST_F(Jobs, ANameThatIsNotValidUtf8IsReportedAsSuch)
{
    // The name holds a lone 0xe9 byte, which is not valid UTF-8.
    const QByteArray raw = QFile::encodeName(env.home()) + "/caf\xe9.txt";
    // O_EXCL makes the open fail if the file already exists.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // What a command line or a drop makes of those bytes.
    const QString given = env.home() + QStringLiteral("/caf") + QChar(QChar::ReplacementCharacter) + QStringLiteral(".txt");
    // The refusal says the name is not valid UTF-8, rather than that the path does not exist.
    auto refused = jobs->AddFileActionForPaths({given});
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().contains(QStringLiteral("not valid UTF-8"))) << refused.error().toStdString();
    EXPECT_FALSE(refused.error().contains(QStringLiteral("does not exist")));
}

TEST_F(Jobs, RecoveredItemsLandInAListThatKeepsItsShape)
{
    // A system list that reads as an empty array, and a store no list names.
    TestFiles::write(root + QStringLiteral("/GroupDirlist.plist"),
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
    // A store whose file name comes from HiddenFormat::AESPath, in a folder that no list names.
    TestFiles::write(root + QStringLiteral("/123-456/789/") + HiddenFormat::AESPath(QStringLiteral("lost.txt")), "x");
    reopen();
    // The empty array leaves the system list with no rows at all, not even the header.
    ASSERT_TRUE(lists->groupDirList.isEmpty());

    QList<Error> skipped;
    // find collects the stores no list names; attach lists them, with Back passed as a folder, and
    // gathers what it skips.
    auto attached = Orphans::attach(*lists, Orphans::find(*lists), env.root() + QStringLiteral("/Back"), &skipped);
    ASSERT_TRUE(attached.ok()) << attached.error().toStdString();
    ASSERT_EQ(attached.value().size(), 1);
    const GroupList& list = lists->groupDirList;
    // The list gets its full shape back: header, a Recovered group and the add row, with indices 0
    // to 2.
    ASSERT_EQ(list.size(), 3);
    EXPECT_TRUE(list[0]->isHeader);
    EXPECT_EQ(list[1]->name, QStringLiteral("Recovered"));
    EXPECT_TRUE(list[2]->isAddItem);
    EXPECT_EQ(attached.value()[0]->groupIndex, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list[i]->index, i);

    // Adding works again, into the recovered group.
    TestFiles::write(home(QStringLiteral("keep.txt")), "keep");
    // With the add row back, adding a new item works again.
    EXPECT_EQ(add({home(QStringLiteral("keep.txt"))}).size(), 1);
}
