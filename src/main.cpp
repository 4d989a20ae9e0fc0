#include "OmbrelVersion.h"
#include "app/AppDelegate.h"
#include "ui/StartWindow.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrel"));
    QApplication::setApplicationVersion(QStringLiteral(OMBREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("ombrel"));

    AppDelegate app;
    const AppDelegate::Startup startup = app.startUp();
    StartWindow window(app, startup);
    window.show();
    if (!startup.problems.isEmpty())
        QMessageBox::warning(&window, QStringLiteral("Ombrel"), startup.problems.join(QLatin1Char('\n')));
    return application.exec();
}
