/*
 * Drives the group sidebar against a real vault loaded in a test environment: rows, selection,
 * in-place naming, menus, alerts, scrolling and drops are exercised through mouse, key, hover and
 * drag events. Each change is confirmed by reading back the lists the vault writes to disk. The
 * Sidebar fixture builds the vault, its lists and jobs; show() must run before any helper that
 * touches list() or model(). Menus and dialogs run modal loops, so a WhenShown is created before
 * the click that opens one and polls for it while that loop runs. Alerts and panels are answered
 * from queues filled before the action.
 */
#include "ui/SidebarView.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "format/StringDigest.h"
#include "model/GroupLists.h"
#include "model/ListFile.h"
#include "support/TestEnvironment.h"
#include "ui/Alerts.h"
#include "ui/ChangePasswordDialog.h"
#include "ui/GroupRowDelegate.h"
#include "ui/ItemListModel.h"
#include "ui/Panels.h"
#include "ui/SidebarModel.h"
#include "vault/GroupOperations.h"
#include "vault/ItemJobs.h"
#include "vault/Vault.h"
#include "vault/VaultQuestions.h"
#include "cli/WaitForJobs.h"
#include "ui/ViewState.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <QDragMoveEvent>
#include <QHelpEvent>
#include <QHoverEvent>
#include <QFontInfo>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Answers every question the jobs could ask with Cancel or no value, so no prompt can wait on a
// user during a test.
class NoQuestions : public VaultQuestions
{
public:
    VaultChoice createOrSelect(const QString&) override { return VaultChoice::Cancel; }
    std::optional<QString> vaultName(const QString&) override { return std::nullopt; }
    std::optional<QString> selectExistingVault() override { return std::nullopt; }
    std::optional<QString> vaultPassword(const QString&) override { return std::nullopt; }
    void wrongPassword(const QString&) override {}
};

// Spins the event loop, waiting at most 10 ms per pass, until condition holds or ms milliseconds
// pass. It returns the condition's final value, so a result that turns true on the last pass still
// counts.
bool waitFor(const std::function<bool()>& condition, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return condition();
}

// Acts on the first widget find() returns while a modal loop (a menu, a
// dialog) runs; gives up after a few seconds.
class WhenShown
{
public:
    // The deadline member starts counting when the object is built, so a WhenShown must be made
    // just before the action that opens the widget. Once a widget is found, act runs on it once
    // and the timer stops.
    WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, find, act] {
            QWidget* shown = find();
            // Keeps polling while nothing is found and time remains. Past the deadline the timer
            // stops without acting, and seen stays false.
            if (!shown && !m_deadline.hasExpired())
                return;
            m_timer.stop();
            if (shown) {
                m_seen = true;
                act(shown);
            }
        });
        m_timer.start();
    }
    bool seen() const { return m_seen; }

private:
    QTimer m_timer;
    QDeadlineTimer m_deadline{5000};
    bool m_seen = false;
};

QWidget* openMenu()
{
    // qobject_cast gives null when the active popup is not a QMenu, so another kind of popup is
    // never taken for a menu.
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Picks an entry of the menu that pops up, as with the keyboard; an entry
// that is not there (or disabled) closes the menu. Notes every entry's state.
std::unique_ptr<WhenShown> choose(const QString& entry, QMap<QString, bool>* entries = nullptr)
{
    // Returned through unique_ptr because the timer's lambda captures the WhenShown's this, so the
    // object must stay at one address while it polls.
    return std::make_unique<WhenShown>(openMenu, [entry, entries](QWidget* widget) {
        auto* menu = static_cast<QMenu*>(widget);
        QAction* picked = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            // Records each entry's text and enabled state. Separators are skipped, and for two
            // entries with the same text the later state wins, since QMap::insert replaces.
            if (entries)
                entries->insert(action->text(), action->isEnabled());
            if (action->text() == entry && action->isEnabled())
                picked = action;
        }
        if (picked)
            menu->setActiveAction(picked);
        // Return fires the active entry. Escape closes the menu with nothing chosen, which is what
        // happens for a missing or disabled entry, or for an empty entry as used when only the
        // menu's contents matter.
        QTest::keyClick(menu, picked ? Qt::Key_Return : Qt::Key_Escape);
    });
}

class Sidebar : public ::testing::Test
{
protected:
    // Loads the vault under the master password, expects it to load with no errors, attaches the
    // no-answer questions, and takes any shown messages so each test sees only its own alerts.
    void SetUp() override
    {
        root = setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        vault = std::make_unique<Vault>(app);
        // These point into the vault and stay valid only while vault lives.
        lists = &vault->lists();
        jobs = &vault->jobs();
        ASSERT_EQ(vault->load(), QList<Error>());
        jobs->setQuestions(&questions);
        Alerts::takeShownMessages();
    }

    void TearDown() override
    {
        // Empties the answer queues so answers a test did not use are not given to the next test.
        Alerts::queueAnswers({});
        Panels::queueAnswers({});
    }

    SidebarView& show(int height = 400)
    {
        // Builds a fresh 200-pixel-wide view over the vault and the shared state, then waits until
        // it is the active window, since key events and popups depend on that.
        view = std::make_unique<SidebarView>(app, *vault, state);
        view->resize(200, height);
        view->show();
        QApplication::setActiveWindow(view.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return *view;
    }

    QListView* list() const { return view->groupScrollView(); }
    SidebarModel* model() const { return view->model(); }
    int rowCount() const { return model()->rowCount(); }

    QStringList names() const
    {
        // Holds the display text of every row in order. Header and add rows are included, and add
        // rows have empty text, as the first test shows.
        QStringList shown;
        for (int row = 0; row < rowCount(); ++row)
            shown.append(model()->index(row).data().toString());
        return shown;
    }

    // The first row showing a name; -1 when none does.
    int rowNamed(const QString& name) const { return int(names().indexOf(name)); }

    // Clicks and tooltips are aimed at the viewport, so points are taken in viewport coordinates.
    QPoint centreOf(int row) const { return list()->visualRect(model()->index(row)).center(); }
    void click(int row, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(list()->viewport(), button, {}, centreOf(row));
    }
    void doubleClick(int row) { QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, centreOf(row)); }
    bool isSelected(int row) const { return list()->selectionModel()->isSelected(model()->index(row)); }
    // Returns -1 while no name is being edited.
    int editingRow() const { return view->editingIndex().isValid() ? view->editingIndex().row() : -1; }

    // The vault "Stick/Vault.omb", made on this machine under the master password.
    QString openStickVault()
    {
        // Adds a volume named Stick, moves a list up for it under kStick, and saves that list, so
        // the sidebar gains a vault section. Returns the volume's path.
        const QString stick = env.addVolume(QStringLiteral("Stick"));
        EXPECT_EQ(lists->moveUpList(QStringLiteral("Stick"), kStick), QList<Error>());
        EXPECT_TRUE(lists->saveUpListForName(kStick).ok());
        return stick;
    }

    // The list as written: the vault writes its changes on a thread of its own.
    GroupList systemOnDisk()
    {
        // flush comes first because the vault writes on its own thread. A fresh GroupLists then
        // reads the system list from disk, separate from the lists held in memory.
        EXPECT_TRUE(vault->flush().ok());
        GroupLists fresh(app);
        EXPECT_EQ(fresh.setGroupDirListSource(), QList<Error>());
        return fresh.groupDirList;
    }

    // Owner key of the portable vault: the vault folder path relative to the volume.
    static inline const QString kStick = QStringLiteral("Stick/Vault.omb");

    TestEnvironment env;
    QString root;
    AppDelegate app;
    NoQuestions questions;
    std::unique_ptr<Vault> vault;
    ViewState state;
    GroupLists* lists = nullptr;
    ItemJobs* jobs = nullptr;
    std::unique_ptr<SidebarView> view;
};

} // namespace

// A fresh vault shows a header, an All row and an add row for files, then the same three for
// notes.
TEST_F(Sidebar, AFreshVaultShowsSixRowsWithAllFilesSelected)
{
    show();
    ASSERT_EQ(names(), (QStringList{QStringLiteral("FILES"), QStringLiteral("All Files"), QString(),
                                    QStringLiteral("SECURE NOTES"), QStringLiteral("All Notes"), QString()}));
    // Only rows 1 and 4 are selectable; only All Notes carries a count; row 1 starts selected.
    // Each row is kRowHeight tall and as wide as the viewport.
    const bool headers[] = {true, false, false, true, false, false};
    const bool addRows[] = {false, false, true, false, false, true};
    for (int i = 0; i < 6; ++i) {
        const QModelIndex index = model()->index(i);
        const auto kind = SidebarModel::Kind(index.data(SidebarModel::KindRole).toInt());
        EXPECT_EQ(kind == SidebarModel::Kind::Header, headers[i]) << i;
        EXPECT_EQ(kind == SidebarModel::Kind::AddRow, addRows[i]) << i;
        EXPECT_EQ(bool(index.flags() & Qt::ItemIsSelectable), !headers[i] && !addRows[i]) << i;
        EXPECT_EQ(index.data(SidebarModel::CountRole).isValid(), i == 4) << "only notes groups count: " << i;
        EXPECT_EQ(isSelected(i), i == 1) << i;
        EXPECT_EQ(list()->visualRect(index).height(), GroupRowDelegate::kRowHeight) << i;
        EXPECT_EQ(list()->visualRect(index).width(), list()->viewport()->width()) << i;
    }
    EXPECT_EQ(model()->index(0).data(SidebarModel::IconRole).toString(), QStringLiteral("About/LocalVaultIcon@2x.png"));
    EXPECT_EQ(model()->index(3).data(SidebarModel::IconRole).toString(),
              QStringLiteral("About/SecureNotesIcon@2x.png"));
    // The names are set in a real bold face, not the regular one under a bold name.
    EXPECT_GE(QFontInfo(GroupRowDelegate::fittedName(QStringLiteral("All Files"), 160).first).weight(),
              int(QFont::DemiBold));
    EXPECT_EQ(view->selectedIndex().row(), 1);
}

TEST_F(Sidebar, NotesCountsAndAConnectedVaultsSection)
{
    // Notes groups with 2, 3 and 0 blank items, so All Notes, which counts every note, shows 5 = 2
    // + 3 + 0.
    for (const auto& [name, count] : {std::pair{"Two", 2}, std::pair{"Three", 3}, std::pair{"Empty", 0}}) {
        auto made = GroupOperations::createGroup(*lists, kNotesOwner, QString::fromLatin1(name));
        ASSERT_TRUE(made.ok());
        for (int i = 0; i < count; ++i)
            made.value()->fileModels.append(std::make_shared<FileModel>());
    }
    // The system's All Files is selected first, so the Stick vault's All Files at row 4, which has
    // the same position 1, must stay unselected.
    state.selectedOwner = kSystemOwner;
    state.selectedGroupIndex = 1;
    // The Stick section, made up of a header, All Files and an add row, is placed between the
    // files and notes sections at rows 3 to 5.
    const QString stick = openStickVault();
    show();
    EXPECT_EQ(names(),
              (QStringList{QStringLiteral("FILES"), QStringLiteral("All Files"), QString(),
                           QStringLiteral("VAULT ON Stick"), QStringLiteral("All Files"), QString(),
                           QStringLiteral("SECURE NOTES"), QStringLiteral("All Notes"), QStringLiteral("Two"),
                           QStringLiteral("Three"), QStringLiteral("Empty"), QString()}));
    // Only the notes groups count (All Notes: every note); an empty one shows no number.
    const QVariant counts[] = {{}, {}, {}, {}, {}, {}, {}, 5, 2, 3, 0, {}};
    // Rows without a count give an invalid variant, whose toLongLong is 0. The second loop checks
    // validity, which tells Empty's valid 0 apart from those rows.
    for (int i = 0; i < rowCount(); ++i)
        EXPECT_EQ(model()->index(i).data(SidebarModel::CountRole).toLongLong(), counts[i].toLongLong()) << i;
    for (int i = 0; i < rowCount(); ++i)
        EXPECT_EQ(model()->index(i).data(SidebarModel::CountRole).isValid(), counts[i].isValid()) << i;
    EXPECT_EQ(model()->index(4).data(SidebarModel::OwnerRole).toString(), kStick);
    EXPECT_EQ(model()->index(4).data(SidebarModel::PositionRole).toLongLong(), 1);
    EXPECT_FALSE(isSelected(4)) << "the vault's All Files is not the system's";

    // The drive goes away: its rows go at the next reload, its list stays open.
    ASSERT_TRUE(QDir(stick).removeRecursively());
    // Twelve rows minus the three Stick rows leaves 9, while the portable list stays loaded in
    // lists.
    view->reloadData();
    EXPECT_EQ(rowCount(), 9);
    EXPECT_FALSE(names().contains(QStringLiteral("VAULT ON Stick")));
    EXPECT_TRUE(lists->portableLists->contains(kStick));
}

TEST_F(Sidebar, ClickingAGroupSelectsItAndAHeaderSelectsNothing)
{
    openStickVault();
    show();
    QSignalSpy selection(view.get(), &SidebarView::selectionChanged);
    QSignalSpy acted(view.get(), &SidebarView::userActed);
    const struct
    {
        int row;
        QString owner;
        qint64 index;
        bool isNotes;
    } clicks[] = {{7, kNotesOwner, 1, true}, {4, kStick, 1, false}, {1, kSystemOwner, 1, false}};
    // Row 7 is All Notes, since the Stick section pushes the notes down. Each click sends exactly
    // one selectionChanged, carrying whether the group holds notes, and leaves only the clicked
    // row selected.
    for (const auto& c : clicks) {
        click(c.row);
        ASSERT_EQ(selection.size(), 1) << c.row;
        EXPECT_EQ(selection.takeFirst().at(0).toBool(), c.isNotes) << c.row;
        EXPECT_EQ(state.selectedOwner, c.owner) << c.row;
        EXPECT_EQ(state.selectedGroupIndex, c.index) << c.row;
        EXPECT_EQ(view->selectedIndex().row(), c.row) << c.row;
        for (int row = 0; row < rowCount(); ++row)
            EXPECT_EQ(isSelected(row), row == c.row) << c.row << " " << row;
    }
    EXPECT_GE(acted.size(), 3);

    // Header clicks at rows 0, 3 and 6 send nothing, and the earlier selection of row 1 stays.
    for (int header : {0, 3, 6}) {
        click(header);
        EXPECT_TRUE(selection.isEmpty()) << header;
        EXPECT_EQ(state.selectedOwner, kSystemOwner) << header;
        EXPECT_TRUE(isSelected(1)) << header;
    }
}

TEST_F(Sidebar, AnAddRowMakesAGroupThatIsNamedInPlace)
{
    show();
    const struct
    {
        QString owner;
        int addRow;
        int newRow;
    } cases[] = {{kSystemOwner, 2, 2}, {kNotesOwner, 6, 6}};
    // After the first case inserts a group at row 2, the notes add row has moved to 6, and the
    // notes group it makes takes row 6 too, because each new group goes in place of its add row.
    for (const auto& c : cases) {
        QSignalSpy changed(view.get(), &SidebarView::listsChanged);
        QSignalSpy selection(view.get(), &SidebarView::selectionChanged);
        click(c.addRow);
        EXPECT_GE(changed.size(), 1);
        // The new group is selected as index 2 of its owner's list, and the signal's flag is true
        // only for the notes list.
        ASSERT_EQ(selection.size(), 1);
        EXPECT_EQ(selection.first().at(0).toBool(), c.owner == kNotesOwner);
        EXPECT_EQ(state.selectedOwner, c.owner);
        EXPECT_EQ(state.selectedGroupIndex, 2);
        EXPECT_EQ(names()[c.newRow], QStringLiteral("New Group"));
        EXPECT_TRUE(isSelected(c.newRow));
        ASSERT_EQ(editingRow(), c.newRow);
        QLineEdit* field = view->nameEditor();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->selectedText(), QStringLiteral("New Group"));
        // Focus can arrive after the click returns, so it is waited for.
        EXPECT_TRUE(waitFor([field] { return field->hasFocus(); }));

        // The editor opens with "New Group" fully selected, so the typed text replaces it and the
        // name becomes exactly Trips.
        QTest::keyClicks(field, QStringLiteral("Trips"));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(editingRow(), -1);
        EXPECT_EQ(view->nameEditor(), nullptr);
        EXPECT_EQ(names()[c.newRow], QStringLiteral("Trips"));
        EXPECT_TRUE(vault->flush().ok());
        // Read back through setUp after a flush. Each list holds four entries: the new group at
        // index 2, then the add item.
        GroupLists reread(app);
        ASSERT_EQ(reread.setUp(), QList<Error>());
        const GroupList& onDisk = *reread.listOf(c.owner);
        ASSERT_EQ(onDisk.size(), 4);
        EXPECT_EQ(onDisk[2]->name, QStringLiteral("Trips"));
        EXPECT_TRUE(onDisk[3]->isAddItem);
    }
}

TEST_F(Sidebar, RenamingInPlaceCommitsOnReturnAndCancelsOnEscape)
{
    ASSERT_TRUE(GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Trips")).ok());
    show();
    // All Files keeps its name.
    doubleClick(1);
    // A double-click on All Files opens no editor, because that row cannot be renamed.
    EXPECT_EQ(editingRow(), -1);
    EXPECT_EQ(view->nameEditor(), nullptr);

    doubleClick(2);
    ASSERT_EQ(editingRow(), 2);
    QLineEdit* field = view->nameEditor();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("Trips"));
    QTest::keyClicks(field, QStringLiteral("Holidays"));
    // Escape drops the edit, so the row keeps Trips both in the view and in the file on disk.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(editingRow(), -1);
    EXPECT_EQ(rowNamed(QStringLiteral("Trips")), 2);
    EXPECT_EQ(systemOnDisk()[2]->name, QStringLiteral("Trips"));

    // From the group menu, then committed by clicking another row.
    auto menu = choose(localizedStringForKey("group_Item2"));
    // The WhenShown made just above is already polling when this right-click opens the menu's
    // modal loop. The entry it picks starts the rename on row 2.
    click(2, Qt::RightButton);
    ASSERT_TRUE(menu->seen());
    ASSERT_EQ(editingRow(), 2);
    field = view->nameEditor();
    ASSERT_TRUE(field);
    // Clears the field before typing, so the new name does not depend on whether the old text was
    // selected.
    field->setText(QString());
    QTest::keyClicks(field, QStringLiteral("Holidays"));
    QSignalSpy changed(view.get(), &SidebarView::listsChanged);
    // Clicking another row commits the edit: listsChanged fires once, the name is saved, and the
    // clicked row takes the selection.
    click(1);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(systemOnDisk()[2]->name, QStringLiteral("Holidays"));
    EXPECT_EQ(names()[2], QStringLiteral("Holidays"));
    EXPECT_TRUE(isSelected(1));
}

TEST_F(Sidebar, TheKeyboardMovesBetweenGroupsAndRenames)
{
    ASSERT_TRUE(GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Trips")).ok());
    state.selectedGroupIndex = 1;
    show();
    list()->setFocus();
    QSignalSpy selection(view.get(), &SidebarView::selectionChanged);
    // Rows: FILES, All Files, Trips, add, SECURE NOTES, All Notes, add.
    const struct
    {
        Qt::Key key;
        int row;
        QString owner;
        qint64 index;
    } steps[] = {
        {Qt::Key_Down, 2, kSystemOwner, 2},
        {Qt::Key_Down, 5, kNotesOwner, 1}, // past the add row and the header
        {Qt::Key_Down, 5, kNotesOwner, 1}, // the last group stays
        {Qt::Key_Up, 2, kSystemOwner, 2},
        {Qt::Key_Up, 1, kSystemOwner, 1},
        {Qt::Key_Up, 1, kSystemOwner, 1},
    };
    // Down moves from Trips past the add row and the notes header to All Notes, and stops there.
    // Up comes back the same way and stops at All Files.
    for (const auto& step : steps) {
        QTest::keyClick(list(), step.key);
        EXPECT_EQ(view->selectedIndex().row(), step.row) << step.row;
        EXPECT_EQ(state.selectedOwner, step.owner) << step.row;
        EXPECT_EQ(state.selectedGroupIndex, step.index) << step.row;
    }
    // Six keys are pressed, but the third and sixth do not move, so four selection changes are
    // expected.
    EXPECT_EQ(selection.size(), 4) << "a key past the first or last group selects nothing";

    // F2 on All Files does nothing. After Down to Trips, F2 opens the editor on row 2, and Return
    // saves the new name.
    QTest::keyClick(list(), Qt::Key_F2);
    EXPECT_EQ(editingRow(), -1) << "All Files keeps its name";
    QTest::keyClick(list(), Qt::Key_Down);
    QTest::keyClick(list(), Qt::Key_F2);
    ASSERT_EQ(editingRow(), 2);
    QTest::keyClicks(view->nameEditor(), QStringLiteral("Holidays"));
    QTest::keyClick(view->nameEditor(), Qt::Key_Return);
    EXPECT_EQ(names()[2], QStringLiteral("Holidays"));
    EXPECT_EQ(systemOnDisk()[2]->name, QStringLiteral("Holidays"));
}

TEST_F(Sidebar, ALongNameIsSetSmallerThenCutAndShownWholeInTheTooltip)
{
    const struct
    {
        QString name;
        bool smaller;
        bool cut;
    } cases[] = {
        {QStringLiteral("Work"), false, false},
        {QStringLiteral("Receipts and invoices"), true, false},
        {QStringLiteral("Receipts, invoices, statements and every letter from the bank"), true, true},
    };
    for (const auto& c : cases) {
        // Tried at 150 pixels: a short name keeps full size, a medium one is set smaller but
        // whole, and a long one is set smaller and then cut. No font goes below 10 points, and the
        // shown text stays within 150 - 8 pixels.
        const auto [font, shown] = GroupRowDelegate::fittedName(c.name, 150);
        EXPECT_EQ(font.pointSizeF() < 13, c.smaller) << c.name.toStdString();
        EXPECT_GE(font.pointSizeF(), 10) << c.name.toStdString();
        EXPECT_EQ(shown != c.name, c.cut) << c.name.toStdString();
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(shown), 150 - 8) << c.name.toStdString();
    }

    // The long name is created first, so it sits at row 2 and Work at row 3. Only the cut name at
    // row 2 gives a tooltip, holding the whole name.
    ASSERT_TRUE(GroupOperations::createGroup(*lists, kSystemOwner, cases[2].name).ok());
    ASSERT_TRUE(GroupOperations::createGroup(*lists, kSystemOwner, cases[0].name).ok());
    show();
    for (const int row : {3, 2}) {
        QHelpEvent tip(QEvent::ToolTip, centreOf(row), list()->viewport()->mapToGlobal(centreOf(row)));
        QApplication::sendEvent(list()->viewport(), &tip);
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), row == 2 ? cases[2].name : QString())
            << row;
    }
}

TEST_F(Sidebar, AnAddRowShowsItsHintUnderThePointer)
{
    show();
    // The add row is grabbed before and after a hover enter and move at its centre. The two images
    // must differ, which shows the hint was drawn.
    const QRect addRow = list()->visualRect(model()->index(2));
    const QImage before = list()->viewport()->grab(addRow).toImage();
    QHoverEvent enter(QEvent::HoverEnter, addRow.center(), list()->viewport()->mapToGlobal(addRow.center()),
                      QPointF(-1, -1));
    QApplication::sendEvent(list()->viewport(), &enter);
    QHoverEvent move(QEvent::HoverMove, addRow.center(), list()->viewport()->mapToGlobal(addRow.center()),
                     addRow.center());
    QApplication::sendEvent(list()->viewport(), &move);
    const QImage hovered = list()->viewport()->grab(addRow).toImage();
    EXPECT_NE(before, hovered) << "the hint is drawn";
}

TEST_F(Sidebar, TheGroupMenuOffersOnlyWhatTheRowAllows)
{
    ASSERT_TRUE(GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Trips")).ok());
    show();
    const struct
    {
        int row;
        bool editable;
    } cases[] = {{1, false}, {2, true}};
    // For All Files the second and third entries are disabled; for an ordinary group all four are
    // enabled. The first and fourth entries are enabled for both rows.
    for (const auto& c : cases) {
        QMap<QString, bool> entries;
        auto menu = choose(QString(), &entries);
        click(c.row, Qt::RightButton);
        ASSERT_TRUE(menu->seen()) << c.row;
        const QMap<QString, bool> expected{{localizedStringForKey("group_Item1"), true},
                                           {localizedStringForKey("group_Item2"), c.editable},
                                           {localizedStringForKey("group_Item3"), c.editable},
                                           {localizedStringForKey("group_Item4"), true}};
        EXPECT_EQ(entries, expected) << c.row;
    }
    // The local headers and add rows have no menu.
    for (int row : {0, 3, 4, 6}) {
        // Rows 0 and 4 are headers and rows 3 and 6 are add rows. No menu opens for them, so the
        // WhenShown never acts and seen stays false.
        auto menu = choose(QString());
        click(row, Qt::RightButton);
        EXPECT_FALSE(menu->seen()) << row;
    }
}

TEST_F(Sidebar, DeletingAGroupAsksAndMovesItsItemsToAllFiles)
{
    // The Trip group gets two hidden items and is saved. The system list on disk then has four
    // entries and the sidebar shows seven rows.
    auto made = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Trip"));
    ASSERT_TRUE(made.ok());
    for (const char* name : {"a.jpg", "b.jpg"}) {
        auto item = std::make_shared<FileModel>();
        item->name = QString::fromLatin1(name);
        item->path = env.home() + QLatin1Char('/') + item->name;
        item->encryptedPath = made.value()->path + QStringLiteral("/1");
        item->isHidden = true;
        made.value()->fileModels.append(item);
    }
    ASSERT_TRUE(lists->SaveGroupList(GroupLists::kSystemList).ok());
    state.select(kSystemOwner, made.value()->index);
    show();
    ASSERT_TRUE(isSelected(2));

    QSignalSpy selection(view.get(), &SidebarView::selectionChanged);
    // The Second answer refuses the delete. The alert's message is the localized text with %@
    // replaced by the group's name.
    Alerts::queueAnswers({Alerts::Answer::Second});
    auto cancelled = choose(localizedStringForKey("group_Item3"));
    click(2, Qt::RightButton);
    ASSERT_TRUE(cancelled->seen());
    EXPECT_EQ(Alerts::takeShownMessages(),
              QStringList{localizedStringForKey("deleteGroupMessage").replace(QLatin1String("%@"), QLatin1String("Trip"))});
    EXPECT_EQ(systemOnDisk().size(), 4) << "cancelled: nothing changes";
    EXPECT_EQ(names().size(), 7);

    // The First answer confirms. The list drops to three entries and both items move into All
    // Files at index 1, where b.jpg becomes the second item with fileIndex 1.
    Alerts::queueAnswers({Alerts::Answer::First});
    auto confirmed = choose(localizedStringForKey("group_Item3"));
    click(2, Qt::RightButton);
    ASSERT_TRUE(confirmed->seen());
    const GroupList onDisk = systemOnDisk();
    ASSERT_EQ(onDisk.size(), 3);
    ASSERT_EQ(onDisk[1]->fileModels.size(), 2);
    EXPECT_EQ(onDisk[1]->fileModels[1]->name, QStringLiteral("b.jpg"));
    EXPECT_EQ(onDisk[1]->fileModels[1]->fileIndex, 1);
    EXPECT_EQ(names().size(), 6);
    // The selected group went: All Files, which now holds its items, is selected.
    EXPECT_EQ(selection.size(), 1);
    EXPECT_EQ(state.selectedGroupIndex, 1);
    EXPECT_TRUE(isSelected(1));
}

TEST_F(Sidebar, HideAllItemsHidesTheGroupsVisibleItems)
{
    const QString file = env.home() + QStringLiteral("/plan.txt");
    TestFiles::write(file, "the plan");
    // The file is hidden by adding it and then unhidden, so it is visible in All Files before the
    // menu is used.
    auto added = jobs->AddFileActionForPaths({file});
    ASSERT_TRUE(added.ok());
    waitForJobs(*jobs);
    const FileModelPtr item = added.value().first();
    ASSERT_TRUE(jobs->unhideItem(item).ok());
    waitForJobs(*jobs);
    ASSERT_FALSE(item->isHidden);
    ASSERT_TRUE(QFileInfo::exists(file));
    show();

    // The first group-menu entry on All Files hides its visible item. The file leaves its place
    // and the item is saved as hidden.
    auto menu = choose(localizedStringForKey("group_Item1"));
    click(1, Qt::RightButton);
    ASSERT_TRUE(menu->seen());
    waitForJobs(*jobs);
    EXPECT_TRUE(item->isHidden);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(systemOnDisk()[1]->fileModels[0]->isHidden);
}

TEST_F(Sidebar, AVaultsHeaderMenuChangesThatVaultsPassword)
{
    const QString stick = openStickVault();
    show();
    const int header = rowNamed(QStringLiteral("VAULT ON Stick"));
    ASSERT_GE(header, 0);

    QMap<QString, bool> entries;
    auto menu = choose(localizedStringForKey("changePassword"), &entries);
    // This WhenShown waits for the change-password dialog that the menu entry opens. It enters
    // master as the old password, because the Stick vault was made under it, and then confirms.
    auto dialog = std::make_unique<WhenShown>(
        [this]() -> QWidget* {
            auto* found = view->findChild<ChangePasswordDialog*>();
            return found && found->isVisible() ? found : nullptr;
        },
        [](QWidget* widget) {
            auto* d = static_cast<ChangePasswordDialog*>(widget);
            d->oldField()->setText(QStringLiteral("master"));
            d->newField()->setText(QStringLiteral("stick secret"));
            d->repeatField()->setText(QStringLiteral("stick secret"));
            d->hintField()->setText(QStringLiteral("hint"));
            d->changePasswordAction();
        });
    QSignalSpy changed(view.get(), &SidebarView::listsChanged);
    click(header, Qt::RightButton);
    ASSERT_TRUE(menu->seen());
    // A vault header's menu has just these two entries, both enabled.
    EXPECT_EQ(entries, (QMap<QString, bool>{{localizedStringForKey("changePassword"), true},
                                            {localizedStringForKey("convertVault.toSealed.button"), true}}));
    ASSERT_TRUE(dialog->seen());
    EXPECT_EQ(changed.size(), 1);

    // Every group in the list file on the stick, and the first group held in memory for kStick,
    // must carry the StringDigest of the new password.
    const QString digest = StringDigest::MD5_32BitUpper(QStringLiteral("stick secret"));
    const ListFile::Loaded onStick =
        ListFile::load(stick + QStringLiteral("/Vault.omb/GroupMoveUPlist.plist"),
                       {ListFile::Kind::Portable, kStick, QString(), QStringLiteral("Stick")});
    ASSERT_EQ(onStick.status, ListFile::Status::Loaded);
    ASSERT_EQ(onStick.groups.size(), 3);
    for (const GroupModelPtr& group : onStick.groups)
        EXPECT_EQ(group->password, digest);
    EXPECT_EQ(lists->portableLists->value(kStick).first()->password, digest);

    // Cancelled: the digest stays.
    auto again = choose(localizedStringForKey("changePassword"));
    // Rejecting the dialog cancels, so the stored digest stays the same.
    auto cancel = std::make_unique<WhenShown>(
        [this]() -> QWidget* {
            auto* found = view->findChild<ChangePasswordDialog*>();
            return found && found->isVisible() ? found : nullptr;
        },
        [](QWidget* widget) { static_cast<QDialog*>(widget)->reject(); });
    click(rowNamed(QStringLiteral("VAULT ON Stick")), Qt::RightButton);
    ASSERT_TRUE(cancel->seen());
    EXPECT_EQ(lists->portableLists->value(kStick).first()->password, digest);
}

// The vault's menu offers the conversion to the format it is not in, and
// hands the choice to the window (which asks and runs it).
TEST_F(Sidebar, AVaultsHeaderMenuAsksForItsConversion)
{
    openStickVault();
    show();
    // Choosing the conversion only sends convertVaultRequested with the vault's owner key. The
    // sidebar itself runs nothing.
    QSignalSpy requested(view.get(), &SidebarView::convertVaultRequested);
    auto menu = choose(localizedStringForKey("convertVault.toSealed.button"));
    click(rowNamed(QStringLiteral("VAULT ON Stick")), Qt::RightButton);
    ASSERT_TRUE(menu->seen());
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested.first().first().toString(), kStick);
}

TEST_F(Sidebar, TheSelectionLeavesAVaultThatIsGone)
{
    // Two ways a vault can go: removed from the open vaults in memory, or its folder deleted from
    // the volume.
    const struct
    {
        const char* how;
        std::function<void()> remove;
    } cases[] = {
        {"dropped from the open vaults", [this] { lists->portableLists->remove(kStick); }},
        {"its drive pulled out",
         [this] { QDir(env.volumes() + QStringLiteral("/Stick")).removeRecursively(); }},
    };
    for (const auto& c : cases) {
        openStickVault();
        show();
        // Clicking the header selects nothing. Row 4, the vault's All Files, then puts the
        // selection on kStick.
        click(rowNamed(QStringLiteral("VAULT ON Stick"))); // nothing
        click(4);
        ASSERT_EQ(state.selectedOwner, kStick) << c.how;

        c.remove();
        QSignalSpy selection(view.get(), &SidebarView::selectionChanged);
        // The reload finds the vault gone and moves the selection once, to the system's All Files
        // at row 1, with a files flag. The view is back to six rows.
        view->reloadData();
        ASSERT_EQ(selection.size(), 1) << c.how;
        EXPECT_FALSE(selection.first().at(0).toBool()) << c.how;
        EXPECT_EQ(state.selectedOwner, kSystemOwner) << c.how;
        EXPECT_EQ(state.selectedGroupIndex, 1) << c.how;
        EXPECT_EQ(rowCount(), 6) << c.how;
        EXPECT_EQ(view->selectedIndex().row(), 1) << c.how;
        // With the selection already on a group that exists, a second reload sends no signal.
        view->reloadData();
        EXPECT_EQ(selection.size(), 1) << "nothing moves the second time: " << c.how;
    }
}

TEST_F(Sidebar, AddingVaultFoldersOpensTheChosenVaults)
{
    const QString stick = openStickVault();
    lists->portableLists->clear();
    QDir().mkpath(stick + QStringLiteral("/Photos"));
    show();
    ASSERT_EQ(rowCount(), 6);

    QSignalSpy changed(view.get(), &SidebarView::listsChanged);
    Panels::takeShownPanels();
    // The queued answer picks the vault folder, so its section appears as rows 3 to 5, nine rows
    // in all, with no alert.
    Panels::queueAnswers({{stick + QStringLiteral("/Vault.omb")}});
    view->addVaultFolders();
    EXPECT_EQ(Panels::takeShownPanels(), QStringList{localizedStringForKey("addVaultPanel.title")});
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(rowNamed(QStringLiteral("VAULT ON Stick")), 3);
    EXPECT_EQ(rowCount(), 9);
    EXPECT_TRUE(Alerts::takeShownMessages().isEmpty());

    // A folder that is not a vault is refused with an alert; Cancel does nothing.
    Alerts::queueAnswers({Alerts::Answer::First});
    // Two answers are queued: Photos, which is not a vault, and then an empty choice. The first is
    // refused with an alert and no list file is written into Photos. The second, the Cancel,
    // changes nothing and sends no signal.
    Panels::queueAnswers({{stick + QStringLiteral("/Photos")}, {}});
    view->addVaultFolders();
    EXPECT_EQ(Alerts::takeShownMessages(), QStringList{localizedStringForKey("addVaultErrorMessage")});
    EXPECT_FALSE(QFileInfo::exists(stick + QStringLiteral("/Photos/GroupMoveUPlist.plist")));
    view->addVaultFolders();
    EXPECT_TRUE(Alerts::takeShownMessages().isEmpty());
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(Sidebar, RowsThatDoNotFitScrollAndANewRowIsBroughtIntoSight)
{
    show(300);
    QScrollBar* scroll = list()->verticalScrollBar();
    EXPECT_TRUE(waitFor([this] { return list()->viewport()->height() == 300; }));
    // Six rows fit in 300 pixels, so there is nothing to scroll.
    EXPECT_EQ(scroll->maximum(), 0) << "six rows fit";

    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("G%1").arg(i)).ok());
    view->reloadData();
    ASSERT_EQ(rowCount(), 12);
    // Twelve rows leave 60 pixels to scroll, so each row takes 30 pixels here. A thirteenth row
    // then raises the maximum to 90.
    EXPECT_TRUE(waitFor([scroll] { return scroll->maximum() == 60; }));
    EXPECT_EQ(scroll->value(), 0);

    // The notes add row is the last row; the group it makes is named in sight.
    scroll->setValue(scroll->maximum());
    // The last row is the notes add row. The group it makes must be brought fully inside the
    // viewport while being named.
    click(rowCount() - 1);
    const int made = editingRow();
    ASSERT_GE(made, 0);
    EXPECT_EQ(model()->ownerAt(made), kNotesOwner);
    EXPECT_TRUE(waitFor([this, scroll, made] {
        return scroll->maximum() == 90 &&
               list()->viewport()->rect().contains(list()->visualRect(model()->index(made)));
    }));

    // A reload that only renames keeps the rows where the user scrolled.
    QTest::keyClick(view->nameEditor(), Qt::Key_Escape);
    // Renaming in memory and reloading keeps the row count, so the scroll position of 20 must
    // survive the reload.
    scroll->setValue(20);
    lists->groupDirList[2]->name = QStringLiteral("Renamed");
    view->reloadData();
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->value(), 20);
    EXPECT_EQ(names()[2], QStringLiteral("Renamed"));
}

TEST_F(Sidebar, ItemRowsDropIntoAnotherFileGroupOfTheirOwnList)
{
    auto work = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Work"));
    ASSERT_TRUE(work.ok());
    auto letter = std::make_shared<FileModel>();
    letter->name = QStringLiteral("letter.txt");
    letter->path = env.home() + QStringLiteral("/letter.txt");
    letter->groupName = kSystemOwner;
    // The letter sits in All Files, index 1 of the system list, so the only group it can be
    // dropped on is Work.
    letter->encryptedPath = lists->groupDirList[1]->path + QStringLiteral("/1");
    lists->groupDirList[1]->fileModels = {letter};
    show(500);

    // The drag data comes from the item list's own mimeData, as a real drag out of the item list
    // would carry.
    ItemListModel items(*jobs);
    items.setItems({letter});
    ASSERT_TRUE(items.flags(items.index(0)) & Qt::ItemIsDragEnabled);
    std::unique_ptr<QMimeData> dragged(items.mimeData({items.index(0)}));
    ASSERT_TRUE(dragged);
    auto centre = [this](int row) { return list()->viewport()->mapTo(view.get(), centreOf(row)); };
    const int workRow = rowNamed(QStringLiteral("Work"));
    ASSERT_GE(workRow, 0);
    // dropRowAt gives Work's index there, and an invalid index over All Files, the FILES header, a
    // notes group, empty space below the rows, or plain file URLs.
    EXPECT_EQ(view->dropRowAt(centre(workRow), dragged.get()), model()->index(workRow));
    for (const QString& other : {QStringLiteral("All Files"), QStringLiteral("FILES"), QStringLiteral("All Notes")})
        EXPECT_FALSE(view->dropRowAt(centre(rowNamed(other)), dragged.get()).isValid()) << other.toStdString();
    EXPECT_FALSE(view->dropRowAt(QPoint(100, 490), dragged.get()).isValid()) << "below the rows";
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(letter->path)});
    EXPECT_FALSE(view->dropRowAt(centre(workRow), &files).isValid()) << "only item rows";

    // While the drag is over it, the row is outlined.
    QDragEnterEvent enter(centre(workRow), Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    // Enter and move events over Work are accepted, and Work becomes the outlined drop target.
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent over(centre(workRow), Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &over);
    EXPECT_TRUE(over.isAccepted());
    EXPECT_EQ(view->dropTarget(), model()->index(workRow));

    // Dropped: the move runs once the drag's source has its answer.
    QDropEvent drop(centre(workRow), Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    // The drop is accepted and the outline cleared at once. The move itself runs later, so the
    // test waits for All Files to empty.
    QApplication::sendEvent(view.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(view->dropTarget().isValid());
    EXPECT_TRUE(waitFor([&] { return lists->groupDirList[1]->fileModels.isEmpty(); }));
    EXPECT_TRUE(lists->groupDirList[1]->fileModels.isEmpty());
    EXPECT_EQ(work.value()->fileModels, QList<FileModelPtr>{letter});
    // Work is index 2 of the system list on disk and holds the moved item, so the move was saved.
    EXPECT_EQ(systemOnDisk()[2]->fileModels.size(), 1) << "saved";
    // Dropped again on the group it is in now: not a target.
    EXPECT_FALSE(view->dropRowAt(centre(rowNamed(QStringLiteral("Work"))), dragged.get()).isValid());
}
