/*
 * Tests the Vault object: how it announces changes to groups, items and notes through its signals,
 * and how it writes list files. A change is made in memory and reported at once. The list file is
 * written later on a thread other than the one that owns the vault, and flush() waits for those
 * writes and reports their result. The fixture loads a vault over a freshly set-up folder.
 * systemNamesOnDisk reads the group list back through a separate GroupLists, so tests can check
 * what reached the disk and not only what is in memory.
 */
#include "app/AppDelegate.h"
#include "app/VaultPaths.h"
#include "core/FileIO.h"
#include "model/GroupLists.h"
#include "model/ListFile.h"
#include "support/TestEnvironment.h"
#include "vault/ItemJobs.h"
#include "vault/Vault.h"
#include "cli/WaitForJobs.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class VaultObject : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The master password is set before the vault is made, because load() reads the vault's
        // lists and needs it.
        root = setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        vault = std::make_unique<Vault>(app);
        ASSERT_EQ(vault->load(), QList<Error>());
    }

    void TearDown() override
    {
        // The vault is destroyed before the write hook is cleared, so a hook set by a test does
        // not carry into the next one.
        vault.reset();
        ListFile::setWriteHookForTesting({});
    }

    QStringList systemNamesOnDisk()
    {
        // A separate GroupLists reads the file itself, independent of the vault's in-memory lists.
        GroupLists fresh(app);
        EXPECT_EQ(fresh.setGroupDirListSource(), QList<Error>());
        QStringList names;
        for (const GroupModelPtr& group : fresh.groupDirList)
            names.append(group->name);
        return names;
    }

    QString file(const QString& name, const QByteArray& content)
    {
        const QString path = env.home() + QLatin1Char('/') + name;
        // The file is closed when out is destroyed on return, so its content is on disk before the
        // caller uses the path.
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return path;
    }

    TestEnvironment env;
    QString root;
    AppDelegate app;
    std::unique_ptr<Vault> vault;
};

} // namespace

// Groups are addressed by their records: a change of positions around a
// group does not make an operation land on another one.
TEST_F(VaultObject, GroupChangesAreToldAndWrittenOffTheOwnThread)
{
    QMutex lock;
    QList<QThread*> writers;
    const QString systemList = VaultPaths::root() + QStringLiteral("/GroupDirlist.plist");
    // The hook records the thread of every write to the system group list, matched by file name.
    ListFile::setWriteHookForTesting([&](const QString& path) {
        if (QFileInfo(path).fileName() == QFileInfo(systemList).fileName()) {
            QMutexLocker locked(&lock);
            writers.append(QThread::currentThread());
        }
    });
    QSignalSpy added(vault.get(), &Vault::groupAdded);
    QSignalSpy renamed(vault.get(), &Vault::groupRenamed);
    QSignalSpy removed(vault.get(), &Vault::groupRemoved);

    auto first = vault->createGroup(kSystemOwner, QStringLiteral("First"));
    auto second = vault->createGroup(kSystemOwner, QStringLiteral("Second"));
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_EQ(added.count(), 2);
    // Signal arguments are the owner first and the group record second. The record is compared as
    // a pointer, so the very object that was created is announced.
    EXPECT_EQ(added.at(1).at(0).toString(), kSystemOwner);
    EXPECT_EQ(added.at(1).at(1).value<GroupModelPtr>(), second.value());

    ASSERT_TRUE(vault->deleteGroup(first.value()).ok());
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).value<GroupModelPtr>(), first.value());
    // Second moved up a place: the rename still reaches it.
    ASSERT_TRUE(vault->renameGroup(second.value(), QStringLiteral("Renamed")).ok());
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed.at(0).at(1).value<GroupModelPtr>(), second.value());

    ASSERT_TRUE(vault->flush().ok());
    // Index 0 is not checked. After the deletion and the rename, index 1 and 2 are expected to
    // hold "All Files" and "Renamed".
    EXPECT_EQ(systemNamesOnDisk().mid(1, 2), (QStringList{QStringLiteral("All Files"), QStringLiteral("Renamed")}));
    QMutexLocker locked(&lock);
    // Each write recorded by the hook must have run on a thread other than the test's own, which
    // owns the vault.
    ASSERT_FALSE(writers.isEmpty());
    for (QThread* writer : std::as_const(writers))
        EXPECT_NE(writer, QThread::currentThread()) << "a list was written on the thread that owns the vault";
}

TEST_F(VaultObject, ARecordThatIsNoLongerListedIsRefused)
{
    auto group = vault->createGroup(kSystemOwner, QStringLiteral("Gone"));
    ASSERT_TRUE(group.ok());
    ASSERT_TRUE(vault->deleteGroup(group.value()).ok());
    QSignalSpy renamed(vault.get(), &Vault::groupRenamed);
    QSignalSpy removed(vault.get(), &Vault::groupRemoved);

    // The record still exists but is no longer in any list, so each call is refused. Neither a
    // rename nor a removal is announced.
    EXPECT_FALSE(vault->renameGroup(group.value(), QStringLiteral("Back")).ok());
    EXPECT_FALSE(vault->deleteGroup(group.value()).ok());
    EXPECT_FALSE(vault->deleteGroup(nullptr).ok());
    EXPECT_FALSE(vault->addNote(group.value()).ok());
    EXPECT_EQ(renamed.count() + removed.count(), 0);
    // A notes group takes notes, a file group does not.
    EXPECT_FALSE(vault->addNote(vault->lists().groupDirList.at(1)).ok());
}

TEST_F(VaultObject, AnItemMovesWithinItsOwnListOnly)
{
    // The item is put straight into the lists without going through the vault, so no signal is
    // sent for it.
    auto item = std::make_shared<FileModel>();
    item->name = QStringLiteral("a.txt");
    item->path = env.home() + QStringLiteral("/a.txt");
    item->encryptedPath = QStringLiteral("store/a");
    item->groupName = kSystemOwner;
    item->isHidden = true;
    vault->lists().groupDirList.at(1)->fileModels.append(item);
    auto target = vault->createGroup(kSystemOwner, QStringLiteral("Target"));
    ASSERT_TRUE(target.ok());
    QSignalSpy moved(vault.get(), &Vault::itemMoved);

    EXPECT_FALSE(vault->moveItem(item, vault->lists().groupNoteList.at(1)).ok()) << "a notes group";
    ASSERT_TRUE(vault->moveItem(item, target.value()).ok());
    ASSERT_EQ(moved.count(), 1);
    // itemMoved carries the item, then the group it left, then the group it entered.
    EXPECT_EQ(moved.at(0).at(1).value<GroupModelPtr>(), vault->lists().groupDirList.at(1));
    EXPECT_EQ(moved.at(0).at(2).value<GroupModelPtr>(), target.value());
    ASSERT_TRUE(vault->moveItem(item, target.value()).ok());
    EXPECT_EQ(moved.count(), 1) << "a move into the group it is in changes nothing";

    ASSERT_TRUE(vault->flush().ok());
    GroupLists fresh(app);
    ASSERT_EQ(fresh.setGroupDirListSource(), QList<Error>());
    // Target was created after group 1 and is read back at index 2.
    ASSERT_EQ(fresh.groupDirList.at(2)->fileModels.size(), 1);
    EXPECT_EQ(fresh.groupDirList.at(2)->fileModels.at(0)->encryptedPath, item->encryptedPath);
    // Items are looked up by their encryptedPath. An unknown key gives nullptr.
    EXPECT_EQ(vault->item(QStringLiteral("store/a")), item);
    EXPECT_EQ(vault->item(QStringLiteral("store/b")), nullptr);
}

// A list that cannot be written keeps the change in memory, says so, and is
// written with the next save once it can be.
TEST_F(VaultObject, AWriteThatFailsIsToldAndWrittenLater)
{
    auto group = vault->createGroup(kSystemOwner, QStringLiteral("Before"));
    ASSERT_TRUE(group.ok());
    ASSERT_TRUE(vault->flush().ok());
    const QString listFile = VaultPaths::root() + QStringLiteral("/GroupDirlist.plist");
    // A folder is put at the list file's path, so every write to it fails until it is taken away.
    ASSERT_TRUE(QFile::rename(listFile, listFile + QStringLiteral(".kept")));
    ASSERT_TRUE(QDir().mkpath(listFile + QStringLiteral("/in-the-way")));
    QSignalSpy failed(vault.get(), &Vault::listSaveFailed);

    ASSERT_TRUE(vault->renameGroup(group.value(), QStringLiteral("After")).ok());
    // The failure is reported by a signal from a later write, so the test waits for it, for up to
    // ten seconds.
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_EQ(group.value()->name, QStringLiteral("After"));
    EXPECT_FALSE(vault->flush().ok()) << "still in the way";

    ASSERT_TRUE(QDir(listFile).removeRecursively());
    ASSERT_TRUE(QFile::rename(listFile + QStringLiteral(".kept"), listFile));
    // Once the path is free again, flush writes the change that was held in memory.
    ASSERT_TRUE(vault->flush().ok());
    EXPECT_TRUE(systemNamesOnDisk().contains(QStringLiteral("After")));
}

TEST_F(VaultObject, ItemsAddedHiddenAndRemovedAreTold)
{
    const QString path = file(QStringLiteral("kept.bin"), QByteArray(4096, 'k'));
    QSignalSpy added(vault.get(), &Vault::itemsAdded);
    QSignalSpy changed(vault.get(), &Vault::itemChanged);
    QSignalSpy removed(vault.get(), &Vault::itemsRemoved);

    // The record is returned and announced right away. Hiding the file runs later as a job, hence
    // the wait before the file checks.
    auto records = vault->jobs().AddFileActionForPaths({path});
    ASSERT_TRUE(records.ok()) << records.error().toStdString();
    ASSERT_EQ(records.value().size(), 1);
    const FileModelPtr item = records.value().first();
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).value<QList<FileModelPtr>>(), records.value());
    waitForJobs(vault->jobs());
    ASSERT_TRUE(item->isHidden);
    EXPECT_FALSE(FileIO::exists(path));
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).value<FileModelPtr>(), item);
    EXPECT_EQ(vault->item(Vault::idOf(*item)), item);

    // Removing the item runs as a job too, and it puts the file back at its path before the record
    // leaves the list.
    ASSERT_TRUE(vault->jobs().removeItem(item).ok());
    waitForJobs(vault->jobs());
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<QList<FileModelPtr>>(), QList<FileModelPtr>{item});
    EXPECT_TRUE(FileIO::exists(path)) << "a hidden item is unhidden before it leaves its list";
    EXPECT_EQ(vault->item(Vault::idOf(*item)), nullptr);
}

TEST_F(VaultObject, NotesAreToldAndKnownByTheirPackage)
{
    QSignalSpy added(vault.get(), &Vault::itemsAdded);
    QSignalSpy changed(vault.get(), &Vault::itemChanged);
    QSignalSpy removed(vault.get(), &Vault::itemsRemoved);

    auto note = vault->addNote(vault->lists().groupNoteList.at(1));
    ASSERT_TRUE(note.ok()) << note.error().toStdString();
    ASSERT_EQ(added.count(), 1);
    // A note's id is its package path, so a rename that changes the path also changes the key it
    // is found by.
    EXPECT_EQ(Vault::idOf(*note.value()), note.value()->path);
    EXPECT_EQ(vault->item(note.value()->path), note.value());

    ASSERT_TRUE(vault->renameNote(note.value(), QStringLiteral("Shopping")).ok());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(vault->item(note.value()->path), note.value()) << "known by the package it has now";

    const QString package = note.value()->path;
    ASSERT_TRUE(vault->deleteNote(note.value()).ok());
    ASSERT_EQ(removed.count(), 1);
    // Once deleted, the note is no longer found by its old package path, and the package is gone
    // from disk.
    EXPECT_EQ(vault->item(package), nullptr);
    EXPECT_FALSE(FileIO::exists(package));
}
