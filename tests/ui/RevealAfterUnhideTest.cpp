// Unhidden items are shown in the file manager when the Advanced
// preferences ask for it.

#include "WindowVault.h"
#include "access/Credential.h"
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "platform/FileManager.h"
#include "support/TestEnvironment.h"
#include "ui/Controls.h"
#include "ui/CustomWindow.h"
#include "ui/CustomWindowController.h"
#include "ui/LoginViewController.h"
#include "ui/MainViewController.h"
#include "vault/ItemJobs.h"
#include "cli/WaitForJobs.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using WindowVault::kPassword;

// Reveal fixture: each test starts with a vault that is set up, shown in its window and logged in,
// with every reveal request recorded rather than passed to a file manager.
class Reveal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WindowVault::setUp(env, app);
        // The revealer is swapped for a lambda that appends each path to revealed, so the tests
        // can check which paths would be shown and in what order. TearDown puts back an empty
        // function once the controller is gone.
        FileManager::setRevealer([this](const QString& path) { revealed.append(path); });
        controller = std::make_unique<CustomWindowController>(app, app.startUp());
        controller->window()->show();
        WindowVault::logIn(*controller);
        ASSERT_TRUE(controller->mainView());
    }

    void TearDown() override
    {
        // Jobs run away from the test's own code, so any hide or unhide still in flight is
        // finished before the controller it works through is destroyed.
        waitForJobs(*controller->jobs());
        controller.reset();
        FileManager::setRevealer({});
    }

    // Writes a file under home, adds it to the vault, waits, and expects the file gone from its
    // place. Returns the first added item, or nullptr when adding failed.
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
    QStringList revealed;
};

} // namespace

TEST_F(Reveal, UnhidesFromTheWindowAreRevealedOncePerFolderWhenChosen)
{
    QDir().mkpath(env.home() + QStringLiteral("/Other"));
    const FileModelPtr a = hide(QStringLiteral("a.txt"));
    const FileModelPtr b = hide(QStringLiteral("b.txt"));
    const FileModelPtr c = hide(QStringLiteral("Other/c.txt"));

    ASSERT_TRUE(controller->jobs()->unhideItem(a).ok());
    waitForJobs(*controller->jobs());
    EXPECT_TRUE(revealed.isEmpty()) << "off unless chosen";

    app.settings().setValue(SettingsKeys::UnhideFromMainWindow, 1);
    ASSERT_TRUE(controller->jobs()->unhideItem(b).ok());
    ASSERT_TRUE(controller->jobs()->unhideItem(c).ok());
    ASSERT_TRUE(controller->jobs()->hideItem(a).ok());
    waitForJobs(*controller->jobs());
    EXPECT_EQ(revealed, (QStringList{env.home() + QStringLiteral("/b.txt"), env.home() + QStringLiteral("/Other/c.txt")}))
        << "a hide is never revealed";
}
