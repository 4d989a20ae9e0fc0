/*
 * Checks the preferences window: toolbar panes, check boxes and pop-ups saved to the settings file
 * at once, and the actions behind some boxes and buttons. Each test gets a fresh vault and a
 * settings file from the Preferences fixture. It also gets a marker file in the vault and empty
 * alert and panel queues, with the tray forced available. Controls are found by object name in the
 * current pane, so a test must choose a pane before looking up its controls. Values are read back
 * from the settings file on disk, not from memory, so a check passes only once the change has been
 * written.
 */
#include "ui/PreferencesWindow.h"
#include "access/IdleLock.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/Settings.h"
#include "app/SettingsKeys.h"
#include "core/FileIO.h"
#include "support/TestEnvironment.h"
#include "ui/AdvancedViewController.h"
#include "ui/Alerts.h"
#include "ui/ChangePasswordDialog.h"
#include "ui/GeneralViewController.h"
#include "ui/Panels.h"
#include "ui/PasswordViewController.h"
#include "ui/ShortcutsViewController.h"
#include "ui/TrayAssistant.h"
#include "platform/Autostart.h"
#include "vault/BackupExclusion.h"

#include <QLabel>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Fixture shared by every test below; each test gets its own environment, app and vault root.
class Preferences : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // root holds the vault folder path that setUpVault returns, compared later with the path
        // field and the move target.
        root = setUpVault(env, app);
        // The marker file lets tests check the vault's content after a move or backup change, e.g.
        // that it still reads "the list".
        TestFiles::write(root + QStringLiteral("/GroupDirlist.plist"), "the list");
        // Empty queues make sure no answer from an earlier test is still waiting.
        Alerts::queueAnswers({});
        Alerts::takeShownMessages();
        Panels::queueAnswers({});
        Panels::takeShownPanels();
        // The offscreen platform has no tray; these tests stand for a desktop with one.
        TrayAssistant::setAvailableForTesting([] { return true; });
    }

    // Clearing the override keeps the forced tray from leaking into other tests.
    void TearDown() override { TrayAssistant::setAvailableForTesting({}); }

    // busy is handed to the window as its busy check; an empty function leaves that to the window.
    std::unique_ptr<PreferencesWindow> open(std::function<bool()> busy = {})
    {
        auto window = std::make_unique<PreferencesWindow>(app, std::move(busy));
        window->show();
        return window;
    }

    static QAction* item(PreferencesWindow& window, const QString& identifier)
    {
        return window.findChild<QAction*>(identifier);
    }

    static void choose(PreferencesWindow& window, const QString& identifier)
    {
        // The toolbar button is looked up from the action named by its object name, and clicked as
        // a user would.
        auto* button =
            qobject_cast<QToolButton*>(window.toolBar()->widgetForAction(item(window, identifier)));
        ASSERT_NE(button, nullptr) << identifier.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // On the box itself: a check box takes clicks on its indicator and text only.
    static void click(QCheckBox* box)
    {
        ASSERT_NE(box, nullptr);
        // x = 6 with mid-height lands on the indicator; a click on empty space right of the text
        // would not toggle it.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }

    template <typename T> static T* control(PreferencesWindow& window, const char* name)
    {
        // Searches only the current pane, so the same name ("checkBox1") finds different boxes in
        // General and Advanced.
        return window.currentPane()->findChild<T*>(QLatin1String(name));
    }

    // The value in the settings file on disk, as the next start reads it.
    QJsonValue stored(QLatin1StringView key) const
    {
        // Reads the file afresh each time; an unreadable file gives Undefined, the same as a
        // missing key.
        auto values = Settings::readFile(env.settingsFile());
        return values ? values->value(key) : QJsonValue(QJsonValue::Undefined);
    }

    TestEnvironment env;
    AppDelegate app;
    QString root;
};

} // namespace

TEST_F(Preferences, EachToolbarItemShowsItsPane)
{
    auto window = open();
    EXPECT_EQ(window->windowTitle(), localizedStringForKey(QStringLiteral("preferences.title")));
    EXPECT_EQ(window->width(), PreferencesWindow::kWidth);
    EXPECT_GE(window->height(), PreferencesWindow::kMinimumHeight);
    EXPECT_TRUE(window->isModal());

    const struct
    {
        const char* identifier;
        int tag;
        const char* paneClass;
    } items[] = {{"General", 1, "GeneralViewController"},
                 {"Password", 2, "PasswordViewController"},
                 {"Shortcuts", 3, "ShortcutsViewController"},
                 {"Advanced", 4, "AdvancedViewController"}};
    // General is checked right after opening, before any toolbar click.
    EXPECT_TRUE(item(*window, QStringLiteral("General"))->isChecked()) << "General is selected at opening";
    EXPECT_STREQ(window->currentPane()->metaObject()->className(), "GeneralViewController");
    // The visiting order repeats Advanced and moves back to earlier panes, so every switch
    // direction is covered.
    for (const auto& c : {items[2], items[3], items[1], items[0], items[3]}) {
        const QString identifier = QLatin1String(c.identifier);
        QAction* action = item(*window, identifier);
        ASSERT_NE(action, nullptr) << c.identifier;
        EXPECT_EQ(action->data().toInt(), c.tag);
        EXPECT_EQ(action->text(), localizedStringForKey(identifier));
        choose(*window, identifier);
        EXPECT_STREQ(window->currentPane()->metaObject()->className(), c.paneClass);
        EXPECT_TRUE(window->currentPane()->isVisible());
        // Exactly one toolbar item is checked after each click: the one just chosen.
        for (const auto& other : items)
            EXPECT_EQ(item(*window, QLatin1String(other.identifier))->isChecked(),
                      other.identifier == c.identifier);
    }
}

TEST_F(Preferences, EveryCheckBoxIsStoredAtOnce)
{
    const struct
    {
        const char* pane;
        const char* box;
        QLatin1StringView key;
    } boxes[] = {
        {"General", "checkBox1", SettingsKeys::UseMenuBarAssistant},
        {"General", "checkBox2", SettingsKeys::LaunchAssistantOnLogin},
        {"Advanced", "checkBox1", SettingsKeys::EraseAfterHiding},
        {"Advanced", "checkBox2", SettingsKeys::UnhideViaAssistant},
        {"Advanced", "checkBox3", SettingsKeys::UnhideFromMainWindow},
    };
    auto window = open();
    // Each box starts unchecked with its key absent; one click must write 1 to disk and a second
    // click 0.
    for (const auto& c : boxes) {
        choose(*window, QLatin1String(c.pane));
        auto* box = control<QCheckBox>(*window, c.box);
        ASSERT_NE(box, nullptr) << c.pane << " " << c.box;
        EXPECT_FALSE(box->isChecked()) << "a missing key shows unchecked";
        click(box);
        EXPECT_EQ(stored(c.key), QJsonValue(1)) << c.pane << " " << c.box;
        click(box);
        EXPECT_EQ(stored(c.key), QJsonValue(0)) << "toggled twice: " << c.pane << " " << c.box;
    }
    // None of these boxes raises an alert.
    EXPECT_TRUE(Alerts::takeShownMessages().isEmpty());
}

TEST_F(Preferences, EveryPopUpStoresTheChosenIndexAtOnce)
{
    auto window = open();
    auto* idle = control<QComboBox>(*window, "popBtn1");
    ASSERT_NE(idle, nullptr);
    ASSERT_EQ(idle->count(), 5);
    EXPECT_EQ(idle->itemText(4), localizedStringForKey(QStringLiteral("general_p1_item4")));
    idle->setFocus();
    // Down moves from index 0 to 1 and each move is stored at once; index 2 then gives a
    // one-minute idle delay.
    QTest::keyClick(idle, Qt::Key_Down);
    EXPECT_EQ(stored(SettingsKeys::IdleLockChoice), QJsonValue(1));
    QTest::keyClick(idle, Qt::Key_Down);
    EXPECT_EQ(stored(SettingsKeys::IdleLockChoice), QJsonValue(2));
    EXPECT_EQ(IdleLock::delayFor(stored(SettingsKeys::IdleLockChoice).toInteger()), std::chrono::minutes(1))
        << "the idle timer reads the stored choice";

    auto* quitting = control<QComboBox>(*window, "popBtn2");
    ASSERT_NE(quitting, nullptr);
    ASSERT_EQ(quitting->count(), 3);
    // End jumps to the last of the three items, index 2.
    QTest::keyClick(quitting, Qt::Key_End);
    EXPECT_EQ(stored(SettingsKeys::QuitChoice), QJsonValue(2));

    choose(*window, QStringLiteral("Advanced"));
    auto* method = control<QComboBox>(*window, "popBtn");
    ASSERT_NE(method, nullptr);
    ASSERT_EQ(method->count(), 3);
    // The erase method is disabled until Advanced's checkBox1 (erase after hiding) is turned on.
    EXPECT_FALSE(method->isEnabled()) << "no erase method while erasing is off";
    click(control<QCheckBox>(*window, "checkBox1"));
    ASSERT_TRUE(method->isEnabled());
    QTest::keyClick(method, Qt::Key_Down);
    EXPECT_EQ(stored(SettingsKeys::SecureEraseMethod), QJsonValue(1));
    EXPECT_TRUE(Alerts::takeShownMessages().isEmpty());
}

TEST_F(Preferences, PanesShowTheStoredValues)
{
    Settings& settings = app.settings();
    settings.setValue(SettingsKeys::LaunchAssistantOnLogin, 1);
    settings.setValue(SettingsKeys::IdleLockChoice, 4);
    // An index past the three items falls back to item 0 when shown.
    settings.setValue(SettingsKeys::QuitChoice, 9); // out of range: the first item
    settings.setValue(SettingsKeys::BackUp, 1);
    settings.setValue(SettingsKeys::EraseAfterHiding, 1);
    settings.setValue(SettingsKeys::SecureEraseMethod, 2);
    settings.setValue(SettingsKeys::UnhideFromMainWindow, 1);
    ASSERT_TRUE(app.updateSettings().ok());

    auto window = open();
    EXPECT_FALSE(control<QCheckBox>(*window, "checkBox1")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*window, "checkBox2")->isChecked());
    EXPECT_EQ(control<QComboBox>(*window, "popBtn1")->currentIndex(), 4);
    EXPECT_EQ(control<QComboBox>(*window, "popBtn2")->currentIndex(), 0);
    // Turns on General's checkBox1, whose key was not set, for the reload checks below.
    click(control<QCheckBox>(*window, "checkBox1"));

    choose(*window, QStringLiteral("Password"));
    EXPECT_TRUE(control<QCheckBox>(*window, "backUpombrelBtn")->isChecked());

    choose(*window, QStringLiteral("Advanced"));
    EXPECT_TRUE(control<QCheckBox>(*window, "checkBox1")->isChecked());
    EXPECT_FALSE(control<QCheckBox>(*window, "checkBox2")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(*window, "checkBox3")->isChecked());
    EXPECT_EQ(control<QComboBox>(*window, "popBtn")->currentIndex(), 2);
    // The path field shows the vault root the fixture created.
    EXPECT_EQ(control<QLineEdit>(*window, "vaultPathLabel")->text(), root);

    // A pane shown again is made anew from the settings.
    choose(*window, QStringLiteral("General"));
    EXPECT_TRUE(control<QCheckBox>(*window, "checkBox1")->isChecked());
    // Reopening the window builds the panes from the file-backed settings, so the earlier click is
    // still shown.
    window.reset();
    window = open();
    EXPECT_TRUE(control<QCheckBox>(*window, "checkBox1")->isChecked());
}

TEST_F(Preferences, OmbrelSendsNothingSoTheUsageBoxIsGoneAndItsKeyStays)
{
    app.settings().setValue(SettingsKeys::SendUsageData, 1);
    ASSERT_TRUE(app.updateSettings().ok());
    auto window = open();
    // No checkBox3 exists in General, and no box carries its label either.
    EXPECT_EQ(control<QCheckBox>(*window, "checkBox3"), nullptr);
    for (QCheckBox* box : window->currentPane()->findChildren<QCheckBox*>())
        EXPECT_NE(box->accessibleName(), localizedStringForKey(QStringLiteral("general_checkBox3")));
    // Saving another General box must leave the stored usage key at 1.
    click(control<QCheckBox>(*window, "checkBox1"));
    EXPECT_EQ(stored(SettingsKeys::SendUsageData), QJsonValue(1));
}

TEST_F(Preferences, LockingWithTheSessionIsOnUntilTurnedOff)
{
    auto window = open();
    auto* box = control<QCheckBox>(*window, "lockWithSession");
    ASSERT_NE(box, nullptr);
    // With the key absent the box shows checked, matching boolValueOr's default of true.
    EXPECT_TRUE(box->isChecked()) << "on while the key is absent";
    EXPECT_TRUE(app.settings().boolValueOr(SettingsKeys::LockWithSession, true));
    click(box);
    EXPECT_EQ(stored(SettingsKeys::LockWithSession), QJsonValue(0));
    EXPECT_FALSE(app.settings().boolValueOr(SettingsKeys::LockWithSession, true));
    window.reset();
    window = open();
    // The 0 written by the click survives a new window.
    EXPECT_FALSE(control<QCheckBox>(*window, "lockWithSession")->isChecked());
}

TEST_F(Preferences, StartingAtLoginWritesAndRemovesTheAutostartEntry)
{
    auto window = open();
    // The autostart entry lives under the environment's config home, so the test never touches a
    // real desktop entry.
    const QString entry = env.configHome() + QStringLiteral("/autostart/ombrel.desktop");
    click(control<QCheckBox>(*window, "checkBox2"));
    ASSERT_TRUE(QFile::exists(entry));
    // The entry's Exec line must carry the command Autostart::command returns.
    EXPECT_TRUE(QString::fromUtf8(TestFiles::read(entry)).contains(QStringLiteral("Exec=") + Autostart::command()));
    EXPECT_EQ(stored(SettingsKeys::LaunchAssistantOnLogin), QJsonValue(1));
    click(control<QCheckBox>(*window, "checkBox2"));
    // Unchecking deletes the entry and stores 0.
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_EQ(stored(SettingsKeys::LaunchAssistantOnLogin), QJsonValue(0));

    // An entry that cannot be written leaves the box and the key as they were.
    TestFiles::write(env.configHome() + QStringLiteral("/autostart-blocker"), "x");
    ASSERT_TRUE(QDir(env.configHome() + QStringLiteral("/autostart")).removeRecursively());
    ASSERT_TRUE(QFile::rename(env.configHome() + QStringLiteral("/autostart-blocker"),
                              env.configHome() + QStringLiteral("/autostart")));
    // The queued answer dismisses the failure alert; the box then reverts to unchecked and the key
    // stays 0.
    Alerts::queueAnswers({Alerts::Answer::First});
    click(control<QCheckBox>(*window, "checkBox2"));
    EXPECT_FALSE(control<QCheckBox>(*window, "checkBox2")->isChecked());
    EXPECT_EQ(stored(SettingsKeys::LaunchAssistantOnLogin), QJsonValue(0));
    EXPECT_EQ(Alerts::takeShownMessages(), QStringList{localizedStringForKey(QStringLiteral("autostart.failed"))});
}

TEST_F(Preferences, LeavingTheVaultOutOfBackupsIsConfirmedAndWritesTheMarkers)
{
    auto window = open();
    choose(*window, QStringLiteral("Password"));
    auto* box = control<QCheckBox>(*window, "backUpombrelBtn");
    // Backups are included while the key is absent.
    ASSERT_TRUE(box->isChecked()) << "included while the key is absent";

    // Second cancels the confirmation: the box stays checked, no marker is written and no key is
    // stored.
    Alerts::queueAnswers({Alerts::Answer::Second});
    click(box);
    EXPECT_TRUE(box->isChecked()) << "cancelled: still included";
    EXPECT_FALSE(BackupExclusion::isExcluded(root));
    EXPECT_EQ(stored(SettingsKeys::BackUp), QJsonValue(QJsonValue::Undefined));
    EXPECT_EQ(Alerts::takeShownMessages(), QStringList{localizedStringForKey(QStringLiteral("backup.exclude.title"))});

    // First confirms: the vault root gets the exclusion marker and 0 is stored.
    Alerts::queueAnswers({Alerts::Answer::First});
    click(box);
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(BackupExclusion::isExcluded(root));
    EXPECT_EQ(stored(SettingsKeys::BackUp), QJsonValue(0));
    Alerts::takeShownMessages();

    // Including again removes the marker, stores 1 and asks nothing; the vault content is left as
    // it was.
    click(box);
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(BackupExclusion::isExcluded(root));
    EXPECT_EQ(stored(SettingsKeys::BackUp), QJsonValue(1));
    EXPECT_TRUE(Alerts::takeShownMessages().isEmpty()) << "including asks nothing";
    EXPECT_EQ(TestFiles::read(root + QStringLiteral("/GroupDirlist.plist")), QByteArray("the list"));
}

TEST_F(Preferences, WithoutATrayTheAssistantBoxesAreDisabledWithTheReason)
{
    // Overrides the fixture's tray, so this window sees a desktop without one.
    TrayAssistant::setAvailableForTesting([] { return false; });
    auto window = open();
    EXPECT_FALSE(control<QCheckBox>(*window, "checkBox1")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>(*window, "checkBox2")->isEnabled());
    auto* reason = control<QLabel>(*window, "noTrayLabel");
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->text(), localizedStringForKey(QStringLiteral("general_noTray")));
    // The reason label names why both assistant boxes are disabled.
    EXPECT_TRUE(reason->isVisible());
}

TEST_F(Preferences, ShortcutsListTheMenuKeys)
{
    auto window = open();
    choose(*window, QStringLiteral("Shortcuts"));
    auto* pane = qobject_cast<ShortcutsViewController*>(window->currentPane());
    ASSERT_NE(pane, nullptr);
    QStringList shown;
    for (int i = 0; i < pane->list()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* menu = pane->list()->topLevelItem(i);
        // Rows are read two levels deep: menus at the top, then each shortcut with its key text in
        // column 1.
        for (int j = 0; j < menu->childCount(); ++j) {
            EXPECT_FALSE(menu->child(j)->flags() & Qt::ItemIsEditable);
            shown.append(menu->child(j)->text(1));
        }
    }
    // All shortcuts of the menus are listed, and none can be edited.
    EXPECT_EQ(shown.size(), 28);
    EXPECT_TRUE(
        shown.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H).toString(QKeySequence::NativeText)));
    EXPECT_TRUE(shown.contains(QKeySequence(Qt::Key_F11).toString(QKeySequence::NativeText)));
    EXPECT_TRUE(
        shown.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O).toString(QKeySequence::NativeText)));
    EXPECT_TRUE(shown.contains(QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText)));
    // The second menu's first row is the first File menu item.
    EXPECT_EQ(pane->list()->topLevelItem(1)->child(0)->text(0),
              localizedStringForKey(QStringLiteral("FilemenuItem1.title")));
}

TEST_F(Preferences, TheChangePasswordButtonOpensTheDialogOverTheWindow)
{
    auto window = open();
    choose(*window, QStringLiteral("Password"));
    QString opened;
    QWidget* openedOver = nullptr;
    // The zero-delay timer fires once the dialog's modal loop is running, because the click below
    // does not return until the dialog closes. It records the title and parent, then rejects the
    // dialog.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<ChangePasswordDialog*>(QApplication::activeModalWidget());
        // If no ChangePasswordDialog is active, opened stays empty and the checks below fail.
        if (!dialog)
            return;
        opened = dialog->windowTitle();
        openedOver = dialog->parentWidget();
        dialog->reject();
    });
    QTest::mouseClick(control<QPushButton>(*window, "changePasswordBtn"), Qt::LeftButton);
    // A dialog built on app alone gives the master-password mode title to compare with.
    EXPECT_EQ(opened, ChangePasswordDialog(app).windowTitle()) << "master-password mode";
    EXPECT_EQ(openedOver, window.get());
}

TEST_F(Preferences, ChangingTheVaultPathMovesTheVault)
{
    auto window = open();
    choose(*window, QStringLiteral("Advanced"));
    const QString target = env.root() + QStringLiteral("/Elsewhere");
    // The queued panel answer picks the target folder, which does not exist yet.
    Panels::queueAnswers({{target}});
    QTest::mouseClick(control<QPushButton>(*window, "changeVaultPathBtn"), Qt::LeftButton);

    // One panel is shown, titled "My Vault", and the move raises no alert.
    EXPECT_EQ(Panels::takeShownPanels(), QStringList{QStringLiteral("My Vault")});
    EXPECT_TRUE(Alerts::takeShownMessages().isEmpty());
    EXPECT_EQ(control<QLineEdit>(*window, "vaultPathLabel")->text(), target);
    EXPECT_EQ(stored(SettingsKeys::RootDir), QJsonValue(target));
    // The marker file moved with the vault, and the old root is gone; existsNoFollow also catches
    // a link left at the old path.
    EXPECT_EQ(TestFiles::read(target + QStringLiteral("/GroupDirlist.plist")), QByteArray("the list"));
    EXPECT_FALSE(FileIO::existsNoFollow(root));

    // Switching away and back rebuilds Advanced, which must read the new path.
    choose(*window, QStringLiteral("General"));
    choose(*window, QStringLiteral("Advanced"));
    EXPECT_EQ(control<QLineEdit>(*window, "vaultPathLabel")->text(), target);
}

TEST_F(Preferences, AVaultPathChangeThatDoesNotHappenChangesNothing)
{
    ASSERT_TRUE(QDir().mkpath(env.root() + QStringLiteral("/Taken")));
    const QString target = env.root() + QStringLiteral("/Elsewhere");
    // Counts calls to the busy check, so each case can check how often it was consulted.
    int asked = 0;
    const struct
    {
        const char* what;
        QList<QStringList> panelAnswers;
        QList<bool> busy; // answers of the busy check, in order
        int panelsShown;
        const char* alert;
    } cases[] = {
        {"cancelled", {{}}, {false}, 1, nullptr},
        {"busy before the panel", {{target}}, {true}, 0, "vaultMove.busy"},
        {"busy once chosen", {{target}}, {false, true}, 1, "vaultMove.busy"},
        {"refused by the move",
         {{env.root() + QStringLiteral("/Taken")}},
         {false, false},
         1,
         "vaultMove.failed"},
    };
    for (const auto& c : cases) {
        QList<bool> answers = c.busy;
        asked = 0;
        auto window = open([&] {
            ++asked;
            // Answers are taken in order; once the list is used up the check reports not busy.
            return !answers.isEmpty() && answers.takeFirst();
        });
        choose(*window, QStringLiteral("Advanced"));
        Panels::queueAnswers(c.panelAnswers);
        // Dismisses the alert, if one is shown.
        Alerts::queueAnswers({Alerts::Answer::First});
        QTest::mouseClick(control<QPushButton>(*window, "changeVaultPathBtn"), Qt::LeftButton);

        EXPECT_EQ(Panels::takeShownPanels().size(), c.panelsShown) << c.what;
        const QStringList alerts = Alerts::takeShownMessages();
        if (c.alert)
            EXPECT_EQ(alerts.value(0), localizedStringForKey(QLatin1String(c.alert))) << c.what;
        else
            EXPECT_TRUE(alerts.isEmpty()) << c.what;
        // The busy check ran exactly as many times as answers were listed, e.g. twice when the
        // busy answer came after the panel.
        EXPECT_EQ(asked, c.busy.size()) << c.what;
        // Whatever stopped the change, the path field, the stored root and the vault content stay
        // as they were, and neither the target nor Taken gets any content.
        EXPECT_EQ(control<QLineEdit>(*window, "vaultPathLabel")->text(), root) << c.what;
        EXPECT_EQ(stored(SettingsKeys::RootDir), QJsonValue(root)) << c.what;
        EXPECT_EQ(TestFiles::read(root + QStringLiteral("/GroupDirlist.plist")), QByteArray("the list"))
            << c.what;
        EXPECT_FALSE(FileIO::existsNoFollow(target)) << c.what;
        EXPECT_TRUE(QDir(env.root() + QStringLiteral("/Taken")).isEmpty()) << c.what;
    }
}
