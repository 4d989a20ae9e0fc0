/*
 * Tests ItemQuery's static helpers. sortItems reorders a list of FileModel pointers by an integer
 * key and a direction, search filters items by name text, and listedItems and shownItems pick the
 * items for a row of a GroupLists under an owner tag, then search and sort them. The helpers in
 * the anonymous namespace build bare FileModel items and turn results into name lists, so
 * expectations compare as QStringList. The last test needs a vault set up through TestEnvironment
 * and AppDelegate before GroupLists::setUp, and it creates a second group before filling items in
 * directly.
 */
#include "model/ItemQuery.h"
#include "app/AppDelegate.h"
#include "model/GroupLists.h"
#include "support/TestEnvironment.h"
#include "vault/GroupOperations.h"

#include <gtest/gtest.h>

namespace {

// Each call makes a new FileModel whose path is the name under /home/u/, so tests that need
// distinct paths overwrite it afterwards.
FileModelPtr item(const QString& name, qint64 addDate = 0, bool hidden = false)
{
    auto made = std::make_shared<FileModel>();
    made->name = name;
    made->path = QStringLiteral("/home/u/") + name;
    made->addDate = addDate;
    made->isHidden = hidden;
    return made;
}

// Keeps list order, so an EXPECT_EQ on the result checks both which items came back and their
// order.
QStringList names(const QList<FileModelPtr>& items)
{
    QStringList found;
    for (const FileModelPtr& one : items)
        found.append(one->name);
    return found;
}

} // namespace

// Three items whose fields disagree on every key, so each key gives an order the others don't;
// e.g. by add date a=100, c=200, b=300 gives b, a, A.
TEST(ItemQuery, SortsByEveryKeyInBothDirections)
{
    auto a = item(QStringLiteral("b"), 100, true);
    a->path = QStringLiteral("/z/b");
    a->fileSize = 30;
    a->createDate = 5;
    auto b = item(QStringLiteral("A"), 300, false);
    b->path = QStringLiteral("/a/A");
    b->fileSize = 10;
    b->createDate = 7;
    auto c = item(QStringLiteral("a"), 200, true);
    c->path = QStringLiteral("/m/a");
    c->fileSize = 20;
    c->createDate = 6;
    const QList<FileModelPtr> all{a, b, c};

    struct Case
    {
        int key;
        bool ascending;
        QStringList expected;
    };
    // Per these cases, keys 0 and 9 sort like key 1, key 2 compares names with capitals first, and
    // key 5 is stable: ascending puts the hidden b and a first in input order, descending puts the
    // visible A first and keeps b before a.
    const QList<Case> cases{
        {1, true, {"b", "a", "A"}},                              // added 100, 200, 300
        {1, false, {"A", "a", "b"}}, {0, true, {"b", "a", "A"}}, // 0 counts as 1
        {9, true, {"b", "a", "A"}},                              // so does a key out of range
        {2, true, {"A", "a", "b"}},                              // capitals first
        {2, false, {"b", "a", "A"}}, {3, true, {"A", "a", "b"}}, // /a, /m, /z
        {4, true, {"A", "a", "b"}},                              // 10, 20, 30
        {4, false, {"b", "a", "A"}}, {5, true, {"b", "a", "A"}}, // hidden first, in the order they came
        {5, false, {"A", "b", "a"}},                             // visible first
        {6, true, {"b", "a", "A"}},                              // created 5, 6, 7
    };
    for (const Case& c : cases) {
        // Each case sorts a fresh copy of all, since sortItems reorders the list it is given.
        QList<FileModelPtr> items = all;
        ItemQuery::sortItems(items, c.key, c.ascending);
        EXPECT_EQ(names(items), c.expected)
            << "key " << c.key << (c.ascending ? " ascending" : " descending");
    }
}

// Forty items alternate add dates 10 and 50, so a stable ascending sort must give 0, 2, …, 38 and
// then 1, 3, …, 39, each run in its original order.
TEST(ItemQuery, EqualKeysKeepTheirOrder)
{
    QList<FileModelPtr> items;
    for (int i = 0; i < 40; ++i)
        items.append(item(QString::number(i), i % 2 ? 50 : 10));
    ItemQuery::sortItems(items, ItemQuery::SortByAddDate, true);
    QStringList expected;
    for (int i = 0; i < 40; i += 2)
        expected.append(QString::number(i));
    for (int i = 1; i < 40; i += 2)
        expected.append(QString::number(i));
    EXPECT_EQ(names(items), expected);
}

// "REP" matches report.pdf and Prep whatever their case, nothing contains xyz, and an empty search
// text returns all three.
TEST(ItemQuery, SearchIgnoresCaseAndAnEmptyTextFindsAll)
{
    const QList<FileModelPtr> all{item(QStringLiteral("report.pdf")), item(QStringLiteral("Prep")),
                                  item(QStringLiteral("photo.png"))};
    EXPECT_EQ(names(ItemQuery::search(all, QStringLiteral("REP"))), QStringList({"report.pdf", "Prep"}));
    EXPECT_EQ(names(ItemQuery::search(all, QStringLiteral("xyz"))), QStringList());
    EXPECT_EQ(ItemQuery::search(all, QString()).size(), 3);
}

// Row 1 lists the items of every group in group order. shownItems sorts them by add date (y=1,
// x=2, z=3) without touching the group's own list. Row 0, a row out of range, another owner tag
// and an unknown owner each give an empty list.
TEST(ItemQuery, ListedItemsFollowTheSelectionAndSortingLeavesTheGroupsAlone)
{
    TestEnvironment env;
    AppDelegate app;
    setUpVault(env, app);
    GroupLists lists(app);
    ASSERT_EQ(lists.setUp(), QList<Error>());
    auto second = GroupOperations::createGroup(lists, kSystemOwner, QStringLiteral("Work"));
    ASSERT_TRUE(second.ok());
    // Row 1 after setUp is the group the test treats as All files; row 0 is the header.
    GroupModelPtr allFiles = lists.groupDirList[1];
    allFiles->fileModels = {item(QStringLiteral("z"), 3), item(QStringLiteral("y"), 1)};
    second.value()->fileModels = {item(QStringLiteral("x"), 2)};

    EXPECT_EQ(names(ItemQuery::listedItems(lists, kSystemOwner, 1)), QStringList({"z", "y", "x"}))
        << "All files shows every group";
    EXPECT_EQ(names(ItemQuery::shownItems(lists, kSystemOwner, 1, QString(), ItemQuery::SortByAddDate, true)),
              QStringList({"y", "x", "z"}));
    // Checked after shownItems ran, this shows the sort worked on a copy and not on the group's
    // fileModels.
    EXPECT_EQ(names(allFiles->fileModels), QStringList({"z", "y"})) << "a group's own order is kept";
    EXPECT_EQ(names(ItemQuery::shownItems(lists, kSystemOwner, 1, QStringLiteral("X"), ItemQuery::SortByAddDate, true)), QStringList({"x"}));

    EXPECT_EQ(names(ItemQuery::listedItems(lists, kSystemOwner, second.value()->index)), QStringList({"x"}));

    EXPECT_TRUE(ItemQuery::listedItems(lists, kSystemOwner, 0).isEmpty()) << "the header";
    EXPECT_TRUE(ItemQuery::listedItems(lists, kSystemOwner, 99).isEmpty());
    EXPECT_TRUE(ItemQuery::listedItems(lists, kNotesOwner, 1).isEmpty());
    EXPECT_TRUE(ItemQuery::listedItems(lists, QStringLiteral("Gone/Vault.omb"), 1).isEmpty());

    // A portable vault's group, named by its vault key.
    const QString key = QStringLiteral("Stick/Vault.omb");
    // portableLists is optional, so emplace creates an empty map first; defaultPortableList builds
    // the list for the key, and the test fills its row 1.
    lists.portableLists.emplace();
    lists.portableLists->insert(
        key, GroupLists::defaultPortableList(key, QStringLiteral("Stick"), 3, QString(), QString()));
    (*lists.portableLists)[key][1]->fileModels = {item(QStringLiteral("on the stick"))};
    EXPECT_EQ(names(ItemQuery::listedItems(lists, key, 1)), QStringList({"on the stick"}));
}
