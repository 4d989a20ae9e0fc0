/*
 * Exercises the login, idle-lock, password-change and vault-setup flows. Most tests create a
 * TestEnvironment, then an AppDelegate, and store a password through Credential. They then check
 * what was persisted by building a second AppDelegate that rereads it. The idle-lock tests create
 * no environment; the second one injects a clock closure so that time moves only when the test
 * adds to a local counter, and it counts lockDue signals. Table-driven checks mostly stream the
 * failing case into the message.
 */
#include "access/ChangePassword.h"
#include "access/Credential.h"
#include "access/IdleLock.h"
#include "access/LoginAttempts.h"
#include "access/VaultSetup.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"
#include "format/StringDigest.h"
#include "platform/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(LoginAttempts, FailuresAndTheHintPopover)
{
    // The environment is declared before the delegates, so it outlives them: locals are destroyed
    // in reverse order.
    TestEnvironment env;
    AppDelegate app;
    // The stored password is "Right", and every attempt below types "right", which differs only in
    // case, so each one counts as a failure.
    ASSERT_TRUE(Credential::storePassword(app.settings(), QStringLiteral("Right"), QStringLiteral("the usual one")).ok());
    LoginAttempts login(app.settings());
    // showsHintAfterFailure turns true at the fourth failure, but hint() is read every time. Up to
    // the fifth failure it carries the stored hint in a 300×79 popover. From the sixth on, it
    // carries the localized placeholder title, a different body and a 300×118 size.
    for (int failure = 1; failure <= 7; ++failure) {
        EXPECT_FALSE(login.enter(QStringLiteral("right")));
        EXPECT_EQ(login.errorCount(), failure);
        EXPECT_EQ(login.showsHintAfterFailure(), failure >= 4) << failure;
        const LoginAttempts::Hint hint = login.hint();
        if (failure < 6) {
            EXPECT_EQ(hint.title, QStringLiteral("Password hint"));
            EXPECT_EQ(hint.body, QStringLiteral("the usual one"));
            EXPECT_EQ(hint.size, QSize(300, 79));
        } else {
            EXPECT_EQ(hint.title, localizedStringForKey(QStringLiteral("passwordhint1.placeholderString")));
            EXPECT_NE(hint.body, QStringLiteral("the usual one")) << "the hint is no longer shown";
            EXPECT_EQ(hint.size, QSize(300, 118));
        }
    }
    // A correct entry resets the error count to zero.
    EXPECT_TRUE(login.enter(QStringLiteral("Right")));
    EXPECT_EQ(login.errorCount(), 0);

    // This second delegate has the verifier removed from its settings: not even an empty line can
    // be entered, and the hint body is empty.
    AppDelegate nothingStored;
    nothingStored.settings().remove(SettingsKeys::PasswordHash);
    LoginAttempts empty(nothingStored.settings());
    EXPECT_FALSE(empty.enter(QString()));
    EXPECT_EQ(empty.hint().body, QString()) << "no hint: an empty line";
}


TEST(IdleLock, DelaysOfTheChoices)
{
    const struct
    {
        qint64 choice;
        std::chrono::milliseconds delay;
    } cases[] = {{0, 0ms}, {1, 30s}, {2, 60s}, {3, 300s}, {4, 900s}, {5, 0ms}, {-1, 0ms}};
    for (const auto& c : cases)
        EXPECT_EQ(IdleLock::delayFor(c.choice), c.delay) << c.choice;
}

TEST(IdleLock, LocksOnceWhenTheClockPassesTheLastActionPlusTheDelay)
{
    // Times are in milliseconds, as remaining() below confirms.
    qint64 clock = 5000;
    IdleLock lock;
    lock.setClock([&] { return clock; });
    int locks = 0;
    QObject::connect(&lock, &IdleLock::lockDue, [&] { ++locks; });

    lock.setAfterLock(0);
    EXPECT_FALSE(lock.isArmed());
    clock += 3'600'000;
    lock.checkDeadline();
    EXPECT_EQ(locks, 0) << "choice 0 never locks";

    // setAfterLock arms from the current clock. Worked: the clock is 3,605,000, so the deadline is
    // 3,665,000, and after 59,999 ms one millisecond remains.
    lock.setAfterLock(2); // one minute
    clock += 59'999;
    lock.checkDeadline();
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(lock.remaining(), std::chrono::milliseconds(1));
    // Calling it again moves the deadline to 3,664,999 + 60,000 = 3,724,999. The clock is
    // 3,694,999 after 30 s and exactly 3,724,999 after 60 s, so reaching the deadline exactly is
    // enough to fire.
    lock.setAfterLock(2); // an action: the minute counts from here
    clock += 30'000;
    lock.checkDeadline();
    EXPECT_EQ(locks, 0);
    clock += 30'000;
    lock.checkDeadline();
    EXPECT_EQ(locks, 1);
    // Firing disarms the lock, so later idle time gives no second signal until setAfterLock arms
    // it again.
    EXPECT_FALSE(lock.isArmed());
    clock += 900'000;
    lock.checkDeadline();
    EXPECT_EQ(locks, 1) << "one lock per idle period";

    lock.setAfterLock(1);
    // cancel() drops the deadline just armed, so passing the 30 s delay (31 s here) does not fire.
    lock.cancel(); // locked on command meanwhile
    clock += 31'000;
    lock.checkDeadline();
    EXPECT_EQ(locks, 1);
}

TEST(ChangePassword, ChecksInTheirOrder)
{
    TestEnvironment env;
    AppDelegate app;
    ASSERT_TRUE(Credential::storePassword(app.settings(), QStringLiteral("Old"), QStringLiteral("h")).ok());
    using R = ChangePassword::Refusal;
    // The rows show the order of the checks, with the first failing check deciding the result. A
    // wrong old password is reported even when everything else is empty. Next comes an empty or
    // all-space new password, which is reported even though its repeat is "x". Then comes a repeat
    // that differs by case or is empty, then an empty hint.
    const struct
    {
        ChangePassword::Request request;
        R master;
    } cases[] = {
        {{QStringLiteral("old"), QStringLiteral("new"), QStringLiteral("new"), QStringLiteral("hint")}, R::WrongOldPassword},
        {{QStringLiteral("old"), QString(), QString(), QString()}, R::WrongOldPassword},
        {{QStringLiteral("Old"), QString(), QStringLiteral("x"), QStringLiteral("hint")}, R::EmptyNewPassword},
        {{QStringLiteral("Old"), QStringLiteral("   "), QStringLiteral("   "), QStringLiteral("hint")}, R::EmptyNewPassword},
        {{QStringLiteral("Old"), QStringLiteral("new"), QStringLiteral("New"), QStringLiteral("hint")}, R::RepeatDiffers},
        {{QStringLiteral("Old"), QStringLiteral("new"), QString(), QStringLiteral("hint")}, R::RepeatDiffers},
        {{QStringLiteral("Old"), QStringLiteral("new"), QStringLiteral("new"), QString()}, R::EmptyHint},
        {{QStringLiteral("Old"), QStringLiteral("new"), QStringLiteral("new"), QStringLiteral("hint")}, R::None},
    };
    // checkVault gets an empty first argument and this digest of "Old", and it must refuse exactly
    // the rows the master check refuses.
    const QString vaultDigest = StringDigest::MD5_32BitUpper(QStringLiteral("Old"));
    for (const auto& c : cases) {
        EXPECT_EQ(ChangePassword::checkMaster(app, c.request), c.master);
        EXPECT_EQ(ChangePassword::checkVault(QString(), vaultDigest, c.request), c.master) << "a vault checks alike";
    }
}

TEST(ChangePassword, StoringTheMasterPassword)
{
    TestEnvironment env;
    AppDelegate app;
    ASSERT_TRUE(Credential::storePassword(app.settings(), QStringLiteral("Old"), QStringLiteral("h")).ok());
    const ChangePassword::Request request{QStringLiteral("Old"), QStringLiteral("Brand new 1!"),
                                          QStringLiteral("Brand new 1!"), QStringLiteral("new hint")};
    // Storing updates the running delegate's password. The fresh delegate below rereads the new
    // verifier and hint, and the old password no longer checks.
    ASSERT_TRUE(ChangePassword::storeMasterPassword(app, request).ok());
    EXPECT_EQ(app.masterPassword(), QStringLiteral("Brand new 1!"));
    AppDelegate reread;
    EXPECT_TRUE(Credential::checkPassword(reread.settings(), QStringLiteral("Brand new 1!")));
    EXPECT_FALSE(Credential::checkPassword(reread.settings(), QStringLiteral("Old")));
    EXPECT_EQ(Credential::hint(reread.settings()), QStringLiteral("new hint"));
    EXPECT_TRUE(ChangePassword::warnsWeak(QStringLiteral("password")));
    EXPECT_FALSE(ChangePassword::warnsWeak(QStringLiteral("Tr0ub4dor&3")));
}

TEST(VaultSetup, StoresWhatTheWizardStores)
{
    TestEnvironment env;
    {
        AppDelegate app;
        // The name is given without an extension, and the created root gets ".omb" appended. The
        // hint is empty.
        auto root = VaultSetup::createVault(app, env.home() + QStringLiteral("/Videos/My Vault"), QStringLiteral("pw"),
                                            QString(), true);
        ASSERT_TRUE(root.ok()) << root.error().toStdString();
        EXPECT_EQ(root.value(), env.home() + QStringLiteral("/Videos/My Vault.omb"));
        EXPECT_TRUE(QFileInfo(root.value()).isDir());
        EXPECT_EQ(app.masterPassword(), QStringLiteral("pw"));
    }
    // Rereading after the first delegate is gone means the checks see only what was persisted,
    // including the root recorded in the defaults store.
    AppDelegate reread;
    const Settings& settings = reread.settings();
    EXPECT_TRUE(settings.boolValue(SettingsKeys::FirstRun));
    EXPECT_EQ(settings.realValue(SettingsKeys::WindowWidth), 800);
    EXPECT_EQ(settings.realValue(SettingsKeys::WindowHeight), 500);
    EXPECT_EQ(settings.intValue(SettingsKeys::RememberBox), 1);
    EXPECT_FALSE(settings.contains(SettingsKeys::PasswordHint)) << "an empty hint is not stored";
    EXPECT_TRUE(Credential::checkPassword(settings, QStringLiteral("pw")));
    EXPECT_EQ(DefaultsStore().value(SettingsKeys::RootDir).toString(), env.home() + QStringLiteral("/Videos/My Vault.omb"));
}

TEST(VaultSetup, AFolderThatCannotBeMadeStoresNothing)
{
    TestEnvironment env;
    // A plain file at home/file blocks the folder home/file/V.omb, so creation fails, first run
    // stays set and no root is recorded.
    TestFiles::write(env.home() + QStringLiteral("/file"), "in the way");
    AppDelegate app;
    auto root = VaultSetup::createVault(app, env.home() + QStringLiteral("/file/V"), QStringLiteral("pw"), QString());
    EXPECT_FALSE(root.ok());
    EXPECT_TRUE(app.firstRun());
    EXPECT_FALSE(DefaultsStore().contains(SettingsKeys::RootDir));
    // Empty or whitespace-only passwords are refused, and the last check confirms that no V.omb
    // folder was left behind.
    EXPECT_FALSE(VaultSetup::createVault(app, env.home() + QStringLiteral("/V"), QString(), QString()).ok())
        << "an empty password is refused";
    EXPECT_FALSE(VaultSetup::createVault(app, env.home() + QStringLiteral("/V"), QStringLiteral(" \t "), QString()).ok())
        << "so is one of spaces alone";
    EXPECT_FALSE(QFileInfo::exists(env.home() + QStringLiteral("/V.omb")));
}
