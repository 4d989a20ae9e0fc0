/*
 * Drives ItemListView against a real vault in a test environment and checks what its rows, menus,
 * progress panel and alerts show while items are sorted, searched, hidden, restored, dropped,
 * verified and moved between groups. The ItemList fixture loads the vault and builds the view and
 * a progress panel on the same jobs object. It counts finished jobs, records the hide/unhide
 * enablement the view signals, and replaces the file manager's revealer with a recorder. Tests
 * start work through the view, then wait until the finished count has risen and the jobs object is
 * idle. holdWorker and release pause the worker before its first step so that states during a job
 * can be seen, and answers for alerts and panels are queued before the action that shows them.
 */
#include "ui/ItemListView.h"
#include "cli/WaitForJobs.h"
#include "ui/ViewState.h"
#include <QFile>
#include "app/VaultPaths.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "model/GroupLists.h"
#include "model/ItemQuery.h"
#include "platform/FileManager.h"
#include "support/TestEnvironment.h"
#include "ui/Alerts.h"
#include "ui/FileInfoWindowController.h"
#include "ui/ItemListModel.h"
#include "ui/ItemRowDelegate.h"
#include "ui/Panels.h"
#include "ui/ProgressPanel.h"
#include "vault/GroupOperations.h"
#include "vault/ItemJobs.h"
#include "vault/Vault.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>

namespace {

class ItemList : public ::testing::Test
{
protected:
    // The vault is loaded before the view is built, since the view is built on it and on the view
    // state; the state selects group 1, the All files group into which record() puts items.
    void SetUp() override
    {
        setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        vault = std::make_unique<Vault>(app);
        lists = &vault->lists();
        jobs = &vault->jobs();
        ASSERT_EQ(vault->load(), QList<Error>());
        state.selectedOwner = kSystemOwner;
        state.selectedGroupIndex = 1;
        // jobs is the context object, so the lambda runs in the thread jobs lives in; tests
        // compare this count with a value taken before they start a job.
        QObject::connect(jobs, &ItemJobs::jobFinished, jobs, [this] { ++jobsFinished; });
        view = std::make_unique<ItemListView>(app, *vault, state);
        // Keeps only the last pair signalled; the field starts at true, true, so a pair the view
        // never sent can be told apart from one it did.
        QObject::connect(view.get(), &ItemListView::hideUnhideEnabled, view.get(),
                         [this](bool canHide, bool canUnhide) {
                             hideUnhide = {canHide, canUnhide};
                         });
        // The panel follows the same jobs object that the view starts its work on.
        panel = std::make_unique<ProgressPanel>(*jobs);
        view->resize(800, 500);
        view->show();
        // Revealed paths are recorded instead of being handed to a file manager.
        FileManager::setRevealer([this](const QString& path) { revealed.append(path); });
        // Messages shown while loading are drained, so each test sees only its own.
        Alerts::takeShownMessages();
        Alerts::takeShownInformativeTexts();
    }

    void TearDown() override
    {
        // A worker still held by holdWorker is let go first; waiting for the jobs before that
        // would never end.
        release();
        waitForJobs(*jobs);
        FileManager::setRevealer({});
        // Queued answers left unused are dropped, so they cannot answer another test's alert or
        // panel.
        Alerts::queueAnswers({});
        Panels::queueAnswers({});
        // The panel and the view go before the vault whose jobs and lists they refer to.
        panel.reset();
        view.reset();
        vault.reset();
    }

    QString home(const QString& name) const { return env.home() + QLatin1Char('/') + name; }

    // Toggles the item by its row, expecting the job to fail: waits for it,
    // checks the alert's title and returns the alert's details.
    QStringList toggleToFailure(const FileModelPtr& item)
    {
        // The failure alert is answered in advance, since it appears while the wait below runs.
        Alerts::queueAnswers({Alerts::Answer::First});
        const int before = jobsFinished;
        row(item).click(ItemRowDelegate::Part::Toggle);
        // A job has finished since the click, and nothing else is running.
        EXPECT_TRUE(QTest::qWaitFor([&] { return jobsFinished > before && !jobs->isBusy(); }));
        EXPECT_EQ(Alerts::takeShownMessages(), QStringList{localizedStringForKey("itemJobFailed.title")});
        return Alerts::takeShownInformativeTexts();
    }

    // Adds files made with their own names as content, through the view, and
    // waits for them to be hidden.
    QList<FileModelPtr> addHidden(const QStringList& names)
    {
        QStringList paths;
        for (const QString& name : names) {
            // Each file holds its own name as bytes, so a restore is checked against
            // name.toUtf8().
            TestFiles::write(home(name), name.toUtf8());
            paths.append(home(name));
        }
        const int before = jobsFinished;
        view->addPaths(paths);
        EXPECT_TRUE(QTest::qWaitFor([&] { return jobsFinished > before && !jobs->isBusy(); }));
        QList<FileModelPtr> added;
        for (const QString& path : paths) {
            // Only group 1 is searched, in the order of the given paths; a path not found there is
            // left out, so callers check the size of the result.
            for (const FileModelPtr& item : lists->groupDirList[1]->fileModels) {
                if (item->path == path)
                    added.append(item);
            }
        }
        return added;
    }

    // Records without files, straight into the All files group.
    FileModelPtr record(const QString& name, qint64 addDate, bool hidden, qint64 size = 5)
    {
        auto item = std::make_shared<FileModel>();
        item->name = name;
        item->path = home(name);
        item->addDate = addDate;
        // Creation dates run opposite to add dates: addDate 100 gives createDate 900, and 300
        // gives 700.
        item->createDate = 1000 - addDate;
        item->fileSize = size;
        item->isHidden = hidden;
        item->groupName = kSystemOwner;
        item->groupIndex = 1;
        // The store path is only named under the group's folder; no file is written there.
        item->encryptedPath = lists->groupDirList[1]->path + QStringLiteral("/") + name;
        // fileIndex is the position the item takes in the group's list; the view learns of the
        // record only on its next reloadData.
        item->fileIndex = lists->groupDirList[1]->fileModels.size();
        lists->groupDirList[1]->fileModels.append(item);
        return item;
    }

    QStringList shownNames() const
    {
        QStringList names;
        // The display text of each model row, in the order the view shows them.
        for (int i = 0; i < view->model()->rowCount(); ++i)
            names.append(view->model()->index(i).data().toString());
        return names;
    }

    // A row as the list shows it: what it draws, and clicks on its places.
    struct Row
    {
        ItemListView* view = nullptr;
        FileModelPtr item;

        // True while the model has a row for the item.
        explicit operator bool() const { return view->indexOf(item).isValid(); }
        QVariant role(int role) const { return view->indexOf(item).data(role); }
        // Checked means the item is in sight: hidden items show an unchecked toggle.
        bool toggleChecked() const { return role(ItemListModel::VisibleRole).toBool(); }
        // A row whose item has a job running cannot be toggled.
        bool toggleEnabled() const { return !role(ItemListModel::WorkingRole).toBool(); }
        QString description() const { return role(ItemListModel::DescriptionRole).toString(); }
        QString state() const { return role(ItemListModel::StateTextRole).toString(); }
        QPixmap icon() const { return role(Qt::DecorationRole).value<QPixmap>(); }
        QRect rect() const { return view->listView()->visualRect(view->indexOf(item)); }
        bool isSelected() const { return view->listView()->selectionModel()->isSelected(view->indexOf(item)); }
        void click(ItemRowDelegate::Part part) const
        {
            const QPoint at = view->partCenter(item, part);
            // partCenter gives a null point when the part is not drawn, so no click is made at a
            // guessed place; an ASSERT in a void function ends only this call.
            ASSERT_FALSE(at.isNull());
            QTest::mouseClick(view->listView()->viewport(), Qt::LeftButton, {}, at);
        }
        // A click on the row's thumbnail.
        void select() const { click(ItemRowDelegate::Part::Icon); }
        // Whether the damage sign is drawn, found where a pointer finds it.
        bool showsDamageSign() const
        {
            // Walks the row's horizontal centre line one pixel at a time and asks the delegate
            // which part each point hits, as a pointer would; a Damage hit anywhere means the sign
            // is drawn.
            const QRect r = rect();
            for (int x = r.left(); x < r.right(); ++x) {
                if (ItemRowDelegate::partAt(r, view->indexOf(item), QPoint(x, r.center().y()),
                                            view->listView()->font())
                    == ItemRowDelegate::Part::Damage)
                    return true;
            }
            return false;
        }
    };
    Row row(const FileModelPtr& item) const { return Row{view.get(), item}; }

    // Holds the worker before its first step until release().
    void holdWorker()
    {
        // held is set before the hook is installed; exchange(false) lets exactly one step, the
        // first, wait on the gate, and every later step passes straight through.
        held = true;
        jobs->setBeforeStepForTesting([this](const FileModelPtr&) {
            // The gate starts with no permits, so this blocks the worker until release() adds one.
            if (held.exchange(false))
                gate.acquire();
        });
    }
    void release()
    {
        // Adds a permit only when none is left unused, so calls from a test and from TearDown
        // leave at most one behind.
        if (gate.available() == 0)
            gate.release();
    }

    static QList<QAction*> entries(QMenu* menu)
    {
        // Separators are left out, so the indices used in the tests count real entries only.
        QList<QAction*> found;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                found.append(action);
        }
        return found;
    }

    TestEnvironment env;
    AppDelegate app;
    std::unique_ptr<Vault> vault;
    ViewState state;
    GroupLists* lists = nullptr;
    ItemJobs* jobs = nullptr;
    std::unique_ptr<ItemListView> view;
    std::unique_ptr<ProgressPanel> panel;
    // Incremented on each jobFinished; waits compare it with a copy taken before the action.
    int jobsFinished = 0;
    QPair<bool, bool> hideUnhide{true, true};
    QStringList revealed;
    // Starts with zero permits; see holdWorker.
    QSemaphore gate;
    // Atomic because the worker's hook reads and clears it while the test thread sets it.
    std::atomic<bool> held{false};
};

} // namespace

TEST_F(ItemList, SortsByEveryKeyBothWaysAndSearches)
{
    // Add dates 100, 300 and 200, hidden states true, false and true, and sizes 30, 10 and 20 give
    // each sort key below a different order.
    record(QStringLiteral("b.txt"), 100, true, 30);
    record(QStringLiteral("A.txt"), 300, false, 10);
    record(QStringLiteral("a.txt"), 200, true, 20);
    auto work = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Work"));
    ASSERT_TRUE(work.ok());
    state.selectedGroupIndex = 1;
    // Report.pdf sits in the Work group with add date 150; its other fields keep FileModel's
    // defaults.
    auto report = std::make_shared<FileModel>();
    report->name = QStringLiteral("Report.pdf");
    report->path = home(QStringLiteral("Report.pdf"));
    report->addDate = 150;
    report->groupIndex = work.value()->index;
    report->groupName = kSystemOwner;
    work.value()->fileModels.append(report);
    view->reloadData();

    // Keys and directions are actions of the same sort menu, found by the tag in their data.
    auto choose = [this](int tag) {
        for (QAction* action : view->sortMenu()->actions()) {
            if (action->data().toInt() == tag)
                action->trigger();
        }
    };
    struct Case
    {
        int key;
        int direction; // 7 ascending, 8 descending
        QString search;
        QStringList expected;
    };
    // Key 1 ascending follows the add dates: b.txt 100, Report.pdf 150, a.txt 200, A.txt 300.
    const QList<Case> cases{
        {1, 7, {}, {"b.txt", "Report.pdf", "a.txt", "A.txt"}}, // All files lists every group
        {1, 8, {}, {"A.txt", "a.txt", "Report.pdf", "b.txt"}},
        {2, 7, {}, {"A.txt", "Report.pdf", "a.txt", "b.txt"}}, // capitals first
        {4, 8, {}, {"b.txt", "a.txt", "A.txt", "Report.pdf"}},
        {5, 7, {}, {"b.txt", "a.txt", "A.txt", "Report.pdf"}}, // hidden first
        {6, 7, {}, {"Report.pdf", "A.txt", "a.txt", "b.txt"}}, // created 0, 700, 800, 900
        {2, 7, QStringLiteral("A.T"), {"A.txt", "a.txt"}},     // case is ignored
        {2, 7, QStringLiteral("REP"), {"Report.pdf"}},
        {2, 7, QStringLiteral("zzz"), {}},
        {2, 8, QString(), {"b.txt", "a.txt", "Report.pdf", "A.txt"}}, // cleared: the whole group again
    };
    for (const Case& c : cases) {
        choose(c.key);
        choose(c.direction);
        // The search is applied after the sort, and an empty search shows the whole group again.
        view->setSearchText(c.search);
        EXPECT_EQ(shownNames(), c.expected)
            << "key " << c.key << " dir " << c.direction << " search " << c.search.toStdString();
        QStringList checked;
        for (QAction* action : view->sortMenu()->actions()) {
            if (action->isChecked())
                checked.append(QString::number(action->data().toInt()));
        }
        // Exactly two actions stay checked: the chosen key and the chosen direction.
        EXPECT_EQ(checked, QStringList({QString::number(c.key), QString::number(c.direction)}));
        // The drop arrow shows only when no row is left.
        EXPECT_EQ(view->dropArrowView()->isVisible(), c.expected.isEmpty());
    }
    // The %@ in the button title is filled with the name of the last key chosen, key 2.
    EXPECT_EQ(view->sortButtonTitle(),
              localizedStringForKey("SortBtn.title").replace(QStringLiteral("%@"), localizedStringForKey("SortbyItem2")));
    EXPECT_EQ(state.sortType, 2) << "the choice outlives the view's rebuilds";
    EXPECT_FALSE(state.isAscending);
    {
        // And the next start: it is read back from the settings on disk.
        AppDelegate next;
        // A fresh app object, once started up, reads the sort back.
        next.startUp();
        ViewState restarted;
        restarted.readSort(next.settings());
        EXPECT_EQ(restarted.sortType, 2);
        EXPECT_FALSE(restarted.isAscending);
    }

    // A single group lists its own items only.
    state.selectedGroupIndex = work.value()->index;
    view->reloadData();
    EXPECT_EQ(shownNames(), QStringList({"Report.pdf"}));
}

TEST_F(ItemList, TogglingARowUnhidesAndHidesTheFilesOnce)
{
    const auto added = addHidden({QStringLiteral("photo.bin")});
    ASSERT_EQ(added.size(), 1);
    const FileModelPtr item = added[0];
    const QString path = home(QStringLiteral("photo.bin"));
    // Hiding took the original away.
    ASSERT_FALSE(QFileInfo::exists(path));
    ASSERT_TRUE(row(item));
    EXPECT_FALSE(row(item).toggleChecked());
    // A hidden row describes its content size; once in sight, the row shows its path instead.
    EXPECT_EQ(row(item).description(), ItemJobs::contentSizeForPath(*item));
    EXPECT_EQ(row(item).state(), localizedStringForKey("hideState.text")) << "a hidden row says so";
    // With the only item hidden, only unhide is offered.
    EXPECT_EQ(hideUnhide, qMakePair(false, true));

    int before = jobsFinished;
    row(item).click(ItemRowDelegate::Part::Toggle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobsFinished > before && !jobs->isBusy(); }));
    // Restored with the bytes that addHidden wrote.
    EXPECT_EQ(TestFiles::read(path), QByteArray("photo.bin"));
    EXPECT_FALSE(item->isHidden);
    EXPECT_TRUE(row(item).toggleChecked());
    EXPECT_EQ(row(item).description(), path);
    EXPECT_EQ(row(item).state(), localizedStringForKey("visableLabel.stringValue"));
    EXPECT_EQ(hideUnhide, qMakePair(true, false));

    // Two quick clicks make one toggle.
    before = jobsFinished;
    row(item).click(ItemRowDelegate::Part::Toggle);
    row(item).click(ItemRowDelegate::Part::Toggle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobsFinished > before && !jobs->isBusy(); }));
    // Delivers any jobFinished still queued before the count is checked, so a second job could not
    // go unseen.
    QCoreApplication::processEvents();
    EXPECT_EQ(jobsFinished, before + 1);
    EXPECT_TRUE(item->isHidden);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(row(item).toggleChecked());
    EXPECT_TRUE(Alerts::takeShownMessages().isEmpty());
}

TEST_F(ItemList, CancellingARunningHideKeepsTheFileAndShowsNoError)
{
    // Held before the add, so the hide stops before its first step and its in-progress state can
    // be checked.
    holdWorker();
    TestFiles::write(home(QStringLiteral("big.bin")), TestFiles::noise(3 * 512000));
    view->addPaths({home(QStringLiteral("big.bin"))});
    // The add's walk runs on the worker first: the row comes once the hide is queued.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lists->groupDirList[1]->fileModels.isEmpty(); }));
    // value(0) gives a null pointer if the list were empty, which the ASSERT below would catch.
    const FileModelPtr item = lists->groupDirList[1]->fileModels.value(0);
    ASSERT_TRUE(item);
    EXPECT_TRUE(panel->isShowing());
    EXPECT_EQ(panel->progressStateLabel()->text(), localizedStringForKey("process.text"));
    EXPECT_EQ(row(item).state(), localizedStringForKey("showState")) << "the row says it is being hidden";
    // The toggle is disabled while the item's job runs.
    EXPECT_FALSE(row(item).toggleEnabled());

    const int before = jobsFinished;
    // The cancel is pressed while the worker waits; release() then lets the worker go on and find
    // the job cancelled.
    QTest::mouseClick(panel->encryptCancelBtn(), Qt::LeftButton);
    release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobsFinished > before && !jobs->isBusy(); }));
    // The original is still there with all of its 1,536,000 bytes.
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("big.bin"))).size(), 3 * 512000);
    EXPECT_FALSE(item->isHidden);
    EXPECT_TRUE(row(item).toggleChecked());
    EXPECT_TRUE(row(item).toggleEnabled());
    // No store is left behind for the item.
    EXPECT_FALSE(QFileInfo::exists(jobs->engine().itemStore(*item)));
    EXPECT_TRUE(Alerts::takeShownMessages().isEmpty()) << "a cancel is not an error";
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->isHidden(); }));
    // The panel's label ends on Completed, not on an error.
    EXPECT_EQ(panel->progressStateLabel()->text(), localizedStringForKey("Completed"));
}

TEST_F(ItemList, TheProgressPanelFollowsTheJob)
{
    EXPECT_TRUE(panel->isHidden());
    holdWorker();
    TestFiles::write(home(QStringLiteral("doc.txt")), "words");
    view->addPaths({home(QStringLiteral("doc.txt"))});
    // The panel shows as soon as the add is made, before the held worker has begun.
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->nameLabel()->text() == QStringLiteral("doc.txt"); }))
        << panel->nameLabel()->text().toStdString();
    release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->isHidden(); }));
    // Checked after the panel has hidden.
    EXPECT_DOUBLE_EQ(panel->fraction(), 1.0) << "the last report fills the bar";

    struct Case
    {
        double seconds;
        QString expected;
        const char* key;
    };
    // Seconds are rounded to the nearest whole number: 12.4 shows 12, 1.5 shows 2, and 0.6 shows 1
    // with the singular text.
    for (const Case& c : {Case{12.4, QStringLiteral("12"), "ProgressState"},
                          Case{0.6, QStringLiteral("1"), "ProgressState.one"},
                          Case{1.5, QStringLiteral("2"), "ProgressState"}}) {
        QString expected = localizedStringForKey(c.key);
        // The string table's placeholder is %f or %.Nf; it is replaced with the whole number the
        // panel should show.
        expected.replace(QRegularExpression(QStringLiteral("%(\\.\\d+)?f")), c.expected);
        EXPECT_EQ(ProgressPanel::remainingText(c.seconds), expected);
    }
    EXPECT_TRUE(ProgressPanel::remainingText(0.6).contains(QStringLiteral("1 second ")))
        << ProgressPanel::remainingText(0.6).toStdString();

    // Every byte copied, the last sync still running: no countdown stuck at its end.
    const FileModelPtr item = lists->groupDirList[1]->fileModels.value(0);
    // The row left by the earlier add serves as the item in the progress reports below.
    ASSERT_TRUE(item);
    // A report of half done with 3.2 seconds left shows the text for 4.2, one second more than
    // reported.
    emit jobs->progress(item, 0, 0.5, 3.2);
    EXPECT_EQ(panel->progressStateLabel()->text(), ProgressPanel::remainingText(4.2));
    // All bytes done with no time left shows the finishing text instead of a countdown of zero.
    emit jobs->progress(item, 0, 1.0, 0.0);
    EXPECT_EQ(panel->progressStateLabel()->text(), localizedStringForKey("progressFinishing"));
    EXPECT_DOUBLE_EQ(panel->fraction(), 1.0);
}

TEST_F(ItemList, MenusOfferWhatTheItemsStateAllows)
{
    // Empty: nothing to act on.
    view->reloadData();
    // With no rows, the drop arrow shows and there is nothing to open a menu on.
    EXPECT_TRUE(view->dropArrowView()->isVisible());
    EXPECT_FALSE(view->dropDownButton()->isEnabled());
    EXPECT_EQ(view->fileItemMenu(), nullptr);
    EXPECT_EQ(hideUnhide, qMakePair(false, false));

    const FileModelPtr hidden = record(QStringLiteral("secret.txt"), 1, true);
    const FileModelPtr visible = record(QStringLiteral("plain.txt"), 2, false);
    view->reloadData();
    EXPECT_FALSE(view->dropArrowView()->isVisible());

    struct Case
    {
        FileModelPtr item;
        QStringList rowMenu;
        QList<bool> rowEnabled;
        int code;
        QStringList itemMenu;
        QList<bool> itemEnabled;
        QPair<bool, bool> hideUnhide;
    };
    // Each case lists the row menu's six entries and whether each is enabled, the item menu's four
    // entries, and the hide/unhide pair the view should signal for that selection.
    const QList<Case> cases{
        {hidden,
         {localizedStringForKey("groupChildFile_Item0"), localizedStringForKey("groupChildFile_Item2"), localizedStringForKey("groupChildFile_Item3"),
          localizedStringForKey("groupChildFile_Item5"), localizedStringForKey("moveToGroup.title"),
          localizedStringForKey("groupChildFile_Item4")},
         {true, true, false, true, false, true}, // no other group to move to
         ItemListView::UnhideSelected,
         {localizedStringForKey("file_Item0"), localizedStringForKey("file_Item2"), localizedStringForKey("file_Item3"), localizedStringForKey("file_Item4")},
         {true, false, true, true},
         {false, true}},
        {visible,
         {localizedStringForKey("groupChildFile_Item1"), localizedStringForKey("groupChildFile_Item2"), localizedStringForKey("groupChildFile_Item3"),
          localizedStringForKey("groupChildFile_Item5"), localizedStringForKey("moveToGroup.title"),
          localizedStringForKey("groupChildFile_Item4")},
         {true, true, true, false, false, true},
         ItemListView::HideSelected,
         {localizedStringForKey("file_Item1"), localizedStringForKey("file_Item2"), localizedStringForKey("file_Item3"), localizedStringForKey("file_Item4")},
         {true, true, false, true},
         {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->name.toStdString());
        // A click on the thumbnail selects the row, which sets the code and the action button's
        // title.
        row(c.item).select();
        EXPECT_TRUE(row(c.item).isSelected());
        EXPECT_EQ(view->selectedItem(), c.item);
        EXPECT_EQ(view->doFileType(), c.code);
        EXPECT_EQ(view->actionButton()->text(), c.code == 3 ? localizedStringForKey("file_Item3") : localizedStringForKey("file_Item2"));
        EXPECT_EQ(hideUnhide, c.hideUnhide);

        QMenu* rowMenu = view->groupChildFileMenu(c.item);
        QStringList titles;
        QList<bool> enabled;
        for (QAction* action : entries(rowMenu)) {
            titles.append(action->text());
            enabled.append(action->isEnabled());
        }
        EXPECT_EQ(titles, c.rowMenu);
        EXPECT_EQ(enabled, c.rowEnabled);
        // Six entries plus two separators.
        EXPECT_EQ(rowMenu->actions().size(), 8) << "two separators";
        delete rowMenu;

        QMenu* itemMenu = view->fileItemMenu();
        ASSERT_TRUE(itemMenu);
        titles.clear();
        enabled.clear();
        for (QAction* action : entries(itemMenu)) {
            titles.append(action->text());
            enabled.append(action->isEnabled());
        }
        EXPECT_EQ(titles, c.itemMenu);
        EXPECT_EQ(enabled, c.itemEnabled);
        delete itemMenu;
    }

    // The keyboard moves the selection, and stops at the ends.
    struct Key
    {
        Qt::Key key;
        FileModelPtr selected;
    };
    // secret.txt is first: Up at the top and Down at the bottom leave the selection where it is,
    // while Home and End jump to the ends.
    for (const Key& k : {Key{Qt::Key_Up, hidden}, Key{Qt::Key_Up, hidden}, Key{Qt::Key_Down, visible},
                         Key{Qt::Key_Down, visible}, Key{Qt::Key_Home, hidden}, Key{Qt::Key_End, visible}}) {
        QTest::keyClick(view.get(), k.key);
        EXPECT_EQ(view->selectedItem(), k.selected) << k.key;
        EXPECT_TRUE(row(k.selected).isSelected());
    }
    EXPECT_EQ(view->doFileType(), ItemListView::HideSelected);

    // Removing a hidden item asks first; declining keeps it.
    row(hidden).select();
    // The second answer declines the question; entry 5 is the remove entry.
    Alerts::queueAnswers({Alerts::Answer::Second});
    QMenu* menu = view->groupChildFileMenu(hidden);
    entries(menu).at(5)->trigger();
    delete menu;
    EXPECT_EQ(Alerts::takeShownMessages(), QStringList{localizedStringForKey("removeitemformlistmessage.text")});
    EXPECT_EQ(lists->groupDirList[1]->fileModels.size(), 2);
    // A visible one goes at once, and the next item moves up.
    menu = view->groupChildFileMenu(visible);
    // plain.txt is in sight, so it goes without a question and only secret.txt remains.
    entries(menu).at(5)->trigger();
    delete menu;
    EXPECT_TRUE(Alerts::takeShownMessages().isEmpty());
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("secret.txt")});
}

TEST_F(ItemList, RemovingAHiddenItemPutsItBackFirst)
{
    const auto added = addHidden({QStringLiteral("keep.txt"), QStringLiteral("other.txt")});
    ASSERT_EQ(added.size(), 2);
    // The first answer accepts the removal, which restores the file before the row goes.
    Alerts::queueAnswers({Alerts::Answer::First});
    QMenu* menu = view->groupChildFileMenu(added[0]);
    const int before = jobsFinished;
    entries(menu).at(5)->trigger();
    delete menu;
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobsFinished > before && !jobs->isBusy(); }));
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("keep.txt"))), QByteArray("keep.txt"));
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("other.txt")});
    // The remaining item is renumbered to index 0.
    EXPECT_EQ(added[1]->fileIndex, 0);
}

TEST_F(ItemList, ADropOfLocalFilesAndFoldersAddsAndHidesThem)
{
    TestFiles::write(home(QStringLiteral("drop.txt")), "dropped");
    QDir().mkpath(home(QStringLiteral("folder/inner")));
    TestFiles::write(home(QStringLiteral("folder/inner/deep.bin")), "deep");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(home(QStringLiteral("drop.txt"))),
                  QUrl::fromLocalFile(home(QStringLiteral("folder")))});
    int listsChanged = 0;
    // Counts each listsChanged the view emits while the drop is handled.
    QObject::connect(view.get(), &ItemListView::listsChanged, view.get(), [&] { ++listsChanged; });

    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // A drop event is created accepted, so it is cleared to make the view's acceptance visible.
    drop.setAccepted(false);
    QApplication::sendEvent(view.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());

    ASSERT_TRUE(QTest::qWaitFor([&] { return jobsFinished > 0 && !jobs->isBusy(); }));
    // The folder is one row, not one row per file inside it.
    EXPECT_EQ(shownNames(), QStringList({"drop.txt", "folder"}));
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral("drop.txt"))));
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral("folder"))));
    for (const FileModelPtr& item : view->items())
        EXPECT_FALSE(row(item).toggleChecked());
    EXPECT_GT(listsChanged, 0);
    EXPECT_TRUE(Alerts::takeShownMessages().isEmpty());
}

TEST_F(ItemList, ADropWithAnythingButLocalFilesIsRefused)
{
    TestFiles::write(home(QStringLiteral("local.txt")), "local");
    // A remote URL alone, and a local file mixed with a remote one: either way the whole drop is
    // refused.
    const QList<QList<QUrl>> cases{
        {QUrl(QStringLiteral("https://example.org/a.txt"))},
        {QUrl::fromLocalFile(home(QStringLiteral("local.txt"))), QUrl(QStringLiteral("sftp://host/b.txt"))},
    };
    for (const QList<QUrl>& urls : cases) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &enter);
        EXPECT_FALSE(enter.isAccepted());
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QApplication::sendEvent(view.get(), &drop);
        EXPECT_FALSE(drop.isAccepted());
    }
    // A path given as plain text rather than as a URL is refused as well.
    QMimeData plain;
    plain.setText(home(QStringLiteral("local.txt")));
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &plain, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // Lets any queued add run before the lists are checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(lists->groupDirList[1]->fileModels.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(home(QStringLiteral("local.txt"))));
}

TEST_F(ItemList, AnUnhideBlockedByAFileInTheWayShowsTheReason)
{
    const auto added = addHidden({QStringLiteral("letter.txt")});
    ASSERT_EQ(added.size(), 1);
    // A new file is put where the hidden one would be restored.
    TestFiles::write(home(QStringLiteral("letter.txt")), "a new letter");
    const QStringList details = toggleToFailure(added[0]);
    ASSERT_EQ(details.size(), 1);
    EXPECT_TRUE(details[0].contains(QStringLiteral("letter.txt"))) << details[0].toStdString();
    EXPECT_TRUE(added[0]->isHidden);
    EXPECT_FALSE(row(added[0]).toggleChecked());
    // The file in the way is left as it was.
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("letter.txt"))), QByteArray("a new letter"));
}

TEST_F(ItemList, AnUnhideBlockedByAFileInTheWayIsToldInTheChosenLanguageWithItsPath)
{
    struct EnglishAfterwards
    {
        ~EnglishAfterwards() { Localization::instance().setLanguage(0); }
    } english;
    const auto added = addHidden({QStringLiteral("Brief.txt")});
    ASSERT_EQ(added.size(), 1);
    const QString path = home(QStringLiteral("Brief.txt"));
    TestFiles::write(path, "ein neuer Brief");
    // Switched after the hide, so the failure text is built in language 5 when the toggle fails.
    Localization::instance().setLanguage(5); // German
    const QStringList details = toggleToFailure(added[0]);
    ASSERT_EQ(details.size(), 1);
    // The sentence names the file in the way; nothing in English repeats it.
    EXPECT_EQ(details[0], QStringLiteral("Brief.txt: Unter %1 befindet sich bereits etwas; es wurde "
                                         "unverändert gelassen.")
                              .arg(path));
    EXPECT_TRUE(added[0]->isHidden);
    EXPECT_EQ(TestFiles::read(path), QByteArray("ein neuer Brief"));
}

TEST_F(ItemList, ToggleOfAVisibleItemWhoseFileIsGoneSaysSo)
{
    // A record in sight whose file was never written.
    const FileModelPtr gone = record(QStringLiteral("gone.txt"), 1, false);
    view->reloadData();
    Alerts::queueAnswers({Alerts::Answer::First});
    row(gone).click(ItemRowDelegate::Part::Toggle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Alerts::takeShownMessages().isEmpty(); }));
    EXPECT_EQ(Alerts::takeShownInformativeTexts(), QStringList{localizedStringForKey("fileRemovedMessage")});
    EXPECT_FALSE(gone->isHidden);
    // No job was started for it.
    EXPECT_EQ(jobsFinished, 0);
}

TEST_F(ItemList, RevealShowsAVisibleItemAndPutsAHiddenOneBackFirst)
{
    const auto added = addHidden({QStringLiteral("shown.txt"), QStringLiteral("hidden.txt")});
    ASSERT_EQ(added.size(), 2);
    int before = jobsFinished;
    // The first item is restored directly, so that one of the two is in sight.
    ASSERT_TRUE(jobs->unhideItem(added[0]).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobsFinished > before && !jobs->isBusy(); }));

    row(added[0]).click(ItemRowDelegate::Part::Reveal);
    EXPECT_EQ(revealed, QStringList{home(QStringLiteral("shown.txt"))});

    before = jobsFinished;
    // The hidden one is restored first and revealed only once its job is done.
    row(added[1]).click(ItemRowDelegate::Part::Reveal);
    EXPECT_EQ(revealed.size(), 1) << "nothing to show until it is back";
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobsFinished > before && !jobs->isBusy(); }));
    EXPECT_EQ(revealed.value(1), home(QStringLiteral("hidden.txt")));
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("hidden.txt"))), QByteArray("hidden.txt"));
    EXPECT_TRUE(row(added[1]).toggleChecked());
}

TEST_F(ItemList, HideAllAndUnhideAllRunOverTheWholeList)
{
    auto work = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Work"));
    ASSERT_TRUE(work.ok());
    state.selectedGroupIndex = 1;
    // one.txt and two.txt go in while All files is selected, three.txt while Work is selected.
    const auto first = addHidden({QStringLiteral("one.txt"), QStringLiteral("two.txt")});
    state.selectedGroupIndex = work.value()->index;
    const auto second = addHidden({QStringLiteral("three.txt")});
    state.selectedGroupIndex = 1;
    // With All files shown again, all three rows are listed.
    view->reloadData();
    ASSERT_EQ(view->model()->rowCount(), 3);
    const QList<FileModelPtr> all = first + second;
    const QStringList names{QStringLiteral("one.txt"), QStringLiteral("two.txt"),
                            QStringLiteral("three.txt")};

    // Selected hidden item: entry 1 unhides everything.
    row(view->items().at(0)).select();
    int before = jobsFinished;
    QMenu* menu = view->fileItemMenu();
    ASSERT_EQ(entries(menu).at(0)->text(), localizedStringForKey("file_Item0"));
    entries(menu).at(0)->trigger();
    delete menu;
    EXPECT_TRUE(panel->isShowing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobsFinished > before && !jobs->isBusy(); }));
    for (const QString& name : names)
        EXPECT_EQ(TestFiles::read(home(name)), name.toUtf8());
    for (const FileModelPtr& item : all)
        EXPECT_FALSE(item->isHidden);

    // Now the first row is in sight, and entry 0 is file_Item1, which hides them all.
    row(view->items().at(0)).select();
    menu = view->fileItemMenu();
    ASSERT_EQ(entries(menu).at(0)->text(), localizedStringForKey("file_Item1"));
    entries(menu).at(0)->trigger();
    delete menu;
    // Done once no file is left in the home folder.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !jobs->isBusy() && QDir(env.home()).entryList(QDir::Files).isEmpty(); }));
    for (const FileModelPtr& item : all)
        EXPECT_TRUE(item->isHidden);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->isHidden(); }));
}

TEST_F(ItemList, TheAddButtonOpensOnePanelAndAddsTheChoice)
{
    TestFiles::write(home(QStringLiteral("picked.txt")), "picked");
    // One answer is queued for the panel.
    Panels::queueAnswers({{home(QStringLiteral("picked.txt"))}});
    view->addFileButton()->click();
    view->addFileAction();
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobsFinished > 0 && !jobs->isBusy(); }));
    // The button click and the direct call together showed a single panel.
    EXPECT_EQ(Panels::takeShownPanels().size(), 1);
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("picked.txt")});
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral("picked.txt"))));

    // A cancelled panel adds nothing.
    Panels::queueAnswers({{}});
    view->addFileAction();
    // The panel was shown, and the row count stays at one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Panels::takeShownPanels().size() == 1; }));
    EXPECT_EQ(view->model()->rowCount(), 1);
}

TEST_F(ItemList, TheInformationWindowDescribesTheItem)
{
    const auto added = addHidden({QStringLiteral("info.txt"), QStringLiteral("seen.txt")});
    ASSERT_EQ(added.size(), 2);
    const int before = jobsFinished;
    ASSERT_TRUE(jobs->unhideItem(added[1]).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobsFinished > before && !jobs->isBusy(); }));

    struct Case
    {
        FileModelPtr item;
        QString state;
    };
    for (const Case& c : {Case{added[0], localizedStringForKey("hideState.text")}, Case{added[1], localizedStringForKey("unhideState.text")}}) {
        QStringList shown;
        QSize size;
        bool modal = false;
        // The hook is given the window instead of showing it; its labels, size and modality are
        // read there.
        FileInfoWindowController::setPresenterForTesting([&](FileInfoWindowController& window) {
            shown = {window.fileNameLabel()->text(), window.filesizeValueLabel()->text(),
                     window.filePathLabel()->text(), window.stateLabel()->text()};
            size = window.size();
            modal = window.isModal();
        });
        QMenu* menu = view->groupChildFileMenu(c.item);
        // The rows are rebuilt while the menu is open and their deferred deletions then run, so
        // the menu's action must work without the row it was opened on.
        view->reloadData(); // the menu outlives the row it was opened on
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        entries(menu).at(1)->trigger();
        delete menu;
        FileInfoWindowController::setPresenterForTesting({});
        EXPECT_EQ(shown,
                  QStringList({c.item->name, ItemJobs::contentSizeForPath(*c.item), c.item->path, c.state}));
        // Even for the item in sight, the size text ends with the encrypted marker.
        EXPECT_TRUE(shown.value(1).endsWith(localizedStringForKey("encrypted.stringvalue")));
        EXPECT_EQ(size, QSize(484, 225));
        EXPECT_TRUE(modal);
    }
    // Centred: 100 + (900 - 484) / 2 = 308 across, and 100 + (600 - 225) / 2 = 287.5, kept as 287,
    // down.
    EXPECT_EQ(FileInfoWindowController::frameFor(QRect(100, 100, 900, 600)), QRect(308, 287, 484, 225));
}

TEST_F(ItemList, RowsShowTheThumbnailOfAPictureAndAnIconForOtherFiles)
{
    QImage red(300, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(home(QStringLiteral("pic.png"))));
    TestFiles::write(home(QStringLiteral("notes.txt")), "text");
    // Added through the view so that their thumbnails load.
    view->addPaths({home(QStringLiteral("pic.png")), home(QStringLiteral("notes.txt"))});
    // Rows rebuilt while their pictures load: the late pictures go nowhere.
    view->reloadData();
    view->reloadData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return jobsFinished > 0 && !jobs->isBusy(); }));
    const FileModelPtr pic = lists->groupDirList[1]->fileModels.value(0);
    const FileModelPtr notes = lists->groupDirList[1]->fileModels.value(1);
    ASSERT_TRUE(pic && notes);
    // Icons arrive after the rows, so the test waits for both.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !row(pic).icon().isNull() && !row(notes).icon().isNull();
    }));
    const QImage shown = row(pic).icon().toImage();
    // The middle of the thumbnail is red like the picture.
    EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(Qt::red));
    // The text file gets an icon that is not the picture's red.
    EXPECT_NE(QColor(row(notes).icon().toImage().pixel(20, 20)), QColor(Qt::red));
}

TEST_F(ItemList, VerifyTellsWhetherTheHiddenCopyIsSoundAndMarksDamage)
{
    const auto added = addHidden({QStringLiteral("report.bin")});
    ASSERT_EQ(added.size(), 1);
    const FileModelPtr item = added[0];
    auto verifyFromMenu = [&] {
        QMenu* menu = view->groupChildFileMenu(item);
        // Entry 3 of the row menu is verify.
        QAction* verify = entries(menu).at(3);
        EXPECT_EQ(verify->text(), localizedStringForKey("groupChildFile_Item5"));
        // Answers the result alert.
        Alerts::queueAnswers({Alerts::Answer::First});
        verify->trigger();
        delete menu;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !jobs->isBusy(); }));
        QCoreApplication::processEvents(); // the rebuilt rows are shown
    };
    verifyFromMenu();
    // A sound store gives the sound title and no damage sign.
    EXPECT_EQ(Alerts::takeShownMessages(), QStringList{localizedStringForKey("verifySound.title")});
    EXPECT_FALSE(row(item).showsDamageSign());

    // The store's bytes are read, one bit is changed, and the bytes are written back.
    const QString stored = jobs->engine().storedItemPath(*item);
    QByteArray bytes = TestFiles::read(stored);
    bytes[70] = char(bytes[70] ^ 0x20); // in the body, past the 64-byte header
    TestFiles::write(stored, bytes);
    verifyFromMenu();
    EXPECT_EQ(Alerts::takeShownMessages(), QStringList{localizedStringForKey("verifyDamaged.title")});
    const QStringList details = Alerts::takeShownInformativeTexts();
    // Two details; the second names the item's path.
    ASSERT_EQ(details.size(), 2);
    EXPECT_TRUE(details[1].contains(item->path)) << details[1].toStdString();
    EXPECT_TRUE(row(item).showsDamageSign());
    // The row's damage text names the path as well.
    EXPECT_TRUE(row(item).role(ItemListModel::DamageRole).toString().contains(item->path));

    bool damageShown = false;
    QString damageText;
    FileInfoWindowController::setPresenterForTesting([&](FileInfoWindowController& window) {
        // Whether the info window would show its damage label, and with what text.
        damageShown = window.damageLabel()->isVisibleTo(&window);
        damageText = window.damageLabel()->text();
    });
    QMenu* menu = view->groupChildFileMenu(item);
    entries(menu).at(1)->trigger();
    delete menu;
    FileInfoWindowController::setPresenterForTesting({});
    EXPECT_TRUE(damageShown);
    EXPECT_TRUE(damageText.startsWith(localizedStringForKey("itemDamaged.text"))) << damageText.toStdString();
}

TEST_F(ItemList, AddingAListedItemAgainSaysSoAndSelectsIt)
{
    const auto added = addHidden({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    ASSERT_EQ(added.size(), 2);
    auto work = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Work"));
    ASSERT_TRUE(work.ok());
    state.selectedOwner = kSystemOwner;
    // Work is selected by its position in the list; Work has no items, so the view is empty.
    state.selectedGroupIndex = lists->groupDirList.indexOf(work.value());
    view->reloadData();
    ASSERT_TRUE(view->items().isEmpty());
    Alerts::takeShownMessages();

    // Answers the already-listed alert.
    Alerts::queueAnswers({Alerts::Answer::First});
    view->addPaths({home(QStringLiteral("b.txt"))});
    // b.txt is already listed and hidden: the alert names it and no job starts.
    EXPECT_EQ(Alerts::takeShownMessages(), QStringList{localizedStringForKey("alreadyListed.message")});
    EXPECT_EQ(Alerts::takeShownInformativeTexts(), QStringList{QStringLiteral("b.txt")});
    EXPECT_EQ(lists->groupDirList[1]->fileModels.size(), 2) << "not listed twice";
    // The view switches to group 1, where b.txt is, and selects it.
    EXPECT_EQ(state.selectedGroupIndex, 1) << "its group is shown";
    EXPECT_EQ(view->selectedItem(), added[1]);
    EXPECT_FALSE(jobs->isBusy());
}

// A listed item in sight dropped again is hidden again, not said to be
// listed: its own row, no second one.
TEST_F(ItemList, AddingAListedItemInSightHidesIt)
{
    const auto added = addHidden({QStringLiteral("a.txt")});
    ASSERT_EQ(added.size(), 1);
    // a.txt is restored first, so it is in sight when it is added again.
    ASSERT_TRUE(jobs->unhideItem(added[0]).ok());
    waitForJobs(*jobs);
    ASSERT_EQ(TestFiles::read(home(QStringLiteral("a.txt"))), QByteArray("a.txt"));
    Alerts::takeShownMessages();

    const int before = jobsFinished;
    // A listed item in sight that is added again is hidden in its own row.
    view->addPaths({home(QStringLiteral("a.txt"))});
    EXPECT_TRUE(QTest::qWaitFor([&] { return jobsFinished > before && !jobs->isBusy(); }));
    EXPECT_EQ(Alerts::takeShownMessages(), QStringList()) << "nothing to tell";
    EXPECT_TRUE(added[0]->isHidden);
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral("a.txt"))));
    EXPECT_EQ(lists->groupDirList[1]->fileModels, QList<FileModelPtr>{added[0]}) << "not listed twice";
    EXPECT_EQ(view->items(), QList<FileModelPtr>{added[0]});
}

TEST_F(ItemList, TheItemMenuMovesAnItemToAnotherGroup)
{
    const FileModelPtr letter = record(QStringLiteral("letter.txt"), 100, true);
    auto work = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Work"));
    // This local named home hides the fixture's home() for the rest of the test.
    auto home = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Home"));
    ASSERT_TRUE(work.ok() && home.ok());
    state.selectedGroupIndex = 1;
    view->reloadData();

    // The caller owns the returned menu; the unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(view->groupChildFileMenu(letter));
    QAction* move = nullptr;
    for (QAction* action : menu->actions()) {
        // The move entry is found by its object name, not by its position.
        if (action->objectName() == QLatin1String("moveToGroup"))
            move = action;
    }
    ASSERT_TRUE(move && move->menu());
    EXPECT_EQ(move->text(), localizedStringForKey("moveToGroup.title"));
    EXPECT_EQ(move->menu()->font(), menu->font()) << "the group names are written as the menu's items";
    EXPECT_TRUE(move->isEnabled());
    QStringList offered;
    for (QAction* group : move->menu()->actions())
        offered.append(group->text());
    // Group 1 is left out as the group the item is in.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Work"), QStringLiteral("Home")})) << "not the group it is in";
    // Entry 1 is Home.
    move->menu()->actions().at(1)->trigger();
    EXPECT_EQ(home.value()->fileModels, QList<FileModelPtr>{letter});
    EXPECT_TRUE(lists->groupDirList[1]->fileModels.isEmpty());
    // All files still lists the item from its new group.
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("letter.txt")}) << "All Files still lists it";

    // From its new group, All Files is a place to go back to.
    std::unique_ptr<QMenu> again(view->groupChildFileMenu(letter));
    for (QAction* action : again->actions()) {
        if (action->objectName() == QLatin1String("moveToGroup")) {
            QStringList back;
            for (QAction* group : action->menu()->actions())
                back.append(group->text());
            // From Home, the choices are All files and Work, not Home.
            EXPECT_EQ(back, (QStringList{localizedStringForKey("group_AllFiles"), QStringLiteral("Work")}));
        }
    }
}

// A list the user changed directly is written off the window's thread; when
// that write fails, the window says so at once, not at the next job's end.
TEST_F(ItemList, AMoveWhoseListCannotBeWrittenIsToldAtOnce)
{
    const FileModelPtr letter = record(QStringLiteral("letter.txt"), 100, true);
    auto work = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Work"));
    ASSERT_TRUE(work.ok());
    const QString listFile = VaultPaths::root() + QStringLiteral("/GroupDirlist.plist");
    // The list file is moved away and a folder put in its place, so writing the list fails.
    ASSERT_TRUE(QFile::rename(listFile, listFile + QStringLiteral(".kept")));
    ASSERT_TRUE(QDir().mkpath(listFile + QStringLiteral("/in-the-way")));
    Alerts::takeShownMessages();
    // Answers the failure alert.
    Alerts::queueAnswers({Alerts::Answer::First});

    view->moveToGroup(letter, work.value());
    QStringList shown;
    // The alert comes without waiting for another job.
    QTRY_VERIFY(!(shown = Alerts::takeShownMessages()).isEmpty());
    EXPECT_EQ(shown, QStringList{localizedStringForKey("itemJobFailed.title")});
    // The detail names the list file.
    EXPECT_TRUE(Alerts::takeShownInformativeTexts().join(QString()).contains(QStringLiteral("GroupDirlist.plist")));
    EXPECT_FALSE(jobs->isBusy());
    EXPECT_EQ(work.value()->fileModels, QList<FileModelPtr>{letter}) << "the move stays, to be written later";

    // With the list file back, flush writes the lists, and a fresh GroupLists read from disk holds
    // the moved item in the group at position 2.
    ASSERT_TRUE(QDir(listFile).removeRecursively());
    ASSERT_TRUE(QFile::rename(listFile + QStringLiteral(".kept"), listFile));
    ASSERT_TRUE(vault->flush().ok());
    GroupLists fresh(app);
    ASSERT_EQ(fresh.setGroupDirListSource(), QList<Error>());
    EXPECT_EQ(fresh.groupDirList.at(2)->fileModels.size(), 1);
}

TEST_F(ItemList, AJobThatStartsKeepsItsRowInViewWhereverTheSelectionIs)
{
    // Sorted by state, a hide moves its row; the selection is far below.
    QList<FileModelPtr> items;
    for (int i = 0; i < 30; ++i) {
        // Zero-padded to two digits, file00 to file29, so the names sort in number order.
        const QString name = QStringLiteral("file%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        TestFiles::write(home(name), name.toUtf8());
        items.append(record(name, 100 + i, false));
    }
    // Sorting by state puts hidden items first.
    state.sortType = ItemQuery::SortByState;
    view->reloadData();
    QScrollBar* scroll = view->listView()->verticalScrollBar();
    // Selecting the last row scrolls the list down.
    row(items.last()).select();
    ASSERT_GT(scroll->value(), 0) << "the last row is brought into view";
    const FileModelPtr busy = items.at(15);
    // file15 is scrolled to the top, well below the start of the list.
    view->listView()->scrollTo(view->indexOf(busy), QAbstractItemView::PositionAtTop);
    const int before = scroll->value();
    ASSERT_GT(before, 0);

    holdWorker();
    // The hide starts with the worker held; after the reload its row is first, as the check below
    // expects.
    ASSERT_TRUE(jobs->hideItem(busy).ok());
    view->reloadData(); // what the pause after a job's start brings
    ASSERT_EQ(view->items().first(), busy) << "hidden items sort first";
    const QRect shown = view->listView()->visualRect(view->indexOf(busy));
    // The busy row is brought into view even though it moved to the top.
    EXPECT_TRUE(view->listView()->viewport()->rect().intersects(shown))
        << "the busy row is in view, at " << shown.y() << " with the list scrolled to " << scroll->value();
    EXPECT_EQ(view->selectedItem(), items.last()) << "the selection stays";
    // Lets the held job finish before TearDown.
    release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !jobs->isBusy(); }));
}
