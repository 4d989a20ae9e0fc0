// Walks through the application's windows on a real (virtual) display and
// saves a picture of each: run by scripts/screenshot, not by the test suite.

#include "app/AppDelegate.h"
#include "cli/WaitForJobs.h"
#include "ui/ViewState.h"
#include "../support/PasswordCheck.h"
#include "app/Localization.h"
#include "model/ItemQuery.h"
#include "model/GroupLists.h"
#include "ui/Alerts.h"
#include "ui/AppMenus.h"
#include "ui/ItemListModel.h"
#include "ui/FileInfoWindowController.h"
#include "ui/ItemListView.h"
#include "ui/NotesPane.h"
#include "ui/SidebarView.h"
#include "vault/ItemJobs.h"
#include "vault/VaultQuestions.h"
#include "ui/ChangePasswordDialog.h"
#include "ui/Controls.h"
#include "ui/CustomWindow.h"
#include "ui/CustomWindowController.h"
#include "ui/GuideViewController.h"
#include "ui/LoginViewController.h"
#include "ui/MainViewController.h"
#include "ui/Panels.h"
#include "ui/ProgressPanel.h"
#include "ui/PreferencesWindow.h"
#include "ui/Theme.h"
#include "ui/ImageButton.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QTextEdit>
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

// The output folder from the first argument; each picture is saved there as <name>.png.
QString g_out;
// Counts pictures that could not be saved and modal windows that never appeared; any nonzero count
// makes main return 1.
int g_failures = 0;

// qWait keeps events flowing for the given time, and the extra processEvents handles whatever was
// posted at its very end. Callers pass longer waits after heavier steps, such as opening a vault.
void settle(int ms = 350)
{
    QTest::qWait(ms);
    QCoreApplication::processEvents();
}

// What is on the screen inside the widgets' frames (popups included).
void shoot(const QString& name, const QList<QWidget*>& widgets)
{
    settle();
    // The picture covers the union of the visible widgets' frames, so a popup lying outside the
    // window widens the area. Null entries, such as an absent popup, are skipped.
    QRect area;
    for (QWidget* widget : widgets) {
        if (widget && widget->isVisible())
            area = area.united(widget->frameGeometry());
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    // The offscreen platform has no screen contents to read, so there the first widget is rendered
    // on its own and any popups in the list are left out.
    QPixmap picture = QGuiApplication::platformName() == QLatin1String("offscreen")
        ? widgets.first()->grab()
        : screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = g_out + QLatin1Char('/') + name + QStringLiteral(".png");
    // A failed picture is counted and not printed; saved paths go to standard output, one per
    // line.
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
    // The timer is armed before open() because open() normally blocks in the modal window's own
    // event loop. 600 ms later the timer fires inside that loop, lets prepare fill the window,
    // pictures it and closes it, which lets open() return. name and prepare are copied because the
    // lambda may run after this function has returned.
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

// Answers the questions of a drive's first item: a new vault, named as proposed.
class ScriptedQuestions : public VaultQuestions
{
public:
    // Each question is answered without a dialog: always create a new vault, accept the proposed
    // name, pick no existing vault and give no password.
    VaultChoice createOrSelect(const QString&) override { return VaultChoice::Create; }
    std::optional<QString> vaultName(const QString& proposed) override { return proposed; }
    std::optional<QString> selectExistingVault() override { return std::nullopt; }
    std::optional<QString> vaultPassword(const QString&) override { return std::nullopt; }
    void wrongPassword(const QString&) override {}
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    // section(…, 0, -2) drops the last path component, so a file at /x/Pictures/Beach.png first
    // gets /x/Pictures created. A file that cannot be opened is skipped silently.
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void writePicture(const QString& path, const QColor& from, const QColor& to)
{
    // A 640 by 420 diagonal gradient with a translucent white circle of radius 70 centred at (420,
    // 150), so each picture differs only in its two colours.
    QImage image(640, 420, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 640, 420);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 160));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(420, 150), 70, 70);
    // Painting must end before the image is saved.
    painter.end();
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    image.save(path);
}

// Pictures the window together with the pop-up menu that is open.
void shootWithPopup(const QString& name, QWidget* window)
{
    // The popup is given time to appear, then closed afterwards so the next step starts without a
    // menu holding input.
    settle(400);
    shoot(name, {window, QApplication::activePopupWidget()});
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

void waitForJobsAndSettle(ItemJobs& jobs)
{
    waitForJobs(jobs);
    settle(300);
}

void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->clear();
    // Key clicks go through the field's own key handling, as a user's typing does, which setText
    // would bypass.
    QTest::keyClicks(field, text);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ombrel"));
    Theme::installFontSubstitutions();
    const QStringList arguments = application.arguments();
    // Usage is an output folder and optionally a language number; anything after that is ignored.
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: ombrel-screenshots OUTDIR [LANGUAGE-VALUE]\n");
        return 2;
    }
    g_out = arguments.at(1);
    QDir().mkpath(g_out);
    // toInt() gives 0 for a value that is not a number, the same as when no language is given.
    const int language = arguments.size() > 2 ? arguments.at(2).toInt() : 0;

    // A home of its own: nothing of the user's is read or written.
    QTemporaryDir home;
    // Every variable is set before AppDelegate starts, so the application finds its data,
    // settings, cache and volumes inside the temporary folder. That folder is deleted when main
    // returns.
    for (const auto& [name, sub] : {std::pair{"HOME", "/home"}, std::pair{"XDG_DATA_HOME", "/data"},
                                    std::pair{"XDG_CONFIG_HOME", "/config"}, std::pair{"XDG_CACHE_HOME", "/cache"},
                                    std::pair{"OMBREL_VOLUMES_ROOT", "/volumes"}}) {
        QDir().mkpath(home.path() + QLatin1String(sub));
        qputenv(name, (home.path() + QLatin1String(sub)).toUtf8());
    }
    // Fixed so that MacAddress::current() returns this value instead of the machine's.
    qputenv("OMBREL_MAC_ADDRESS", "0a:1b:2c:3d:4e:5f");
    // The wizard puts its vault under home/Videos, so that folder must already exist.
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
    // Shows each wizard page in turn and pictures it as wizard-1, wizard-2 and so on.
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
    // The vault's folder is queued with Panels before the click, so the question the click leads
    // to gets its answer without input; the vault is made at home/Videos/My Vault.
    Panels::queueAnswers({{home.path() + QStringLiteral("/home/Videos/My Vault")}});
    guide->enterBtn()->click();
    settle(800);
    // Every later step needs the main view, so without it the run stops here with status 1.
    if (!controller.mainView()) {
        std::fprintf(stderr, "the wizard did not open the vault\n");
        return 1;
    }
    shoot(QStringLiteral("main-fresh"), {window});
    MainViewController* main = controller.mainView();
    ItemJobs& jobs = *controller.jobs();

    // A dozen items of different kinds: pictures, text files, folders, others.
    const QString h = home.path() + QStringLiteral("/home");
    writePicture(h + QStringLiteral("/Pictures/Beach.png"), QColor(40, 120, 200), QColor(250, 210, 120));
    writePicture(h + QStringLiteral("/Pictures/Forest.png"), QColor(20, 80, 40), QColor(160, 200, 90));
    writePicture(h + QStringLiteral("/Pictures/Sunset.png"), QColor(200, 60, 40), QColor(60, 20, 90));
    writeFile(h + QStringLiteral("/Documents/Diary.txt"), QByteArray("Dear diary,\n").repeated(400));
    writeFile(h + QStringLiteral("/Documents/Passwords.csv"), QByteArray("site,user,password\n").repeated(50));
    writeFile(h + QStringLiteral("/Documents/Letter.html"), QByteArray("<p>Hello</p>\n").repeated(90));
    writeFile(h + QStringLiteral("/Projects/Plans/overview.md"), QByteArray("# Plans\n").repeated(60));
    writeFile(h + QStringLiteral("/Projects/Plans/budget.xml"), QByteArray("<row/>\n").repeated(700));
    writeFile(h + QStringLiteral("/Projects/Taxes 2026/return.txt"), QByteArray("income\n").repeated(900));
    writeFile(h + QStringLiteral("/Music/Song.mp3"), QByteArray(3 * 1024 * 1024, 'm'));
    writeFile(h + QStringLiteral("/Videos/Holiday.mp4"), QByteArray(9 * 1024 * 1024, 'v'));
    writeFile(h + QStringLiteral("/Downloads/Contract.pdf"), QByteArray(700 * 1024, 'p'));
    // Eleven entries, two of them folders whose files were written above.
    const QStringList items{h + QStringLiteral("/Pictures/Beach.png"), h + QStringLiteral("/Pictures/Forest.png"),
                            h + QStringLiteral("/Pictures/Sunset.png"), h + QStringLiteral("/Documents/Diary.txt"),
                            h + QStringLiteral("/Documents/Passwords.csv"), h + QStringLiteral("/Documents/Letter.html"),
                            h + QStringLiteral("/Projects/Plans"), h + QStringLiteral("/Projects/Taxes 2026"),
                            h + QStringLiteral("/Music/Song.mp3"), h + QStringLiteral("/Videos/Holiday.mp4"),
                            h + QStringLiteral("/Downloads/Contract.pdf")};
    // addPaths only starts jobs; waiting for them keeps the picture from showing items half added.
    main->itemList()->addPaths(items);
    waitForJobsAndSettle(jobs);
    // Some of them back in their places.
    for (const FileModelPtr& item : main->itemList()->items()) {
        // Items whose names begin with Forest, Letter, Taxes or Song are unhidden. Each job's
        // return value is discarded, and the jobs are awaited right after the loop.
        if (item->name.startsWith(QLatin1String("Forest")) || item->name.startsWith(QLatin1String("Letter"))
            || item->name.startsWith(QLatin1String("Taxes")) || item->name.startsWith(QLatin1String("Song")))
            (void)jobs.unhideItem(item);
    }
    waitForJobsAndSettle(jobs);
    main->reloadData();
    settle(800);
    shoot(QStringLiteral("main-items"), {window});

    // The sort menu and an item's menu, open.
    main->showSortMenu();
    shootWithPopup(QStringLiteral("menu-sort"), window);
    // The item menu is opened on the second row, which needs at least two items. Its position is
    // that row's centre, mapped to global screen coordinates.
    if (main->itemList()->items().size() > 1) {
        QListView* rows = main->itemList()->listView();
        const QRect row = rows->visualRect(rows->model()->index(1, 0));
        QMenu* menu = main->itemList()->groupChildFileMenu(main->itemList()->items().at(1));
        menu->popup(rows->viewport()->mapToGlobal(row.center()));
        shootWithPopup(QStringLiteral("menu-item"), window);
    }

    // A job in progress: a large folder on its way into the vault.
    {
        // Three folders of 300 clips of 4 MiB each make 3 × 300 × 4 = 3600 MiB, so the job is
        // still running when the progress picture is taken.
        const QByteArray chunk(4 * 1024 * 1024, 'w');
        for (const char* folder : {"Wedding", "Birthday", "Graduation"})
            for (int i = 0; i < 300; ++i)
                writeFile(h + QStringLiteral("/Videos/%1/clip-%2.mov").arg(QLatin1String(folder)).arg(i, 3, 10, QLatin1Char('0')),
                          chunk);
    }
    main->itemList()->addPaths({h + QStringLiteral("/Videos/Wedding"), h + QStringLiteral("/Videos/Birthday"),
                                h + QStringLiteral("/Videos/Graduation")});
    (void)QTest::qWaitFor([&] {
        return main->progressView()->isShowing() && main->progressView()->fraction() < 0.8 && main->progressView()->fraction() > 0.1
                                 && main->progressView()->maximumHeight() >= ProgressPanel::kPanelHeight; },
                    20000);
    // The wait above allows up to 20 s for the panel to be showing, between 10% and 80% done and
    // at full height. Its result is ignored, so a miss still yields a picture of whatever is
    // shown.
    shoot(QStringLiteral("main-progress"), {window});
    // The job is allowed to finish so the next steps start from an idle vault.
    waitForJobsAndSettle(jobs);

    // A portable vault on a drive.
    ScriptedQuestions questions;
    // Set on the jobs so the first item from a drive gets its answers from ScriptedQuestions.
    jobs.setQuestions(&questions);
    // TRAVEL lies under OMBREL_VOLUMES_ROOT, so Volumes counts the files below it as being on the
    // volume TRAVEL.
    const QString stick = home.path() + QStringLiteral("/volumes/TRAVEL");
    writePicture(stick + QStringLiteral("/Scans/Passport.png"), QColor(90, 90, 120), QColor(200, 200, 220));
    writeFile(stick + QStringLiteral("/Scans/Visa.txt"), QByteArray("visa\n").repeated(100));
    // The window asks where the drive's items go: a new vault, under the name it proposes.
    Alerts::queueChoices({0});
    // Choice 0 and the text "Vault" are queued for the window's own questions about the drive's
    // items.
    Alerts::queueTexts({QStringLiteral("Vault")});
    main->itemList()->addPaths({stick + QStringLiteral("/Scans/Passport.png"), stick + QStringLiteral("/Scans/Visa.txt")});
    waitForJobsAndSettle(jobs);
    main->reloadData();
    settle(600);
    shoot(QStringLiteral("main-portable"), {window});

    // The file information window of a picture.
    controller.viewState()->selectSystemList();
    main->reloadData();
    settle(500);
    // Every item whose name begins with Beach gets the file information window. The name file-info
    // is reused, so a later match would overwrite the earlier picture.
    for (const FileModelPtr& item : main->itemList()->items()) {
        if (!item->name.startsWith(QLatin1String("Beach")))
            continue;
        // The icon is read from the item's thumbnail file; if that read fails, the pixmap is null.
        const QPixmap icon = QPixmap::fromImage(QImage(ItemQuery::thumbnailPath(*item)));
        // The references captured here are used only while shootModal is still running, because it
        // calls open() directly.
        shootModal(QStringLiteral("file-info"), [&] {
            FileInfoWindowController info(*item, icon, window);
            info.exec();
        });
    }

    // A formatted note.
    controller.menus()->action(AppMenus::Command::NewNote)->trigger();
    settle(500);
    // Fields are found by object name; a field that is not found only skips its step.
    if (auto* title = main->notesPane()->findChild<QLineEdit*>(QStringLiteral("noteFileTitleLabel"))) {
        typeInto(title, QStringLiteral("Trip to Lisbon"));
        QTest::keyClick(title, Qt::Key_Return);
    }
    if (auto* text = main->notesPane()->findChild<QTextEdit*>(QStringLiteral("noteFileContentTextView"))) {
        // Setting HTML puts sizes, bold, italic, underline, colour and a list into one picture.
        text->setHtml(QStringLiteral(
            "<p style='font-size:18pt'><b>Packing list</b></p>"
            "<ul><li>Passport and <i>printed</i> tickets</li><li><span style='color:#50a2f6'>Adapter</span> "
            "for the chargers</li><li><u>Sunscreen</u></li></ul>"
            "<p>Hotel: Rua das Flores 12, check-in after <b>15:00</b>.</p>"));
    }
    controller.menus()->action(AppMenus::Command::NewNote)->trigger();
    settle(300);
    if (auto* title = main->notesPane()->findChild<QLineEdit*>(QStringLiteral("noteFileTitleLabel"))) {
        typeInto(title, QStringLiteral("Gift ideas"));
        QTest::keyClick(title, Qt::Key_Return);
    }
    settle(300);
    // Back to the first note.
    if (auto* notes = main->notesPane()->findChild<QListView*>(QStringLiteral("noteListScrollView"))) {
        // Row 0 of the note list is selected before the picture.
        notes->setCurrentIndex(notes->model()->index(0, 0));
        settle(300);
    }
    shoot(QStringLiteral("notes"), {window});

    // Change password, from the menu.
    shootModal(QStringLiteral("change-password"),
               [&] { controller.menus()->action(AppMenus::Command::ChangePassword)->trigger(); },
               [](QWidget* dialog) {
                   // The dialog is filled in and pictured, then closed by shootModal without being
                   // submitted, so the password stays as set in the wizard; the unlock below
                   // depends on that.
                   if (auto* change = qobject_cast<ChangePasswordDialog*>(dialog)) {
                       typeInto(change->oldField(), QStringLiteral("Tulip-Harbour-42"));
                       typeInto(change->newField(), QStringLiteral("Harbour9"));
                   }
               });

    // Locked: the login screen, then after four failures.
    controller.lockVaultAction();
    // Locking the vault brings up the login screen.
    settle(600);
    shoot(QStringLiteral("login"), {window});
    LoginViewController* login = controller.loginView();
    // Four wrong passwords are tried, each check waited out before the next, and then the window
    // is pictured together with the login popover.
    for (int attempt = 0; attempt < 4; ++attempt) {
        typeInto(login->passwordTextField(), QStringLiteral("guess%1").arg(attempt));
        QTest::keyClick(login->passwordTextField(), Qt::Key_Return);
        waitForPasswordCheck(login);
        settle(300);
    }
    shoot(QStringLiteral("login-hint"), {window, login->popover()});
    // Two more Return presses without retyping follow, and then the popover is pictured again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QTest::keyClick(login->passwordTextField(), Qt::Key_Return);
        waitForPasswordCheck(login);
        settle(300);
    }
    shoot(QStringLiteral("login-advice"), {window, login->popover()});

    // Unlocks with the wizard's password before the preferences and tutorial pictures.
    typeInto(login->passwordTextField(), password);
    QTest::keyClick(login->passwordTextField(), Qt::Key_Return);
    waitForPasswordCheck(login);
    settle(600);

    // Each preferences pane.
    for (const char* pane : {"General", "Password", "Shortcuts", "Advanced"}) {
        // Each pane gets its own modal window. prepare switches it to the pane by identifier and
        // waits before the picture, which is saved as preferences-general, preferences-password
        // and so on.
        shootModal(QStringLiteral("preferences-%1").arg(QString::fromLatin1(pane).toLower()),
                   [&] { controller.preferencesAction(); },
                   [pane](QWidget* dialog) {
                       if (auto* preferences = qobject_cast<PreferencesWindow*>(dialog)) {
                           preferences->setContentIdentifier(QString::fromLatin1(pane));
                           settle(300);
                       }
                   });
    }

    // The tutorial.
    shootModal(QStringLiteral("tutorial"), [&] { controller.showWelcomeTutorialAction(); });

    // Every step runs even after a miss; the exit status is 1 if any picture was missed.
    return g_failures == 0 ? 0 : 1;
}
