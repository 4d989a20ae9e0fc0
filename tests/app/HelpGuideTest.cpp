#include "app/HelpGuide.h"
#include "core/FileIO.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(HelpGuide, TheBuiltInGuideIsWrittenOutAndOpenedFromTheCache)
{
    TestEnvironment env;
    env.set("XDG_CACHE_HOME", env.root() + QStringLiteral("/cache"));
    auto url = HelpGuide::localUrl(QStringLiteral("qrc:/help/index.html#portable"));
    ASSERT_TRUE(url.ok()) << url.error().toStdString();
    EXPECT_TRUE(url.value().isLocalFile());
    EXPECT_EQ(url.value().fragment(), QStringLiteral("portable"));
    const QString page = url.value().toLocalFile();
    EXPECT_TRUE(page.startsWith(env.root() + QStringLiteral("/cache/ombrel/help/")));
    QFile resource(QStringLiteral(":/help/index.html"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    auto written = FileIO::readFile(page);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value(), resource.readAll());

    // An old page left behind is replaced.
    ASSERT_TRUE(FileIO::writeFileAtomically(page, "stale").ok());
    ASSERT_TRUE(HelpGuide::localUrl(QStringLiteral("qrc:/help/index.html")).ok());
    EXPECT_NE(FileIO::readFile(page).value(), QByteArray("stale"));
}

TEST(HelpGuide, OtherAddressesPassOrAreRefused)
{
    TestEnvironment env;
    const struct
    {
        const char* address;
        bool ok;
    } cases[] = {
        {"https://example.org/help", true},
        {"file:///usr/share/doc/ombrel/index.html", true},
        {"qrc:/strings/en.lproj/Main.strings", false},
        {"qrc:/help/missing.html", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto url = HelpGuide::localUrl(QString::fromLatin1(c.address));
        EXPECT_EQ(url.ok(), c.ok) << c.address;
    }
}

TEST(HelpGuide, AnUnwritableCacheIsAnError)
{
    TestEnvironment env;
    const QString blocked = env.root() + QStringLiteral("/blocked");
    ASSERT_TRUE(FileIO::writeFileAtomically(blocked, "a file where a folder should be").ok());
    env.set("XDG_CACHE_HOME", blocked);
    auto url = HelpGuide::localUrl(QStringLiteral("qrc:/help/index.html"));
    EXPECT_FALSE(url.ok());
    EXPECT_FALSE(url.error().isEmpty());
}
