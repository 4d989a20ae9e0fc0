// A folder can be chosen to add: File › Add Folder… (Ctrl+Shift+O) and the
// + button's menu, which also offers files.

#include "WindowVault.h"
#include "access/Credential.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "model/GroupLists.h"
#include "support/TestEnvironment.h"
#include "ui/AppMenus.h"
#include "ui/Controls.h"
#include "ui/CustomWindow.h"
#include "ui/CustomWindowController.h"
#include "ui/ItemListView.h"
#include "ui/LoginViewController.h"
#include "ui/MainViewController.h"
#include "ui/Panels.h"
#include "vault/ItemJobs.h"
#include "cli/WaitForJobs.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using WindowVault::kPassword;

class AddFolder : public ::testing::Test
{
protected:
    // Each test starts logged in on the main view. The vault is prepared, leftover panel answers
    // and shown-panel records are cleared so none carry over from an earlier test, and login must
    // succeed before any test body runs.
    void SetUp() override
    {
        WindowVault::setUp(env, app);
        Panels::queueAnswers({});
        Panels::takeShownPanels();
        controller = std::make_unique<CustomWindowController>(app, app.startUp());
        controller->window()->show();
        WindowVault::logIn(*controller);
        ASSERT_TRUE(controller->mainView());
    }

    void TearDown() override
    {
        // Waits for queued jobs before the controller is destroyed, so no job is still running
        // when it goes.
        waitForJobs(*controller->jobs());
        controller.reset();
        Panels::queueAnswers({});
    }

    TestEnvironment env;
    AppDelegate app;
    std::unique_ptr<CustomWindowController> controller;
};

} // namespace

TEST_F(AddFolder, FromTheFileMenuAndThePlusButton)
{
    QAction* addFolder = controller->menus()->action(AppMenus::Command::AddFolder);
    ASSERT_NE(addFolder, nullptr);
    EXPECT_EQ(addFolder->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    EXPECT_EQ(addFolder->text(), localizedStringForKey(QStringLiteral("FilemenuItem8.title")));

    const QString folder = env.home() + QStringLiteral("/Private");
    TestFiles::write(folder + QStringLiteral("/inside.txt"), "inside");
    // Queues one answer for the panel the action shows: a list holding the folder's path.
    Panels::queueAnswers({{folder}});
    addFolder->trigger();
    waitForJobs(*controller->jobs());
    EXPECT_EQ(Panels::takeShownPanels(), QStringList{localizedStringForKey(QStringLiteral("addFolderPanel.title"))});
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the folder is hidden";
    // The added folder must appear as the single entry of groupDirList[1], under its original
    // path, so it was recorded exactly once.
    ASSERT_EQ(controller->lists()->groupDirList[1]->fileModels.size(), 1);
    EXPECT_EQ(controller->lists()->groupDirList[1]->fileModels.first()->path, folder);

    // The + button offers files or a folder; a cancelled panel adds nothing.
    QMenu* plus = controller->mainView()->itemList()->addFileButton()->menu();
    ASSERT_NE(plus, nullptr);
    // Two entries: files first, then the folder command, which carries the same text as the File
    // menu item.
    ASSERT_EQ(plus->actions().size(), 2);
    EXPECT_EQ(plus->actions()[0]->text(), localizedStringForKey(QStringLiteral("FilemenuItem1.title")));
    EXPECT_EQ(plus->actions()[1]->text(), localizedStringForKey(QStringLiteral("FilemenuItem8.title")));
    // An empty answer behaves as a cancelled panel: one panel is still shown, but the list keeps
    // its single entry.
    Panels::queueAnswers({{}});
    plus->actions()[1]->trigger();
    EXPECT_EQ(Panels::takeShownPanels().size(), 1);
    EXPECT_EQ(controller->lists()->groupDirList[1]->fileModels.size(), 1);
}
