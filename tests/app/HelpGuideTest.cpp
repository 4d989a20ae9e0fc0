/*
 * Tests HelpGuide::localUrl, which turns a built-in help address into a file written under the
 * cache folder and returns a local file URL that keeps the fragment; other addresses pass or are
 * refused. The helpers read a written page back with regular expressions into a WrittenPage
 * holding its language, ids, pictures, links, title and the menu texts it names. The main test
 * compares every language table's help page with the English one, and checks each menu text
 * against what that language's table shows on screen.
 */
#include "app/HelpGuide.h"
#include "app/StringsTable.h"
#include "core/FileIO.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// One page of the guide as the help command writes it out and a browser reads it.
struct WrittenPage
{
    QString path;
    QString html;
    QString lang;
    QSet<QString> ids;
    QSet<QString> pictures;
    QStringList links;
    QString title;
    QStringList menuTexts;
};

// For each match, collects the last group that captured. For most patterns that is their only
// group; in the link pattern it is the quoted address, not "href" or "src".
QStringList capturesOf(const QString& html, const QString& pattern)
{
    QStringList found;
    for (const QRegularExpressionMatch& match : QRegularExpression(pattern).globalMatch(html))
        found.append(match.captured(match.lastCapturedIndex()));
    return found;
}

// The text of a bit of the page, without its tags and with the entities the guide uses.
QString plainText(const QString& html)
{
    QString text = html;
    // Tags are removed first and the entities decoded after. "&amp;" is decoded last, so
    // "&amp;gt;" becomes the text "&gt;" and not a ">".
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    // simplified() trims and collapses runs of whitespace, so line breaks inside a tag's text do
    // not change the comparisons.
    return text.simplified();
}

WrittenPage readWrittenPage(const QString& path)
{
    WrittenPage page;
    page.path = path;
    page.html = QString::fromUtf8(FileIO::readFile(path).value());
    // A page with no lang attribute or no title gives an empty string through value(0), rather
    // than a failure.
    page.lang = capturesOf(page.html, QStringLiteral(R"re(<html\b[^>]*\blang="([^"]*)")re")).value(0);
    const QStringList ids = capturesOf(page.html, QStringLiteral(R"re(\bid="([^"]*)")re"));
    page.ids = QSet<QString>(ids.begin(), ids.end());
    const QStringList pictures = capturesOf(page.html, QStringLiteral(R"re(\bsrc="([^"]*)")re"));
    page.pictures = QSet<QString>(pictures.begin(), pictures.end());
    page.links = capturesOf(page.html, QStringLiteral(R"re(\b(href|src)="([^"]*)")re"));
    // The title and menu patterns are lazy, and their dot does not match a line break, so a title
    // or menu span is found only when it sits on one line.
    page.title = plainText(capturesOf(page.html, QStringLiteral(R"re(<title>(.*?)</title>)re")).value(0));
    for (const QString& text :
         capturesOf(page.html, QStringLiteral(R"re(<span class="menu">(.*?)</span>)re")))
        page.menuTexts.append(plainText(text));
    return page;
}

// Every language's table, by its folder name ("de", "pt-PT"…).
QHash<QString, QHash<QString, QString>> everyTable()
{
    QHash<QString, QHash<QString, QString>> tables;
    const QDir strings(QStringLiteral(":/strings"));
    // Folders without a Main.strings, or whose table fails to parse, are skipped and do not count
    // toward the minimum checked later. A folder such as "de.lproj" is keyed "de".
    for (const QString& folder : strings.entryList(QDir::Dirs)) {
        QFile file(strings.filePath(folder + QStringLiteral("/Main.strings")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        auto table = StringsTable::parse(file.readAll());
        if (table.ok())
            tables.insert(QString(folder).remove(QStringLiteral(".lproj")), table.value());
    }
    return tables;
}

// What the screen shows for a text of the table: "VAULT ON %@" is written
// "VAULT ON …" in the guide.
QSet<QString> screenTexts(const QHash<QString, QString>& table)
{
    QSet<QString> texts;
    // Only the table's values count. They are simplified like the parts of the guide's menu texts
    // they are compared with.
    for (const QString& value : table)
        texts.insert(QString(value).replace(QStringLiteral("%@"), QStringLiteral("…")).simplified());
    return texts;
}

} // namespace

TEST(HelpGuide, TheBuiltInGuideIsWrittenOutAndOpenedFromTheCache)
{
    TestEnvironment env;
    // The cache is moved under the test folder, so the written page's path can be checked against
    // it.
    env.set("XDG_CACHE_HOME", env.root() + QStringLiteral("/cache"));
    auto url = HelpGuide::localUrl(QStringLiteral("qrc:/help/index.html#portable"));
    ASSERT_TRUE(url.ok()) << url.error().toStdString();
    EXPECT_TRUE(url.value().isLocalFile());
    // The fragment is carried over to the local URL, and the file itself must be byte for byte the
    // resource.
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
    // Web and file addresses are accepted. Built-in addresses outside the help folder, help pages
    // not in the build, script addresses and the empty address are refused.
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
    // A file sits where the cache folder would be made, so writing the page fails and the error
    // must carry a message.
    ASSERT_TRUE(FileIO::writeFileAtomically(blocked, "a file where a folder should be").ok());
    env.set("XDG_CACHE_HOME", blocked);
    auto url = HelpGuide::localUrl(QStringLiteral("qrc:/help/index.html"));
    EXPECT_FALSE(url.ok());
    EXPECT_FALSE(url.error().isEmpty());
}

TEST(HelpGuide, EveryLanguageOpensItsOwnCompletePage)
{
    TestEnvironment env;
    const auto tables = everyTable();
    ASSERT_TRUE(tables.contains(QStringLiteral("en")));
    // At least 8 parsed tables, English among them, are required, so a broken resource path cannot
    // pass with few or no languages.
    ASSERT_GE(tables.size(), 8);

    // The English page is the reference, so its ids and pictures must be non-empty for the
    // equality checks below to compare real sets. The folder the pages are written to bounds every
    // link.
    auto englishUrl = HelpGuide::localUrl(tables.value(QStringLiteral("en")).value(QStringLiteral("kHelpUrl")));
    ASSERT_TRUE(englishUrl.ok()) << englishUrl.error().toStdString();
    const WrittenPage english = readWrittenPage(englishUrl.value().toLocalFile());
    ASSERT_FALSE(english.ids.isEmpty());
    ASSERT_FALSE(english.pictures.isEmpty());
    const QDir written(HelpGuide::cacheFolder());

    QSet<QString> pagesSeen;
    for (auto table = tables.cbegin(); table != tables.cend(); ++table) {
        const QString& language = table.key();
        SCOPED_TRACE(language.toStdString());
        const QString address = table.value().value(QStringLiteral("kHelpUrl"));
        auto url = HelpGuide::localUrl(address);
        ASSERT_TRUE(url.ok()) << url.error().toStdString();
        ASSERT_TRUE(url.value().isLocalFile());
        const QString path = url.value().toLocalFile();
        ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        // Each language has a page of its own, not the English one by fallback.
        EXPECT_TRUE(QFile::exists(QLatin1Char(':') + QUrl(address).path())) << address.toStdString();
        EXPECT_FALSE(pagesSeen.contains(path)) << "two languages share " << path.toStdString();
        pagesSeen.insert(path);

        const WrittenPage page = readWrittenPage(path);
        // lang must equal the folder name, "pt-PT" included, and the title must equal the table's
        // HelpMenuItem1.title.
        EXPECT_EQ(page.lang, language);
        EXPECT_EQ(page.title, table.value().value(QStringLiteral("HelpMenuItem1.title")));
        // Every language keeps the English page's ids and pictures, so anchors and images line up
        // across languages.
        EXPECT_EQ(page.ids, english.ids);
        EXPECT_EQ(page.pictures, english.pictures);

        for (const QString& link : page.links) {
            SCOPED_TRACE(link.toStdString());
            const QUrl target(link);
            // Anchors must name an id on the same page. Other links are resolved from the page's
            // folder and must be files inside the written guide, which holds when relativeFilePath
            // does not start with "..".
            ASSERT_TRUE(target.isRelative() && target.host().isEmpty()) << "points outside the guide";
            if (link.startsWith(QLatin1Char('#'))) {
                EXPECT_TRUE(page.ids.contains(link.mid(1))) << "no such section";
                continue;
            }
            const QString file = QDir::cleanPath(QFileInfo(path).dir().filePath(target.path()));
            EXPECT_TRUE(QFileInfo(file).isFile()) << "missing: " << file.toStdString();
            EXPECT_FALSE(written.relativeFilePath(file).startsWith(QStringLiteral(".."))) << "outside the written guide";
        }

        // Every button, menu, window and setting the page names reads as on
        // the screen in that language: "File > Add Files…" names two texts.
        const QSet<QString> onScreen = screenTexts(table.value());
        ASSERT_FALSE(page.menuTexts.isEmpty());
        for (const QString& menuText : page.menuTexts) {
            // plainText has already decoded "&gt;" into ">", so "File &gt; Add Files…" splits into
            // "File" and "Add Files…", each trimmed and looked up among the screen texts.
            for (const QString& part : menuText.split(QLatin1Char('>'))) {
                EXPECT_TRUE(onScreen.contains(part.simplified()))
                    << "not a text of the " << language.toStdString() << " table: " << part.simplified().toStdString();
            }
        }
    }
}

TEST(HelpGuide, APageMissingFromTheBuildFallsBackToEnglish)
{
    TestEnvironment env;
    // No "index.xx.html" is built, so the English "index.html" is written instead, with the
    // fragment kept and lang "en".
    auto url = HelpGuide::localUrl(QStringLiteral("qrc:/help/index.xx.html#notes"));
    ASSERT_TRUE(url.ok()) << url.error().toStdString();
    EXPECT_EQ(QFileInfo(url.value().toLocalFile()).fileName(), QStringLiteral("index.html"));
    EXPECT_EQ(url.value().fragment(), QStringLiteral("notes"));
    EXPECT_EQ(readWrittenPage(url.value().toLocalFile()).lang, QStringLiteral("en"));

    // No English page of that name either: an error, not some other page.
    EXPECT_FALSE(HelpGuide::localUrl(QStringLiteral("qrc:/help/missing.de.html")).ok());
    // An empty base name before the language part has no English page either and is refused.
    EXPECT_FALSE(HelpGuide::localUrl(QStringLiteral("qrc:/help/.de.html")).ok());
}
