/*
 * Tests the parser for key-to-text string tables and the English lookup built on it. parse takes
 * raw bytes, picks the text encoding from any leading byte order mark, and returns either a hash
 * of keys to texts or an error that names the line or the encoding at fault. The last test sets
 * language 0 and checks that each key the core looks up has a text of its own.
 */
#include "app/Localization.h"
#include "app/StringsTable.h"

#include <gtest/gtest.h>

TEST(StringsTable, ParsesEntriesCommentsAndEscapes)
{
    // The first three bytes are the UTF-8 byte order mark, which parse has to skip. The table then
    // mixes both comment styles, quoted and bare keys, escapes, a key with no value, a key given
    // twice on one line and a value that is empty.
    const QByteArray text = "\xEF\xBB\xBF"
                            "/* Block\n comment */\n"
                            "// line comment\n"
                            "\"simple\" = \"Simple\";\n"
                            "\"quote\"=\"say \\\"hi\\\"\";\n"
                            "\"lines\" = \"one\\ntwo\\tthree\\\\\";\n"
                            "\"unicode\" = \"\\U00e9t\\u00E9\";\n"
                            "bare.key_1 = \"bare\";\n"
                            "\"only\";\n"
                            "\"dup\" = \"first\"; \"dup\" = \"second\";\n"
                            "\"utf8\" = \"简体中文\";  /* trailing */\n"
                            "\"empty\" = \"\";";
    auto parsed = StringsTable::parse(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().toStdString();
    const QHash<QString, QString>& t = parsed.value();
    EXPECT_EQ(t.value(QStringLiteral("simple")), QStringLiteral("Simple"));
    EXPECT_EQ(t.value(QStringLiteral("quote")), QStringLiteral("say \"hi\""));
    EXPECT_EQ(t.value(QStringLiteral("lines")), QStringLiteral("one\ntwo\tthree\\"));
    EXPECT_EQ(t.value(QStringLiteral("unicode")), QStringLiteral("été"));
    EXPECT_EQ(t.value(QStringLiteral("bare.key_1")), QStringLiteral("bare"));
    // A key written with no value maps to itself.
    EXPECT_EQ(t.value(QStringLiteral("only")), QStringLiteral("only"));
    // When a key repeats, the later value wins.
    EXPECT_EQ(t.value(QStringLiteral("dup")), QStringLiteral("second"));
    EXPECT_EQ(t.value(QStringLiteral("utf8")), QStringLiteral("简体中文"));
    EXPECT_TRUE(t.contains(QStringLiteral("empty")));
    // Nine keys in all: the duplicate counts once, and comments add none.
    EXPECT_EQ(t.size(), 9);
}

TEST(StringsTable, ReadsUtf16WithAByteOrderMark)
{
    const QString text = QStringLiteral("\"k\" = \"värde\";");
    QByteArray bytes("\xFF\xFE");
    // Each UTF-16 code unit is written low byte first, to match the FF FE mark that comes before
    // it.
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    auto parsed = StringsTable::parse(bytes);
    ASSERT_TRUE(parsed.ok()) << parsed.error().toStdString();
    EXPECT_EQ(parsed.value().value(QStringLiteral("k")), QStringLiteral("värde"));
}

TEST(StringsTable, DamagedTablesFailWithTheLine)
{
    // Each damaged text comes with the part its error must contain: the line where the fault
    // starts, or the encoding name for bytes that are not UTF-8. An unclosed block comment is
    // reported at the line where it opens, not at the end of the text.
    const struct
    {
        QByteArray text;
        const char* where;
    } cases[] = {
        {"\"a\" = \"b\"", "line 1"},
        {"\"a\" = \"b\";\n\"c\" = \"d", "line 2"},
        {"\"a\" = \"b\";\n\n/* open", "line 3"},
        {"\"a\" = ;", "line 1"},
        {"\"a\" = \"b\" \"c\";", "line 1"},
        {"= \"b\";", "line 1"},
        {"\"a\" = \"\\U12\";", "line 1"},
        {"\"a\" = \"\\UZZZZ\";", "line 1"},
        {"\"a\" = \"\xFF\xFE\xFD\";", "UTF-8"},
    };
    for (const auto& c : cases) {
        auto parsed = StringsTable::parse(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text.toStdString();
        EXPECT_TRUE(parsed.error().contains(QLatin1String(c.where))) << parsed.error().toStdString();
    }
}

TEST(StringsTable, EnglishHasARealTextForTheKeysTheCoreUses)
{
    QStringList keys = {QStringLiteral("GroupFileTypeTitle"), QStringLiteral("group_AllFiles"),
                        QStringLiteral("group_SECURENOTES"), QStringLiteral("group_Allnotes"),
                        QStringLiteral("kHelpUrl"), QStringLiteral("PassWord"),
                        QStringLiteral("SavePanel.message"), QStringLiteral("Next.text")};
    // The keys numbered 1 to 7 and 1 to 12 join the fixed ones.
    for (int i = 1; i <= 7; ++i)
        keys.append(QStringLiteral("weekItem%1.stringValue").arg(i));
    for (int i = 1; i <= 12; ++i)
        keys.append(QStringLiteral("monthiItem%1.stringValue").arg(i));
    // A key with no text would come back either empty or as the key itself, and the two checks
    // rule out both.
    Localization::instance().setLanguage(0);
    for (const QString& key : keys) {
        const QString text = localizedStringForKey(key);
        EXPECT_FALSE(text.isEmpty()) << key.toStdString();
        EXPECT_NE(text, key) << key.toStdString();
    }
}
