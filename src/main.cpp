#include "OmbrelVersion.h"
#include "app/AppDelegate.h"
#include "platform/InstanceLock.h"
#include "ui/CustomWindow.h"
#include "ui/CustomWindowController.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QIcon>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrel"));
    QApplication::setApplicationVersion(QStringLiteral(OMBREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("ombrel"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ombrel.png")));
    Theme::installFontSubstitutions();

    // One Ombrel at a time: a second start brings the first one's window to
    // the front; while a command of ombrel-cli works on the vault, it waits
    // for the user to try again.
    InstanceLock lock;
    if (!lock.tryLock()) {
        QLocalSocket first;
        first.connectToServer(InstanceLock::serverName());
        if (first.waitForConnected(1000)) {
            first.write("raise\n");
            first.waitForBytesWritten(1000);
            return 0;
        }
        QMessageBox::warning(nullptr, QStringLiteral("Ombrel"), lock.errorText());
        return 1;
    }

    AppDelegate app;
    const AppDelegate::Startup startup = app.startUp();
    CustomWindowController controller(app, startup);

    QLocalServer::removeServer(InstanceLock::serverName());
    QLocalServer raiser;
    raiser.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&raiser, &QLocalServer::newConnection, &raiser, [&raiser, &controller] {
        while (QLocalSocket* other = raiser.nextPendingConnection()) {
            other->deleteLater();
            CustomWindow* window = controller.window();
            if (window->isMinimized())
                window->showNormal();
            window->raise();
            window->activateWindow();
        }
    });
    raiser.listen(InstanceLock::serverName());

    controller.window()->show();
    if (!startup.problems.isEmpty())
        controller.showStartupProblems(startup.problems);
    return application.exec();
}
