/*
 * Checks how Credential keeps a password in a Settings object. Only an Argon2id verifier and an
 * optional hint are stored, and checking compares the typed text exactly.
 * AppDelegate::upgradeClearPassword is covered too: it turns a stored clear password into a
 * verifier. Each test makes its own Settings object, so the tests share no state.
 */
#include "access/Credential.h"
#include "app/Settings.h"
#include "app/SettingsKeys.h"

#include <gtest/gtest.h>

TEST(Credential, ComparisonIsExact)
{
    Settings settings(QStringLiteral("/unused"));
    ASSERT_TRUE(Credential::storePassword(settings, QStringLiteral("Secret Pass"), QString()).ok());
    // Any change in case, a leading or trailing space, a dropped space or an empty entry must
    // fail.
    const struct
    {
        QString typed;
        bool matches;
    } cases[] = {
        {QStringLiteral("Secret Pass"), true}, {QStringLiteral("secret pass"), false},
        {QStringLiteral("SECRET PASS"), false}, {QStringLiteral("Secret Pass "), false},
        {QStringLiteral(" Secret Pass"), false}, {QStringLiteral("SecretPass"), false},
        {QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Credential::checkPassword(settings, c.typed), c.matches) << '"' << c.typed.toStdString() << '"';
}

TEST(Credential, WithoutAStoredPasswordNothingMatches)
{
    Settings settings(QStringLiteral("/unused"));
    // With no verifier stored, neither an empty entry nor any other entry matches.
    EXPECT_FALSE(Credential::hasPassword(settings));
    EXPECT_FALSE(Credential::checkPassword(settings, QString()));
    EXPECT_FALSE(Credential::checkPassword(settings, QStringLiteral("anything")));
    // A value not in verifier form matches nothing, not even the same text typed back.
    settings.setValue(SettingsKeys::PasswordHash, QStringLiteral("not a verifier"));
    EXPECT_FALSE(Credential::checkPassword(settings, QStringLiteral("not a verifier")));
}

TEST(Credential, StoresASaltedVerifierAndNeverTheClearPassword)
{
    Settings settings(QStringLiteral("/unused"));
    // A clear password already present must disappear once a verifier is stored.
    settings.setValue(SettingsKeys::ClearPassword, QStringLiteral("left over"));
    ASSERT_TRUE(Credential::storePassword(settings, QStringLiteral("pässwörd"), QStringLiteral("umlauts")).ok());
    const QString verifier = settings.stringValue(SettingsKeys::PasswordHash);
    EXPECT_TRUE(verifier.startsWith(QStringLiteral("$argon2id$"))) << verifier.toStdString();
    EXPECT_FALSE(settings.contains(SettingsKeys::ClearPassword));
    EXPECT_EQ(Credential::hint(settings), QStringLiteral("umlauts"));
    EXPECT_TRUE(Credential::checkPassword(settings, QStringLiteral("pässwörd")));

    Settings other(QStringLiteral("/unused"));
    ASSERT_TRUE(Credential::storePassword(other, QStringLiteral("pässwörd"), QString()).ok());
    // Storing the same password in a second Settings object gives a different verifier.
    EXPECT_NE(other.stringValue(SettingsKeys::PasswordHash), verifier) << "each verifier has its own salt";
    EXPECT_FALSE(other.contains(SettingsKeys::PasswordHint)) << "an empty hint is not stored";
    // Passing true as the fourth argument stores the hint key even though the hint is empty.
    ASSERT_TRUE(Credential::storePassword(other, QStringLiteral("x"), QString(), true).ok());
    EXPECT_TRUE(other.contains(SettingsKeys::PasswordHint));
}

TEST(Credential, UpgradeTurnsAClearPasswordIntoAVerifier)
{
    Settings settings(QStringLiteral("/unused"));
    // With nothing stored, the upgrade succeeds, returns an empty string and stores no password.
    auto nothing = AppDelegate::upgradeClearPassword(settings);
    ASSERT_TRUE(nothing.ok());
    EXPECT_EQ(nothing.value(), QString());
    EXPECT_FALSE(Credential::hasPassword(settings));

    settings.setValue(SettingsKeys::ClearPassword, QStringLiteral("old one"));
    // The clear password is returned, turned into a verifier and removed from the settings.
    auto found = AppDelegate::upgradeClearPassword(settings);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value(), QStringLiteral("old one"));
    EXPECT_FALSE(settings.contains(SettingsKeys::ClearPassword));
    EXPECT_TRUE(Credential::checkPassword(settings, QStringLiteral("old one")));

    // A verifier already there wins over a stale clear copy.
    settings.setValue(SettingsKeys::ClearPassword, QStringLiteral("stale"));
    // The upgrade still succeeds and removes the stale copy, but the existing verifier for "old
    // one" is kept.
    ASSERT_TRUE(AppDelegate::upgradeClearPassword(settings).ok());
    EXPECT_TRUE(Credential::checkPassword(settings, QStringLiteral("old one")));
    EXPECT_FALSE(Credential::checkPassword(settings, QStringLiteral("stale")));
    EXPECT_FALSE(settings.contains(SettingsKeys::ClearPassword));
}
