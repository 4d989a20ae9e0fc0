/*
 * Checks ViewState, the window's sort and selection, against real GroupLists built on a vault in a
 * test environment. Sort fields are read from the app's settings, written back through
 * rememberSort and read again from the settings file on disk. The selection tests set
 * selectedOwner, selectedGroupIndex and selectedItemIndex directly or through select. They then
 * call keepSelectionShown, or groupRemoved after a deletion, and check where the selection lands
 * when its group is gone, hidden or never was. deleteGroup follows the sidebar's order: it notes
 * the selected group, deletes, then tells the state.
 */
#include "ui/ViewState.h"

#include "app/AppDelegate.h"
#include "app/Settings.h"
#include "app/SettingsKeys.h"
#include "model/GroupLists.h"
#include "platform/DefaultsStore.h"
#include "support/TestEnvironment.h"
#include "vault/GroupOperations.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

class View : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        lists = std::make_unique<GroupLists>(app);
        // setUp returns the errors met while loading the lists, and none are allowed here.
        ASSERT_EQ(lists->setUp(), QList<Error>());
    }

    // A deletion as the sidebar makes it: what was selected is noted first.
    void deleteGroup(const QString& owner, qsizetype position)
    {
        const GroupList* list = lists->listOf(owner);
        // The selected group object is captured before the deletion, because afterwards the same
        // index may name another group. It stays null when the selection lies in another owner's
        // list.
        const GroupModelPtr selected = state.selectedOwner == owner ? list->value(state.selectedGroupIndex) : nullptr;
        ASSERT_TRUE(GroupOperations::deleteGroup(*lists, owner, position).ok());
        // groupRemoved gets the lists after the deletion together with the group that was
        // selected, so it can find that group's new place or pick a neighbour.
        state.groupRemoved(*lists, owner, selected);
    }

    TestEnvironment env;
    AppDelegate app;
    std::unique_ptr<GroupLists> lists;
    ViewState state;
};

} // namespace

TEST_F(View, TheSortIsReadFromTheSettingsAndRemembered)
{
    // With nothing stored, the defaults are sort type 1 ascending for items and 1 for notes.
    state.readSort(app.settings());
    EXPECT_EQ(state.sortType, 1) << "by date added, ascending, at first";
    EXPECT_TRUE(state.isAscending);
    EXPECT_EQ(state.notesSortType, 1);

    state.sortType = 4;
    state.notesSortType = 2;
    state.isAscending = false;
    ASSERT_TRUE(state.rememberSort(app).ok());
    // A separate Settings object loaded from the settings file proves that rememberSort reached
    // the disk and not only memory.
    Settings onDisk(env.settingsFile());
    ASSERT_TRUE(onDisk.load(DefaultsStore()));
    ViewState next;
    next.readSort(onDisk);
    EXPECT_EQ(next.sortType, 4);
    EXPECT_EQ(next.notesSortType, 2);
    EXPECT_FALSE(next.isAscending);
}

TEST_F(View, TheSelectionFallsBackWhenItsGroupIsNoLongerShown)
{
    // Two drive vaults, B and A, each get a folder and a portable list. "Gone" gets a list but no
    // folder, and Never/Opened.omb has neither.
    for (const char* volume : {"B", "A"}) {
        env.addVolume(QString::fromLatin1(volume));
        const QString key = QString::fromLatin1(volume) + QStringLiteral("/Vault.omb");
        QDir().mkpath(env.volumes() + QLatin1Char('/') + key);
        lists->portableLists->insert(key, GroupLists::defaultPortableList(key, QString::fromLatin1(volume), 3,
                                                                         QString(), QString()));
    }
    lists->portableLists->insert(QStringLiteral("Gone/Vault.omb"),
                                 GroupLists::defaultPortableList(QStringLiteral("Gone/Vault.omb"),
                                                                 QStringLiteral("Gone"), 3, QString(), QString()));
    // Each case names a selection and whether it counts as shown: index 0 and 2 of a drive list
    // are its header and add row, index 5 lies past the system list, and Gone and Never are not
    // shown.
    const struct
    {
        QString owner;
        qint64 index;
        bool shown;
    } cases[] = {
        {kSystemOwner, 1, true},
        {kNotesOwner, 1, true},
        {QStringLiteral("A/Vault.omb"), 1, true},
        {QStringLiteral("A/Vault.omb"), 0, false}, // its header
        {QStringLiteral("A/Vault.omb"), 2, false}, // its add row
        {kSystemOwner, 5, false},
        {QStringLiteral("Gone/Vault.omb"), 1, false},
        {QStringLiteral("Never/Opened.omb"), 1, false},
    };
    for (const auto& c : cases) {
        state.selectedOwner = c.owner;
        state.selectedGroupIndex = c.index;
        state.selectedItemIndex = 4;
        // keepSelectionShown returns true only when it had to move the selection. It falls back to
        // the system owner's group 1 and item 0, while a shown selection keeps item 4.
        EXPECT_EQ(state.keepSelectionShown(*lists), !c.shown) << c.owner.toStdString() << c.index;
        EXPECT_EQ(state.selectedOwner, c.shown ? c.owner : kSystemOwner) << c.owner.toStdString() << c.index;
        EXPECT_EQ(state.selectedGroupIndex, c.shown ? c.index : 1) << c.owner.toStdString() << c.index;
        EXPECT_EQ(state.selectedItemIndex, c.shown ? 4 : 0) << c.owner.toStdString() << c.index;
    }

    // The drive of the selected vault goes away.
    state.select(QStringLiteral("B/Vault.omb"), 1);
    // Removing the drive's folder hides a vault that was shown a moment ago, so the same selection
    // now fails selectionIsShown and is moved.
    ASSERT_TRUE(QDir(env.volumes() + QStringLiteral("/B")).removeRecursively());
    EXPECT_FALSE(state.selectionIsShown(*lists));
    EXPECT_TRUE(state.keepSelectionShown(*lists));
    EXPECT_EQ(state.selectedOwner, kSystemOwner);
}

TEST_F(View, TheSelectionStaysOnItsGroupWhenAnotherIsDeleted)
{
    // A, B and C become system groups 2, 3 and 4 after the built-in group at 1.
    for (const char* name : {"A", "B", "C"})
        ASSERT_TRUE(GroupOperations::createGroup(*lists, kSystemOwner, QString::fromLatin1(name)).ok());
    const GroupModelPtr c = lists->groupDirList[4];
    state.select(kSystemOwner, 4);
    // Deleting A at position 2 moves C from 4 to 3. The selection must follow C, not stay on the
    // index.
    deleteGroup(kSystemOwner, 2);
    EXPECT_EQ(lists->groupDirList.at(state.selectedGroupIndex), c) << "C is still the selected group";

    // The selected group itself goes: its place is taken by the next one...
    state.select(kSystemOwner, 2);
    // B at position 2 is selected and deleted, and C slides into position 2, so the index stays at
    // 2 and now names C.
    deleteGroup(kSystemOwner, 2);
    EXPECT_EQ(state.selectedGroupIndex, 2);
    EXPECT_EQ(lists->groupDirList.at(2), c);
    // ...or, at the end, by the one before.
    deleteGroup(kSystemOwner, 2);
    // C was the last real group, so the selection moves back to the one before, the built-in group
    // at 1.
    EXPECT_EQ(state.selectedGroupIndex, 1);

    // A deletion in another list leaves the selection alone.
    ASSERT_TRUE(GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("D")).ok());
    ASSERT_TRUE(GroupOperations::createGroup(*lists, kNotesOwner, QStringLiteral("N")).ok());
    state.select(kSystemOwner, 2);
    // D is selected as system group 2, and deleting N, notes group 2, must leave that selection
    // untouched.
    deleteGroup(kNotesOwner, 2);
    EXPECT_EQ(state.selectedOwner, kSystemOwner);
    EXPECT_EQ(state.selectedGroupIndex, 2);

    // The last notes group goes while selected: All notes is shown.
    ASSERT_TRUE(GroupOperations::createGroup(*lists, kNotesOwner, QStringLiteral("Recipes")).ok());
    state.select(kNotesOwner, 2);
    // Recipes is the only notes group besides the built-in one, so deleting it while selected
    // lands on notes index 1, the All notes group.
    deleteGroup(kNotesOwner, 2);
    EXPECT_EQ(state.selectedOwner, kNotesOwner);
    EXPECT_EQ(state.selectedGroupIndex, 1);
}
