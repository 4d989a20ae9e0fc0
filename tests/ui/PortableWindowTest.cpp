/*
 * Drives the main window through portable vaults on removable drives. Each test logs in through
 * the password field, adds volumes to the test environment, answers the vault dialogs from queued
 * choices and texts, then checks sidebar headers, view state, alerts and files. The PortableWindow
 * fixture repeats that login and creates a vault on every named drive, so later tests start with
 * one hidden file per drive vault. Unplugging is imitated by renaming or deleting a volume folder,
 * and QTRY/qWaitFor loops wait for the window's watcher and job worker to catch up. Answers must
 * be queued before the action that raises a dialog.
 */
#include "access/Credential.h"
#include "ui/ViewState.h"
#include "support/PasswordCheck.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "support/TestEnvironment.h"
#include "model/GroupLists.h"
#include "ui/Alerts.h"
#include "ui/Controls.h"
#include "ui/CustomWindowController.h"
#include "ui/SidebarModel.h"
#include "ui/ItemListView.h"
#include "ui/LoginViewController.h"
#include "ui/MainViewController.h"
#include "ui/NotesPane.h"
#include "ui/SidebarView.h"
#include "format/VaultKeys.h"
#include "vault/ItemJobs.h"
#include "vault/PortableVaults.h"
#include "vault/VaultConversion.h"

#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Collects the text of every sidebar row whose kind is Header, in row order. The tests count these
// to follow which lists are shown: 2 right after login, and 3 once one drive vault is added.
QStringList headerNames(MainViewController* main)
{
    QStringList names;
    const SidebarModel* rows = main->sidebar()->model();
    for (int row = 0; row < rows->rowCount(); ++row)
        if (rows->kindAt(row) == SidebarModel::Kind::Header)
            names.append(rows->index(row).data().toString());
    return names;
}

} // namespace

// A drive's first item asks where its vault goes; the sidebar then follows
// the drive as it is pulled out and plugged in again.
TEST(PortableWindow, TheVaultDialogsMakeAVaultAndTheSidebarFollowsTheDrive)
{
    // env is declared before app, so it exists before app is built and is destroyed after it.
    TestEnvironment env;
    AppDelegate app;
    setUpVault(env, app);
    const QString password = QStringLiteral("Portable 55");
    // The empty second argument stores only the password; updateSettings then writes it, so the
    // login below has something to match.
    ASSERT_TRUE(Credential::storePassword(app.settings(), password, QString()).ok());
    ASSERT_TRUE(app.updateSettings().ok());
    CustomWindowController controller(app, app.startUp());
    controller.window()->show();
    QTest::keyClicks(controller.loginView()->passwordTextField(), password);
    QTest::keyClick(controller.loginView()->passwordTextField(), Qt::Key_Return);
    // mainView is read only after the check finishes, and ASSERT_TRUE stops the test if the login
    // left it null.
    waitForPasswordCheck(controller.loginView());
    MainViewController* main = controller.mainView();
    ASSERT_TRUE(main);
    // Before any drive is added, the sidebar shows exactly two headers.
    ASSERT_EQ(headerNames(main).size(), 2);

    // addVolume returns the volume's folder path, so files written under it sit on the imitated
    // drive.
    const QString stick = env.addVolume(QStringLiteral("STICK"));
    TestFiles::write(stick + QStringLiteral("/docs/passport.txt"), "passport number");

    // The first question cancelled: nothing is listed, nothing moves.
    Alerts::takeShownMessages();
    // Draining the shown messages first makes the count of 1 below refer only to the question this
    // addPaths raises.
    Alerts::queueChoices({2});
    main->itemList()->addPaths({stick + QStringLiteral("/docs/passport.txt")});
    // Polls until the job worker is idle, since addPaths may hand the work to it.
    QTRY_VERIFY(!controller.jobs()->isBusy());
    EXPECT_EQ(Alerts::takeShownMessages().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(stick + QStringLiteral("/docs/passport.txt")));
    EXPECT_TRUE(main->itemList()->items().isEmpty());

    // Create, named "Travel": the vault is made on the drive and the file goes into it.
    Alerts::queueChoices({0});
    Alerts::queueTexts({QStringLiteral("Travel")});
    main->itemList()->addPaths({stick + QStringLiteral("/docs/passport.txt")});
    // Both conditions are needed: the worker can go idle a moment before the source file
    // disappears, or the other way round.
    QTRY_VERIFY(!controller.jobs()->isBusy() && !QFileInfo::exists(stick + QStringLiteral("/docs/passport.txt")));
    // The vault folder takes the queued name plus ".omb", and the plist inside shows the vault was
    // written.
    EXPECT_TRUE(QFileInfo(stick + QStringLiteral("/Travel.omb/GroupMoveUPlist.plist")).isFile());
    // The header is the localized template with %@ replaced by the volume name, e.g. "STICK" gives
    // the STICK vault's header.
    const QString header = localizedStringForKey(QStringLiteral("VAULTName.string")).replace(QLatin1String("%@"),
                                                                                            QStringLiteral("STICK"));
    QTRY_VERIFY(headerNames(main).contains(header));

    // Pulled out: the vault leaves the sidebar. Plugged in again: it is back,
    // without a question (made here, under the master password).
    const QString away = env.root() + QStringLiteral("/unplugged");
    // Renaming the volume folder out of the volumes directory imitates unplugging; the 5000 ms
    // timeouts give the watcher time to notice.
    ASSERT_TRUE(QDir().rename(stick, away));
    QTRY_VERIFY_WITH_TIMEOUT(!headerNames(main).contains(header), 5000);
    ASSERT_TRUE(QDir().rename(away, stick));
    QTRY_VERIFY_WITH_TIMEOUT(headerNames(main).contains(header), 5000);
    // The bound leaves room for the messages shown by the creation dialogs since the last drain;
    // any extra would mean a further question.
    EXPECT_TRUE(Alerts::takeShownMessages().size() <= 2) << "no password was asked for";
}

namespace {

// A window logged in to a vault, with a portable vault made on each of the
// named drives, each holding one hidden file.
struct PortableWindow
{
    // plainDrives: drives without a vault, connected before the window opens.
    explicit PortableWindow(const QStringList& drives, const QStringList& plainDrives = {})
    {
        // Plain drives are added before the login, so they are already mounted when the window
        // opens and a later removal is an unmount.
        for (const QString& drive : plainDrives)
            env.addVolume(drive);
        setUpVault(env, app);
        EXPECT_TRUE(Credential::storePassword(app.settings(), password, QString()).ok());
        EXPECT_TRUE(app.updateSettings().ok());
        // The controller is built only after the vault and password exist; being declared after
        // env and app, it is destroyed before them.
        controller = std::make_unique<CustomWindowController>(app, app.startUp());
        controller->window()->show();
        QTest::keyClicks(controller->loginView()->passwordTextField(), password);
        QTest::keyClick(controller->loginView()->passwordTextField(), Qt::Key_Return);
        waitForPasswordCheck(controller->loginView());
        main = controller->mainView();
        // Each drive goes through the same flow as the first test: a note file is written, the
        // Create choice and the name "Vault" are queued, and the file is added, giving keys like
        // "STICK/Vault.omb".
        for (const QString& drive : drives) {
            const QString volume = env.addVolume(drive);
            const QString file = volume + QStringLiteral("/note.txt");
            TestFiles::write(file, "on the drive");
            // Every drive's add starts from the system owner, whatever the previous drive's vault
            // left selected.
            controller->viewState()->selectedOwner = kSystemOwner;
            Alerts::queueChoices({0});
            Alerts::queueTexts({QStringLiteral("Vault")});
            main->itemList()->addPaths({file});
            // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a
            // constructor.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->jobs()->isBusy() && !QFileInfo::exists(file); }));
        }
        // Both alert lists are drained, so each test sees only its own messages.
        Alerts::takeShownMessages();
        Alerts::takeShownInformativeTexts();
    }

    TestEnvironment env;
    AppDelegate app;
    const QString password = QStringLiteral("Portable 55");
    std::unique_ptr<CustomWindowController> controller;
    // Null until the constructor's login completes.
    MainViewController* main = nullptr;
};

} // namespace

TEST(PortableWindow, ToggleInAVaultWhoseDriveWentAwayDropsEachGoneVaultWithItsAlert)
{
    PortableWindow window({QStringLiteral("STICK"), QStringLiteral("CARD")});
    ASSERT_TRUE(window.main);
    GroupLists& lists = *window.controller->lists();
    ViewState& state = *window.controller->viewState();
    // The fixture made one vault per drive, so two portable lists exist.
    ASSERT_EQ(lists.portableLists->size(), 2);
    // Group 1 of the STICK vault holds the fixture's hidden note file, as the next asserts check.
    state.selectedOwner = QStringLiteral("STICK/Vault.omb");
    state.selectedGroupIndex = 1;
    window.main->reloadData();
    ItemListView* itemList = window.main->itemList();
    ASSERT_EQ(itemList->items().size(), 1);
    const FileModelPtr item = itemList->items().first();
    ASSERT_TRUE(item->isHidden);
    // Making the item current lets unHideItemAction act on it.
    itemList->listView()->setCurrentIndex(itemList->indexOf(item));

    // Both drives are pulled out; the toggle comes before the watcher notices.
    for (const QString& drive : {QStringLiteral("STICK"), QStringLiteral("CARD")})
        ASSERT_TRUE(QDir().rename(window.env.volumes() + QLatin1Char('/') + drive,
                                  window.env.root() + QStringLiteral("/away-") + drive));
    // One answer per gone vault, since each vault raises its own alert.
    Alerts::queueAnswers({Alerts::Answer::First, Alerts::Answer::First});
    itemList->unHideItemAction();

    const QStringList messages = Alerts::takeShownMessages();
    // Both alerts share the localized title; only the informative texts name the vault keys.
    EXPECT_EQ(messages, QStringList(2, localizedStringForKey(QStringLiteral("wenxintishi"))));
    const QStringList details = Alerts::takeShownInformativeTexts();
    ASSERT_EQ(details.size(), 2);
    EXPECT_TRUE(details.join(QLatin1Char(' ')).contains(QStringLiteral("STICK/Vault.omb")));
    EXPECT_TRUE(details.join(QLatin1Char(' ')).contains(QStringLiteral("CARD/Vault.omb")));
    EXPECT_TRUE(lists.portableLists->isEmpty());
    // The owner falls back to the system list while the group index 1 is kept.
    EXPECT_EQ(state.selectedOwner, kSystemOwner);
    EXPECT_EQ(state.selectedGroupIndex, 1);
    // The toggle only drops the vaults; the item's hidden flag is untouched.
    EXPECT_TRUE(item->isHidden) << "the item is not touched";
    EXPECT_FALSE(window.controller->jobs()->isBusy());
    EXPECT_EQ(headerNames(window.main).size(), 2) << "the sidebar shows the local lists only";
    EXPECT_TRUE(itemList->items().isEmpty()) << "the item list shows the system list's group";
}

TEST(PortableWindow, OpeningAVaultFolderKeepsTheSelection)
{
    PortableWindow window({QStringLiteral("STICK")});
    ASSERT_TRUE(window.main);
    GroupLists& lists = *window.controller->lists();
    ViewState& state = *window.controller->viewState();
    // Forgotten (as after a restart without it), then dropped on the list again.
    lists.portableLists->clear();
    lists.unlockVaultFolder(window.env.volumes() + QStringLiteral("/STICK/Vault.omb"));
    state.selectedOwner = kSystemOwner;
    state.selectedGroupIndex = 1;
    window.main->reloadData();
    // Adding the vault folder itself registers it under its volume-relative key, while the
    // selection set just before stays on the system list; a third header appears.
    window.main->itemList()->addPaths({window.env.volumes() + QStringLiteral("/STICK/Vault.omb")});
    EXPECT_TRUE(lists.portableLists->contains(QStringLiteral("STICK/Vault.omb")));
    EXPECT_EQ(state.selectedOwner, kSystemOwner);
    EXPECT_EQ(state.selectedGroupIndex, 1);
    EXPECT_EQ(headerNames(window.main).size(), 3);
}

TEST(PortableWindow, AnUnmountShowsTheSystemListEvenWhenNoVaultWentWithIt)
{
    // CAMERA has no vault, so its removal drops no portable list.
    PortableWindow window({}, {QStringLiteral("CAMERA")});
    ASSERT_TRUE(window.main);
    ViewState& state = *window.controller->viewState();
    const QString camera = window.env.volumes() + QStringLiteral("/CAMERA");
    state.selectedOwner = kNotesOwner;
    state.selectedGroupIndex = 1;
    window.main->reloadData();
    // With the notes owner selected, the right panes show the notes pane.
    ASSERT_TRUE(window.main->showsNotes());
    ASSERT_EQ(window.main->rightPanes()->currentWidget(), static_cast<QWidget*>(window.main->notesPane()));

    // Deleting the volume folder imitates the unmount; the window must still leave the notes pane
    // for the system list's items.
    ASSERT_TRUE(QDir(camera).removeRecursively());
    QTRY_VERIFY_WITH_TIMEOUT(!window.main->showsNotes(), 5000);
    EXPECT_EQ(state.selectedOwner, kSystemOwner);
    EXPECT_EQ(window.main->rightPanes()->currentWidget(), static_cast<QWidget*>(window.main->itemList()));
}

// A drive vault converted from its menu: the same question as the
// Preferences' row, under the vault's own password (not the master
// password), as an exclusive task with the lists out of reach; its file
// comes back byte for byte.
TEST(PortableWindow, ADriveVaultConvertsFromItsMenuUnderItsOwnPassword)
{
    PortableWindow window({QStringLiteral("Stick")});
    const QString key = QStringLiteral("Stick/Vault.omb");
    const QString folder = window.env.volumes() + QStringLiteral("/Stick/Vault.omb");
    // The arguments are the lists, the vault key, the new password, then the current one, which
    // here is the master password.
    ASSERT_TRUE(PortableVaults::changeVaultPassword(*window.controller->lists(), key, QStringLiteral("stick own"),
                                                    window.password)
                    .ok());
    ASSERT_EQ(VaultConversion::currentFormat(folder), VaultConversion::Format::Compatible);
    // The expected question is the explanation, a blank line, then the password prompt, with %@
    // replaced by the folder name "Vault.omb".
    QString question = localizedStringForKey(QStringLiteral("convertVault.toSealed.explain")) + QStringLiteral("\n\n")
        + localizedStringForKey(QStringLiteral("convertVault.drivePassword"));
    question.replace(QLatin1String("%@"), QStringLiteral("Vault.omb"));

    // The master password is not this vault's: nothing is converted.
    Alerts::queueTexts({window.password});
    // The queued text answers the password prompt and the answer confirms the question; the wrong
    // password ends with a second message, no job and the format unchanged.
    Alerts::queueAnswers({Alerts::Answer::First});
    emit window.main->sidebar()->convertVaultRequested(key);
    EXPECT_EQ(Alerts::takeShownMessages(),
              (QStringList{question, localizedStringForKey(QStringLiteral("convertVault.driveWrongPassword"))}));
    EXPECT_FALSE(window.controller->jobs()->isBusy());
    EXPECT_EQ(VaultConversion::currentFormat(folder), VaultConversion::Format::Compatible);

    Alerts::queueTexts({QStringLiteral("stick own")});
    Alerts::queueAnswers({Alerts::Answer::First});
    emit window.main->sidebar()->convertVaultRequested(key);
    // Right after the signal the conversion is already queued on the worker and the item list is
    // disabled.
    ASSERT_TRUE(window.controller->jobs()->isBusy()) << "it runs on the worker";
    EXPECT_FALSE(window.main->itemList()->isEnabled()) << "the lists are out of reach meanwhile";
    QStringList told;
    // Each takeShownMessages empties the list, so messages from every poll are added to told until
    // both have shown, within 20 s.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            told += Alerts::takeShownMessages();
            return told.size() >= 2;
        },
        20000));
    EXPECT_EQ(told, (QStringList{question, localizedStringForKey(QStringLiteral("convertVault.done.sealed"))}));
    EXPECT_EQ(VaultConversion::currentFormat(folder), VaultConversion::Format::Sealed);
    EXPECT_TRUE(VaultKeys::opensWith(folder, QStringLiteral("stick own")));
    EXPECT_TRUE(window.main->itemList()->isEnabled());

    // Group 1's first file model of the converted vault is the fixture's hidden note; unhiding it
    // must restore the exact bytes.
    const FileModelPtr item = window.controller->lists()->portableLists->value(key).at(1)->fileModels.first();
    ASSERT_TRUE(window.controller->jobs()->unhideItem(item).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.controller->jobs()->isBusy(); }, 10000));
    EXPECT_EQ(TestFiles::read(window.env.volumes() + QStringLiteral("/Stick/note.txt")), QByteArray("on the drive"));
}
