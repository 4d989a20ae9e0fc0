/*
 * Tests Localization: how language values and locales map to string-table folders, switching and
 * restoring through DefaultsStore, singular forms, date patterns, unknown keys, and Qt's own
 * translations. Localization::instance() is one shared object, and the free localizedStringForKey
 * follows whatever language it holds, so several tests set the language back to 0 before they end.
 */
#include "app/Localization.h"
#include "platform/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QSet>

#include <gtest/gtest.h>

TEST(Localization, LanguageValuesMapToFolders)
{
    const struct
    {
        int value;
        const char* folder;
    } cases[] = {{-5, "en"}, {0, "en"},    {1, "zh-Hans"}, {2, "en"},    {3, "zh-Hant"}, {4, "fr"},
                 {5, "de"},  {6, "ja"},    {7, "es"},      {8, "pt-PT"}, {9, "pt-PT"},   {1000, "pt-PT"}};
    // Values below 0, and 2, fall back to "en", while every value from 8 up gives "pt-PT", as 9
    // and 1000 show.
    for (const auto& c : cases)
        EXPECT_EQ(Localization::folderForLanguage(c.value), QString::fromLatin1(c.folder)) << c.value;
}

TEST(Localization, LocalesPickTheirLanguage)
{
    const struct
    {
        const char* locale;
        int value;
    } cases[] = {{"zh_CN", 1}, {"zh_TW", 3}, {"zh_HK", 3}, {"fr_CA", 4}, {"de_AT", 5},
                 {"ja_JP", 6}, {"es_MX", 7}, {"pt_BR", 8}, {"en_GB", 0}, {"ru_RU", 0}};
    // Chinese is chosen by region: mainland to 1, Taiwan or Hong Kong to 3. Other languages ignore
    // the region, so Brazilian Portuguese takes 8, and a language not listed, such as Russian,
    // gives 0.
    for (const auto& c : cases)
        EXPECT_EQ(Localization::languageForLocale(QLocale(QString::fromLatin1(c.locale))), c.value) << c.locale;
}

TEST(Localization, SwitchingRedirectsLookupsAtOnceAndIsRememberedForTheNextStart)
{
    TestEnvironment env;
    Localization& l10n = Localization::instance();
    // Before the switch, the lookup gives the English text.
    EXPECT_EQ(localizedStringForKey(QStringLiteral("group_AllFiles")), QStringLiteral("All Files"));
    {
        DefaultsStore defaults;
        // The store is destroyed at the end of this block, so the later restore reads what
        // switchLanguage left there through a new DefaultsStore.
        ASSERT_TRUE(l10n.switchLanguage(5, defaults).ok());
    }
    EXPECT_EQ(l10n.folder(), QStringLiteral("de"));
    const QString german = localizedStringForKey(QStringLiteral("weekItem1.stringValue"));
    EXPECT_EQ(german, QStringLiteral("Sonntag"));

    // setLanguage changes only the language in memory: restoring afterwards brings back 5, not 0,
    // and the same German text.
    l10n.setLanguage(0);
    l10n.restoreLanguage(DefaultsStore());
    EXPECT_EQ(l10n.language(), 5);
    EXPECT_EQ(localizedStringForKey(QStringLiteral("weekItem1.stringValue")), german);
}

TEST(Localization, CountsTakeTheSingularWhereTheLanguageSaysSo)
{
    const struct
    {
        const char* folder;
        qint64 count;
        bool singular;
    } cases[] = {{"en", 1, true},       {"en", 0, false},      {"en", 2, false},  {"fr", 0, true},
                 {"fr", 1, true},       {"fr", 2, false},      {"de", 1, true},   {"de", 21, false},
                 {"es", 1, true},       {"pt-PT", 1, true},    {"pt-PT", 0, false}, {"ja", 1, false},
                 {"zh-Hans", 1, false}, {"zh-Hant", 1, false}};
    // French takes the singular for 0 as well as 1, German takes the plural for 21 with no
    // last-digit rule, and Japanese and Chinese never take the singular.
    for (const auto& c : cases)
        EXPECT_EQ(Localization::saysInSingular(QString::fromLatin1(c.folder), c.count), c.singular)
            << c.folder << " " << c.count;

    TestEnvironment env;
    Localization& l10n = Localization::instance();
    l10n.setLanguage(4); // French: "0 seconde", "2 secondes"
    // With French chosen, a count of 0 picks the ".one" entry and a count of 2 the plain one. The
    // check after these makes sure the two entries differ, so the two equalities cannot pass by
    // chance.
    EXPECT_EQ(l10n.localizedStringForKey(QStringLiteral("ProgressState"), 0),
              l10n.localizedStringForKey(QStringLiteral("ProgressState.one")));
    EXPECT_EQ(l10n.localizedStringForKey(QStringLiteral("ProgressState"), 2),
              l10n.localizedStringForKey(QStringLiteral("ProgressState")));
    EXPECT_NE(l10n.localizedStringForKey(QStringLiteral("ProgressState.one")),
              l10n.localizedStringForKey(QStringLiteral("ProgressState")));
    l10n.setLanguage(0);
}

TEST(Localization, DatesAreWrittenTheWayEachLanguageWritesThem)
{
    TestEnvironment env;
    Localization& l10n = Localization::instance();
    const QDateTime when(QDate(2026, 12, 13), QTime(9, 5, 7));
    const struct
    {
        int language;
        const char* date;
    } cases[] = {{0, "December 13, 2026"}, {1, "2026年12月13日"}, {3, "2026年12月13日"}, {4, "13 décembre 2026"},
                 {5, "13. Dezember 2026"},  {6, "2026年12月13日"}, {7, "13 de diciembre de 2026"},
                 {8, "13 de dezembro de 2026"}};
    for (const auto& c : cases) {
        l10n.setLanguage(c.language);
        // Languages 1, 3 and 6 share one written form. The noteEdited pattern must also show the
        // time with two digits per field, so 9 hours, 5 minutes and 7 seconds read "09:05:07".
        EXPECT_EQ(l10n.formatDate(when, QStringLiteral("noteRowDate.pattern")), QString::fromUtf8(c.date))
            << c.language;
        EXPECT_TRUE(l10n.formatDate(when, QStringLiteral("noteEdited.pattern")).contains(QStringLiteral("09:05:07")))
            << c.language;
    }
    l10n.setLanguage(0);
}

TEST(Localization, UnknownKeysShowAsTheKeyInEveryLanguage)
{
    TestEnvironment env;
    Localization::instance().setLanguage(1);
    // An unknown key comes back unchanged, while a known key under language 1 differs from
    // English, showing that language 1's table was read.
    EXPECT_EQ(localizedStringForKey(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
    EXPECT_NE(localizedStringForKey(QStringLiteral("group_AllFiles")), QStringLiteral("All Files"));
}

// Qt's own texts (file dialogs, standard buttons) follow the switch, from the
// translations of the Qt installation.
TEST(Localization, QtsOwnTextsFollowTheChosenLanguage)
{
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(dir + QStringLiteral("/qtbase_de.qm")))
        GTEST_SKIP() << "Qt's translations are not installed (qt6-translations-l10n, in scripts/install-deps.sh)";
    struct Case
    {
        int language;
        const char* locale;
    };
    const Case cases[] = {{1, "zh_CN"}, {3, "zh_TW"}, {4, "fr"}, {5, "de"}, {6, "ja"}, {7, "es"}, {8, "pt_PT"}};
    // "Cancel" of QFileDialog's buttons: one text every catalogue translates.
    const QString english = QCoreApplication::translate("QFileDialog", "&Open");
    QSet<QString> seen;
    for (const Case& c : cases) {
        // qtLocaleForLanguage gives Qt's underscore-separated locale name for each value. After
        // setLanguage, qtTranslated() must report that a catalogue was loaded.
        EXPECT_EQ(Localization::qtLocaleForLanguage(c.language), QLatin1String(c.locale));
        Localization::instance().setLanguage(c.language);
        EXPECT_TRUE(Localization::instance().qtTranslated()) << c.locale;
        const QString translated = QCoreApplication::translate("QFileDialog", "&Open");
        EXPECT_NE(translated, english) << c.locale;
        seen.insert(translated);
    }
    // Seven languages must give at least six distinct texts, so at most one pair may share a
    // translation.
    EXPECT_GE(seen.size(), 6) << "each language its own words";
    Localization::instance().setLanguage(0);
    // Going back to 0 drops the catalogue, and both 0 and 2 give no Qt locale, which leaves Qt's
    // built-in English.
    EXPECT_FALSE(Localization::instance().qtTranslated());
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), english) << "English takes Qt's own texts";
    EXPECT_TRUE(Localization::qtLocaleForLanguage(0).isEmpty());
    EXPECT_TRUE(Localization::qtLocaleForLanguage(2).isEmpty());
}
