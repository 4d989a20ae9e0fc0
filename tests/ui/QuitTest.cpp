// The "When quitting" preference at a real quit: the application's event loop
// runs as in main, and the quit comes from the File menu, the tray's menu or
// the session (a quit Ombrel did not start), or the window is only closed.

#include "WindowVault.h"
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "support/TestEnvironment.h"
#include "ui/AppMenus.h"
#include "ui/CustomWindow.h"
#include "ui/CustomWindowController.h"
#include "ui/MainViewController.h"
#include "ui/TrayAssistant.h"
#include "ui/ImageButton.h"
#include "vault/ItemJobs.h"
#include "cli/WaitForJobs.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

enum class Trigger { FileQuit, TrayQuit, SessionEnd, CloseWithTray };

struct QuitCase
{
    const char* name;
    SettingsKeys::OnQuit rule;
    Trigger trigger;
    bool cancel;   // the user cancels the quit's progress
    bool ends;     // the event loop ends
    bool locked;   // the vault is locked afterwards
    bool hidden;   // the visible item is hidden afterwards
};

void PrintTo(const QuitCase& quit, std::ostream* out)
{
    *out << quit.name;
}

// What a run of the event loop returns when the quit did not end it.
constexpr int kStayedOpen = 42;

class Quitting : public ::testing::TestWithParam<QuitCase>
{
protected:
    void TearDown() override
    {
        if (controller && controller->jobs())
            waitForJobs(*controller->jobs());
        controller.reset();
        TrayAssistant::setAvailableForTesting({});
    }

    // Runs the event loop, as main does, and starts the quit from inside it;
    // observe sees the outcome: once the loop has ended, or, when Ombrel
    // stayed open, before the test leaves the loop (leaving it is a quit too).
    int runAndQuit(Trigger trigger, const std::function<void()>& observe)
    {
        bool stayed = false;
        QTimer::singleShot(0, qApp, [&] {
            bool quitSeen = false;
            QuitWatch watch(quitSeen);
            switch (trigger) {
            case Trigger::FileQuit: controller->menus()->action(AppMenus::Command::Quit)->trigger(); break;
            case Trigger::TrayQuit: trayAction(QStringLiteral("trayQuit"))->trigger(); break;
            case Trigger::SessionEnd: qApp->quit(); break;
            case Trigger::CloseWithTray: controller->window()->closeButton()->click(); break;
            }
            if (quitSeen)
                return;
            waitForJobs(*controller->jobs()); // a cancelled hide is still putting things back
            observe();
            stayed = true;
            qApp->exit(kStayedOpen);
        });
        const int code = qApp->exec();
        if (!stayed) {
            EXPECT_FALSE(controller->jobs()->isBusy()) << "nothing still running when the loop ends";
            observe();
        }
        return code;
    }

    QAction* trayAction(const QString& name)
    {
        QMenu* menu = controller->tray()->menu();
        emit menu->aboutToShow();
        for (QAction* action : menu->actions()) {
            if (action->objectName() == name)
                return action;
        }
        ADD_FAILURE() << "no " << name.toStdString() << " in the tray's menu";
        return new QAction(menu);
    }

    // Sees the application's quit event go by.
    struct QuitWatch : QObject
    {
        explicit QuitWatch(bool& seen) : seen(seen) { qApp->installEventFilter(this); }
        ~QuitWatch() override { qApp->removeEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched == qApp && event->type() == QEvent::Quit)
                seen = true;
            return false;
        }
        bool& seen;
    };

    TestEnvironment env;
    AppDelegate app;
    std::unique_ptr<CustomWindowController> controller;
};

} // namespace

TEST_P(Quitting, ThePreferenceActsAtTheQuitAndTheQuitWaitsForIt)
{
    const QuitCase& param = GetParam();
    WindowVault::setUp(env, app, [&](AppDelegate& a) {
        a.settings().setValue(SettingsKeys::QuitChoice, int(param.rule));
        a.settings().setValue(SettingsKeys::UseMenuBarAssistant, 1);
    });
    TrayAssistant::setAvailableForTesting([] { return true; });
    controller = std::make_unique<CustomWindowController>(app, app.startUp());
    controller->window()->show();
    WindowVault::logIn(*controller);
    ASSERT_TRUE(controller->mainView());
    ASSERT_TRUE(controller->tray()->isActive());

    // One item hidden and brought back: listed, visible.
    const QString path = env.home() + QStringLiteral("/plans.txt");
    TestFiles::write(path, "the plans");
    auto added = controller->jobs()->AddFileActionForPaths({path});
    ASSERT_TRUE(added.ok() && added.value().size() == 1);
    waitForJobs(*controller->jobs());
    const FileModelPtr item = added.value().first();
    ASSERT_TRUE(controller->jobs()->unhideItem(item).ok());
    waitForJobs(*controller->jobs());
    ASSERT_FALSE(item->isHidden);

    if (param.cancel) {
        // The user cancels as soon as the hide is about to start (leaving
        // the loop afterwards hides again, without a cancel button).
        controller->jobs()->setBeforeStepForTesting([this, once = std::make_shared<std::atomic<bool>>(false)](
                                                        const FileModelPtr&) {
            if (once->exchange(true))
                return;
            QMetaObject::invokeMethod(
                qApp,
                [this] {
                    auto* progress = controller->window()->findChild<QProgressDialog*>(QStringLiteral("quitProgress"));
                    ASSERT_TRUE(progress) << "the hide shows its progress";
                    EXPECT_TRUE(progress->isVisible());
                    auto* cancel = progress->findChild<QPushButton*>();
                    ASSERT_TRUE(cancel) << "the quit can be cancelled";
                    cancel->click();
                },
                Qt::BlockingQueuedConnection);
        });
    }

    const int code = runAndQuit(param.trigger, [&] {
        EXPECT_EQ(controller->loginView() != nullptr, param.locked);
        EXPECT_EQ(item->isHidden, param.hidden);
        EXPECT_EQ(QFileInfo::exists(path), !param.hidden);
        if (param.hidden)
            EXPECT_TRUE(controller->jobs()->engine().verifyItem(*item).ok());
        else
            EXPECT_EQ(TestFiles::read(path), QByteArray("the plans"));
        if (param.trigger == Trigger::CloseWithTray) {
            EXPECT_FALSE(controller->window()->isVisible()) << "the window went into the tray";
        }
    });
    EXPECT_EQ(code, param.ends ? 0 : kStayedOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Quitting,
    ::testing::Values(
        QuitCase{"LockAtFileQuit", SettingsKeys::OnQuit::Lock, Trigger::FileQuit, false, true, true, false},
        QuitCase{"HideAllAtFileQuit", SettingsKeys::OnQuit::HideAll, Trigger::FileQuit, false, true, false, true},
        QuitCase{"NothingAtFileQuit", SettingsKeys::OnQuit::Nothing, Trigger::FileQuit, false, true, false, false},
        QuitCase{"HideAllAtTrayQuit", SettingsKeys::OnQuit::HideAll, Trigger::TrayQuit, false, true, false, true},
        QuitCase{"LockAtSessionEnd", SettingsKeys::OnQuit::Lock, Trigger::SessionEnd, false, true, true, false},
        QuitCase{"HideAllAtSessionEnd", SettingsKeys::OnQuit::HideAll, Trigger::SessionEnd, false, true, false, true},
        QuitCase{"HideAllCancelledStaysOpen", SettingsKeys::OnQuit::HideAll, Trigger::FileQuit, true, false, false,
                 false},
        QuitCase{"ClosingWithTheTrayIsNoQuit", SettingsKeys::OnQuit::Lock, Trigger::CloseWithTray, false, false,
                 false, false}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });
