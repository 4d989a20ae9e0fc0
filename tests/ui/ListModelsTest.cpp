/*
 * Checks that the sidebar, notes and item list models pass Qt's model tester and tell their views
 * about each change as narrowly as the tables expect: inserts, removals, moves and repaints of
 * just the rows concerned, with a reset only where a step expects one. ModelWarnings gathers the
 * tester's complaints and ModelSignals records every row signal a model sends. Each table-driven
 * test applies a change, lets the model refresh or hands it a new list, then takes and compares
 * both records before the next step. The ListModels fixture loads a vault in a test environment
 * and gives its group lists and item jobs to the models. Two further tests drive real widgets: a
 * sidebar reset that keeps selection and scroll, and a click in the whole window that fills the
 * item list.
 */
#include "app/AppDelegate.h"
#include "ui/ViewState.h"
#include "model/GroupLists.h"
#include "notes/SecureNotes.h"
#include "support/TestEnvironment.h"
#include "ui/ItemListModel.h"
#include "ui/ItemListView.h"
#include "ui/MainViewController.h"
#include "ui/NotesListModel.h"
#include "ui/SidebarModel.h"
#include "ui/SidebarView.h"
#include "vault/GroupOperations.h"
#include "vault/ItemJobs.h"
#include "vault/Vault.h"
#include "WindowVault.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Collects what QAbstractItemModelTester finds wrong with a model (it
// reports as warnings of its own category) while the object lives.
class ModelWarnings
{
public:
    // Clears what an earlier instance gathered and sends all Qt messages through handle, keeping
    // the handler that was installed so the destructor can put it back. The list is static because
    // a message handler is a plain function pointer with no object to reach.
    ModelWarnings()
    {
        s_found.clear();
        m_previous = qInstallMessageHandler(&ModelWarnings::handle);
    }
    // Puts the earlier handler back, so messages after the test go where they went before.
    ~ModelWarnings() { qInstallMessageHandler(m_previous); }
    // Hands over the complaints gathered so far and empties the list, so each step of a test sees
    // only the complaints its own change caused.
    QStringList take() { return std::exchange(s_found, {}); }

private:
    // Keeps non-debug messages of the qt.modeltest category, where QAbstractItemModelTester logs
    // in warning mode; the category pointer may be null, so it is checked before the comparison.
    // Nothing is passed on to the earlier handler, so other messages are dropped while the object
    // lives.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type != QtDebugMsg && context.category && QByteArray(context.category) == "qt.modeltest")
            s_found.append(message);
    }
    static inline QStringList s_found;
    QtMessageHandler m_previous = nullptr;
};

// What a model told its views since the last take().
struct Told
{
    // Count of modelReset signals since the last take().
    qsizetype resets = 0;
    // Each pair is the first and last row of one rowsInserted, in the order sent; removed works
    // the same way for rowsRemoved.
    QList<QPair<int, int>> inserted;
    QList<QPair<int, int>> removed;
    QList<QPair<int, int>> moved; // (row, the row it went in front of)
    QList<int> changed;           // every row of every dataChanged
};

// Records every row signal of one model into a Told until take() hands the record over; a test
// compares the record as a whole with its table, so an extra or missing signal fails the step.
class ModelSignals
{
public:
    // m_context is the receiver of each connection, so all of them are cut when this object is
    // destroyed, even if the model lives on. Parent indexes are ignored, so only row numbers are
    // recorded.
    explicit ModelSignals(QAbstractItemModel& model)
    {
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context, [this] { ++m_told.resets; });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex&, int first, int last) { m_told.inserted.append({first, last}); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex&, int first, int last) { m_told.removed.append({first, last}); });
        // Only the first moved row and the destination row are kept: one note moved from row 0 to
        // the end of three rows gives (0, 3).
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &m_context,
                         [this](const QModelIndex&, int first, int, const QModelIndex&, int to) {
                             m_told.moved.append({first, to});
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &m_context,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             // A dataChanged from row 0 to row 2 adds 0, 1 and 2, so the tables
                             // list each repainted row; columns and roles are not recorded.
                             for (int row = from.row(); row <= to.row(); ++row)
                                 m_told.changed.append(row);
                         });
    }
    Told take() { return std::exchange(m_told, {}); }

private:
    QObject m_context;
    Told m_told;
};

// Builds an item record for a path under /nowhere with kSystemOwner as its group name; nothing is
// written to disk, so only the models see it.
FileModelPtr fileRecord(const QString& name)
{
    auto item = std::make_shared<FileModel>();
    item->name = name;
    item->path = QStringLiteral("/nowhere/") + name;
    item->groupName = kSystemOwner;
    return item;
}

// Loads a vault from a fresh test environment for each test and keeps pointers to its group lists
// and item jobs, which stay owned by the vault.
class ListModels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        vault = std::make_unique<Vault>(app);
        lists = &vault->lists();
        jobs = &vault->jobs();
        // A load error stops the test before its body runs, so no model is built on lists that
        // failed to load.
        ASSERT_EQ(vault->load(), QList<Error>());
    }

    // Reads the display text of column 0 of each row, the form the tables spell their rows in;
    // rows without text come out as the empty strings of the sidebar table.
    QStringList names(const QAbstractItemModel& model) const
    {
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.append(model.index(row, 0).data().toString());
        return shown;
    }

    TestEnvironment env;
    AppDelegate app;
    std::unique_ptr<Vault> vault;
    ViewState state;
    GroupLists* lists = nullptr;
    ItemJobs* jobs = nullptr;
};

} // namespace

// Every change of the lists the sidebar follows, checked by Qt's model
// tester, and told to the views as narrowly as it can be.
TEST_F(ListModels, TheSidebarModelTellsOnlyWhatChanged)
{
    // Made before the tester, so the handler is in place when the tester first checks the model on
    // construction.
    ModelWarnings warnings;
    SidebarModel model(*lists);
    // Warning mode makes the tester log what it finds instead of stopping the program, so the
    // findings can be taken per step.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    ModelSignals told(model);
    const QString stickKey = QStringLiteral("Stick/Vault.omb");
    QString stick;
    GroupModelPtr trips;
    FileModelPtr letter = fileRecord(QStringLiteral("letter.txt"));

    // Each step makes a change and lists the rows that follow, the number of resets and every
    // insert, removal and repaint the model sends for it; the steps run in order and each builds
    // on the state the one before left.
    const struct
    {
        const char* what;
        std::function<void()> change;
        QStringList rows;
        qsizetype resets;
        QList<QPair<int, int>> inserted;
        QList<QPair<int, int>> removed;
        QList<int> changed;
    } steps[] = {
        {"nothing changed", [] {},
         {"FILES", "All Files", "", "SECURE NOTES", "All Notes", ""}, 0, {}, {}, {}},
        {"a group made",
         [&] { trips = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Trips")).value(); },
         {"FILES", "All Files", "Trips", "", "SECURE NOTES", "All Notes", ""}, 0, {{2, 2}}, {}, {3}},
        {"a group renamed",
         [&] { ASSERT_TRUE(GroupOperations::renameGroup(*lists, kSystemOwner, 2, QStringLiteral("Tours")).ok()); },
         {"FILES", "All Files", "Tours", "", "SECURE NOTES", "All Notes", ""}, 0, {}, {}, {2}},
        {"an item added to a file group (no count shown)", [&] { trips->fileModels.append(letter); },
         {"FILES", "All Files", "Tours", "", "SECURE NOTES", "All Notes", ""}, 0, {}, {}, {}},
        {"the item hidden", [&] { letter->isHidden = true; },
         {"FILES", "All Files", "Tours", "", "SECURE NOTES", "All Notes", ""}, 0, {}, {}, {}},
        {"the item removed", [&] { trips->fileModels.clear(); },
         {"FILES", "All Files", "Tours", "", "SECURE NOTES", "All Notes", ""}, 0, {}, {}, {}},
        {"a note added: All Notes counts it",
         [&] { ASSERT_TRUE(SecureNotes::addNoteAction(*lists, 1).ok()); },
         {"FILES", "All Files", "Tours", "", "SECURE NOTES", "All Notes", ""}, 0, {}, {}, {5}},
        {"a drive's vault opened",
         [&] {
             // The drive folder is made first, then its vault is opened under stickKey; the
             // expected insert of rows 4 to 6 is the whole new block of header, All Files and
             // blank row.
             stick = env.addVolume(QStringLiteral("Stick"));
             ASSERT_EQ(lists->moveUpList(QStringLiteral("Stick"), stickKey), QList<Error>());
         },
         {"FILES", "All Files", "Tours", "", "VAULT ON Stick", "All Files", "", "SECURE NOTES", "All Notes", ""}, 0,
         {{4, 6}}, {}, {}},
        {"the note deleted",
         [&] { ASSERT_TRUE(SecureNotes::deleteNote(*lists, lists->groupNoteList[1]->fileModels.first()).ok()); },
         {"FILES", "All Files", "Tours", "", "VAULT ON Stick", "All Files", "", "SECURE NOTES", "All Notes", ""}, 0,
         {}, {}, {8}},
        {"the drive pulled out", [&] { ASSERT_TRUE(QDir(stick).removeRecursively()); },
         {"FILES", "All Files", "Tours", "", "SECURE NOTES", "All Notes", ""}, 0, {}, {{4, 6}}, {}},
        {"a group deleted",
         [&] { ASSERT_TRUE(GroupOperations::deleteGroup(*lists, kSystemOwner, 2).ok()); },
         {"FILES", "All Files", "", "SECURE NOTES", "All Notes", ""}, 0, {}, {{2, 2}}, {2}},
        {"groups made in two lists at once: the rows are reset",
         [&] {
             // Groups made in the files list and in the notes list before one refresh: the table
             // expects a single reset and no row signals.
             ASSERT_TRUE(GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("A")).ok());
             ASSERT_TRUE(GroupOperations::createGroup(*lists, kNotesOwner, QStringLiteral("B")).ok());
         },
         {"FILES", "All Files", "A", "", "SECURE NOTES", "All Notes", "B", ""}, 1, {}, {}, {}},
    };
    for (const auto& step : steps) {
        step.change();
        // refresh() returns true exactly when it got by without a reset; the first step, with
        // nothing changed, sends nothing at all.
        EXPECT_EQ(model.refresh(), step.resets == 0) << step.what;
        EXPECT_EQ(names(model), step.rows) << step.what;
        // take() empties the record, so the next step compares only its own signals.
        const Told seen = told.take();
        EXPECT_EQ(seen.resets, step.resets) << step.what;
        EXPECT_EQ(seen.inserted, step.inserted) << step.what;
        EXPECT_EQ(seen.removed, step.removed) << step.what;
        EXPECT_EQ(seen.changed, step.changed) << step.what;
        EXPECT_EQ(warnings.take(), QStringList()) << step.what;
    }
    // The rows name their group and list, and their position in it (the add
    // rows above changed with it: a group made or deleted before them).
    EXPECT_EQ(model.ownerAt(6), kNotesOwner);
    // After the last step the rows are FILES, All Files, A, blank, SECURE NOTES, All Notes, B,
    // blank, so row 6 is B, group 2 of the notes list, and both lookups agree on it.
    EXPECT_EQ(model.groupAt(6), lists->groupNoteList[2]);
    EXPECT_EQ(model.indexOf(kNotesOwner, lists->groupNoteList[2]).row(), 6);
    // indexOf also takes a position in a list: position 2 of the files list is A, shown at row 2.
    EXPECT_EQ(model.indexOf(kSystemOwner, 2).row(), 2);
}

TEST_F(ListModels, TheNotesModelTellsOnlyWhatChanged)
{
    ModelWarnings warnings;
    NotesListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    ModelSignals told(model);
    QList<FileModelPtr> notes;
    for (const char* title : {"A", "B", "C", "D"}) {
        auto note = std::make_shared<FileModel>();
        note->name = QString::fromLatin1(title);
        // Every note gets the same creation time, as the test only checks that the date role
        // yields some text.
        note->createDate = 1765000000;
        notes.append(note);
    }
    const FileModelPtr a = notes[0], b = notes[1], c = notes[2], d = notes[3];

    const struct
    {
        const char* what;
        std::function<void()> change;
        QList<FileModelPtr> shown;
        qsizetype resets;
        QList<QPair<int, int>> inserted;
        QList<QPair<int, int>> removed;
        QList<int> changed;
        // Defaults to empty so the steps without a move can leave it out.
        QList<QPair<int, int>> moved = {};
    } steps[] = {
        {"first notes", [] {}, {a, b}, 0, {{0, 1}}, {}, {}},
        {"one added at the end", [] {}, {a, b, c}, 0, {{2, 2}}, {}, {}},
        {"one added at the start", [] {}, {d, a, b, c}, 0, {{0, 0}}, {}, {}},
        {"one renamed in place", [&] { b->name = QStringLiteral("Bee"); }, {d, a, b, c}, 0, {}, {}, {2}},
        {"one removed from the middle", [] {}, {d, b, c}, 0, {}, {{1, 1}}, {}},
        {"the same again", [] {}, {d, b, c}, 0, {}, {}, {}},
        {"one renamed and sorted down", [&] { d->name = QStringLiteral("Dee"); }, {b, c, d}, 0, {}, {}, {2}, {{0, 3}}},
        {"renamed again and sorted up", [&] { d->name = QStringLiteral("Ay"); }, {d, b, c}, 0, {}, {}, {0}, {{2, 0}}},
        {"sorted the other way", [] {}, {c, b, d}, 1, {}, {}, {}},
        {"all gone (search without a match)", [] {}, {}, 0, {}, {{0, 2}}, {}},
    };
    for (const auto& step : steps) {
        step.change();
        // setNotes gets the whole list to show each time, and the table states which narrow
        // signals follow from the difference to the list before. From d, b, c to c, b, d no
        // narrower signal is expected, and the step counts one reset.
        model.setNotes(step.shown);
        // A wrong row count stops the step here, before step.shown is indexed by rows it does not
        // have.
        ASSERT_EQ(model.rowCount(), step.shown.size()) << step.what;
        for (int row = 0; row < model.rowCount(); ++row) {
            EXPECT_EQ(model.noteAt(row), step.shown[row]) << step.what;
            // The display text is the note's name as it stands at this step, so the renames show
            // in it.
            EXPECT_EQ(model.index(row).data().toString(), step.shown[row]->name) << step.what;
            EXPECT_FALSE(model.index(row).data(NotesListModel::DateRole).toString().isEmpty()) << step.what;
        }
        const Told seen = told.take();
        EXPECT_EQ(seen.resets, step.resets) << step.what;
        EXPECT_EQ(seen.inserted, step.inserted) << step.what;
        EXPECT_EQ(seen.removed, step.removed) << step.what;
        EXPECT_EQ(seen.changed, step.changed) << step.what;
        // Moving d from the top of d, b, c to the end gives the pair (0, 3), and the renamed d is
        // then repainted at its new row 2.
        EXPECT_EQ(seen.moved, step.moved) << step.what;
        EXPECT_EQ(warnings.take(), QStringList()) << step.what;
    }
}

TEST_F(ListModels, TheItemModelInsertsAndRemovesInsteadOfResetting)
{
    // The local reference hides the fixture member of the same name for the rest of the test.
    ItemJobs& jobs = *this->jobs;
    ModelWarnings warnings;
    ItemListModel model(jobs);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    ModelSignals told(model);
    QList<FileModelPtr> items;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        items.append(fileRecord(QString::fromLatin1(name)));
    const FileModelPtr a = items[0], b = items[1], c = items[2], d = items[3];

    const struct
    {
        const char* what;
        QList<FileModelPtr> shown;
        qsizetype resets;
        QList<QPair<int, int>> inserted;
        QList<QPair<int, int>> removed;
        QList<int> changed; // the rows kept are repainted
    } steps[] = {
        {"first items", {a, b}, 0, {{0, 1}}, {}, {}},
        {"one added at the end", {a, b, c}, 0, {{2, 2}}, {}, {0, 1}},
        {"one added in the middle", {a, d, b, c}, 0, {{1, 1}}, {}, {0, 2, 3}},
        {"that one removed again", {a, b, c}, 0, {}, {{1, 1}}, {0, 1, 2}},
        {"another removed", {a, c}, 0, {}, {{1, 1}}, {0, 1}},
        {"the same again", {a, c}, 0, {}, {}, {0, 1}},
        {"one swapped for another", {a, d}, 1, {}, {}, {}},
        {"sorted the other way", {d, a}, 1, {}, {}, {}},
        {"all gone", {}, 0, {}, {{0, 1}}, {}},
    };
    // Unlike the notes model, every kept row is repainted at each step: going from a, b to a, b, c
    // inserts row 2 and repaints rows 0 and 1, and a, d, b, c to a, b, c removes row 1 and
    // repaints rows 0 to 2. Swapping c for d, or reversing the order, expects a reset instead.
    for (const auto& step : steps) {
        model.setItems(step.shown);
        EXPECT_EQ(model.items(), step.shown) << step.what;
        // indexOf finds each item at the row it is shown in, so the lookup keeps in step with the
        // rows.
        for (int row = 0; row < step.shown.size(); ++row)
            EXPECT_EQ(model.indexOf(step.shown[row]).row(), row) << step.what;
        const Told seen = told.take();
        EXPECT_EQ(seen.resets, step.resets) << step.what;
        EXPECT_EQ(seen.inserted, step.inserted) << step.what;
        EXPECT_EQ(seen.removed, step.removed) << step.what;
        EXPECT_EQ(seen.changed, step.changed) << step.what;
        EXPECT_EQ(warnings.take(), QStringList()) << step.what;
    }
    // b left in the fourth step and did not come back, so its index is invalid.
    EXPECT_FALSE(model.indexOf(b).isValid()) << "a removed item has no row";
}

TEST_F(ListModels, ATitleTypedInARowIsHandedOnNotStored)
{
    auto note = std::make_shared<FileModel>();
    note->name = QStringLiteral("Plan");
    NotesListModel model;
    model.setNotes({note});
    // The rename request is read from this spy; the note itself is left untouched.
    QSignalSpy requested(&model, &NotesListModel::renameRequested);
    const struct
    {
        QString typed;
        bool handedOn;
    } cases[] = {{QStringLiteral("  Holiday plan "), true}, {QStringLiteral("   "), false},
                 {QStringLiteral("Plan"), false}};
    for (const auto& c : cases) {
        // setData returns true exactly when the title is handed on: padded text goes out trimmed,
        // while blank text and the unchanged name are refused without a signal.
        EXPECT_EQ(model.setData(model.index(0), c.typed), c.handedOn) << c.typed.toStdString();
        ASSERT_EQ(requested.size(), c.handedOn ? 1 : 0) << c.typed.toStdString();
        if (c.handedOn) {
            // The second argument of the signal carries the trimmed title.
            EXPECT_EQ(requested.takeFirst().at(1).toString(), QStringLiteral("Holiday plan"));
        }
    }
    EXPECT_EQ(note->name, QStringLiteral("Plan")) << "the model only reads the notes";
}

// A reset of the sidebar (rows moved about) keeps the selection and where
// the user had scrolled.
TEST_F(ListModels, ASidebarResetKeepsTheSelectionAndTheScroll)
{
    // Twelve groups make the list taller than the 200-pixel view, so there is room to scroll to
    // 150.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("G%1").arg(i)).ok());
    state.selectedOwner = kSystemOwner;
    state.selectedGroupIndex = 9;
    SidebarView view(app, *vault, state);
    view.resize(200, 200);
    view.show();
    QListView* list = view.groupScrollView();
    // Waits for the layout to give the scroll bar its range, since QScrollBar clamps setValue to
    // the range it has.
    QTRY_VERIFY(list->verticalScrollBar()->maximum() > 200);
    list->verticalScrollBar()->setValue(150);
    QSignalSpy reset(view.model(), &QAbstractItemModel::modelReset);

    // A group made in the notes list and two groups swapped in the files list change two lists at
    // once, which the sidebar answers with a reset.
    ASSERT_TRUE(GroupOperations::createGroup(*lists, kNotesOwner, QStringLiteral("N")).ok());
    lists->groupDirList.swapItemsAt(3, 4);
    state.selectedOwner = kSystemOwner; // the group made took the selection
    state.selectedGroupIndex = 9;
    view.reloadData();
    ASSERT_EQ(reset.size(), 1);
    // QTRY_COMPARE runs the event loop until the scroll bar is back at 150 or the wait ends.
    QTRY_COMPARE(list->verticalScrollBar()->value(), 150);
    EXPECT_EQ(view.selectedIndex().row(), 9);
    // After positions 3 and 4 were swapped, row 9 shows whatever group now sits at position 9 of
    // the files list.
    EXPECT_EQ(view.selectedIndex().data().toString(), lists->groupDirList[9]->name);
    EXPECT_TRUE(list->selectionModel()->isSelected(view.selectedIndex()));
}

// Through the whole window: a group clicked in the sidebar fills the item
// list with that group's items.
TEST(ListModelsWindow, ClickingAGroupShowsItsItems)
{
    // Builds the whole window as the app starts it and logs in, so clicks travel the real path
    // from sidebar to item list.
    TestEnvironment env;
    AppDelegate app;
    WindowVault::setUp(env, app);
    CustomWindowController controller(app, app.startUp());
    controller.window()->show();
    WindowVault::logIn(controller);
    MainViewController* main = controller.mainView();
    ASSERT_TRUE(main);
    GroupLists& lists = *controller.lists();
    auto work = GroupOperations::createGroup(lists, kSystemOwner, QStringLiteral("Work"));
    ASSERT_TRUE(work.ok());
    const FileModelPtr letter = fileRecord(QStringLiteral("letter.txt"));
    const FileModelPtr photo = fileRecord(QStringLiteral("photo.jpg"));
    // Group 1 of the files list, shown as All Files, gets photo, and Work gets letter. The lists
    // are changed directly, so reloadData is needed for the views to read them.
    lists.groupDirList[1]->fileModels = {photo};
    work.value()->fileModels = {letter};
    main->reloadData();

    SidebarView* sidebar = main->sidebar();
    QListView* rows = sidebar->groupScrollView();
    const QModelIndex workRow = sidebar->model()->indexOf(kSystemOwner, work.value());
    ASSERT_TRUE(workRow.isValid());
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(workRow).center());
    // Work is group 2 of the files list, after All Files at 1.
    EXPECT_EQ(controller.viewState()->selectedGroupIndex, 2);
    // QTRY_COMPARE waits, as the item list may be filled after the click returns.
    QTRY_COMPARE(main->itemList()->model()->items(), QList<FileModelPtr>{letter});

    // The qsizetype cast picks the overload that takes a position rather than a group.
    const QModelIndex allFiles = sidebar->model()->indexOf(kSystemOwner, qsizetype(1));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(allFiles).center());
    // contains is used because All Files may list more than photo.
    QTRY_VERIFY(main->itemList()->model()->items().contains(photo));
}
