// The tray assistant's menu driven as a user would, and close-to-tray.

#include "WindowVault.h"
#include "access/Credential.h"
#include "app/AppDelegate.h"
#include "cli/WaitForJobs.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"
#include "ui/ViewState.h"
#include "model/GroupLists.h"
#include "platform/FileManager.h"
#include "support/TestEnvironment.h"
#include "ui/AppMenus.h"
#include "ui/Controls.h"
#include "ui/CustomWindow.h"
#include "ui/CustomWindowController.h"
#include "ui/ItemListView.h"
#include "ui/LoginViewController.h"
#include "ui/MainViewController.h"
#include "ui/Panels.h"
#include "ui/TrayAssistant.h"
#include "vault/GroupOperations.h"
#include "vault/ItemJobs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using WindowVault::kPassword;

// Fixture that sets up a vault with WindowVault::setUp, starts the app and shows its window, then
// reads the tray menu the way a user would see it. Tests find entries by objectName, so the checks
// do not depend on the label language.
class Tray : public ::testing::Test
{
protected:
    // Each test gets a fresh window controller over the started app. Panel answers and the record
    // of shown panels are emptied before it is built, so the test sees only what this controller
    // asks.
    void SetUp() override
    {
        WindowVault::setUp(env, app);
        // Paths the app asks to reveal are recorded in revealed instead of being shown, so a test
        // can check which file would have been shown.
        FileManager::setRevealer([this](const QString& path) { revealed.append(path); });
        Panels::queueAnswers({});
        Panels::takeShownPanels();
        controller = std::make_unique<CustomWindowController>(app, app.startUp());
        controller->window()->show();
    }

    void TearDown() override
    {
        // Jobs are reached through the controller, so they are drained while it still exists.
        // Otherwise a job still running could outlive it.
        if (controller && controller->jobs())
            waitForJobs(*controller->jobs());
        controller.reset();
        // The revealer, tray availability and panel answers are process-wide, so each is put back
        // to its default for the next test.
        FileManager::setRevealer({});
        TrayAssistant::setAvailableForTesting({});
        Panels::queueAnswers({});
    }

    void logIn()
    {
        WindowVault::logIn(*controller);
        // An ASSERT in a helper only leaves the helper, so a test that calls logIn keeps running
        // even if this fails.
        ASSERT_TRUE(controller->mainView());
    }

    // The menu as it shows now.
    QMenu* menu()
    {
        QMenu* menu = controller->tray()->menu();
        // Emitting aboutToShow stands in for opening the menu, so whatever the tray does just
        // before showing runs first and the actions returned are current.
        emit menu->aboutToShow();
        return menu;
    }

    // Collects every action with the given objectName, in menu order. An empty list means the
    // entry is absent, and tests index the result, for example items[0] as the most recent item.
    QList<QAction*> named(const QString& name)
    {
        QList<QAction*> found;
        for (QAction* action : menu()->actions()) {
            if (action->objectName() == name)
                found.append(action);
        }
        return found;
    }

    // Writes "content of <name>" to a file in the test home, hides it through the job queue and
    // waits. It expects the original path to be gone and returns the first model added, or null if
    // the add failed.
    FileModelPtr hide(const QString& name)
    {
        const QString path = env.home() + QLatin1Char('/') + name;
        TestFiles::write(path, "content of " + name.toUtf8());
        auto added = controller->jobs()->AddFileActionForPaths({path});
        EXPECT_TRUE(added.ok());
        waitForJobs(*controller->jobs());
        EXPECT_FALSE(QFileInfo::exists(path));
        return added.ok() ? added.value().first() : nullptr;
    }

    TestEnvironment env;
    AppDelegate app;
    std::unique_ptr<CustomWindowController> controller;
    // Paths passed to the recording revealer, in call order.
    QStringList revealed;
};

} // namespace

// While locked the menu names no item and its lock entry is disabled. Hide-all cannot act, so it
// brings the window forward on the login view instead.
TEST_F(Tray, LockedTheMenuNamesNoItemAndAsksForThePasswordFirst)
{
    EXPECT_TRUE(named(QStringLiteral("trayItem")).isEmpty());
    ASSERT_EQ(named(QStringLiteral("trayLock")).size(), 1);
    EXPECT_FALSE(named(QStringLiteral("trayLock")).first()->isEnabled());
    // The window is hidden first, so its visibility afterwards can only come from the trayHideAll
    // entry.
    controller->window()->hide();
    named(QStringLiteral("trayHideAll")).first()->trigger();
    EXPECT_TRUE(controller->window()->isVisible()) << "the window comes to ask for the password";
    EXPECT_TRUE(controller->loginView());
}

TEST_F(Tray, UnhideFromTheMenuPutsTheItemBackAndRevealsItAsTheAssistantChoiceSays)
{
    // The assistant's unhide choice is on and the main-window one is off. The reveal recorded
    // later shows that the tray path honours these settings.
    app.settings().setValue(SettingsKeys::UnhideViaAssistant, 1);
    app.settings().setValue(SettingsKeys::UnhideFromMainWindow, 0);
    logIn();
    const FileModelPtr older = hide(QStringLiteral("older.txt"));
    const FileModelPtr newer = hide(QStringLiteral("newer.txt"));
    // The add dates are set by hand so that the order does not depend on the clock: newer (200)
    // must be listed before older (100).
    older->addDate = 100;
    newer->addDate = 200;

    QList<QAction*> items = named(QStringLiteral("trayItem"));
    ASSERT_EQ(items.size(), 2);
    const QString unhide = localizedStringForKey(QStringLiteral("tray.unhideItem"));
    // The localized label carries a %@ placeholder that is filled with the file name, here
    // newer.txt.
    EXPECT_EQ(items[0]->text(), QString(unhide).replace(QLatin1String("%@"), QStringLiteral("newer.txt")))
        << "the most recent first";
    // The entry runs a job. Waiting for it makes the restored content, the isHidden flag and the
    // reveal observable.
    items[0]->trigger();
    waitForJobs(*controller->jobs());
    EXPECT_EQ(TestFiles::read(env.home() + QStringLiteral("/newer.txt")), QByteArray("content of newer.txt"));
    EXPECT_FALSE(newer->isHidden);
    // Exactly one reveal, of the restored path, so a reveal runs only for the item that was
    // unhidden.
    EXPECT_EQ(revealed, QStringList{env.home() + QStringLiteral("/newer.txt")});

    // Hide it again from the menu: the entry now offers hiding.
    items = named(QStringLiteral("trayItem"));
    // The same first entry now offers hiding, so each entry's label follows its item's current
    // state.
    EXPECT_EQ(items[0]->text(), localizedStringForKey(QStringLiteral("tray.hideItem"))
                                    .replace(QLatin1String("%@"), QStringLiteral("newer.txt")));
    items[0]->trigger();
    waitForJobs(*controller->jobs());
    EXPECT_TRUE(newer->isHidden);
    EXPECT_FALSE(QFileInfo::exists(env.home() + QStringLiteral("/newer.txt")));

    // Locking from the tray returns the window to the login view, and the menu drops the item
    // names again.
    named(QStringLiteral("trayLock")).first()->trigger();
    EXPECT_TRUE(controller->loginView());
    EXPECT_TRUE(named(QStringLiteral("trayItem")).isEmpty()) << "no names while locked";
}

TEST_F(Tray, OnlyTheMostRecentItemsAreOffered)
{
    logIn();
    // Hides two more files than TrayAssistant::kRecentItems, so the cap on the number of entries
    // must cut the list.
    for (int i = 0; i < TrayAssistant::kRecentItems + 2; ++i)
        hide(QStringLiteral("file%1.txt").arg(i));
    EXPECT_EQ(named(QStringLiteral("trayItem")).size(), TrayAssistant::kRecentItems);
}

TEST_F(Tray, WhileTheAssistantIsOnClosingTheWindowKeepsOmbrelInTheTray)
{
    // Pretends that a system tray exists, so sync can turn the assistant on under the offscreen
    // platform.
    TrayAssistant::setAvailableForTesting([] { return true; });
    app.settings().setValue(SettingsKeys::UseMenuBarAssistant, 1);
    // sync applies the UseMenuBarAssistant setting. While the assistant is active,
    // quitOnLastWindowClosed is off, so closing the window only hides it and trayOpen can bring it
    // back.
    controller->tray()->sync();
    ASSERT_TRUE(controller->tray()->isActive());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    controller->window()->close();
    EXPECT_FALSE(controller->window()->isVisible());
    named(QStringLiteral("trayOpen")).first()->trigger();
    EXPECT_TRUE(controller->window()->isVisible());

    // Off (or no tray at all): closing is closing again.
    app.settings().setValue(SettingsKeys::UseMenuBarAssistant, 0);
    // With the setting off, sync deactivates the tray and restores quitOnLastWindowClosed, so the
    // last window's close quits again.
    controller->tray()->sync();
    EXPECT_FALSE(controller->tray()->isActive());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    TrayAssistant::setAvailableForTesting([] { return false; });
    app.settings().setValue(SettingsKeys::UseMenuBarAssistant, 1);
    // With no tray available, neither the setting nor setForced(true) can make the assistant
    // active.
    controller->tray()->setForced(true);
    EXPECT_FALSE(controller->tray()->isActive()) << "no tray, no assistant";
}

// Hide-all must reach beyond the group the window shows: a visible item in the first system group,
// one in a new group and one in a vault on a simulated drive are all hidden and verified.
TEST_F(Tray, HideAllHidesEveryVisibleItemOfEveryGroupAndOfTheOpenDriveVaults)
{
    logIn();
    GroupLists& lists = *controller->lists();
    ViewState& state = *controller->viewState();
    auto work = GroupOperations::createGroup(lists, kSystemOwner, QStringLiteral("Work"));
    ASSERT_TRUE(work.ok()) << work.error().toStdString();
    // addVolume makes a simulated drive. moveUpList registers its vault under the key
    // Stick/Vault.omb, and its result is ignored because the next line checks that the key is
    // present.
    const QString stick = env.addVolume(QStringLiteral("Stick"));
    const QString key = QStringLiteral("Stick/Vault.omb");
    (void)lists.moveUpList(QStringLiteral("Stick"), key);
    ASSERT_TRUE(lists.portableLists && lists.portableLists->contains(key));

    // One visible item in each: the first group, the new one, the drive vault's.
    auto visibleIn = [&](const QString& path, const QString& owner, qint64 group) -> FileModelPtr {
        TestFiles::write(path, "content of " + path.toUtf8());
        // The owner and group index choose where the item is recorded, such as the drive vault's
        // key with group 1.
        auto added = controller->jobs()->AddFileActionForPaths({path}, nullptr, {owner, group});
        EXPECT_TRUE(added.ok() && added.value().size() == 1) << path.toStdString();
        // Returning null instead of going on lets the ASSERT on the list stop the test before any
        // null is used.
        if (!added.ok() || added.value().size() != 1)
            return nullptr;
        waitForJobs(*controller->jobs());
        // Adding hides the file, so each item is unhidden again to start visible.
        EXPECT_TRUE(controller->jobs()->unhideItem(added.value().first()).ok());
        waitForJobs(*controller->jobs());
        EXPECT_FALSE(added.value().first()->isHidden);
        return added.value().first();
    };
    // The three items cover the first system group (index 1), the new Work group and the drive
    // vault's first group.
    const QList<FileModelPtr> items{visibleIn(env.home() + QStringLiteral("/first.txt"), kSystemOwner, 1),
                                    visibleIn(env.home() + QStringLiteral("/work.txt"), kSystemOwner, work.value()->index),
                                    visibleIn(stick + QStringLiteral("/trip.txt"), key, 1)};
    ASSERT_FALSE(items.contains(nullptr));
    EXPECT_EQ(items[1]->groupIndex, work.value()->index);
    EXPECT_EQ(items[2]->groupName, key);
    // The window shows the first group only.
    state.selectedOwner = kSystemOwner;
    // Only the first system group is selected, so the other two items are ones the window does not
    // show.
    state.selectedGroupIndex = 1;

    named(QStringLiteral("trayHideAll")).first()->trigger();
    waitForJobs(*controller->jobs());
    for (const FileModelPtr& item : items) {
        EXPECT_TRUE(item->isHidden) << item->path.toStdString();
        EXPECT_FALSE(QFileInfo::exists(item->path)) << item->path.toStdString();
        // verifyItem checks through the job engine that each hidden store is intact.
        EXPECT_TRUE(controller->jobs()->engine().verifyItem(*item).ok()) << item->path.toStdString();
    }
}
