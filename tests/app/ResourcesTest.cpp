/*
 * Tests that Resources::imageWithfileName loads only the exact path it is given, that
 * findImageWithfileName also tries a ".png" suffix and then an "@2x.png" variant, and that the
 * language table names an icon that exists.
 */
#include "app/Localization.h"
#include "app/Resources.h"

#include <gtest/gtest.h>

TEST(Resources, ExactFormLoadsOnlyTheNamedFile)
{
    const QImage lock = Resources::imageWithfileName(QStringLiteral("About/loginLock.png"));
    ASSERT_FALSE(lock.isNull());
    EXPECT_EQ(lock.size(), QSize(128, 128));
    // Dropping the extension makes the exact form find nothing, even though "About/loginLock.png"
    // exists.
    EXPECT_TRUE(Resources::imageWithfileName(QStringLiteral("About/loginLock")).isNull());
    EXPECT_TRUE(Resources::imageWithfileName(QStringLiteral("About/PrefGeneral")).isNull());
}

TEST(Resources, SearchingFormTriesTheUsualVariants)
{
    const QImage exact = Resources::imageWithfileName(QStringLiteral("About/loginLock.png"));
    EXPECT_EQ(Resources::findImageWithfileName(QStringLiteral("About/loginLock.png")), exact);
    EXPECT_EQ(Resources::findImageWithfileName(QStringLiteral("About/loginLock")), exact) << "name.png";
    EXPECT_EQ(Resources::findImageWithfileName(QStringLiteral("About/PrefGeneral")),
              Resources::imageWithfileName(QStringLiteral("About/PrefGeneral@2x.png")))
        << "name@2x.png when nothing sharper is there";
    // A name with no variant on disk gives a null image, not a fallback picture.
    EXPECT_TRUE(Resources::findImageWithfileName(QStringLiteral("About/noSuchImage")).isNull());
}

TEST(Resources, TheLanguageIconNamedByTheTablesExists)
{
    // Language 0 is selected first so that localizedStringForKey reads a known table, and the icon
    // name comes from that table.
    Localization::instance().setLanguage(0);
    const QString name = QStringLiteral("LanguageIcon/") + localizedStringForKey(QStringLiteral("languageIcon"));
    EXPECT_FALSE(Resources::imageWithfileName(name).isNull()) << name.toStdString();
}
