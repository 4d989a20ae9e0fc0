#include "OmbrelVersion.h"
#include "app/AppDelegate.h"
#include "ui/CustomWindow.h"
#include "ui/CustomWindowController.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrel"));
    QApplication::setApplicationVersion(QStringLiteral(OMBREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("ombrel"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ombrel.png")));
    Theme::installFontSubstitutions();

    AppDelegate app;
    const AppDelegate::Startup startup = app.startUp();
    CustomWindowController controller(app, startup);
    controller.window()->show();
    if (!startup.problems.isEmpty())
        controller.showStartupProblems(startup.problems);
    return application.exec();
}
