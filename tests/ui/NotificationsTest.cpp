// Long or failed jobs end with a desktop notification while the window is
// not the active one, played with a fake notification server on a private
// bus and a clock the test moves; a click on it brings the window back.

#include "WindowVault.h"
#include "access/Credential.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "platform/DesktopNotifier.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "ui/Alerts.h"
#include "ui/Controls.h"
#include "ui/CustomWindow.h"
#include "ui/CustomWindowController.h"
#include "ui/JobNotifications.h"
#include "ui/LoginViewController.h"
#include "ui/MainViewController.h"
#include "vault/ItemJobs.h"
#include "cli/WaitForJobs.h"

#include <QDBusMessage>
#include <QFile>
#include <QTest>
#include <QVariantMap>

#include <atomic>

#include <gtest/gtest.h>

namespace {

using WindowVault::kPassword;

// An open vault whose controller notifies through the given notifier.
struct OpenVault
{
    // Members are built in declaration order, so the environment exists before the app and the
    // controller, and it is torn down after them.
    TestEnvironment env;
    AppDelegate app;
    std::unique_ptr<CustomWindowController> controller;

    // Builds the app in the test environment, gives the controller the notifier and the test's
    // clock, shows the window and logs in. The final check confirms that login reached the main
    // view before any test starts a job.
    OpenVault(Notifier& notifier, std::function<qint64()> clock)
    {
        WindowVault::setUp(env, app);
        controller = std::make_unique<CustomWindowController>(app, app.startUp());
        controller->notifyWith(&notifier, std::move(clock));
        controller->window()->show();
        WindowVault::logIn(*controller);
        EXPECT_TRUE(controller->mainView());
    }
};

} // namespace

namespace {

// The desktop's notification server, as far as Ombrel uses it.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Holds the arguments of one Notify call, so that a test can check exactly what the app sent.
    struct Shown
    {
        QString app;
        QString title;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Shown> shown;

public slots:
    // ExportAllSlots exports this slot as the D-Bus Notify method. The unnamed arguments are
    // ignored. It always returns id 7, and the click test depends on that: an ActionInvoked signal
    // for 7 belongs to this notification, while 99 does not.
    uint Notify(const QString& app, uint, const QString&, const QString& title, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int)
    {
        shown.append({app, title, body, actions, hints});
        return 7;
    }
};

// One row of the parameterised test. `runsMs` is added to the clock on each job step. `fails`
// deletes the file before the step. `windowActive` chooses between a focused window and a hidden
// one.
struct JobCase
{
    const char* what;
    qint64 runsMs;
    bool fails;
    bool windowActive;
    const char* title; // nullptr: no notification
};

// gtest calls this to print a parameter. It replaces ", " and spaces with underscores, so "long
// hide, window hidden" prints as "long_hide_window_hidden".
void PrintTo(const JobCase& job, std::ostream* out)
{
    *out << QString::fromLatin1(job.what).replace(QLatin1String(", "), QLatin1String("_")).replace(QLatin1Char(' '), QLatin1Char('_')).toStdString();
}

class Notifications : public ::testing::TestWithParam<JobCase>
{
};

// Writes "content of <name>" into the environment's home folder and returns the path. If the open
// fails, the failure is recorded, but the path is still returned.
QString makeFile(const TestEnvironment& env, const QString& name)
{
    const QString path = env.home() + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("content of " + name.toUtf8());
    return path;
}

} // namespace

TEST_P(Notifications, ALongOrFailedJobNotifiesOnlyWhileTheWindowIsNotActive)
{
    const JobCase& job = GetParam();
    PrivateBus bus;
    // Every test here needs its own bus. Without one, the test is skipped rather than failed.
    if (!bus.isRunning())
        GTEST_SKIP() << qPrintable(bus.why());
    // This connection owns the notification service name, so the notifier's calls on the other
    // connection reach `server`.
    QDBusConnection serverBus =
        bus.connection(QStringLiteral("server"), QStringLiteral("org.freedesktop.Notifications"));
    FakeNotifications server;
    ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                         QDBusConnection::ExportAllSlots));
    DBusNotifier notifier(bus.connection(QStringLiteral("ombrel")), QStringLiteral("Show Ombrel"));
    // The clock is atomic because the step hook advances it on the worker thread while the
    // controller reads it.
    std::atomic<qint64> now{1'000'000};
    OpenVault vault(notifier, [&now] { return now.load(); });
    CustomWindowController& controller = *vault.controller;
    ASSERT_TRUE(controller.jobNotifications());
    // An active window should suppress the notification. A hidden window should allow it.
    if (job.windowActive) {
        controller.window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));
    } else {
        controller.window()->hide();
    }
    const QString path = makeFile(vault.env, QStringLiteral("report.txt"));
    // A failed hide is also told in the window, by an alert answered here.
    Alerts::queueAnswers({Alerts::Answer::First, Alerts::Answer::First});
    // The clock moves while the job runs, on the worker.
    controller.jobs()->setBeforeStepForTesting([&](const FileModelPtr&) {
        // There is one file, so there is one step. With 11,000 ms the job counts as long. The
        // cases expect no notification for 10,000 ms, so the limit must be exceeded, not just
        // reached.
        now += job.runsMs;
        // Removing the file before the step makes the hide fail. The cases expect even a 2,000 ms
        // failure to notify.
        if (job.fails)
            QFile::remove(path);
    });
    ASSERT_TRUE(controller.jobs()->AddFileActionForPaths({path}).ok());
    waitForJobs(*controller.jobs());
    // Clears any unused answers, so they cannot answer an alert in a later test.
    Alerts::queueAnswers({});

    // In the cases without a notification, the test waits 500 ms so that a late notification still
    // has time to arrive and be caught.
    if (!job.title) {
        waitUntil([&] { return !server.shown.isEmpty(); }, 500);
        EXPECT_TRUE(server.shown.isEmpty()) << job.what;
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return !server.shown.isEmpty(); })) << job.what;
    ASSERT_EQ(server.shown.size(), 1);
    const FakeNotifications::Shown& shown = server.shown.first();
    EXPECT_EQ(shown.app, QStringLiteral("Ombrel"));
    EXPECT_EQ(shown.title, localizedStringForKey(QString::fromLatin1(job.title)));
    // The body begins with the succeeded and total counts: 1 of 1 for a success and 0 of 1 for a
    // failure.
    EXPECT_TRUE(shown.body.startsWith(localizedStringForKey(QStringLiteral("notify.counts")).arg(job.fails ? 0 : 1).arg(1)))
        << shown.body.toStdString();
    // Any text containing the file name "report" would mean the item name leaked into the body.
    EXPECT_FALSE(shown.body.contains(QStringLiteral("report"))) << "no item name on a lock screen";
    EXPECT_TRUE(shown.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("ombrel"));

    // A click on another program's notification does nothing; on ours it shows the window.
    auto click = [&](uint id) {
        // Sends the ActionInvoked signal from the server's connection, carrying the notification
        // id and the "default" action key, the way a desktop server does when its notification is
        // clicked.
        QDBusMessage invoked = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                          QStringLiteral("org.freedesktop.Notifications"),
                                                          QStringLiteral("ActionInvoked"));
        invoked << id << QStringLiteral("default");
        ASSERT_TRUE(serverBus.send(invoked));
    };
    // 99 is not the id Notify returned, so after 300 ms the window must still be hidden.
    click(99);
    waitUntil([&] { return controller.window()->isVisible(); }, 300);
    EXPECT_FALSE(controller.window()->isVisible());
    click(7);
    EXPECT_TRUE(waitUntil([&] { return controller.window()->isVisible(); }));
}

// Test names use only the index, 0 to 4. PrintTo controls how the parameter is printed in
// messages.
INSTANTIATE_TEST_SUITE_P(
    Jobs, Notifications,
    ::testing::Values(JobCase{"long hide, window hidden", 11'000, false, false, "notify.done.title"},
                      JobCase{"short hide, window hidden", 2'000, false, false, nullptr},
                      JobCase{"exactly ten seconds", 10'000, false, false, nullptr},
                      JobCase{"short hide that fails, window hidden", 2'000, true, false, "notify.failed.title"},
                      JobCase{"long hide, window active", 11'000, false, true, nullptr}),
    [](const ::testing::TestParamInfo<JobCase>& info) { return std::to_string(info.index); });

// No object is registered under the notification service name here, so the notifier must use the
// fallback. The fallback receives only the title.
TEST(Notifications, WithoutANotificationServerTheFallbackSaysIt)
{
    PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << qPrintable(bus.why());
    DBusNotifier notifier(bus.connection(QStringLiteral("ombrel")), QStringLiteral("Show Ombrel"));
    std::atomic<qint64> now{0};
    OpenVault vault(notifier, [&now] { return now.load(); });
    CustomWindowController& controller = *vault.controller;
    QStringList said;
    controller.jobNotifications()->setFallback([&](const QString& title, const QString&) { said.append(title); });
    controller.window()->hide();
    // Adds 60,000 ms per step, which is far past the threshold, so the job counts as long.
    controller.jobs()->setBeforeStepForTesting([&](const FileModelPtr&) { now += 60'000; });
    ASSERT_TRUE(controller.jobs()->AddFileActionForPaths({makeFile(vault.env, QStringLiteral("a.bin"))}).ok());
    waitForJobs(*controller.jobs());
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
    EXPECT_EQ(said, QStringList{localizedStringForKey(QStringLiteral("notify.done.title"))});
}

TEST(Notifications, TheButtonSpeaksTheLanguageSwitchedTo)
{
    PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << qPrintable(bus.why());
    QDBusConnection serverBus =
        bus.connection(QStringLiteral("server"), QStringLiteral("org.freedesktop.Notifications"));
    FakeNotifications server;
    ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                         QDBusConnection::ExportAllSlots));
    // Made with the label of the language at start, as main makes it.
    DBusNotifier notifier(bus.connection(QStringLiteral("ombrel")), localizedStringForKey(QStringLiteral("notify.show")));
    std::atomic<qint64> now{0};
    OpenVault vault(notifier, [&now] { return now.load(); });
    CustomWindowController& controller = *vault.controller;
    // The guard sets the language back to 0 when the test ends, including an early end from a
    // failed ASSERT. It is declared after `vault`, so it runs before the vault is destroyed.
    struct EnglishAfterwards
    {
        ~EnglishAfterwards() { Localization::instance().setLanguage(0); }
    } english;
    const QString englishLabel = localizedStringForKey(QStringLiteral("notify.show"));

    // After switching to language 5, the test checks that the resources folder is "de" and that
    // the label actually changed. Without those checks, the test would pass even if the language
    // never switched.
    controller.setLange(5); // German
    ASSERT_EQ(Localization::instance().folder(), QStringLiteral("de"));
    const QString germanLabel = localizedStringForKey(QStringLiteral("notify.show"));
    ASSERT_NE(germanLabel, englishLabel);

    controller.window()->hide();
    controller.jobs()->setBeforeStepForTesting([&](const FileModelPtr&) { now += 60'000; });
    ASSERT_TRUE(controller.jobs()->AddFileActionForPaths({makeFile(vault.env, QStringLiteral("a.bin"))}).ok());
    waitForJobs(*controller.jobs());
    ASSERT_TRUE(waitUntil([&] { return !server.shown.isEmpty(); }));
    // The actions list pairs the "default" key with its label. The label must be the German one,
    // even though the notifier was built with the label that was active before the switch.
    EXPECT_EQ(server.shown.first().actions, (QStringList{QStringLiteral("default"), germanLabel}));
    EXPECT_EQ(server.shown.first().title, localizedStringForKey(QStringLiteral("notify.done.title")))
        << "in German as well";
}

#include "NotificationsTest.moc"
