/*
 * Exercises GroupOperations on a vault built fresh for each case: creating, renaming and deleting
 * groups, and moving an item from one group to another. Each case changes the in-memory lists
 * through GroupOperations. Most cases then read the saved list back with a second GroupLists, so
 * they check what reached disk and not what the first object holds. The cases rely on the shape of
 * a list: a header at row 0, the all-items group at row 1, user groups after it, and the add row
 * last. The item helper builds records that exist only in memory, each with a store path under
 * "g/" so a case can check that the path is kept.
 */
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "core/StableHash.h"
#include "format/VaultKeys.h"
#include "app/VaultPaths.h"
#include "model/GroupLists.h"
#include "support/TestEnvironment.h"
#include "vault/GroupOperations.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class Groups : public ::testing::Test
{
protected:
    // Any error from loading the lists fails here, and a fatal failure in SetUp keeps the test
    // body from running.
    void SetUp() override
    {
        root = setUpVault(env, app);
        lists = std::make_unique<GroupLists>(app);
        ASSERT_EQ(lists->setUp(), QList<Error>());
    }

    // The record is never written to disk by itself; a case must save the list, or let an
    // operation save it, before a fresh reader sees it.
    FileModelPtr item(const QString& name)
    {
        auto model = std::make_shared<FileModel>();
        model->name = name;
        // path puts the item in the test home and encryptedPath in "g/<name>", so a later check
        // can tell whether a move rewrote the store path.
        model->path = env.home() + QLatin1Char('/') + name;
        model->encryptedPath = QStringLiteral("g/") + name;
        return model;
    }

    // Reads only the system group list, through its own GroupLists, so the result is what was
    // saved and not what lists holds in memory.
    GroupList systemOnDisk()
    {
        GroupLists fresh(app);
        // EXPECT rather than ASSERT, because gtest allows fatal assertions only in functions that
        // return void.
        EXPECT_EQ(fresh.setGroupDirListSource(), QList<Error>());
        return fresh.groupDirList;
    }

    TestEnvironment env;
    QString root;
    AppDelegate app;
    std::unique_ptr<GroupLists> lists;
};

} // namespace

TEST_F(Groups, ANewGroupGoesBeforeTheAddRow)
{
    // A fresh list has three rows (header, All files, add row), so the new group takes row 2, just
    // ahead of the add row, which moves to row 3.
    auto made = GroupOperations::createGroup(*lists, kSystemOwner);
    ASSERT_TRUE(made.ok()) << made.error().toStdString();
    EXPECT_EQ(made.value()->name, QStringLiteral("New Group")) << "the default name is the group menu's text";
    EXPECT_EQ(made.value()->index, 2);
    EXPECT_TRUE(made.value()->isEditing);
    const GroupList onDisk = systemOnDisk();
    ASSERT_EQ(onDisk.size(), 4);
    EXPECT_TRUE(onDisk[3]->isAddItem);
    EXPECT_EQ(onDisk[2]->path, made.value()->path);
    // The new group got a folder of its own, not the All files group's.
    EXPECT_NE(onDisk[2]->path, onDisk[1]->path);

    // Renaming also ends the editing state that createGroup left set.
    ASSERT_TRUE(GroupOperations::renameGroup(*lists, kSystemOwner, 2, QString()).ok());
    EXPECT_EQ(systemOnDisk()[2]->name, QString()) << "an empty name is stored as typed";
    EXPECT_FALSE(lists->groupDirList[2]->isEditing);

    // Two groups made with one name show that the name alone does not choose the folder.
    auto twin = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Twin"));
    auto twin2 = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Twin"));
    ASSERT_TRUE(twin.ok() && twin2.ok());
    EXPECT_NE(twin.value()->path, twin2.value()->path) << "two groups never share a folder";
}

TEST_F(Groups, ASealedVaultsGroupFolderTellsNothingOfItsNameOrDate)
{
    const QString name = QStringLiteral("Tax papers");
    auto plain = GroupOperations::createGroup(*lists, kSystemOwner, name);
    ASSERT_TRUE(plain.ok()) << plain.error().toStdString();
    // While no key is held, the folder name starts with stableHash of the group name and a dash.
    EXPECT_TRUE(plain.value()->path.startsWith(QString::number(stableHash(name)) + QLatin1Char('-')))
        << "a compatible vault keeps the identifiers other programs make";

    auto key = VaultKeys::create(root, QStringLiteral("pw"));
    ASSERT_TRUE(key.ok()) << key.error().toStdString();
    // Holding a key for the vault root is what changes the naming; both groups below are made
    // after it.
    VaultKeys::hold(root, key.value());
    auto first = GroupOperations::createGroup(*lists, kSystemOwner, name);
    auto second = GroupOperations::createGroup(*lists, kSystemOwner, name);
    ASSERT_TRUE(first.ok() && second.ok());
    for (const QString& path : {first.value()->path, second.value()->path}) {
        EXPECT_FALSE(path.contains(QString::number(stableHash(name)))) << path.toStdString();
        EXPECT_FALSE(path.contains(QString::number(QDateTime::currentSecsSinceEpoch() / 1000))) << path.toStdString();
        // Whatever the sealed name is made of, it must stay one path component, with no separator
        // in it.
        EXPECT_TRUE(VaultPaths::isSinglePathComponent(path));
    }
    EXPECT_NE(first.value()->path, second.value()->path);
    // Drops the held key so the next case starts with an unsealed vault.
    VaultKeys::forgetAll();
}

TEST_F(Groups, DeletingMovesTheItemsToAllFilesAndRenumbers)
{
    // All files gets a and b before the Trip group exists.
    lists->groupDirList[1]->fileModels = {item(QStringLiteral("a")), item(QStringLiteral("b"))};
    auto made = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Trip"));
    ASSERT_TRUE(made.ok());
    made.value()->fileModels = {item(QStringLiteral("x")), item(QStringLiteral("y")), item(QStringLiteral("z"))};
    auto after = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("After"));
    ASSERT_TRUE(after.ok());
    after.value()->fileModels = {item(QStringLiteral("w"))};
    // Writes the items assigned in memory, so the delete starts from a saved list that holds all
    // six.
    ASSERT_TRUE(lists->SaveGroupList(0).ok());
    // A file inside the folder named by x's store path, to show that the delete leaves stores
    // alone.
    TestFiles::write(root + QStringLiteral("/g/x/marker"), "a store on disk");

    // Trip is at row 2 of the five rows: header, All files, Trip, After, add row.
    ASSERT_TRUE(GroupOperations::deleteGroup(*lists, kSystemOwner, 2).ok());
    const GroupList onDisk = systemOnDisk();
    ASSERT_EQ(onDisk.size(), 4);
    // The two items of All files plus Trip's three make 2 + 3 = 5, and the five rows drop to four.
    ASSERT_EQ(onDisk[1]->fileModels.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(onDisk[1]->fileModels[i]->fileIndex, i);
        EXPECT_EQ(onDisk[1]->fileModels[i]->groupIndex, 1);
    }
    // a and b keep positions 0 and 1, and Trip's items follow in order, so x is at 2.
    EXPECT_EQ(onDisk[1]->fileModels[2]->name, QStringLiteral("x"));
    EXPECT_EQ(onDisk[2]->name, QStringLiteral("After"));
    // After moved from row 3 to row 2, and its item's groupIndex follows in memory as well.
    EXPECT_EQ(lists->groupDirList[2]->fileModels[0]->groupIndex, 2);
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/g/x/marker"))) << "no file on disk is touched";
}

TEST_F(Groups, TheFixedRowsCannotBeRenamedOrDeleted)
{
    // On the three-row list, 0 is the header, 1 All files and 2 the add row; -1 and 99 lie outside
    // it.
    for (qsizetype position : {0, 1, 2, -1, 99}) {
        EXPECT_FALSE(GroupOperations::renameGroup(*lists, kSystemOwner, position, QStringLiteral("x")).ok()) << position;
        EXPECT_FALSE(GroupOperations::deleteGroup(*lists, kSystemOwner, position).ok()) << position;
    }
    EXPECT_EQ(systemOnDisk().size(), 3);
    // An owner key that names no known list is refused.
    EXPECT_FALSE(GroupOperations::createGroup(*lists, QStringLiteral("No/Such.omb")).ok());
}

TEST_F(Groups, NotesGroupsKeepTheirNotesUnderAllNotesWhenTheyGo)
{
    // The notes owner gives a notes group, not a folder group.
    auto made = GroupOperations::createGroup(*lists, kNotesOwner, QStringLiteral("Recipes"));
    ASSERT_TRUE(made.ok());
    EXPECT_TRUE(made.value()->isNotes);
    EXPECT_FALSE(made.value()->isGroupDir);
    made.value()->fileModels = {item(QStringLiteral("soup")), item(QStringLiteral("cake"))};
    lists->groupNoteList[1]->fileModels = {item(QStringLiteral("todo"))};
    // Only the All notes group and the new one: deleting the new one leaves three rows.
    ASSERT_TRUE(GroupOperations::deleteGroup(*lists, kNotesOwner, 2).ok());
    EXPECT_EQ(lists->groupNoteList.size(), 3);
    // A second reader of the notes list, so the move is checked as saved.
    GroupLists reread(app);
    ASSERT_EQ(reread.setNotesListSource(), QList<Error>());
    ASSERT_EQ(reread.groupNoteList.size(), 3);
    ASSERT_EQ(reread.groupNoteList[1]->fileModels.size(), 3) << "the notes stay listed, under All notes";
    EXPECT_EQ(reread.groupNoteList[1]->fileModels[2]->name, QStringLiteral("cake"));
    EXPECT_EQ(reread.groupNoteList[1]->fileModels[2]->fileIndex, 2);
}

TEST_F(Groups, APortableVaultsGroupsChangeOnlyThatVault)
{
    env.addVolume(QStringLiteral("A"));
    env.addVolume(QStringLiteral("B"));
    for (const char* key : {"A/Vault.omb", "B/Vault.omb"}) {
        // The vault folders are made on disk; the later removal of A's volume shows that a missing
        // one gets no new group.
        QDir().mkpath(env.volumes() + QLatin1Char('/') + QString::fromLatin1(key));
        // Both portable lists start with three rows, like a fresh system list.
        lists->portableLists->insert(QString::fromLatin1(key),
                                 GroupLists::defaultPortableList(QString::fromLatin1(key), QStringLiteral("x"), 3,
                                                                 QString(), QString()));
    }
    auto made = GroupOperations::createGroup(*lists, QStringLiteral("B/Vault.omb"), QStringLiteral("Only B"));
    ASSERT_TRUE(made.ok()) << made.error().toStdString();
    // Only B's list grew, from 3 rows to 4, and only B's folder got a saved list file.
    EXPECT_EQ(lists->portableLists->value(QStringLiteral("A/Vault.omb")).size(), 3);
    EXPECT_EQ(lists->portableLists->value(QStringLiteral("B/Vault.omb")).size(), 4);
    EXPECT_FALSE(QFileInfo::exists(env.volumes() + QStringLiteral("/A/Vault.omb/GroupMoveUPlist.plist")));
    EXPECT_TRUE(QFileInfo::exists(env.volumes() + QStringLiteral("/B/Vault.omb/GroupMoveUPlist.plist")));

    // Takes A's whole volume away, as if the drive were unplugged.
    QDir(env.volumes() + QStringLiteral("/A")).removeRecursively();
    EXPECT_FALSE(GroupOperations::createGroup(*lists, QStringLiteral("A/Vault.omb")).ok())
        << "a vault whose drive is gone gets no new group";
}

TEST_F(Groups, AnItemMovesToTheEndOfAnotherGroupOfItsListAndKeepsItsStore)
{
    auto work = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Work"));
    ASSERT_TRUE(work.ok());
    // A reference, so the checks below see the list as the operations change it.
    GroupList& system = lists->groupDirList;
    const FileModelPtr a = item(QStringLiteral("a")), b = item(QStringLiteral("b")), c = item(QStringLiteral("c"));
    system[1]->fileModels = {a, b};
    system[2]->fileModels = {c};
    // Every item names the system list as its owner; the stray and the note below differ only in
    // whether a list holds them and which owner they name.
    for (const FileModelPtr& each : {a, b, c})
        each->groupName = kSystemOwner;
    // Each item's only target is the other group: its own group, the header and the add row are
    // never offered.
    EXPECT_EQ(GroupOperations::moveTargets(*lists, a), (QList<qsizetype>{2}));
    EXPECT_EQ(GroupOperations::moveTargets(*lists, c), (QList<qsizetype>{1}));

    // Moving a into Work at row 2 appends it after c.
    ASSERT_TRUE(GroupOperations::moveItem(*lists, a, 2).ok());
    EXPECT_EQ(system[1]->fileModels, (QList<FileModelPtr>{b}));
    EXPECT_EQ(system[2]->fileModels, (QList<FileModelPtr>{c, a}));
    // b takes position 0 once a leaves All files.
    EXPECT_EQ(b->fileIndex, 0) << "the items after it move up";
    EXPECT_EQ(a->groupIndex, 2);
    EXPECT_EQ(a->fileIndex, 1);
    EXPECT_EQ(a->encryptedPath, QStringLiteral("g/a")) << "the hidden copy stays where it is";
    const GroupList onDisk = systemOnDisk();
    ASSERT_EQ(onDisk[2]->fileModels.size(), 2);
    // The saved Work group has c then a, matched by a's path.
    EXPECT_EQ(onDisk[2]->fileModels[1]->path, a->path);
    EXPECT_EQ(onDisk[1]->fileModels.size(), 1);

    // Into its own group: nothing changes. Into a header, the add row or
    // nowhere: refused, nothing changes.
    EXPECT_TRUE(GroupOperations::moveItem(*lists, a, 2).ok());
    EXPECT_EQ(system[2]->fileModels, (QList<FileModelPtr>{c, a}));
    // Row 0 is the header and size()-1 the add row; size() and -1 lie outside the list.
    for (qsizetype refused : {qsizetype(0), system.size() - 1, system.size(), qsizetype(-1)}) {
        EXPECT_FALSE(GroupOperations::moveItem(*lists, a, refused).ok()) << refused;
        EXPECT_EQ(system[2]->fileModels, (QList<FileModelPtr>{c, a})) << refused;
    }
    // An item no list holds, and a note, are not moved.
    const FileModelPtr stray = item(QStringLiteral("stray"));
    stray->groupName = kSystemOwner;
    // The stray is held by no group, so there is nothing to move it from.
    EXPECT_FALSE(GroupOperations::moveItem(*lists, stray, 1).ok());
    EXPECT_TRUE(GroupOperations::moveTargets(*lists, stray).isEmpty());
    const FileModelPtr note = item(QStringLiteral("note"));
    note->groupName = kNotesOwner;
    lists->groupNoteList[1]->fileModels = {note};
    // A note is refused, and no targets are offered for it.
    EXPECT_FALSE(GroupOperations::moveItem(*lists, note, 1).ok());
    EXPECT_TRUE(GroupOperations::moveTargets(*lists, note).isEmpty());
}
