#include "OmbrelVersion.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/Resources.h"
#include "platform/DesktopNotifier.h"
#include "platform/InstanceLock.h"
#include "platform/SessionWatcher.h"
#include "ui/AppStyle.h"
#include "ui/CustomWindow.h"
#include "ui/CustomWindowController.h"
#include "ui/ErrorText.h"
#include "ui/ExposureTimer.h"
#include "ui/AfterFirstFrame.h"
#include "ui/Theme.h"
#include "ui/TrayAssistant.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>

#include <memory>
#include <optional>
#include <thread>

#include <fontconfig/fontconfig.h>

int main(int argc, char* argv[])
{
    // The font configuration loads beside the connection to the display; the
    // window's first text would otherwise wait for it.
    std::thread fonts([] { FcInit(); });
    QApplication application(argc, argv);
    AppStyle::install();
    // For the start-up bench: when the first window appears.
    std::optional<ExposureTimer> exposure;
    if (qEnvironmentVariableIsSet("OMBREL_TIMING"))
        exposure.emplace("ombrel-timing:");
    QApplication::setApplicationName(QStringLiteral("Ombrel"));
    QApplication::setApplicationVersion(QStringLiteral(OMBREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("ombrel"));
    // Not QIcon(fileName): that asks every image plugin whether it knows the
    // file, which loads them all.
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(Resources::readImage(QStringLiteral(":/icons/ombrel.png")))));
    Theme::installFontSubstitutions();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Hides files, folders and notes behind one master password."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption lockOption(QStringLiteral("lock"), QStringLiteral("Lock the running Ombrel."));
    parser.addOption(lockOption);
    const QCommandLineOption trayOption(QStringLiteral("tray"),
                                        QStringLiteral("Start in the tray only, without the window."));
    parser.addOption(trayOption);
    parser.process(application);
    fonts.join();
    const QByteArray request = parser.isSet(lockOption) ? QByteArrayLiteral("lock\n") : QByteArrayLiteral("raise\n");

    // One Ombrel at a time: a second start brings the first one's window to
    // the front; while a command of ombrel-cli works on the vault, it waits
    // for the user to try again.
    InstanceLock lock;
    if (!lock.tryLock()) {
        QLocalSocket first;
        first.connectToServer(InstanceLock::serverName());
        if (first.waitForConnected(1000)) {
            first.write(request);
            first.waitForBytesWritten(1000);
            return 0;
        }
        QMessageBox::warning(nullptr, QStringLiteral("Ombrel"), lock.errorText());
        return 1;
    }

    AppDelegate app;
    const AppDelegate::Startup startup = app.startUp();
    // A settings file that is there but cannot be read is left as it is:
    // without it no vault opens, and setting up anew would write over it.
    if (startup.unreadableSettings) {
        QMessageBox::critical(nullptr, QStringLiteral("Ombrel"), ErrorText::localized(*startup.unreadableSettings));
        return 1;
    }
    // The desktop's signals and notifications outlive the window that uses
    // them. They are wired once the window has shown its first frame: their
    // calls on the bus do not hold it up (nothing can be open before then).
    std::unique_ptr<DBusSessionWatcher> sessionWatcher;
    std::unique_ptr<DBusNotifier> notifier;
    CustomWindowController controller(app, startup);
    auto connectDesktop = [&] {
        sessionWatcher = std::make_unique<DBusSessionWatcher>();
        notifier = std::make_unique<DBusNotifier>(QDBusConnection::sessionBus(),
                                                  localizedStringForKey(QStringLiteral("notify.show")));
        controller.watchSession(sessionWatcher.get());
        controller.notifyWith(notifier.get());
    };

    QLocalServer::removeServer(InstanceLock::serverName());
    QLocalServer raiser;
    raiser.setSocketOptions(QLocalServer::UserAccessOption);
    // A later start says what it wants in one line: "raise" or "lock".
    QObject::connect(&raiser, &QLocalServer::newConnection, &raiser, [&raiser, &controller] {
        while (QLocalSocket* other = raiser.nextPendingConnection()) {
            QObject::connect(other, &QLocalSocket::disconnected, other, &QObject::deleteLater);
            QObject::connect(other, &QLocalSocket::readyRead, other, [other, &controller] {
                if (!other->canReadLine())
                    return;
                const QByteArray line = other->readLine(64).trimmed();
                other->disconnectFromServer();
                if (line == "lock") {
                    controller.lockVaultAction();
                    return;
                }
                controller.showWindow();
            });
        }
    });
    raiser.listen(InstanceLock::serverName());

    // In the tray only (the autostart entry's way) where there is a tray;
    // without one the window shows, or Ombrel could not be reached at all.
    const bool trayOnly = parser.isSet(trayOption) && TrayAssistant::systemTrayAvailable();
    if (trayOnly) {
        controller.tray()->setForced(true);
        connectDesktop();
    } else {
        AfterFirstFrame::run(connectDesktop);
        controller.window()->show();
    }
    if (!startup.problems.isEmpty())
        controller.showStartupProblems(startup.problems);
    return application.exec();
}
