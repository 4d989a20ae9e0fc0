/*
 * Drives the start window through its widgets in two scenarios, each inside its own
 * TestEnvironment. The first is a first run that creates the vault from a form. The second is a
 * login with repeated wrong passwords, followed by locking and unlocking. Three local helpers find
 * controls by exact text or by visibility, so the tests depend on a button's label, on the number
 * and order of visible line edits, and on the menu bar's action texts. The second test saves a
 * vault and a password with one AppDelegate, destroys it, then starts a fresh AppDelegate against
 * the same environment.
 */
#include "access/Credential.h"
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "support/TestEnvironment.h"
#include "app/Localization.h"
#include "ui/StartWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Returns the first button whose text matches exactly and that would be visible if the window were
// shown, so buttons on hidden pages are skipped; returns nullptr when none matches.
QPushButton* buttonNamed(QWidget* window, const QString& text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisibleTo(window))
            return button;
    }
    return nullptr;
}

// Keeps findChildren order and drops fields not visible relative to the window; callers index into
// the result, so that order is what the tests rely on.
QList<QLineEdit*> visibleFields(QWidget* window)
{
    QList<QLineEdit*> fields;
    for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
        if (field->isVisibleTo(window))
            fields.append(field);
    }
    return fields;
}

QAction* actionNamed(QMainWindow& window, const QString& text)
{
    // Only actions under the menu bar are searched, and the text must match exactly, including any
    // ampersand.
    for (QAction* action : window.menuBar()->findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

TEST(StartWindow, AFirstRunCreatesTheVaultFromTheForm)
{
    TestEnvironment env;
    AppDelegate app;
    StartWindow window(app, app.startUp());
    window.show();
    const QList<QLineEdit*> fields = visibleFields(&window);
    ASSERT_EQ(fields.size(), 4); // folder, password, confirmation, hint
    fields[0]->setText(env.home() + QStringLiteral("/Vaults/Mine"));
    fields[1]->setText(QStringLiteral("secret"));
    // The confirmation deliberately differs from the password, so this first click has to be
    // rejected.
    fields[2]->setText(QStringLiteral("different"));
    QPushButton* create = buttonNamed(&window, QStringLiteral("Create Vault"));
    ASSERT_TRUE(create);
    create->click();
    EXPECT_TRUE(fields[2]->text().isEmpty()) << "a confirmation that differs is emptied";
    // The rejected attempt leaves the program still in its first run.
    EXPECT_TRUE(app.firstRun());

    // Second attempt: the confirmation now matches, and a hint is given.
    fields[2]->setText(QStringLiteral("secret"));
    fields[3]->setText(QStringLiteral("my hint"));
    create->click();
    EXPECT_FALSE(app.firstRun());
    // The folder typed as ".../Vaults/Mine" is expected to become a "Mine.omb" directory holding
    // the group list file.
    EXPECT_TRUE(QFileInfo(env.home() + QStringLiteral("/Vaults/Mine.omb/GroupDirlist.plist")).isFile());
    EXPECT_TRUE(Credential::checkPassword(app.settings(), QStringLiteral("secret")));
    EXPECT_TRUE(window.findChild<QTreeWidget*>()->isVisibleTo(&window));
}

TEST(StartWindow, LoginFailuresShowTheHintAndLockingReturnsToTheLogin)
{
    TestEnvironment env;
    {
        AppDelegate first;
        setUpVault(env, first);
        ASSERT_TRUE(Credential::storePassword(first.settings(), QStringLiteral("right"), QStringLiteral("the hint")).ok());
        ASSERT_TRUE(first.updateSettings().ok());
    }
    AppDelegate app;
    StartWindow window(app, app.startUp());
    window.show();
    QLineEdit* password = visibleFields(&window).value(0);
    ASSERT_TRUE(password);
    QLabel* message = nullptr;
    // Four wrong attempts; the field is cleared each time so the next keyClicks do not append to
    // the old text.
    for (int failure = 1; failure <= 4; ++failure) {
        QTest::keyClicks(password, QStringLiteral("wrong"));
        QTest::keyClick(password, Qt::Key_Return);
        password->clear();
    }
    // Any label whose text contains the hint counts; if several do, the last one found is kept.
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("the hint")))
            message = label;
    }
    ASSERT_TRUE(message) << "the fourth failure shows the hint";

    QTest::keyClicks(password, QStringLiteral("right"));
    QTest::keyClick(password, Qt::Key_Return);
    QTreeWidget* tree = window.findChild<QTreeWidget*>();
    ASSERT_TRUE(tree);
    // A successful login switches the stacked widget to the tree page.
    EXPECT_EQ(window.findChild<QStackedWidget*>()->currentWidget(), tree);
    EXPECT_EQ(app.masterPassword(), QStringLiteral("right"));

    // The action is looked up by its localized title, so the match follows the current language.
    QAction* lock = actionNamed(window, localizedStringForKey(QStringLiteral("Lock.title")));
    ASSERT_TRUE(lock);
    ASSERT_TRUE(lock->isEnabled());
    lock->trigger();
    EXPECT_NE(window.findChild<QStackedWidget*>()->currentWidget(), tree);
    EXPECT_FALSE(lock->isEnabled());
    QAction* change = actionNamed(window, localizedStringForKey(QStringLiteral("Change Password...")));
    ASSERT_TRUE(change);
    EXPECT_FALSE(change->isEnabled()) << "nothing of the vault is reachable while locked";
    // The same password field is used again after locking, so the login page is expected to keep
    // that line edit rather than build a new one.
    QTest::keyClicks(password, QStringLiteral("right"));
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_EQ(window.findChild<QStackedWidget*>()->currentWidget(), tree);
}
