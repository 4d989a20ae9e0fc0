// The vault locks with the desktop session: screen saver signals, played on
// a private bus, lock the window while the preference is on.

#include "WindowVault.h"
#include "access/Credential.h"
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "platform/SessionWatcher.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "ui/Controls.h"
#include "ui/CustomWindow.h"
#include "ui/CustomWindowController.h"
#include "ui/LoginViewController.h"
#include "ui/MainViewController.h"

#include <QDBusMessage>
#include <QLineEdit>
#include <QTest>

#include <optional>

#include <gtest/gtest.h>

namespace {

using WindowVault::kPassword;

// A vault that is set up, shown and logged in. The lock-with-session setting is written only when
// lockWithSession holds a value, so an empty optional leaves the built-in default in force.
struct OpenVault
{
    TestEnvironment env;
    AppDelegate app;
    std::unique_ptr<CustomWindowController> controller;

    explicit OpenVault(std::optional<int> lockWithSession)
    {
        WindowVault::setUp(env, app, [&](AppDelegate& adjusted) {
            if (lockWithSession)
                adjusted.settings().setValue(SettingsKeys::LockWithSession, *lockWithSession);
        });
        controller = std::make_unique<CustomWindowController>(app, app.startUp());
        controller->window()->show();
        WindowVault::logIn(*controller);
        EXPECT_TRUE(controller->mainView());
    }
};

// Emits the screen saver's ActiveChanged signal with the value true on the given connection. The
// ASSERT makes a failed send fail the test.
void sendScreenSaverActive(QDBusConnection& screenSaver)
{
    QDBusMessage message = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("ActiveChanged"));
    message << true;
    ASSERT_TRUE(screenSaver.send(message));
}

} // namespace

TEST(SessionLock, TheScreenSaverLocksTheOpenVaultByDefaultAndNotWhenTurnedOff)
{
    PrivateBus bus;
    // With no private bus there is nothing to play the signals on, so the test is skipped with the
    // bus's own reason.
    if (!bus.isRunning())
        GTEST_SKIP() << qPrintable(bus.why());
    QDBusConnection screenSaver = bus.connection(QStringLiteral("saver"), QStringLiteral("org.freedesktop.ScreenSaver"));

    // Three runs: unset, 1 and 0. Because value_or(1) counts unset as on, the login view is
    // expected after the first two runs, and the main view stays only for 0.
    for (const std::optional<int> choice : {std::optional<int>(), std::optional<int>(1), std::optional<int>(0)}) {
        OpenVault vault(choice);
        DBusSessionWatcher watcher(bus.connection(QStringLiteral("session")), QDBusConnection(QStringLiteral("none")));
        vault.controller->watchSession(&watcher);
        bool heard = false;
        QObject::connect(&watcher, &SessionWatcher::sessionLocked, [&] { heard = true; });
        sendScreenSaverActive(screenSaver);
        // The views are checked only after the test's own slot has heard sessionLocked, so the
        // signal has already gone out to the watcher's listeners.
        ASSERT_TRUE(waitUntil([&] { return heard; }));
        const bool on = choice.value_or(1) != 0;
        EXPECT_EQ(vault.controller->loginView() != nullptr, on) << "preference " << choice.value_or(-1);
        EXPECT_EQ(vault.controller->mainView() != nullptr, !on);
    }
}

// No login happens here. With a password stored, the controller starts on its login view, and a
// sleep lock arriving then must leave that same LoginViewController object in place instead of
// building a new one.
TEST(SessionLock, SleepWhileLockedChangesNothing)
{
    TestEnvironment env;
    AppDelegate app;
    setUpVault(env, app);
    ASSERT_TRUE(Credential::storePassword(app.settings(), kPassword, QString()).ok());
    CustomWindowController controller(app, app.startUp());
    SessionWatcher watcher;
    controller.watchSession(&watcher);
    LoginViewController* login = controller.loginView();
    ASSERT_TRUE(login);
    emit watcher.sessionLocked(QStringLiteral("sleep"));
    EXPECT_EQ(controller.loginView(), login) << "the login screen stays the same, with what was typed in it";
}
