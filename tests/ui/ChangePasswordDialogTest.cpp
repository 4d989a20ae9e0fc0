/*
 * Drives the change-password dialog directly by filling its four fields and calling its action,
 * while Alerts queues answers and records the messages shown. The first test checks the order of
 * rules: a wrong old password, then silent refusals, then the confirmation, and only then storage
 * on disk. The others cover the live strength label and a vault's password, which is handed back
 * instead of stored.
 */
#include "access/Credential.h"
#include "app/AppDelegate.h"
#include "format/StringDigest.h"
#include "support/TestEnvironment.h"
#include "ui/Alerts.h"
#include "ui/ChangePasswordDialog.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Sets all four fields together so each case starts from a known state.
void fill(ChangePasswordDialog& dialog, const QString& old, const QString& fresh, const QString& repeat,
          const QString& hint)
{
    dialog.oldField()->setText(old);
    dialog.newField()->setText(fresh);
    dialog.repeatField()->setText(repeat);
    dialog.hintField()->setText(hint);
}

} // namespace

TEST(ChangePasswordDialog, MasterPasswordChecksInOrderThenStores)
{
    TestEnvironment env;
    AppDelegate app;
    setUpVault(env, app);
    // The current password is stored before the dialog exists, and updateSettings writes it so a
    // fresh AppDelegate reads it back.
    ASSERT_TRUE(Credential::storePassword(app.settings(), QStringLiteral("Old one"), QStringLiteral("h")).ok());
    ASSERT_TRUE(app.updateSettings().ok());
    ChangePasswordDialog dialog(app);
    dialog.show();
    // Discards any messages recorded so far so each later check counts only its own.
    Alerts::takeShownMessages();

    fill(dialog, QStringLiteral("old one"), QStringLiteral("abc"), QStringLiteral("abc"), QStringLiteral("hint"));
    Alerts::queueAnswers({Alerts::Answer::First});
    dialog.changePasswordAction();
    EXPECT_EQ(Alerts::takeShownMessages(), QStringList{QStringLiteral("The old password is incorrect.")})
        << "letter case counts";
    EXPECT_EQ(dialog.oldField()->text(), QStringLiteral("old one")) << "the fields stay as typed";

    // Each case has the right old password but an empty new one, a differing repeat or an empty
    // hint. Each is refused with no alert and leaves the dialog open.
    const struct
    {
        QString fresh, repeat, hint;
    } silent[] = {{QString(), QStringLiteral("x"), QStringLiteral("h")},
                  {QStringLiteral("abc"), QStringLiteral("abd"), QStringLiteral("h")},
                  {QStringLiteral("abc"), QStringLiteral("abc"), QString()}};
    for (const auto& c : silent) {
        fill(dialog, QStringLiteral("Old one"), c.fresh, c.repeat, c.hint);
        dialog.changePasswordAction();
        EXPECT_TRUE(Alerts::takeShownMessages().isEmpty());
        EXPECT_TRUE(dialog.isVisible());
    }

    // Confirmation refused: nothing stored, the window stays.
    fill(dialog, QStringLiteral("Old one"), QStringLiteral("abc"), QStringLiteral("abc"), QStringLiteral("new hint"));
    Alerts::queueAnswers({Alerts::Answer::Second});
    dialog.changePasswordAction();
    EXPECT_EQ(Alerts::takeShownMessages().size(), 1);
    EXPECT_TRUE(dialog.isVisible());
    // A fresh AppDelegate reads the settings from disk, so this checks what was stored and not the
    // in-memory copy.
    EXPECT_TRUE(Credential::checkPassword(AppDelegate().settings(), QStringLiteral("Old one")));

    // Confirmed: stored at once; a weak password earns the extra warning.
    Alerts::queueAnswers({Alerts::Answer::First, Alerts::Answer::First});
    dialog.changePasswordAction();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Alerts::takeShownMessages().size(), 2);
    AppDelegate reread;
    EXPECT_TRUE(Credential::checkPassword(reread.settings(), QStringLiteral("abc")));
    EXPECT_EQ(Credential::hint(reread.settings()), QStringLiteral("new hint"));
    EXPECT_EQ(app.masterPassword(), QStringLiteral("abc"));
}

TEST(ChangePasswordDialog, StrengthIsShownWhileTyping)
{
    TestEnvironment env;
    AppDelegate app;
    ChangePasswordDialog dialog(app);
    const struct
    {
        const char* typed;
        const char* word;
    } cases[] = {{"", ""}, {"abc", "Weak"}, {"Ab1!Ab1!", "Moderate"}, {"Tr0ub4dor&3", "Strong"}};
    for (const auto& c : cases) {
        dialog.newField()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog.strengthLabel()->text(), QString::fromLatin1(c.word)) << c.typed;
    }
}

TEST(ChangePasswordDialog, AVaultsPasswordIsHandedBackNotStored)
{
    TestEnvironment env;
    AppDelegate app;
    // Given a vault name, the StringDigest digest of its current password and a path, the dialog
    // checks the old password against that digest.
    ChangePasswordDialog dialog(app, QStringLiteral("Vault.omb"), StringDigest::MD5_32BitUpper(QStringLiteral("stick pw")),
                                env.root() + QStringLiteral("/Vault.omb"));
    dialog.show();
    fill(dialog, QStringLiteral("stick pw"), QStringLiteral("new stick pw"), QStringLiteral("new stick pw"), QString());
    dialog.changePasswordAction();
    EXPECT_TRUE(dialog.changedPassword().isEmpty()) << "an empty hint stops it here too";
    dialog.hintField()->setText(QStringLiteral("unused"));
    dialog.changePasswordAction();
    EXPECT_EQ(dialog.changedPassword(), QStringLiteral("new stick pw"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The master password store stays empty, because the new password is only handed back through
    // changedPassword.
    EXPECT_FALSE(Credential::hasPassword(app.settings()));
}
