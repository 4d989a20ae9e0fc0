/*
 * Drives the app's window controller end to end on the offscreen platform: the first-run wizard,
 * the tutorial, the login screen, idle locking, language switches, window size, Help and the File
 * menu's commands. Tests build a TestEnvironment and an AppDelegate, let startUp choose the first
 * screen, and act through widgets, menu actions and keystrokes as a user would. Dialogs never
 * block, because answers are queued through Panels and Alerts beforehand and what was shown is
 * taken back afterwards. Password checks finish through waitForPasswordCheck, and vault jobs
 * through waitForJobs or QTRY loops. A language switch is process-wide and is undone by
 * EnglishAfterwards.
 */
#include "access/Credential.h"
#include "support/PasswordCheck.h"
#include "access/IdleLock.h"
#include "access/PassStrength.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"
#include "format/HiddenFormat.h"
#include "model/GroupLists.h"
#include "model/ListFile.h"
#include "platform/DefaultsStore.h"
#include "platform/FileManager.h"
#include "support/TestEnvironment.h"
#include "format/RecoveryCode.h"
#include "format/SealedFormat.h"
#include "ui/RecoveryKeyDialog.h"
#include "ui/Alerts.h"
#include "ui/AppMenus.h"
#include "ui/Controls.h"
#include "ui/CustomWindow.h"
#include "ui/CustomWindowController.h"
#include "ui/ItemListModel.h"
#include "ui/GuideViewController.h"
#include "ui/ItemListView.h"
#include "vault/ItemJobs.h"
#include "ui/LoginViewController.h"
#include "ui/MainViewController.h"
#include "ui/Panels.h"
#include "ui/SidebarModel.h"
#include "ui/SidebarView.h"
#include "ui/ProgressPanel.h"
#include "ui/NotesPane.h"
#include "ui/ImageButton.h"
#include "app/VaultPaths.h"
#include "cli/WaitForJobs.h"
#include "ui/ViewState.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QPointer>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

const QString kPassword = QStringLiteral("Correct horse 7");

// A vault set up with a known password and hint, as after the wizard.
void setUpLockedVault(const TestEnvironment& env, AppDelegate& app, const QString& hint = QStringLiteral("horse"))
{
    setUpVault(env, app);
    // The hint is stored along with the password, so the login tests can expect it in the popover.
    ASSERT_TRUE(Credential::storePassword(app.settings(), kPassword, hint).ok());
    ASSERT_TRUE(app.updateSettings().ok());
}

// A set-up vault with its window on the login screen.
struct LockedApp
{
    TestEnvironment env;
    AppDelegate app;
    // The comma operator runs setUpLockedVault before the controller is built and then passes app.
    // Members initialise in declaration order, so env and app already exist at that point.
    CustomWindowController controller{(setUpLockedVault(env, app), app), app.startUp()};

    LockedApp() { controller.window()->show(); }
};

// Finds a top-level menu by objectName. An unknown name records a non-fatal failure and returns
// false, so the calling test goes on.
bool headMenuVisible(const CustomWindowController& controller, const QString& identifier)
{
    for (QAction* menu : controller.menus()->mainHeadMenus()) {
        if (menu->objectName() == identifier)
            return menu->isVisible();
    }
    ADD_FAILURE() << "no menu " << identifier.toStdString();
    return false;
}

void typeAndReturn(QLineEdit* field, const QString& text)
{
    // The field is cleared first, so repeated attempts do not append to the text left by the
    // previous try.
    field->clear();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    // Return starts the password check, so the helper waits for it before the caller looks at the
    // outcome.
    waitForPasswordCheck(field);
}

void clickDot(PageDots* dots, int index)
{
    // Clicks the centre of the dot's rectangle, so the page change goes through the dots' mouse
    // handling rather than a direct setter.
    QTest::mouseClick(dots, Qt::LeftButton, {}, dots->dotRect(index).center());
}

// Language changes are process-wide: every test that switches puts English back.
struct EnglishAfterwards
{
    // A destructor also runs when an ASSERT leaves the test early, so the language is restored on
    // every path.
    ~EnglishAfterwards() { Localization::instance().setLanguage(0); }
};

} // namespace

TEST(Wizard, WalksThePagesAndCreatesTheVault)
{
    TestEnvironment env;
    AppDelegate app;
    CustomWindowController controller(app, app.startUp());
    controller.window()->show();
    GuideViewController* guide = controller.guideView();
    ASSERT_TRUE(guide);
    // Without a vault the wizard has five pages, the File menu is hidden and the Language menu is
    // offered.
    EXPECT_EQ(guide->pageView()->count(), 5);
    EXPECT_FALSE(headMenuVisible(controller, QStringLiteral("File")));
    EXPECT_TRUE(headMenuVisible(controller, QStringLiteral("Language")));

    const QString next = localizedStringForKey(QStringLiteral("Next.text"));
    const QString create = localizedStringForKey(QStringLiteral("createVaultBtn.title"));
    // The first four clicks move forward one page each under the Next label. The fifth page shows
    // the create label instead.
    for (int page = 0; page < 4; ++page) {
        EXPECT_EQ(guide->pageIndex(), page);
        EXPECT_EQ(guide->enterBtn()->text(), next);
        guide->enterBtn()->click();
    }
    EXPECT_EQ(guide->pageIndex(), 4);
    EXPECT_EQ(guide->enterBtn()->text(), create);
    clickDot(guide->pageView(), 1);
    EXPECT_EQ(guide->pageIndex(), 1);
    clickDot(guide->pageView(), 4);
    ASSERT_EQ(guide->pageIndex(), 4) << "the fifth dot jumps to the password page";

    // Empty password: nothing at all.
    Panels::takeShownPanels();
    // An empty password shows no panel. processEvents gives any queued panel a chance to appear
    // before the check.
    guide->enterBtn()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Panels::takeShownPanels().isEmpty());

    // A confirmation that differs is emptied, silently.
    guide->passwordTextField()->setText(kPassword);
    guide->sourePasswordTextField()->setText(QStringLiteral("Correct horse 8"));
    guide->enterBtn()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(guide->sourePasswordTextField()->text().isEmpty());
    EXPECT_TRUE(Panels::takeShownPanels().isEmpty());

    // The save panel cancelled: the page stays.
    guide->sourePasswordTextField()->setText(kPassword);
    // An empty answer stands for a cancelled save panel. QTRY keeps adding shown panels across
    // event-loop turns until one appears, and the wizard must stay with firstRun still true.
    Panels::queueAnswers({QStringList()});
    guide->enterBtn()->click();
    QStringList shown;
    QTRY_VERIFY(!(shown += Panels::takeShownPanels()).isEmpty());
    EXPECT_EQ(shown, QStringList{QStringLiteral("My Vault")});
    EXPECT_EQ(controller.guideView(), guide);
    EXPECT_TRUE(app.firstRun());

    // Confirmed: the vault, the settings and the vault's window.
    guide->passwordHitTextField()->setText(QStringLiteral("a horse"));
    guide->remmenberBtn()->setChecked(true);
    const QString chosen = env.home() + QStringLiteral("/Videos/My Vault");
    // The chosen path has no .omb suffix, and the vault folder is created with one added.
    Panels::queueAnswers({{chosen}});
    guide->enterBtn()->click();
    QTRY_VERIFY(controller.mainView());
    EXPECT_TRUE(QFileInfo(chosen + QStringLiteral(".omb")).isDir());
    // A sealed vault's recovery key is shown once, and it opens the vault.
    auto* recovery = controller.window()->findChild<RecoveryKeyDialog*>();
    ASSERT_TRUE(recovery);
    // The key shown in the dialog is decoded and must unlock the vault's key file, so the
    // displayed text is a working recovery key.
    auto secret = RecoveryCode::decode(recovery->keyLabel()->text());
    ASSERT_TRUE(secret.ok()) << recovery->keyLabel()->text().toStdString();
    EXPECT_TRUE(SealedFormat::KeyFile::unlockWithRecovery(
                    TestFiles::read(chosen + QStringLiteral(".omb/.ombrel-key")), secret.value())
                    .ok());
    recovery->accept();
    QTRY_VERIFY(!controller.window()->findChild<RecoveryKeyDialog*>());
    // A fresh AppDelegate reads the settings from disk. It must find the root folder, the hint,
    // the default 800 × 500 window and RememberBox, stored because the box was checked.
    AppDelegate reloaded;
    EXPECT_FALSE(reloaded.firstRun());
    EXPECT_EQ(reloaded.settings().stringValue(SettingsKeys::RootDir), chosen + QStringLiteral(".omb"));
    EXPECT_EQ(reloaded.settings().stringValue(SettingsKeys::PasswordHint), QStringLiteral("a horse"));
    EXPECT_EQ(reloaded.settings().realValue(SettingsKeys::WindowWidth), 800);
    EXPECT_EQ(reloaded.settings().realValue(SettingsKeys::WindowHeight), 500);
    EXPECT_TRUE(reloaded.settings().contains(SettingsKeys::RememberBox));
    EXPECT_TRUE(Credential::checkPassword(reloaded.settings(), kPassword));
    EXPECT_EQ(app.masterPassword(), kPassword);
    // Once a vault is open, the File menu appears and the Language menu is withdrawn.
    EXPECT_TRUE(headMenuVisible(controller, QStringLiteral("File")));
    EXPECT_FALSE(headMenuVisible(controller, QStringLiteral("Language")));
}

TEST(Wizard, AfterLostSettingsTheVaultFolderThatIsThereIsTakenUpAgain)
{
    TestEnvironment env;
    const QString vault = env.home() + QStringLiteral("/Videos/Mine.omb");
    // A system list is written with one hidden item in group 1, next to a notes list, and the
    // settings file is then damaged so startup believes nothing is set up.
    GroupList list = GroupLists::defaultSystemList();
    auto item = std::make_shared<FileModel>();
    item->name = QStringLiteral("taxes.pdf");
    item->path = env.home() + QStringLiteral("/taxes.pdf");
    item->encryptedPath = list[1]->path + QStringLiteral("/1");
    item->isHidden = true;
    list[1]->fileModels.append(item);
    ASSERT_TRUE(QDir().mkpath(vault));
    ASSERT_TRUE(ListFile::save(vault + QStringLiteral("/GroupDirlist.plist"), list).ok());
    ASSERT_TRUE(ListFile::save(vault + QStringLiteral("/GroupNoteslist.plist"), GroupLists::defaultNotesList()).ok());
    TestFiles::write(env.settingsFile(), "damaged");

    AppDelegate app;
    const AppDelegate::Startup startup = app.startUp();
    // Startup reports exactly one problem, which mentions the damaged file, and still reaches the
    // wizard.
    ASSERT_EQ(startup.problems.size(), 1);
    EXPECT_TRUE(startup.problems[0].contains(QStringLiteral("damaged")));
    CustomWindowController controller(app, startup);
    GuideViewController* guide = controller.guideView();
    ASSERT_TRUE(guide);
    EXPECT_FALSE(guide->existingVaultBtn()->isVisibleTo(guide)) << "only on the password page";
    // The existing-vault button appears only on the fifth page, index 4.
    clickDot(guide->pageView(), 4);
    EXPECT_TRUE(guide->existingVaultBtn()->isVisibleTo(guide));

    // Spaces alone are no password: no panel.
    Panels::takeShownPanels();
    // A password of spaces alone counts as empty, so no folder panel opens.
    guide->passwordTextField()->setText(QStringLiteral("   "));
    guide->sourePasswordTextField()->setText(QStringLiteral("   "));
    guide->existingVaultBtn()->click();
    EXPECT_TRUE(Panels::takeShownPanels().isEmpty());

    // A folder that is not a vault is refused, and the page stays.
    guide->passwordTextField()->setText(kPassword);
    guide->sourePasswordTextField()->setText(kPassword);
    Alerts::takeShownMessages();
    Alerts::queueAnswers({Alerts::Answer::First});
    // The home folder is offered and the alert is answered. The informative text must begin with
    // error.NoVault filled with that path.
    Panels::queueAnswers({{env.home()}});
    guide->existingVaultBtn()->click();
    const QString told = Alerts::takeShownInformativeTexts().value(0);
    EXPECT_TRUE(told.startsWith(localizedStringForKey("error.NoVault").replace(QLatin1String("%@"), env.home())))
        << told.toStdString();
    EXPECT_EQ(controller.guideView(), guide);
    EXPECT_TRUE(app.firstRun());

    Panels::queueAnswers({{vault}});
    guide->existingVaultBtn()->click();
    QTRY_VERIFY(controller.mainView());
    AppDelegate reloaded;
    EXPECT_FALSE(reloaded.firstRun());
    EXPECT_EQ(reloaded.settings().stringValue(SettingsKeys::RootDir), vault);
    EXPECT_TRUE(Credential::checkPassword(reloaded.settings(), kPassword));
    const ListFile::Loaded onDisk =
        ListFile::load(vault + QStringLiteral("/GroupDirlist.plist"), {ListFile::Kind::System, kSystemOwner, {}, {}});
    ASSERT_EQ(onDisk.status, ListFile::Status::Loaded);
    // Exactly one item, taxes.pdf, must remain in group 1, so taking up the folder read its
    // existing list rather than writing a default one.
    ASSERT_EQ(onDisk.groups.value(1)->fileModels.size(), 1) << "the vault's list is read, not replaced";
    EXPECT_EQ(onDisk.groups[1]->fileModels[0]->name, QStringLiteral("taxes.pdf"));
}

TEST(Wizard, EmptyHintAndUncheckedBoxStoreNothingOfThem)
{
    TestEnvironment env;
    AppDelegate app;
    CustomWindowController controller(app, app.startUp());
    GuideViewController* guide = controller.guideView();
    ASSERT_TRUE(guide);
    clickDot(guide->pageView(), 4);
    guide->passwordTextField()->setText(kPassword);
    guide->sourePasswordTextField()->setText(kPassword);
    // The chosen path already ends in .omb, so it is stored as it is, without a second suffix.
    const QString chosen = env.home() + QStringLiteral("/Elsewhere/Secret.omb");
    Panels::queueAnswers({{chosen}});
    guide->enterBtn()->click();
    QTRY_VERIFY(controller.mainView());
    AppDelegate reloaded;
    EXPECT_EQ(reloaded.settings().stringValue(SettingsKeys::RootDir), chosen) << "no second extension";
    // An empty hint and an unchecked box leave both keys out of the settings entirely.
    EXPECT_FALSE(reloaded.settings().contains(SettingsKeys::PasswordHint));
    EXPECT_FALSE(reloaded.settings().contains(SettingsKeys::RememberBox));
}

TEST(Wizard, RatesThePasswordAsTypedAndWarnsAfterAWeakOne)
{
    TestEnvironment env;
    AppDelegate app;
    CustomWindowController controller(app, app.startUp());
    controller.window()->show();
    GuideViewController* guide = controller.guideView();
    ASSERT_TRUE(guide);
    clickDot(guide->pageView(), 4);
    QLabel* level = guide->passwordLevelLabel();
    ASSERT_TRUE(level);
    // The strength label stays empty until something is typed.
    EXPECT_TRUE(level->text().isEmpty());
    // Each typed value is rated with PassStrength. The label must show that level's word, for
    // example the weak word for abc, or nothing for an empty field.
    const struct
    {
        const char* typed;
        const char* word;
    } cases[] = {{"abc", "passwordLevel.weak"}, {"Correct horse 7", nullptr}, {"", nullptr}};
    for (const auto& c : cases) {
        guide->passwordTextField()->setText(QString::fromLatin1(c.typed));
        const int rated = PassStrength::passwordLevel(QString::fromLatin1(c.typed));
        const QString expected = *c.typed ? PassStrength::levelWord(rated) : QString();
        EXPECT_EQ(level->text(), expected) << c.typed;
        if (c.word) {
            EXPECT_EQ(level->text(), localizedStringForKey(c.word));
        }
    }

    // A three-letter password is allowed, and said to be weak once the vault is made.
    guide->passwordTextField()->setText(QStringLiteral("abc"));
    // A three-letter password is accepted. An alert answer is queued so that the weak-password
    // warning does not block.
    guide->sourePasswordTextField()->setText(QStringLiteral("abc"));
    Alerts::takeShownMessages();
    Alerts::queueAnswers({Alerts::Answer::First});
    Panels::queueAnswers({{env.home() + QStringLiteral("/Weak.omb")}});
    guide->enterBtn()->click();
    QTRY_VERIFY(controller.mainView());
    // The warning appears once, and only after the vault has been made.
    EXPECT_EQ(Alerts::takeShownMessages(), QStringList{localizedStringForKey("passwordWeakSetup.message")});
}

TEST(Wizard, AStrongPasswordGetsNoWarning)
{
    TestEnvironment env;
    AppDelegate app;
    CustomWindowController controller(app, app.startUp());
    GuideViewController* guide = controller.guideView();
    ASSERT_TRUE(guide);
    clickDot(guide->pageView(), 4);
    // The password must rate above level 0, which is the premise for expecting no warning.
    ASSERT_GT(PassStrength::passwordLevel(kPassword), 0);
    guide->passwordTextField()->setText(kPassword);
    guide->sourePasswordTextField()->setText(kPassword);
    Alerts::takeShownMessages();
    Panels::queueAnswers({{env.home() + QStringLiteral("/Strong.omb")}});
    guide->enterBtn()->click();
    QTRY_VERIFY(controller.mainView());
    EXPECT_TRUE(Alerts::takeShownMessages().isEmpty());
}

TEST(Wizard, TheTutorialHasFourPagesAndClosesAfterTheLast)
{
    TestEnvironment env;
    AppDelegate app;
    // The tutorial runs in its own dialog controller with the shared guide: four pages, no
    // password page, and a close button on the last page that accepts the dialog.
    WelcomeWindowController welcome(app);
    welcome.show();
    GuideViewController* guide = welcome.guide();
    EXPECT_EQ(guide->pageView()->count(), 4);
    for (int page = 0; page < 3; ++page)
        guide->enterBtn()->click();
    EXPECT_EQ(guide->pageIndex(), 3);
    EXPECT_EQ(guide->enterBtn()->text(), localizedStringForKey(QStringLiteral("closeBtn.title")));
    EXPECT_FALSE(guide->passwordTextField()) << "no password page in the tutorial";
    guide->enterBtn()->click();
    EXPECT_FALSE(welcome.isVisible());
    EXPECT_EQ(welcome.result(), QDialog::Accepted);
    // Running the tutorial leaves firstRun true, because it stores nothing.
    EXPECT_TRUE(app.firstRun()) << "the tutorial stores nothing";
}

TEST(Login, FailuresShakeThenShowTheHintThenAdvice)
{
    LockedApp locked;
    CustomWindowController& controller = locked.controller;
    LoginViewController* login = controller.loginView();
    ASSERT_TRUE(login);
    // The login screen has its own content size and no zoom button.
    EXPECT_EQ(controller.window()->contentSize(), LoginViewController::contentSize());
    EXPECT_FALSE(controller.window()->zoomButton()->isVisible());

    // The first three failures only count; the popover stays closed and the typed text is left in
    // the field.
    for (int failure = 1; failure <= 3; ++failure) {
        typeAndReturn(login->passwordTextField(), QStringLiteral("wrong"));
        EXPECT_EQ(login->errorCount(), failure);
        EXPECT_FALSE(login->popoverShown());
        EXPECT_EQ(login->passwordTextField()->text(), QStringLiteral("wrong")) << "the field keeps its text";
    }
    // The fourth failure opens a 300 × 79 popover showing the stored hint.
    typeAndReturn(login->passwordTextField(), QStringLiteral("wrong"));
    ASSERT_TRUE(login->popoverShown());
    EXPECT_EQ(login->popover()->title(), localizedStringForKey(QStringLiteral("passwordhint.placeholderString")));
    EXPECT_EQ(login->popover()->body(), QStringLiteral("horse"));
    EXPECT_EQ(login->popover()->size(), QSize(300, 79));

    typeAndReturn(login->passwordTextField(), QStringLiteral("wrong"));
    EXPECT_EQ(login->popover()->body(), QStringLiteral("horse"));
    typeAndReturn(login->passwordTextField(), QStringLiteral("wrong"));
    // After six failures the popover shows advice under another title. It keeps its width of 300
    // and grows to at least 118 in height to fit more lines.
    EXPECT_EQ(login->errorCount(), 6);
    EXPECT_EQ(login->popover()->title(), localizedStringForKey(QStringLiteral("passwordhint1.placeholderString")));
    EXPECT_EQ(login->popover()->body(), localizedStringForKey(QStringLiteral("passwordkeyphale")));
    EXPECT_EQ(login->popover()->width(), 300);
    EXPECT_GE(login->popover()->height(), 118) << "taller where the advice needs more lines";

    // A click on the screen closes the popover.
    QTest::mouseClick(login, Qt::LeftButton, {}, QPoint(5, 5));
    // A click on the login view away from the popover, at point (5, 5), closes it.
    EXPECT_FALSE(login->popoverShown());
}

TEST(Login, AWrongPasswordIsSaidAndTheLockTurnsBackToRest)
{
    LockedApp locked;
    LoginViewController* login = locked.controller.loginView();
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->wrongPasswordLabel()->isVisible());
    // Typing turns the lock; each letter draws a new angle, one of them upside down.
    bool turned = false;
    // Each key press sets a new lock angle. fmod by 2π is non-zero for any turned angle, so at
    // least one letter must have turned the lock.
    login->passwordTextField()->clear();
    for (QChar letter : QStringLiteral("wrong guess")) {
        QTest::keyClick(login->passwordTextField(), letter.toLatin1());
        turned = turned || std::fmod(login->lockAngleTarget(), float(2 * std::numbers::pi)) != 0.0f;
    }
    ASSERT_TRUE(turned);
    QTest::keyClick(login->passwordTextField(), Qt::Key_Return);
    waitForPasswordCheck(login);
    EXPECT_EQ(login->errorCount(), 1);
    // After the attempt the angle is a whole multiple of 2π again, the lock's rest position.
    EXPECT_EQ(std::fmod(login->lockAngleTarget(), float(2 * std::numbers::pi)), 0.0f) << "back at rest";
    ASSERT_TRUE(login->wrongPasswordLabel()->isVisible());
    EXPECT_EQ(login->wrongPasswordLabel()->text(), localizedStringForKey(QStringLiteral("loginWrongPassword")));

    // The next try starts without it.
    QTest::keyClick(login->passwordTextField(), Qt::Key_Backspace);
    // Any edit, here a backspace, hides the wrong-password label again.
    EXPECT_FALSE(login->wrongPasswordLabel()->isVisible());
}

TEST(Login, TheEnterButtonWithAnEmptyFieldShowsTheHintWithoutCounting)
{
    LockedApp locked;
    CustomWindowController& controller = locked.controller;
    LoginViewController* login = controller.loginView();
    // Clicking the enter button with an empty field shows the hint popover without counting an
    // attempt.
    login->enterBtn()->click();
    waitForPasswordCheck(login);
    QTRY_VERIFY(login->popoverShown());
    EXPECT_EQ(login->errorCount(), 0);
    EXPECT_EQ(login->popover()->body(), QStringLiteral("horse"));

    // Return in the empty field is an attempt.
    QTest::keyClick(login->passwordTextField(), Qt::Key_Return);
    waitForPasswordCheck(login);
    // Return in the same empty field counts as attempt 1 and closes the popover.
    EXPECT_EQ(login->errorCount(), 1);
    EXPECT_FALSE(login->popoverShown());
}

// The password check is slow on purpose; it runs on a worker, so Return
// comes back at once, and a second Return in that time is no second attempt.
TEST(Login, ThePasswordIsCheckedWhileTheWindowAnswers)
{
    LockedApp locked;
    CustomWindowController& controller = locked.controller;
    // QPointer becomes null if the login view is deleted, as can happen once the right password
    // opens the vault.
    QPointer<LoginViewController> login = controller.loginView();
    QTest::keyClicks(login->passwordTextField(), QStringLiteral("wrong guess"));
    QTest::keyClick(login->passwordTextField(), Qt::Key_Return);
    // Right after Return the check is still running, which shows it does not finish inside the key
    // handler. The field is read-only meanwhile.
    ASSERT_TRUE(login->isChecking());
    EXPECT_TRUE(login->passwordTextField()->isReadOnly());
    QTest::keyClick(login->passwordTextField(), Qt::Key_Return);
    waitForPasswordCheck(login);
    // A second Return during the check leaves the count at 1, and the field becomes editable again
    // afterwards.
    EXPECT_EQ(login->errorCount(), 1) << "the Return typed during the check counted";
    EXPECT_FALSE(login->passwordTextField()->isReadOnly());

    login->passwordTextField()->clear();
    QTest::keyClicks(login->passwordTextField(), kPassword);
    QTest::keyClick(login->passwordTextField(), Qt::Key_Return);
    // The main view appears only after the check of the right password has been waited for.
    EXPECT_FALSE(controller.mainView()) << "the window's thread waited for the check";
    waitForPasswordCheck(login);
    EXPECT_TRUE(controller.mainView());
}

TEST(Login, TheRightPasswordOpensTheVaultAndALockStartsAfresh)
{
    LockedApp locked;
    CustomWindowController& controller = locked.controller;
    LoginViewController* login = controller.loginView();
    // Preferences is disabled while the vault is locked.
    QAction* preferences = controller.menus()->action(AppMenus::Command::Preferences);
    EXPECT_FALSE(preferences->isEnabled()) << "nothing to set while locked";
    // A wrong attempt first, so the lock below must be seen to start the count afresh at 0.
    typeAndReturn(login->passwordTextField(), QStringLiteral("wrong"));
    typeAndReturn(login->passwordTextField(), kPassword);
    ASSERT_TRUE(controller.mainView());
    EXPECT_TRUE(preferences->isEnabled());
    EXPECT_EQ(locked.app.masterPassword(), kPassword);
    EXPECT_TRUE(controller.window()->zoomButton()->isVisible());
    EXPECT_TRUE(headMenuVisible(controller, QStringLiteral("Password")));
    EXPECT_FALSE(headMenuVisible(controller, QStringLiteral("Language")));
    EXPECT_EQ(controller.window()->contentSize(), QSize(800, 500));

    // Locking from the menu resets the error count, disables Preferences, restores the login size
    // and hides the vault menus, leaving Language and Help.
    controller.menus()->action(AppMenus::Command::Lock)->trigger();
    ASSERT_TRUE(controller.loginView());
    EXPECT_EQ(controller.loginView()->errorCount(), 0);
    EXPECT_FALSE(preferences->isEnabled());
    EXPECT_EQ(controller.window()->contentSize(), LoginViewController::contentSize());
    for (const char* hidden : {"File", "Edit", "Format", "Password"})
        EXPECT_FALSE(headMenuVisible(controller, QString::fromLatin1(hidden))) << hidden;
    EXPECT_TRUE(headMenuVisible(controller, QStringLiteral("Language")));
    EXPECT_TRUE(headMenuVisible(controller, QStringLiteral("Help")));
    EXPECT_FALSE(controller.menus()->action(AppMenus::Command::Lock)->isVisible()
                 && headMenuVisible(controller, QStringLiteral("Password")));

    // The window's lock button ends in the same place.
    typeAndReturn(controller.loginView()->passwordTextField(), kPassword);
    ASSERT_TRUE(controller.mainView());
    // The main view's lock button leads back to the same login view.
    controller.mainView()->lockFileBtn()->click();
    EXPECT_TRUE(controller.loginView());
}

TEST(Login, IdleTimeLocksAndALockCancelsAPendingIdleLock)
{
    TestEnvironment env;
    AppDelegate app;
    setUpLockedVault(env, app);
    // Choice 1 is used here with a 30-second limit, checked below by advancing the clock 30 000
    // ms.
    app.settings().setValue(SettingsKeys::IdleLockChoice, 1); // 30 s
    CustomWindowController controller(app, app.startUp());
    qint64 clock = 0;
    // A fake clock in milliseconds lets the test move time on and call checkDeadline itself
    // instead of waiting.
    controller.idleLock()->setClock([&] { return clock; });
    controller.window()->show();
    // The idle lock is armed only while a vault is open.
    EXPECT_FALSE(controller.idleLock()->isArmed()) << "nothing to lock on the login screen";
    typeAndReturn(controller.loginView()->passwordTextField(), kPassword);
    ASSERT_TRUE(controller.mainView());
    EXPECT_TRUE(controller.idleLock()->isArmed());
    clock += 30'000;
    controller.idleLock()->checkDeadline();
    EXPECT_TRUE(controller.loginView());

    typeAndReturn(controller.loginView()->passwordTextField(), kPassword);
    ASSERT_TRUE(controller.idleLock()->isArmed());
    // A manual lock disarms the pending idle lock.
    controller.lockVaultAction();
    EXPECT_FALSE(controller.idleLock()->isArmed());

    // Choice 0: never.
    app.settings().setValue(SettingsKeys::IdleLockChoice, 0);
    // Choice 0 means never, so logging in arms nothing.
    typeAndReturn(controller.loginView()->passwordTextField(), kPassword);
    EXPECT_FALSE(controller.idleLock()->isArmed());
}

TEST(Login, EachIdleChoiceMadeInThePreferencesLocksAfterItsOwnTime)
{
    TestEnvironment env;
    AppDelegate app;
    setUpLockedVault(env, app);
    CustomWindowController controller(app, app.startUp());
    qint64 clock = 0;
    controller.idleLock()->setClock([&] { return clock; });
    controller.window()->show();
    typeAndReturn(controller.loginView()->passwordTextField(), kPassword);
    ASSERT_TRUE(controller.mainView());

    const struct
    {
        int choice;
        qint64 seconds; // 0: never
    } cases[] = {{1, 30}, {2, 60}, {3, 300}, {4, 900}, {0, 0}, {2, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        // Chosen in the General pane, with the keyboard, as a user does.
        bool chosen = false;
        // trigger() on Preferences returns only after the dialog closes, so this zero-delay timer
        // runs inside the dialog's own event loop. There it finds the idle combo box popBtn1 and
        // picks the choice with Home and Down.
        QTimer::singleShot(0, [&] {
            QWidget* preferences = QApplication::activeModalWidget();
            auto* idle = preferences ? preferences->findChild<QComboBox*>(QStringLiteral("popBtn1")) : nullptr;
            if (idle) {
                idle->setFocus();
                QTest::keyClick(idle, Qt::Key_Home);
                for (int i = 0; i < c.choice; ++i)
                    QTest::keyClick(idle, Qt::Key_Down);
                // chosen records whether the keyboard reached the intended index, and it is
                // checked once trigger() has returned.
                chosen = idle->currentIndex() == c.choice;
            }
            if (preferences)
                preferences->close();
        });
        controller.menus()->action(AppMenus::Command::Preferences)->trigger();
        ASSERT_TRUE(chosen);
        ASSERT_TRUE(controller.mainView());
        // Under choice 0 nothing is armed, and even 24 hours later the vault stays open.
        if (c.seconds == 0) {
            EXPECT_FALSE(controller.idleLock()->isArmed());
            clock += 24 * 3'600'000;
            controller.idleLock()->checkDeadline();
            EXPECT_TRUE(controller.mainView()) << "never locks";
            continue;
        }
        // The limit is checked at its edge. For choice 3, 299 999 ms keeps the vault open and the
        // next millisecond, 300 000, locks it.
        clock += c.seconds * 1000 - 1;
        controller.idleLock()->checkDeadline();
        ASSERT_TRUE(controller.mainView()) << "locked before its time";
        clock += 1;
        controller.idleLock()->checkDeadline();
        ASSERT_TRUE(controller.loginView()) << "not locked after " << c.seconds << " s";
        // The vault is opened again so the next case starts from the main view.
        typeAndReturn(controller.loginView()->passwordTextField(), kPassword);
        ASSERT_TRUE(controller.mainView());
    }
}

TEST(Language, ASwitchRetitlesTheMenusAndTheOpenScreenAndIsKept)
{
    EnglishAfterwards english;
    LockedApp locked;
    CustomWindowController& controller = locked.controller;
    LoginViewController* login = controller.loginView();
    QAction* help = nullptr;
    // The Help menu's title is kept in English so a change can be seen after the switch.
    for (QAction* menu : controller.menus()->mainHeadMenus())
        if (menu->objectName() == QLatin1String("Help"))
            help = menu;
    ASSERT_TRUE(help);
    const QString englishHelp = help->text();
    const QString englishPlaceholder = login->passwordTextField()->placeholderText();

    // The title-bar pop-up's first item is Simplified Chinese.
    controller.window()->languageMenu()->actions().at(0)->trigger();
    // Action 0 of the title bar's language pop-up is Simplified Chinese, folder zh-Hans. The menus
    // and the login field's placeholder take the new texts immediately.
    EXPECT_EQ(Localization::instance().folder(), QStringLiteral("zh-Hans"));
    EXPECT_NE(help->text(), englishHelp);
    EXPECT_EQ(help->text(), localizedStringForKey(QStringLiteral("HelpMenuItem.title")));
    EXPECT_NE(login->passwordTextField()->placeholderText(), englishPlaceholder);
    EXPECT_EQ(login->passwordTextField()->placeholderText(),
              localizedStringForKey(QStringLiteral("passwordTextField.placeholderString")));
    EXPECT_EQ(controller.menus()->action(AppMenus::Command::Help)->text(),
              localizedStringForKey(QStringLiteral("HelpMenuItem1.title")));

    // The language menu: German, kept for the next start.
    for (QAction* item : controller.menus()->languageMenu()->actions())
        if (item->data().toInt() == 5)
            item->trigger();
    // The language menu entry whose data is 5 selects German, folder de.
    EXPECT_EQ(Localization::instance().folder(), QStringLiteral("de"));
    Localization::instance().setLanguage(0);
    // Going back to language 0 and then restoring from the stored defaults must bring back German,
    // which proves the choice was saved.
    Localization::instance().restoreLanguage(DefaultsStore());
    EXPECT_EQ(Localization::instance().folder(), QStringLiteral("de"));
}

TEST(Language, ASwitchInTheVaultWindowLeavesNoTextOfTheOldLanguage)
{
    EnglishAfterwards english;
    LockedApp locked;
    CustomWindowController& controller = locked.controller;
    typeAndReturn(controller.loginView()->passwordTextField(), kPassword);
    MainViewController* main = controller.mainView();
    ASSERT_TRUE(main);
    // The menus built once are built now, in English.
    QMenu* itemSort = main->itemList()->sortMenu();
    // Both sort menus are fetched before the switch, so they were built in English and must be
    // retitled rather than rebuilt.
    QMenu* notesSort = main->notesPane()->sortMenu();
    controller.setLange(1);
    ASSERT_EQ(Localization::instance().folder(), QStringLiteral("zh-Hans"));

    // Collects the menu's texts in order, skipping separators, for comparison with the eight item
    // sort keys and the five notes sort keys.
    auto texts = [](QMenu* menu) {
        QStringList shown;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                shown.append(action->text());
        return shown;
    };
    QStringList itemKeys, notesKeys;
    for (const char* key : {"SortbyItem1", "SortbyItem2", "SortbyItem3", "SortbyItem4", "SortbyItem5", "SortbyItem6",
                            "SortbyItem7", "SortbyItem8"})
        itemKeys.append(localizedStringForKey(key));
    for (const char* key : {"NotesSortbyItem1", "NotesSortbyItem2", "NotesSortbyItem3", "NotesSortbyItem4",
                            "NotesSortbyItem5"})
        notesKeys.append(localizedStringForKey(key));
    EXPECT_EQ(texts(itemSort), itemKeys);
    EXPECT_EQ(texts(notesSort), notesKeys);
    NotesPane* notes = main->notesPane();
    EXPECT_EQ(notes->findChild<QLineEdit*>(QStringLiteral("noteFileTitleLabel"))->placeholderText(),
              localizedStringForKey("noteTitle.placeholderString"));
    EXPECT_EQ(notes->findChild<QWidget*>(QStringLiteral("addNoteBtn"))->toolTip(), localizedStringForKey("note_Item2"));
    EXPECT_EQ(main->progressView()->encryptCancelBtn()->toolTip(), localizedStringForKey("Cancel.StringValue"));
    EXPECT_EQ(controller.window()->closeButton()->toolTip(), localizedStringForKey("titleBarClose.toolTip"));
    EXPECT_EQ(controller.window()->zoomButton()->toolTip(), localizedStringForKey("WindowMenuItem2.title"));

    // The built-in groups, made in English, show in Chinese; a new note is untitled in Chinese.
    QStringList rows;
    // The sidebar shows the built-in groups' localized names, while the stored name stays All
    // Files.
    for (int row = 0; row < main->sidebar()->model()->rowCount(); ++row)
        rows.append(main->sidebar()->model()->index(row).data().toString());
    EXPECT_TRUE(rows.contains(localizedStringForKey("group_AllFiles"))) << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(rows.contains(localizedStringForKey("group_Allnotes")));
    EXPECT_FALSE(rows.contains(QStringLiteral("All Files")));
    EXPECT_EQ(controller.lists()->groupDirList[1]->name, QStringLiteral("All Files")) << "the stored name stays";
    // A note made after the switch gets the localized untitled name.
    controller.menus()->action(AppMenus::Command::NewNote)->trigger();
    ASSERT_FALSE(controller.lists()->groupNoteList[1]->fileModels.isEmpty());
    EXPECT_EQ(controller.lists()->groupNoteList[1]->fileModels.last()->name, localizedStringForKey("noteUntitled"));
}

TEST(MainWindow, ZoomTwiceComesBackAndTheSizeIsStored)
{
    LockedApp locked;
    CustomWindowController& controller = locked.controller;
    typeAndReturn(controller.loginView()->passwordTextField(), kPassword);
    ASSERT_TRUE(controller.mainView());
    // Zooming twice must return to the starting state, whatever that was.
    const bool before = controller.window()->isFullState();
    controller.window()->zoomButton()->click();
    EXPECT_NE(controller.window()->isFullState(), before);
    controller.window()->zoomButton()->click();
    EXPECT_EQ(controller.window()->isFullState(), before);

    // The window is resized by its frame, so the title bar's height is added to ask for content of
    // 1000 × 600.
    controller.window()->resize(1000, 600 + controller.window()->height() - controller.window()->contentSize().height());
    // A fresh AppDelegate reads the stored size from disk, and QTRY waits until the save has
    // happened.
    QTRY_COMPARE(AppDelegate().settings().realValue(SettingsKeys::WindowWidth), 1000.0);
    EXPECT_EQ(AppDelegate().settings().realValue(SettingsKeys::WindowHeight), 600.0);

    // The next login opens at that size; below 800 × 420 is not possible.
    controller.lockVaultAction();
    // After locking and logging in again the window opens at the stored size, capped by the
    // screen's available size.
    typeAndReturn(controller.loginView()->passwordTextField(), kPassword);
    // (bounded by the screen, which is small on the test platform)
    EXPECT_EQ(controller.window()->contentSize(),
              QSize(1000, 600).boundedTo(QGuiApplication::primaryScreen()->availableSize()));
    controller.window()->resize(300, 200);
    // A resize below the minimum still leaves the content at least 800 wide.
    EXPECT_GE(controller.window()->contentSize().width(), 800);
}

TEST(Help, TheGuideOpensFromTheLocalCopyOrSaysWhereItIs)
{
    TestEnvironment env;
    AppDelegate app;
    setUpLockedVault(env, app);
    CustomWindowController controller(app, app.startUp());
    QList<QUrl> opened;
    bool browserAnswers = true;
    // The opener records each URL instead of opening it and reports success as browserAnswers
    // says.
    FileManager::setOpener([&](const QUrl& url) {
        opened.append(url);
        return browserAnswers;
    });
    controller.menus()->action(AppMenus::Command::Help)->trigger();
    ASSERT_EQ(opened.size(), 1);
    const QString page = opened.first().toLocalFile();
    // The guide page is written out as a file under the test's own root and opened from there,
    // with no alert.
    EXPECT_TRUE(page.startsWith(env.root())) << "written out under the test's own cache folder";
    EXPECT_TRUE(QFileInfo(page).isFile());
    QCoreApplication::processEvents();
    EXPECT_TRUE(Alerts::takeShownMessages().isEmpty());

    // No browser answers: the guide's place is told.
    browserAnswers = false;
    // When the opener fails, an alert names the guide's path as its informative text. Its answer
    // is queued so that it does not block.
    Alerts::queueAnswers({Alerts::Answer::First});
    controller.menus()->action(AppMenus::Command::Help)->trigger();
    QStringList shown;
    QTRY_VERIFY(!(shown += Alerts::takeShownMessages()).isEmpty());
    EXPECT_EQ(shown, QStringList{localizedStringForKey("helpMissing.message")});
    EXPECT_EQ(Alerts::takeShownInformativeTexts(), QStringList{page});

    // After a switch to German from the menu bar, Help opens the German page.
    EnglishAfterwards english;
    browserAnswers = true;
    opened.clear();
    QAction* german = nullptr;
    // German is found by its label Deutsch in the menu bar's language menu.
    for (QAction* item : controller.menus()->languageMenu()->actions())
        if (item->text() == QLatin1String("Deutsch"))
            german = item;
    ASSERT_TRUE(german);
    german->trigger();
    ASSERT_EQ(Localization::instance().folder(), QStringLiteral("de"));
    controller.menus()->action(AppMenus::Command::Help)->trigger();
    ASSERT_EQ(opened.size(), 1);
    // Help then opens index.de.html, which must carry lang="de".
    EXPECT_EQ(QFileInfo(opened.first().toLocalFile()).fileName(), QStringLiteral("index.de.html"));
    QFile germanPage(opened.first().toLocalFile());
    ASSERT_TRUE(germanPage.open(QIODevice::ReadOnly));
    EXPECT_TRUE(germanPage.readAll().contains("<html lang=\"de\">"));
    // The opener is process-wide, so the test puts the default back.
    FileManager::setOpener({});
}

TEST(Menus, RecoverHiddenItemsListsLostStoresAndNotesAgain)
{
    LockedApp locked;
    CustomWindowController& controller = locked.controller;
    typeAndReturn(controller.loginView()->passwordTextField(), kPassword);
    ASSERT_TRUE(controller.mainView());
    const QString root = VaultPaths::root();
    // A hidden-format file under the vault root that no list knows, and a note folder, give two
    // things to recover.
    TestFiles::write(root + QStringLiteral("/123-456/789/") + HiddenFormat::AESPath(QStringLiteral("lost.txt")), "x");
    TestFiles::write(root + QStringLiteral("/Notes/Diary/TXT.rtf"), "{\\rtf1 dear diary}");

    Alerts::takeShownMessages();
    Panels::takeShownPanels();
    // The folder panel is answered with Back under the home folder as the destination, and the
    // alert reporting the result is answered too.
    Panels::queueAnswers({{locked.env.home() + QStringLiteral("/Back")}});
    Alerts::queueAnswers({Alerts::Answer::First});
    controller.menus()->action(AppMenus::Command::Recover)->trigger();

    EXPECT_EQ(Panels::takeShownPanels().size(), 1) << "asked where the recovered store goes";
    // recoverDone reports the count through %d, here 2: the lost store and the note.
    EXPECT_EQ(Alerts::takeShownMessages(),
              QStringList{localizedStringForKey("recoverDone.message").replace(QLatin1String("%d"), QStringLiteral("2"))});
    const GroupLists* lists = controller.lists();
    ASSERT_TRUE(lists);
    // The system list grows to four entries with Recovered at 2. The file is listed under Back,
    // and Diary becomes a note in notes group 1.
    ASSERT_EQ(lists->groupDirList.size(), 4);
    EXPECT_EQ(lists->groupDirList[2]->name, QStringLiteral("Recovered"));
    ASSERT_EQ(lists->groupDirList[2]->fileModels.size(), 1);
    EXPECT_EQ(lists->groupDirList[2]->fileModels[0]->path, locked.env.home() + QStringLiteral("/Back/lost.txt"));
    ASSERT_EQ(lists->groupNoteList[1]->fileModels.size(), 1);
    EXPECT_EQ(lists->groupNoteList[1]->fileModels[0]->name, QStringLiteral("Diary"));
}

TEST(Menus, RecoverHiddenItemsMeasuresALostStoreAndRecordsItInItsOwnVault)
{
    LockedApp locked;
    CustomWindowController& controller = locked.controller;
    typeAndReturn(controller.loginView()->passwordTextField(), kPassword);
    ASSERT_TRUE(controller.mainView());
    GroupLists* lists = controller.lists();
    const QString stick = locked.env.addVolume(QStringLiteral("Stick"));
    const QString key = QStringLiteral("Stick/Vault.omb");
    (void)lists->moveUpList(QStringLiteral("Stick"), key);
    ASSERT_TRUE(lists->portableLists && lists->portableLists->contains(key));
    // 5000 bytes following the pattern i × 7 make any byte change visible after the round trip.
    QByteArray content(5000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    TestFiles::write(stick + QStringLiteral("/trip.bin"), content);
    controller.viewState()->select(key, 1);
    auto added = controller.jobs()->AddFileActionForPaths({stick + QStringLiteral("/trip.bin")});
    ASSERT_TRUE(added.ok() && added.value().size() == 1);
    waitForJobs(*controller.jobs());
    // Its vault's list forgets it: the store is lost.
    (*lists->portableLists)[key][1]->fileModels.clear();
    // The item is removed from its vault's list and that list is saved, so its hidden store is
    // left unknown, as a lost store would be.
    ASSERT_TRUE(lists->saveUpListForName(key).ok());

    Alerts::takeShownMessages();
    Panels::takeShownPanels();
    // The destination lies on the same drive, and the recovered item must be recorded in that
    // drive vault's own list.
    Panels::queueAnswers({{stick + QStringLiteral("/Back")}});
    Alerts::queueAnswers({Alerts::Answer::First});
    controller.menus()->action(AppMenus::Command::Recover)->trigger();

    EXPECT_EQ(Alerts::takeShownMessages(),
              QStringList{localizedStringForKey("recoverDone.message").replace(QLatin1String("%d"), QStringLiteral("1"))});
    const GroupList& list = lists->portableLists->value(key);
    // The drive list holds four entries: the add row stays last at 3, and Recovered is inserted at
    // 2.
    ASSERT_EQ(list.size(), 4);
    EXPECT_TRUE(list[3]->isAddItem);
    ASSERT_EQ(list[2]->name, QStringLiteral("Recovered"));
    ASSERT_EQ(list[2]->fileModels.size(), 1);
    const FileModelPtr item = list[2]->fileModels[0];
    EXPECT_EQ(item->path, stick + QStringLiteral("/Back/trip.bin"));
    // The size is taken from the hidden store, because the list that knew it was cleared.
    EXPECT_EQ(item->fileSize, content.size()) << "measured from its hidden file";
    // Unhiding must restore exactly the 5000 original bytes at the new path.
    ASSERT_TRUE(controller.jobs()->unhideItem(item).ok());
    waitForJobs(*controller.jobs());
    EXPECT_EQ(TestFiles::read(stick + QStringLiteral("/Back/trip.bin")), content);
}

TEST(Language, ASwitchInTheVaultsWindowRetitlesItsButtonsAndHints)
{
    EnglishAfterwards english;
    LockedApp locked;
    CustomWindowController& controller = locked.controller;
    typeAndReturn(controller.loginView()->passwordTextField(), kPassword);
    MainViewController* main = controller.mainView();
    ASSERT_TRUE(main);
    // The drop hint is found by objectName so its text can be compared before and after the
    // switch.
    auto* hint = main->findChild<QLabel*>(QStringLiteral("dropHintLabel"));
    ASSERT_TRUE(hint);
    const QString englishLock = main->lockFileBtn()->text();
    const QString englishHint = hint->text();

    // The main view's lock button, its drop hint and the File menu's add entry all take the
    // Chinese texts.
    controller.window()->languageMenu()->actions().at(0)->trigger(); // Simplified Chinese
    EXPECT_EQ(main->lockFileBtn()->text(), localizedStringForKey(QStringLiteral("lockFileBtn.title")));
    EXPECT_NE(main->lockFileBtn()->text(), englishLock);
    EXPECT_EQ(hint->text(), localizedStringForKey(QStringLiteral("dropHint.text")));
    EXPECT_NE(hint->text(), englishHint);
    EXPECT_EQ(controller.menus()->action(AppMenus::Command::AddFiles)->text(),
              localizedStringForKey(QStringLiteral("FilemenuItem1.title")));
}


TEST(Menus, HideAndUnhideFollowTheSelectedItem)
{
    LockedApp locked;
    CustomWindowController& controller = locked.controller;
    typeAndReturn(controller.loginView()->passwordTextField(), kPassword);
    MainViewController* main = controller.mainView();
    ASSERT_TRUE(main);
    QAction* hide = controller.menus()->action(AppMenus::Command::Hide);
    QAction* unhide = controller.menus()->action(AppMenus::Command::Unhide);

    // Two files are added through the item list, which hides both, and the test waits until the
    // jobs are idle and both rows are listed.
    TestFiles::write(locked.env.home() + QStringLiteral("/a.txt"), "a");
    TestFiles::write(locked.env.home() + QStringLiteral("/b.txt"), "b");
    main->itemList()->addPaths({locked.env.home() + QStringLiteral("/a.txt"), locked.env.home() + QStringLiteral("/b.txt")});
    QTRY_VERIFY(!controller.jobs()->isBusy() && main->itemList()->model()->rowCount() == 2);
    // b back in its place: one hidden row, one visible.
    for (const FileModelPtr& item : main->itemList()->items()) {
        // Only b is unhidden, giving one hidden row and one visible row.
        if (item->name == QLatin1String("b.txt")) {
            ASSERT_TRUE(controller.jobs()->unhideItem(item).ok());
        }
    }
    QTRY_VERIFY(!controller.jobs()->isBusy());
    main->reloadData();
    FileModelPtr visibleItem;
    FileModelPtr hiddenItem;
    // The rows are sorted into visible and hidden by their isHidden flag.
    for (const FileModelPtr& item : main->itemList()->items())
        (item->isHidden ? hiddenItem : visibleItem) = item;
    ASSERT_TRUE(visibleItem && hiddenItem);
    QTRY_VERIFY(main->itemList()->isVisible());
    // A click on the row's icon part selects that row the way a user's click would.
    auto clickRow = [&](const FileModelPtr& item) {
        QTest::mouseClick(main->itemList()->listView()->viewport(), Qt::LeftButton, {},
                          main->itemList()->partCenter(item, ItemRowDelegate::Part::Icon));
    };

    // Selecting the hidden row enables only Unhide, and selecting the visible row enables only
    // Hide.
    clickRow(hiddenItem);
    EXPECT_FALSE(hide->isEnabled());
    EXPECT_TRUE(unhide->isEnabled());
    clickRow(visibleItem);
    EXPECT_TRUE(hide->isEnabled());
    EXPECT_FALSE(unhide->isEnabled());

    // The menu's Hide acts on the selected item, through the job queue.
    hide->trigger();
    // Hide acts on the selected row through the job queue. The test waits until the jobs are idle
    // and b.txt is gone.
    QTRY_VERIFY(!controller.jobs()->isBusy() && !QFileInfo::exists(locked.env.home() + QStringLiteral("/b.txt")));
    // A language switch re-titles the items and keeps what they allow.
    const bool hideAllowed = hide->isEnabled();
    const bool unhideAllowed = unhide->isEnabled();
    // Language 4 retitles the Hide entry but keeps each entry's enabled state.
    controller.setLange(4);
    EXPECT_EQ(hide->text(), localizedStringForKey(QStringLiteral("FilemenuItem3.title")));
    EXPECT_EQ(hide->isEnabled(), hideAllowed);
    EXPECT_EQ(unhide->isEnabled(), unhideAllowed);
    // No EnglishAfterwards guard is used in this test, so English is restored directly.
    Localization::instance().setLanguage(0);
}
