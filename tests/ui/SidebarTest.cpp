#include "ui/SidebarView.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "format/StringDigest.h"
#include "model/GroupLists.h"
#include "model/ListFile.h"
#include "support/TestEnvironment.h"
#include "ui/Alerts.h"
#include "ui/ChangePasswordDialog.h"
#include "ui/GroupCell.h"
#include "ui/ItemListModel.h"
#include "ui/Panels.h"
#include "vault/GroupOperations.h"
#include "vault/ItemJobs.h"
#include "vault/VaultQuestions.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <QDragMoveEvent>
#include <QFontInfo>
#include <QMimeData>
#include <QUrl>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

class NoQuestions : public VaultQuestions
{
public:
    VaultChoice createOrSelect(const QString&) override { return VaultChoice::Cancel; }
    std::optional<QString> vaultName(const QString&) override { return std::nullopt; }
    std::optional<QString> selectExistingVault() override { return std::nullopt; }
    std::optional<QString> vaultPassword(const QString&) override { return std::nullopt; }
    void wrongPassword(const QString&) override {}
};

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
    WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, find, act] {
            QWidget* shown = find();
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
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Picks an entry of the menu that pops up, as with the keyboard; an entry
// that is not there (or disabled) closes the menu. Notes every entry's state.
std::unique_ptr<WhenShown> choose(const QString& entry, QMap<QString, bool>* entries = nullptr)
{
    return std::make_unique<WhenShown>(openMenu, [entry, entries](QWidget* widget) {
        auto* menu = static_cast<QMenu*>(widget);
        QAction* picked = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            if (entries)
                entries->insert(action->text(), action->isEnabled());
            if (action->text() == entry && action->isEnabled())
                picked = action;
        }
        if (picked)
            menu->setActiveAction(picked);
        QTest::keyClick(menu, picked ? Qt::Key_Return : Qt::Key_Escape);
    });
}

class Sidebar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        lists = std::make_unique<GroupLists>(app);
        ASSERT_EQ(lists->setUp(), QStringList());
        jobs = std::make_unique<ItemJobs>(app, *lists);
        jobs->setQuestions(&questions);
        Alerts::takeShownMessages();
    }

    void TearDown() override
    {
        Alerts::queueAnswers({});
        Panels::queueAnswers({});
    }

    SidebarView& show(int height = 400)
    {
        view = std::make_unique<SidebarView>(app, *lists, *jobs);
        view->resize(200, height);
        view->show();
        QApplication::setActiveWindow(view.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return *view;
    }

    QStringList names() const
    {
        QStringList shown;
        for (GroupCell* cell : view->rows())
            shown.append(cell->nameText());
        return shown;
    }

    GroupCell* rowNamed(const QString& name) const
    {
        for (GroupCell* cell : view->rows()) {
            if (cell->nameText() == name)
                return cell;
        }
        return nullptr;
    }

    // The vault "Stick/Vault.omb", made on this machine under the master password.
    QString openStickVault()
    {
        const QString stick = env.addVolume(QStringLiteral("Stick"));
        EXPECT_EQ(lists->moveUpList(QStringLiteral("Stick"), kStick), QStringList());
        EXPECT_TRUE(lists->saveUpListForName(kStick).ok());
        return stick;
    }

    GroupList systemOnDisk()
    {
        GroupLists fresh(app);
        EXPECT_EQ(fresh.setGroupDirListSource(), QStringList());
        return fresh.groupDirList;
    }

    static inline const QString kStick = QStringLiteral("Stick/Vault.omb");

    TestEnvironment env;
    QString root;
    AppDelegate app;
    NoQuestions questions;
    std::unique_ptr<GroupLists> lists;
    std::unique_ptr<ItemJobs> jobs;
    std::unique_ptr<SidebarView> view;
};

} // namespace

TEST_F(Sidebar, AFreshVaultShowsSixRowsWithAllFilesSelected)
{
    show();
    ASSERT_EQ(names(), (QStringList{QStringLiteral("FILES"), QStringLiteral("All Files"), QString(),
                                    QStringLiteral("SECURE NOTES"), QStringLiteral("All Notes"), QString()}));
    const bool headers[] = {true, false, false, true, false, false};
    const bool addRows[] = {false, false, true, false, false, true};
    for (int i = 0; i < 6; ++i) {
        GroupCell* cell = view->rows()[i];
        EXPECT_EQ(cell->isHeader(), headers[i]) << i;
        EXPECT_EQ(cell->isAddItem(), addRows[i]) << i;
        EXPECT_EQ(cell->addBtn()->isVisibleTo(cell), addRows[i]) << i;
        EXPECT_EQ(cell->canSelected, !headers[i] && !addRows[i]) << i;
        EXPECT_EQ(cell->countLabel()->text(), QString()) << i;
        EXPECT_EQ(cell->selected(), i == 1) << i;
        EXPECT_EQ(cell->height(), GroupCell::kRowHeight) << i;
        // The names are set in a real bold face, not the regular one under a bold name.
        EXPECT_GE(QFontInfo(cell->groupNameLabel()->font()).weight(), int(QFont::DemiBold)) << i;
    }
    EXPECT_EQ(view->selectedGroupCell(), view->rows()[1]);
}

TEST_F(Sidebar, NotesCountsAndAConnectedVaultsSection)
{
    for (const auto& [name, count] : {std::pair{"Two", 2}, std::pair{"Three", 3}, std::pair{"Empty", 0}}) {
        auto made = GroupOperations::createGroup(*lists, kNotesOwner, QString::fromLatin1(name));
        ASSERT_TRUE(made.ok());
        for (int i = 0; i < count; ++i)
            made.value()->fileModels.append(std::make_shared<FileModel>());
    }
    lists->selectedOwner = kSystemOwner;
    lists->selectedGroupIndex = 1;
    const QString stick = openStickVault();
    show();
    EXPECT_EQ(names(),
              (QStringList{QStringLiteral("FILES"), QStringLiteral("All Files"), QString(),
                           QStringLiteral("VAULT ON Stick"), QStringLiteral("All Files"), QString(),
                           QStringLiteral("SECURE NOTES"), QStringLiteral("All Notes"), QStringLiteral("Two"),
                           QStringLiteral("Three"), QStringLiteral("Empty"), QString()}));
    const QString counts[] = {"", "", "", "", "", "", "", "5", "2", "3", "", ""};
    for (int i = 0; i < view->rows().size(); ++i)
        EXPECT_EQ(view->rows()[i]->countLabel()->text(), counts[i]) << i;
    EXPECT_EQ(view->rows()[4]->groupName, kStick);
    EXPECT_EQ(view->rows()[4]->groupRow, 1);
    EXPECT_EQ(view->rows()[8]->row, 8);
    EXPECT_FALSE(view->rows()[4]->selected()) << "the vault's All Files is not the system's";

    // The drive goes away: its rows go at the next rebuild, its list stays open.
    ASSERT_TRUE(QDir(stick).removeRecursively());
    view->reloadData();
    EXPECT_EQ(view->rows().size(), 9);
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
    for (const auto& c : clicks) {
        QTest::mouseClick(view->rows()[c.row], Qt::LeftButton);
        ASSERT_EQ(selection.size(), 1) << c.row;
        EXPECT_EQ(selection.takeFirst().at(0).toBool(), c.isNotes) << c.row;
        EXPECT_EQ(lists->selectedOwner, c.owner) << c.row;
        EXPECT_EQ(lists->selectedGroupIndex, c.index) << c.row;
        EXPECT_EQ(view->selectedGroupCell(), view->rows()[c.row]) << c.row;
        for (GroupCell* cell : view->rows())
            EXPECT_EQ(cell->selected(), cell == view->rows()[c.row]) << c.row << " " << cell->row;
    }
    EXPECT_GE(acted.size(), 3);

    for (int header : {0, 3, 6}) {
        QTest::mouseClick(view->rows()[header], Qt::LeftButton);
        EXPECT_TRUE(selection.isEmpty()) << header;
        EXPECT_EQ(lists->selectedOwner, kSystemOwner) << header;
        EXPECT_TRUE(view->rows()[1]->selected()) << header;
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
    for (const auto& c : cases) {
        QSignalSpy changed(view.get(), &SidebarView::listsChanged);
        QSignalSpy selection(view.get(), &SidebarView::selectionChanged);
        QTest::mouseClick(view->rows()[c.addRow], Qt::LeftButton);
        EXPECT_GE(changed.size(), 1);
        ASSERT_EQ(selection.size(), 1);
        EXPECT_EQ(selection.first().at(0).toBool(), c.owner == kNotesOwner);
        EXPECT_EQ(lists->selectedOwner, c.owner);
        EXPECT_EQ(lists->selectedGroupIndex, 2);
        GroupCell* made = view->rows()[c.newRow];
        EXPECT_EQ(made->nameText(), QStringLiteral("New Group"));
        EXPECT_TRUE(made->selected());
        ASSERT_EQ(view->editingCell(), made);
        EXPECT_FALSE(made->groupNameLabel()->isReadOnly());
        EXPECT_TRUE(waitFor([made] { return made->groupNameLabel()->hasFocus(); }));

        QTest::keyClicks(made->groupNameLabel(), QStringLiteral("Trips"));
        QTest::keyClick(made->groupNameLabel(), Qt::Key_Return);
        EXPECT_EQ(view->editingCell(), nullptr);
        EXPECT_EQ(view->rows()[c.newRow]->nameText(), QStringLiteral("Trips"));
        GroupLists reread(app);
        ASSERT_EQ(reread.setUp(), QStringList());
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
    QTest::mouseDClick(view->rows()[1], Qt::LeftButton);
    EXPECT_EQ(view->editingCell(), nullptr);
    EXPECT_TRUE(view->rows()[1]->groupNameLabel()->isReadOnly());

    GroupCell* trips = view->rows()[2];
    QTest::mouseDClick(trips, Qt::LeftButton);
    ASSERT_EQ(view->editingCell(), trips);
    QTest::keyClicks(trips->groupNameLabel(), QStringLiteral("Holidays"));
    QTest::keyClick(trips->groupNameLabel(), Qt::Key_Escape);
    EXPECT_EQ(view->editingCell(), nullptr);
    EXPECT_EQ(rowNamed(QStringLiteral("Trips")), view->rows()[2]);
    EXPECT_EQ(systemOnDisk()[2]->name, QStringLiteral("Trips"));

    // From the group menu, then committed by clicking another row.
    auto menu = choose(localizedStringForKey("group_Item2"));
    QTest::mouseClick(view->rows()[2], Qt::RightButton);
    ASSERT_TRUE(menu->seen());
    GroupCell* editing = view->editingCell();
    ASSERT_EQ(editing, view->rows()[2]);
    editing->groupNameLabel()->setText(QString());
    QTest::keyClicks(editing->groupNameLabel(), QStringLiteral("Holidays"));
    QSignalSpy changed(view.get(), &SidebarView::listsChanged);
    QTest::mouseClick(view->rows()[1], Qt::LeftButton);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(systemOnDisk()[2]->name, QStringLiteral("Holidays"));
    EXPECT_EQ(view->rows()[2]->nameText(), QStringLiteral("Holidays"));
    EXPECT_TRUE(view->rows()[1]->selected());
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
    for (const auto& c : cases) {
        QMap<QString, bool> entries;
        auto menu = choose(QString(), &entries);
        QTest::mouseClick(view->rows()[c.row], Qt::RightButton);
        ASSERT_TRUE(menu->seen()) << c.row;
        const QMap<QString, bool> expected{{localizedStringForKey("group_Item1"), true},
                                           {localizedStringForKey("group_Item2"), c.editable},
                                           {localizedStringForKey("group_Item3"), c.editable},
                                           {localizedStringForKey("group_Item4"), true}};
        EXPECT_EQ(entries, expected) << c.row;
    }
    // The local headers and add rows have no menu.
    for (int row : {0, 3, 4, 6}) {
        auto menu = choose(QString());
        QTest::mouseClick(view->rows()[row], Qt::RightButton);
        EXPECT_FALSE(menu->seen()) << row;
    }
}

TEST_F(Sidebar, DeletingAGroupAsksAndMovesItsItemsToAllFiles)
{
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
    show();
    ASSERT_TRUE(view->rows()[2]->selected());

    QSignalSpy selection(view.get(), &SidebarView::selectionChanged);
    Alerts::queueAnswers({Alerts::Answer::Second});
    auto cancelled = choose(localizedStringForKey("group_Item3"));
    QTest::mouseClick(view->rows()[2], Qt::RightButton);
    ASSERT_TRUE(cancelled->seen());
    EXPECT_EQ(Alerts::takeShownMessages(),
              QStringList{localizedStringForKey("deleteGroupMessage").replace(QLatin1String("%@"), QLatin1String("Trip"))});
    EXPECT_EQ(systemOnDisk().size(), 4) << "cancelled: nothing changes";
    EXPECT_EQ(names().size(), 7);

    Alerts::queueAnswers({Alerts::Answer::First});
    auto confirmed = choose(localizedStringForKey("group_Item3"));
    QTest::mouseClick(view->rows()[2], Qt::RightButton);
    ASSERT_TRUE(confirmed->seen());
    const GroupList onDisk = systemOnDisk();
    ASSERT_EQ(onDisk.size(), 3);
    ASSERT_EQ(onDisk[1]->fileModels.size(), 2);
    EXPECT_EQ(onDisk[1]->fileModels[1]->name, QStringLiteral("b.jpg"));
    EXPECT_EQ(onDisk[1]->fileModels[1]->fileIndex, 1);
    EXPECT_EQ(names().size(), 6);
    // The selected group went: All Files, which now holds its items, is selected.
    EXPECT_EQ(selection.size(), 1);
    EXPECT_EQ(lists->selectedGroupIndex, 1);
    EXPECT_TRUE(view->rows()[1]->selected());
}

TEST_F(Sidebar, HideAllItemsHidesTheGroupsVisibleItems)
{
    const QString file = env.home() + QStringLiteral("/plan.txt");
    TestFiles::write(file, "the plan");
    auto added = jobs->AddFileActionForPaths({file});
    ASSERT_TRUE(added.ok());
    jobs->waitForIdle();
    const FileModelPtr item = added.value().first();
    ASSERT_TRUE(jobs->unhideItem(item).ok());
    jobs->waitForIdle();
    ASSERT_FALSE(item->isHidden);
    ASSERT_TRUE(QFileInfo::exists(file));
    show();

    auto menu = choose(localizedStringForKey("group_Item1"));
    QTest::mouseClick(view->rows()[1], Qt::RightButton);
    ASSERT_TRUE(menu->seen());
    jobs->waitForIdle();
    EXPECT_TRUE(item->isHidden);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(systemOnDisk()[1]->fileModels[0]->isHidden);
}

TEST_F(Sidebar, AVaultsHeaderMenuChangesThatVaultsPassword)
{
    const QString stick = openStickVault();
    show();
    GroupCell* header = rowNamed(QStringLiteral("VAULT ON Stick"));
    ASSERT_TRUE(header);

    QMap<QString, bool> entries;
    auto menu = choose(localizedStringForKey("changePassword"), &entries);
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
    QTest::mouseClick(header, Qt::RightButton);
    ASSERT_TRUE(menu->seen());
    EXPECT_EQ(entries, (QMap<QString, bool>{{localizedStringForKey("changePassword"), true},
                                            {localizedStringForKey("convertVault.toSealed.button"), true}}));
    ASSERT_TRUE(dialog->seen());
    EXPECT_EQ(changed.size(), 1);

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
    auto cancel = std::make_unique<WhenShown>(
        [this]() -> QWidget* {
            auto* found = view->findChild<ChangePasswordDialog*>();
            return found && found->isVisible() ? found : nullptr;
        },
        [](QWidget* widget) { static_cast<QDialog*>(widget)->reject(); });
    QTest::mouseClick(rowNamed(QStringLiteral("VAULT ON Stick")), Qt::RightButton);
    ASSERT_TRUE(cancel->seen());
    EXPECT_EQ(lists->portableLists->value(kStick).first()->password, digest);
}

// The vault's menu offers the conversion to the format it is not in, and
// hands the choice to the window (which asks and runs it).
TEST_F(Sidebar, AVaultsHeaderMenuAsksForItsConversion)
{
    openStickVault();
    show();
    QSignalSpy requested(view.get(), &SidebarView::convertVaultRequested);
    auto menu = choose(localizedStringForKey("convertVault.toSealed.button"));
    QTest::mouseClick(rowNamed(QStringLiteral("VAULT ON Stick")), Qt::RightButton);
    ASSERT_TRUE(menu->seen());
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested.first().first().toString(), kStick);
}

TEST_F(Sidebar, TheSelectionLeavesAVaultThatIsGone)
{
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
        QTest::mouseClick(rowNamed(QStringLiteral("VAULT ON Stick")), Qt::LeftButton); // nothing
        QTest::mouseClick(view->rows()[4], Qt::LeftButton);
        ASSERT_EQ(lists->selectedOwner, kStick) << c.how;

        c.remove();
        QSignalSpy selection(view.get(), &SidebarView::selectionChanged);
        view->reloadData();
        ASSERT_EQ(selection.size(), 1) << c.how;
        EXPECT_FALSE(selection.first().at(0).toBool()) << c.how;
        EXPECT_EQ(lists->selectedOwner, kSystemOwner) << c.how;
        EXPECT_EQ(lists->selectedGroupIndex, 1) << c.how;
        EXPECT_EQ(view->rows().size(), 6) << c.how;
        EXPECT_EQ(view->selectedGroupCell(), view->rows()[1]) << c.how;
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
    ASSERT_EQ(view->rows().size(), 6);

    QSignalSpy changed(view.get(), &SidebarView::listsChanged);
    Panels::takeShownPanels();
    Panels::queueAnswers({{stick + QStringLiteral("/Vault.omb")}});
    view->addVaultFolders();
    EXPECT_EQ(Panels::takeShownPanels(), QStringList{localizedStringForKey("addVaultPanel.title")});
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(rowNamed(QStringLiteral("VAULT ON Stick")));
    EXPECT_EQ(view->rows().size(), 9);
    EXPECT_TRUE(Alerts::takeShownMessages().isEmpty());

    // A folder that is not a vault is refused with an alert; Cancel does nothing.
    Alerts::queueAnswers({Alerts::Answer::First});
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
    QScrollArea* scroll = view->groupScrollView();
    EXPECT_TRUE(waitFor([scroll] { return scroll->widget()->height() == 300; })) << "six rows fill the pane";

    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("G%1").arg(i)).ok());
    view->reloadData();
    ASSERT_EQ(view->rows().size(), 12);
    EXPECT_TRUE(waitFor([scroll] { return scroll->widget()->height() == 360; }));
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);

    // The notes add row is the last row; the group it makes is named in sight.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QTest::mouseClick(view->rows().last(), Qt::LeftButton);
    GroupCell* made = view->editingCell();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->groupName, kNotesOwner);
    EXPECT_TRUE(waitFor([scroll, made] {
        const QRect seen(QPoint(0, scroll->verticalScrollBar()->value()), scroll->viewport()->size());
        return scroll->widget()->height() == 390 && seen.contains(made->geometry());
    }));
}

TEST_F(Sidebar, ItemRowsDropIntoAnotherFileGroupOfTheirOwnList)
{
    auto work = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Work"));
    ASSERT_TRUE(work.ok());
    auto letter = std::make_shared<FileModel>();
    letter->name = QStringLiteral("letter.txt");
    letter->path = env.home() + QStringLiteral("/letter.txt");
    letter->groupName = kSystemOwner;
    letter->encryptedPath = lists->groupDirList[1]->path + QStringLiteral("/1");
    lists->groupDirList[1]->fileModels = {letter};
    show(500);

    ItemListModel model(*jobs);
    model.setItems({letter});
    ASSERT_TRUE(model.flags(model.index(0)) & Qt::ItemIsDragEnabled);
    std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(0)}));
    ASSERT_TRUE(dragged);
    auto centre = [this](GroupCell* row) { return row->mapTo(view.get(), row->rect().center()); };
    GroupCell* workRow = rowNamed(QStringLiteral("Work"));
    ASSERT_TRUE(workRow);
    EXPECT_EQ(view->dropRowAt(centre(workRow), dragged.get()), workRow);
    for (const QString& other : {QStringLiteral("All Files"), QStringLiteral("FILES"), QStringLiteral("All Notes")})
        EXPECT_EQ(view->dropRowAt(centre(rowNamed(other)), dragged.get()), nullptr) << other.toStdString();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(letter->path)});
    EXPECT_EQ(view->dropRowAt(centre(workRow), &files), nullptr) << "only item rows";

    // While the drag is over it, the row is outlined.
    QDragEnterEvent enter(centre(workRow), Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent over(centre(workRow), Qt::MoveAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &over);
    EXPECT_TRUE(over.isAccepted());
    EXPECT_TRUE(workRow->dropHighlighted());

    EXPECT_TRUE(view->dropItems(dragged.get(), workRow));
    EXPECT_TRUE(lists->groupDirList[1]->fileModels.isEmpty());
    EXPECT_EQ(work.value()->fileModels, QList<FileModelPtr>{letter});
    EXPECT_EQ(systemOnDisk()[2]->fileModels.size(), 1) << "saved";
    // Dropped again on the group it is in now: not a target.
    EXPECT_EQ(view->dropRowAt(centre(rowNamed(QStringLiteral("Work"))), dragged.get()), nullptr);
}
