// Walks through the application's windows on a real (virtual) display and
// saves a picture of each: run by scripts/screenshot, not by the test suite.

#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "ui/AppMenus.h"
#include "ui/ChangePasswordDialog.h"
#include "ui/Controls.h"
#include "ui/CustomWindow.h"
#include "ui/CustomWindowController.h"
#include "ui/GuideViewController.h"
#include "ui/LoginViewController.h"
#include "ui/MainViewController.h"
#include "ui/Panels.h"
#include "ui/PreferencesWindow.h"
#include "ui/Theme.h"
#include "ui/ZUNButton.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

QString g_out;
int g_failures = 0;

void settle(int ms = 350)
{
    QTest::qWait(ms);
    QCoreApplication::processEvents();
}

// What is on the screen inside the widgets' frames (popups included).
void shoot(const QString& name, const QList<QWidget*>& widgets)
{
    settle();
    QRect area;
    for (QWidget* widget : widgets) {
        if (widget && widget->isVisible())
            area = area.united(widget->frameGeometry());
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    QPixmap picture = QGuiApplication::platformName() == QLatin1String("offscreen")
        ? widgets.first()->grab()
        : screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = g_out + QLatin1Char('/') + name + QStringLiteral(".png");
    if (picture.isNull() || !picture.save(path)) {
        std::fprintf(stderr, "could not save %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// Runs a modal window opened by open(), pictures it, then closes it.
void shootModal(const QString& name, const std::function<void()>& open,
                const std::function<void(QWidget*)>& prepare = {})
{
    QTimer::singleShot(600, [name, prepare] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            std::fprintf(stderr, "no window for %s\n", qPrintable(name));
            ++g_failures;
            return;
        }
        if (prepare)
            prepare(modal);
        shoot(name, {modal});
        modal->close();
    });
    open();
}

void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, text);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrel"));
    Theme::installFontSubstitutions();
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: ombrel-screenshots OUTDIR [LANGUAGE-VALUE]\n");
        return 2;
    }
    g_out = arguments.at(1);
    QDir().mkpath(g_out);
    const int language = arguments.size() > 2 ? arguments.at(2).toInt() : 0;

    // A home of its own: nothing of the user's is read or written.
    QTemporaryDir home;
    for (const auto& [name, sub] : {std::pair{"HOME", "/home"}, std::pair{"XDG_DATA_HOME", "/data"},
                                    std::pair{"XDG_CONFIG_HOME", "/config"}, std::pair{"XDG_CACHE_HOME", "/cache"},
                                    std::pair{"OMBREL_VOLUMES_ROOT", "/volumes"}}) {
        QDir().mkpath(home.path() + QLatin1String(sub));
        qputenv(name, (home.path() + QLatin1String(sub)).toUtf8());
    }
    qputenv("OMBREL_MAC_ADDRESS", "0a:1b:2c:3d:4e:5f");
    QDir().mkpath(home.path() + QStringLiteral("/home/Videos"));

    AppDelegate app;
    const AppDelegate::Startup startup = app.startUp();
    Localization::instance().setLanguage(language);
    CustomWindowController controller(app, startup);
    CustomWindow* window = controller.window();
    controller.setLange(language);
    window->move(40, 40);
    window->show();
    settle(800);

    // The wizard, page by page.
    GuideViewController* guide = controller.guideView();
    for (int page = 0; page < guide->pageCount(); ++page) {
        guide->pageView()->PageActionBlock(page);
        settle(500);
        shoot(QStringLiteral("wizard-%1").arg(page + 1), {window});
    }
    const QString password = QStringLiteral("Tulip-Harbour-42");
    typeInto(guide->passwordTextField(), password);
    typeInto(guide->sourePasswordTextField(), password);
    typeInto(guide->passwordHitTextField(), QStringLiteral("The flower and the port"));
    shoot(QStringLiteral("wizard-5-filled"), {window});
    Panels::queueAnswers({{home.path() + QStringLiteral("/home/Videos/My Vault")}});
    guide->enterBtn()->click();
    settle(800);
    if (!controller.mainView()) {
        std::fprintf(stderr, "the wizard did not open the vault\n");
        return 1;
    }
    shoot(QStringLiteral("main-fresh"), {window});

    // Change password, from the menu.
    shootModal(QStringLiteral("change-password"),
               [&] { controller.menus()->action(AppMenus::Command::ChangePassword)->trigger(); },
               [](QWidget* dialog) {
                   if (auto* change = qobject_cast<ChangePasswordDialog*>(dialog)) {
                       typeInto(change->oldField(), QStringLiteral("Tulip-Harbour-42"));
                       typeInto(change->newField(), QStringLiteral("Harbour9"));
                   }
               });

    // Locked: the login screen, then after four failures.
    controller.lockvelardAction();
    settle(600);
    shoot(QStringLiteral("login"), {window});
    LoginViewController* login = controller.loginView();
    for (int attempt = 0; attempt < 4; ++attempt) {
        typeInto(login->passwordTextField(), QStringLiteral("guess%1").arg(attempt));
        QTest::keyClick(login->passwordTextField(), Qt::Key_Return);
        settle(300);
    }
    shoot(QStringLiteral("login-hint"), {window, login->popover()});
    for (int attempt = 0; attempt < 2; ++attempt) {
        QTest::keyClick(login->passwordTextField(), Qt::Key_Return);
        settle(300);
    }
    shoot(QStringLiteral("login-advice"), {window, login->popover()});

    typeInto(login->passwordTextField(), password);
    QTest::keyClick(login->passwordTextField(), Qt::Key_Return);
    settle(600);

    // Each preferences pane.
    for (const char* pane : {"General", "Password", "Shortcuts", "Advanced"}) {
        shootModal(QStringLiteral("preferences-%1").arg(QString::fromLatin1(pane).toLower()),
                   [&] { controller.preferencesAction(); },
                   [pane](QWidget* dialog) {
                       if (auto* preferences = qobject_cast<PreferencesWindowController*>(dialog)) {
                           preferences->setcontentIdenter(QString::fromLatin1(pane));
                           settle(300);
                       }
                   });
    }

    // The tutorial.
    shootModal(QStringLiteral("tutorial"), [&] { controller.showWelcomeTutorialAction(); });

    return g_failures == 0 ? 0 : 1;
}
