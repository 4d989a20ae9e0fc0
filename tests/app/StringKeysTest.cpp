// Keeps the string tables complete: every key the sources look up, and every
// key the menus and pop-ups build from a pattern at run time, has a text in
// every language, and the languages agree on keys and placeholders.

#include "app/Localization.h"
#include "app/StringsTable.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Keys the program builds at run time, so that no literal in the sources
// names them: a pattern with one placeholder and the numbers filled into it.
struct BuiltKeys
{
    // A printf-style or Qt-style key with one placeholder; builtKeys fills in only the first
    // placeholder it finds.
    const char* pattern;
    // Each number gives one key that every table must contain.
    std::vector<int> fills;
};

// A lookup in the sources that builds keys from a pattern fails the coverage test unless its shape
// appears here, so a new pattern needs an entry with every number the program fills in. The %zd,
// %d and %1 forms all compare alike through patternShape.
const BuiltKeys kBuiltKeys[] = {
    // Menu bar, item titles formatted with the item's tag.
    {"ProMenuItem%zd.title", {1, 2, 3, 4}},
    {"FilemenuItem%zd.title", {1, 2, 3, 4, 5, 6, 7, 8}},
    {"EditmenuItem%zd.title", {1, 2, 3, 4, 5, 6, 7, 9}},
    {"Edit-FindMenuItem%zd.title", {1, 2, 3}},
    {"FormatmenuItem%zd.title", {1, 2}},
    {"Format-FontMenuItem%zd.text", {1, 2, 3, 4, 5, 6, 10}},
    {"Format-TextMenuItem%zd.text", {1, 2, 3}},
    {"PasswordMenuItem%zd.title", {1, 2}},
    {"WindowMenuItem%zd.title", {1, 2}},
    {"HelpMenuItem%zd.title", {1, 2, 3}},
    // Preferences pop-ups, item titles by position.
    {"general_p1_item%d", {0, 1, 2, 3, 4}},
    {"general_p2_item%d", {0, 1, 2}},
    {"advanced_Item%d", {0, 1, 2}},
    // Main window menus and the action button.
    {"group_Item%d", {1, 2, 3, 4}},
    {"groupChildFile_Item%d", {0, 1, 2, 3, 4, 5}},
    {"file_Item%zd", {0, 1, 2, 3, 4}},
    {"SortbyItem%d", {1, 2, 3, 4, 5, 6, 7, 8}},
    {"NotesSortbyItem%d", {1, 2, 3, 4, 5}},
    {"note_Item%d", {1, 2}},
    // Dates.
    {"weekItem%1.stringValue", {1, 2, 3, 4, 5, 6, 7}},
    {"monthiItem%1.stringValue", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
};

// Keys the menu bar and the title bar look up from tables of their own.
const char* const kTableDrivenKeys[] = {
    "LanguageBtnTitle",
    "FilemenuItem.title",
    "EditmenuItem.title",
    "FormatmenuItem.title",
    "PasswordMenuItem.title",
    "WindowMenuItem.title",
    "HelpMenuItem.title",
    "PassWord",
    "Lock.title",
    "Change Password...",
    "languageItem1",
    "languageItem2",
    "languageIcon",
    "kHelpUrl",
    "General",
    "Password",
    "Shortcuts",
    "Advanced",
    "shortcuts_title",
};

// One lookup found in a source file.
struct Lookup
{
    // Path relative to the scanned root, used in failure messages.
    QString file;
    // 1-based line where the match starts.
    int line = 0;
    QString key; // the literal key, or for a pattern its literal part
    // True when the key is built at run time from this literal rather than passed whole.
    bool pattern = false;
};

bool isIdentifierChar(QChar c)
{
    // Used to tell a real prefix such as u8 from the tail of a longer identifier.
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// True when the quote at `quote` opens a raw string: R"…, u8R"…, uR"…, UR"… or LR"….
bool rawStringOpensAt(const QString& text, qsizetype quote)
{
    // A raw string always has R directly before its quote.
    if (quote < 1 || text.at(quote - 1) != QLatin1Char('R'))
        return false;
    // The empty prefix comes first so that a plain R" is accepted; each prefix must also begin at
    // a token boundary.
    for (const char* prefix : {"", "u", "U", "L", "u8"}) {
        const qsizetype start = quote - 1 - qsizetype(qstrlen(prefix));
        // For xR" the empty prefix fails because x precedes the R, and "u" fails because the
        // character there is x, so no raw string is seen; for u8R" only "u8" matches, at a
        // boundary.
        if (start >= 0 && text.mid(start, quote - 1 - start) == QLatin1String(prefix)
            && (start == 0 || !isIdentifierChar(text.at(start - 1))))
            return true;
    }
    return false;
}

// Blanks out comments, keeping string literals and line breaks, so that a
// commented-out lookup is not taken for a used key.
QString withoutComments(const QString& source)
{
    // Works on a copy that keeps every position; comments become blanks and newlines stay, so the
    // line numbers counted later still match the source.
    QString out = source;
    // Line and Block are the two comment kinds; String and Char are inside "…" and '…' literals,
    // where comment markers are ignored.
    enum State { Code, Line, Block, String, Char };
    State state = Code;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        const QChar next = i + 1 < out.size() ? out.at(i + 1) : QChar();
        switch (state) {
        case Code:
            if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
                // Only the first slash is blanked now; the Line state blanks the rest, including
                // the second slash.
                out[i] = QLatin1Char(' ');
                state = Line;
            } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                out[i] = QLatin1Char(' ');
                out[++i] = QLatin1Char(' ');
                state = Block;
            } else if (c == QLatin1Char('"') && rawStringOpensAt(out, i)) {
                // Skip to the closing )delimiter" at once.
                const qsizetype open = out.indexOf(QLatin1Char('('), i);
                // The delimiter is the text between the quote and '('; for example, R"x(…)x" gives
                // the closing text )x".
                const QString close = QLatin1Char(')') + out.mid(i + 1, open - i - 1) + QLatin1Char('"');
                const qsizetype end = open < 0 ? -1 : out.indexOf(close, open);
                // An unterminated raw string leaves the rest of the text unchanged.
                if (end < 0)
                    return out;
                // i lands on the closing quote, and the loop's increment steps past it.
                i = end + close.size() - 1;
            } else if (c == QLatin1Char('"')) {
                state = String;
            } else if (c == QLatin1Char('\'') && !(i > 0 && out.at(i - 1).isDigit())) {
                state = Char; // not a digit separator such as 1'000
            }
            break;
        case Line:
            // The newline itself is kept and ends the line comment.
            if (c == QLatin1Char('\n'))
                state = Code;
            else
                out[i] = QLatin1Char(' ');
            break;
        case Block:
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                out[i] = QLatin1Char(' ');
                out[++i] = QLatin1Char(' ');
                state = Code;
            } else if (c != QLatin1Char('\n')) {
                // Newlines inside a block comment are kept so that later line counts stay right.
                out[i] = QLatin1Char(' ');
            }
            break;
        case String:
        case Char:
            // A backslash skips the escaped character so that \" or \' does not end the literal; a
            // newline also ends it, so a stray quote cannot swallow the rest of the file.
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == (state == String ? QLatin1Char('"') : QLatin1Char('\'')) || c == QLatin1Char('\n'))
                state = Code;
            break;
        }
    }
    return out;
}

// Drops each backslash and keeps the character after it, so a\"b gives a"b; a trailing lone
// backslash is kept.
QString unescaped(const QString& literal)
{
    QString out;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal.at(i) == QLatin1Char('\\') && i + 1 < literal.size())
            ++i;
        out.append(literal.at(i));
    }
    return out;
}

// Every lookup with a literal key in one source text: the key passed to
// localizedStringForKey as QStringLiteral("…"), QLatin1String("…"), a bare
// "…" and the like; keys built from a literal (…).arg(…), "…" + x or
// QString::asprintf("…", …), recorded as patterns; and the calls of a
// file-local helper that only forwards its argument to localizedStringForKey.
std::vector<Lookup> scanSource(const QString& file, const QString& source)
{
    // Capture 1 is the literal's contents: any character except quote, backslash or newline, or a
    // backslash with the character after it.
    static const QString literal = QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re");
    // Capture 2 is what follows the wrapper's closing parenthesis: "))" ends the lookup, ".arg("
    // or "+" builds on the literal, and "," is asprintf with more arguments.
    static const QRegularExpression wrapped(
        QStringLiteral(R"re(\blocalizedStringForKey\s*\(\s*)re"
                       R"re((?:QStringLiteral|QLatin1String|QLatin1StringView|QString::fromLatin1|)re"
                       R"re(QString::fromUtf8|QString::asprintf|QString)\s*\(\s*)re")
        + literal + QStringLiteral(R"re(\s*(\)\s*\)|\)\s*\.\s*arg\s*\(|\)\s*\+|,))re"));
    // An optional u prefix is allowed; a following "+" marks a pattern and ")" a whole key.
    static const QRegularExpression bare(QStringLiteral(R"re(\blocalizedStringForKey\s*\(\s*u?)re") + literal
                                         + QStringLiteral(R"re(\s*(\)|\+))re"));
    // Matches a one-parameter function returning QString whose whole body is return
    // localizedStringForKey(param), optionally wrapped in fromLatin1, fromUtf8 or QString; \2 ties
    // the argument to the parameter's name, and capture 1 is the helper's name.
    static const QRegularExpression helper(QStringLiteral(
        R"re(QString\s+(\w+)\s*\(\s*)re"
        R"re((?:const\s+char\s*\*|const\s+QString\s*&|QStringView|QLatin1StringView|QLatin1String))re"
        R"re(\s*(\w+)\s*\))re"
        R"re(\s*\{\s*return\s+(?:\w+::)*localizedStringForKey\s*\(\s*)re"
        R"re((?:(?:QString::fromLatin1|QString::fromUtf8|QString)\s*\(\s*\2\s*\)|\2)\s*\)\s*;\s*\})re"));

    const QString code = withoutComments(source);
    std::vector<Lookup> found;
    auto add = [&](const QRegularExpressionMatch& m, bool pattern) {
        // Counts the newlines before the match; withoutComments keeps every newline, so the count
        // matches the original file.
        const int line = int(code.left(m.capturedStart()).count(QLatin1Char('\n'))) + 1;
        found.push_back({file, line, unescaped(m.captured(1)), pattern});
    };
    // After a wrapped literal, "))" closes the lookup: anything else builds on it.
    static const QRegularExpression closed(QStringLiteral(R"re(^\)\s*\)$)re"));
    for (auto it = wrapped.globalMatch(code); it.hasNext();) {
        const auto m = it.next();
        add(m, !closed.match(m.captured(2)).hasMatch());
    }
    for (auto it = bare.globalMatch(code); it.hasNext();) {
        const auto m = it.next();
        add(m, m.captured(2) == QLatin1String("+"));
    }
    for (auto h = helper.globalMatch(code); h.hasNext();) {
        // The lookbehind refuses a name preceded by a word character, '.', '>' or ':', so
        // other.text("…"), obj->text(…) and X::text(…) are not taken for the helper.
        const QString call = QStringLiteral(R"re((?<![\w.>:])%1\s*\(\s*)re")
                                 .arg(QRegularExpression::escape(h.next().captured(1)));
        const QRegularExpression bareCall(call + literal + QStringLiteral(R"re(\s*(\)|\+))re"));
        // Only QStringLiteral and QLatin1String wrappers are recognised around a helper's
        // argument.
        const QRegularExpression wrappedCall(
            call + QStringLiteral(R"re((?:QStringLiteral|QLatin1String)\s*\(\s*)re") + literal
            + QStringLiteral(R"re(\s*(\)\s*\)|\)\s*\.\s*arg\s*\(|\)\s*\+))re"));
        for (auto it = bareCall.globalMatch(code); it.hasNext();) {
            const auto m = it.next();
            add(m, m.captured(2) == QLatin1String("+"));
        }
        for (auto it = wrappedCall.globalMatch(code); it.hasNext();) {
            const auto m = it.next();
            add(m, !closed.match(m.captured(2)).hasMatch());
        }
    }
    return found;
}

std::vector<Lookup> scanSourceTree(const QString& root)
{
    std::vector<Lookup> found;
    // Takes both .cpp and .h files from every subdirectory.
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            ADD_FAILURE() << "cannot read " << path.toStdString();
        // mid(root.size() + 1) strips the root and its slash, so "/x/src/app/A.cpp" under "/x/src"
        // becomes "app/A.cpp".
        const auto lookups = scanSource(path.mid(root.size() + 1), QString::fromUtf8(file.readAll()));
        found.insert(found.end(), lookups.begin(), lookups.end());
    }
    return found;
}

const QRegularExpression& placeholderPattern()
{
    // printf forms (%@, %d, %zd, %lu, %.0f, %1$@ …) and Qt's %1 … %99.
    static const QRegularExpression re(QStringLiteral(
        R"re(%(?:\d+\$)?[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z|j|t|L|q)?[@dioufFeEgGxXcsp]|%[1-9]\d?)re"));
    return re;
}

// The placeholders of a text in their order, e.g. "%@ %d".
std::string placeholders(const QString& text)
{
    QString withoutPercents = text;
    // "%%" is a literal percent; replacing it with two blanks keeps the length and stops "%%d"
    // from being read as %d.
    withoutPercents.replace(QLatin1String("%%"), QLatin1String("  "));
    QStringList found;
    for (auto it = placeholderPattern().globalMatch(withoutPercents); it.hasNext();)
        found.append(it.next().captured());
    // For example, "%1 of %2" gives "%1 %2"; the tables' texts are compared through these strings.
    return found.join(QLatin1Char(' ')).toStdString();
}

// A pattern with every placeholder written as "#", so that "SortbyItem%d",
// "SortbyItem%1" and "SortbyItem" + n compare equal.
QString patternShape(const Lookup& lookup)
{
    // Each placeholder becomes "#"; a pattern built by "…" + n has none, so "#" is appended, and
    // "file_Item" and "file_Item%zd" both become "file_Item#".
    QString shape = lookup.key;
    shape.replace(placeholderPattern(), QStringLiteral("#"));
    if (!shape.contains(QLatin1Char('#')))
        shape.append(QLatin1Char('#'));
    return shape;
}

QString patternShape(const char* pattern)
{
    return patternShape(Lookup{QString(), 0, QString::fromLatin1(pattern), true});
}

QStringList builtKeys(const BuiltKeys& built)
{
    QStringList keys;
    const QString pattern = QString::fromLatin1(built.pattern);
    const auto m = placeholderPattern().match(pattern);
    // Only the first placeholder match is replaced, so "SortbyItem%d" with fills 1 to 8 gives
    // SortbyItem1 through SortbyItem8.
    for (int fill : built.fills)
        keys.append(QString(pattern).replace(m.capturedStart(), m.capturedLength(), QString::number(fill)));
    return keys;
}

QStringList languageFolders()
{
    QStringList folders;
    // Several language indices may share one folder; each folder is kept once, in the order first
    // seen.
    for (int v = 0; v < Localization::kLanguageCount; ++v) {
        const QString folder = Localization::folderForLanguage(v);
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

// Keyed by folder; a missing or unparsable table records a failure and is left out, which is why
// callers compare the map's size with languageFolders.
std::map<QString, QHash<QString, QString>> loadTables()
{
    std::map<QString, QHash<QString, QString>> tables;
    for (const QString& folder : languageFolders()) {
        QFile file(Localization::tablePath(folder));
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "no string table for " << folder.toStdString();
            continue;
        }
        auto parsed = StringsTable::parse(file.readAll());
        if (!parsed.ok()) {
            ADD_FAILURE() << folder.toStdString() << ": " << parsed.error().toStdString();
            continue;
        }
        tables[folder] = parsed.value();
    }
    return tables;
}

} // namespace

TEST(StringKeys, TheScanReadsEveryFormOfLookup)
{
    const QString source = QStringLiteral(R"src(
#include "app/Localization.h"
namespace {
QString text(const char* key)
{
    return localizedStringForKey(QString::fromLatin1(key));
}
QString tr2(const QString& key) { return localizedStringForKey(key); }
}
void f(int tag, const QString& variable)
{
    a(localizedStringForKey(QStringLiteral("wrapped.key")));
    b(localizedStringForKey( QLatin1String( "latin1.key" ) ));
    c(localizedStringForKey("bare.key"));
    d(localizedStringForKey(
        QStringLiteral("split.key")));
    e(localizedStringForKey(QStringLiteral("Item%1.title").arg(tag)));
    g(localizedStringForKey(QStringLiteral("file_Item") + QString::number(tag)));
    h(localizedStringForKey(QString::asprintf("Menu%zd.text", tag)));
    i(text("helper.key"), tr2(QStringLiteral("second.helper")), other.text("not.a.lookup"));
    j(localizedStringForKey(variable), localizedStringForKey(QString()));
    // k(localizedStringForKey(QStringLiteral("commented.line")));
    /* l(localizedStringForKey(QStringLiteral("commented.block"))); */
    m(QStringLiteral("// not a comment"), localizedStringForKey(QStringLiteral("after.slashes")));
    n(QStringLiteral("plain text, no lookup"));
}
)src");
    // Keyed by the key text; a later lookup of the same key would overwrite an earlier one.
    std::map<QString, std::pair<int, bool>> got;
    for (const Lookup& l : scanSource(QStringLiteral("f.cpp"), source))
        got[l.key] = {l.line, l.pattern};
    const std::map<QString, std::pair<int, bool>> expected = {
        {QStringLiteral("wrapped.key"), {12, false}},   {QStringLiteral("latin1.key"), {13, false}},
        {QStringLiteral("bare.key"), {14, false}},      {QStringLiteral("split.key"), {15, false}},
        {QStringLiteral("Item%1.title"), {17, true}},   {QStringLiteral("file_Item"), {18, true}},
        {QStringLiteral("Menu%zd.text"), {19, true}},   {QStringLiteral("helper.key"), {20, false}},
        {QStringLiteral("second.helper"), {20, false}}, {QStringLiteral("after.slashes"), {24, false}},
    };
    EXPECT_EQ(got, expected);
    // The "+ n" and "%zd" forms share a shape, and %1 compares equal to %d.
    EXPECT_EQ(patternShape(Lookup{QString(), 0, QStringLiteral("file_Item"), true}),
              patternShape("file_Item%zd"));
    EXPECT_EQ(patternShape(Lookup{QString(), 0, QStringLiteral("SortbyItem%1"), true}),
              patternShape("SortbyItem%d"));
}

TEST(StringKeys, EveryKeyTheProgramLooksUpHasATextInEveryLanguage)
{
    // OMBREL_SOURCE_DIR expands to a string literal joined with "/src".
    const QString sourceRoot = QStringLiteral(OMBREL_SOURCE_DIR "/src");
    ASSERT_TRUE(QFileInfo(sourceRoot).isDir()) << sourceRoot.toStdString();
    const std::vector<Lookup> lookups = scanSourceTree(sourceRoot);
    // An empty scan would mean the scanner found nothing at all, and the coverage check below
    // would then pass with nothing to check.
    ASSERT_FALSE(lookups.empty()) << "the scan found no lookup under " << sourceRoot.toStdString();

    // Where each needed key comes from, for the failure messages.
    std::map<QString, QString> needed;
    QSet<QString> knownShapes;
    // Each listed pattern contributes its shape, which pattern lookups are checked against, and
    // its filled-in keys to the needed set.
    for (const BuiltKeys& built : kBuiltKeys) {
        knownShapes.insert(patternShape(built.pattern));
        for (const QString& key : builtKeys(built))
            needed.emplace(key, QStringLiteral("built from \"%1\"").arg(QString::fromLatin1(built.pattern)));
    }
    for (const char* key : kTableDrivenKeys)
        needed.emplace(QString::fromLatin1(key), QStringLiteral("menu bar, title bar or preferences"));
    // A literal key is needed as it stands; a pattern lookup is only checked for a listed shape,
    // since its keys come from kBuiltKeys.
    for (const Lookup& l : lookups) {
        const QString where = QStringLiteral("%1:%2").arg(l.file).arg(l.line);
        if (!l.pattern) {
            // emplace keeps the first origin recorded for a key, so the failure message names that
            // place.
            needed.emplace(l.key, QStringLiteral("looked up at ") + where);
            continue;
        }
        EXPECT_TRUE(knownShapes.contains(patternShape(l)))
            << where.toStdString() << " builds keys from \"" << l.key.toStdString()
            << "\": list the pattern and its numbers in kBuiltKeys";
    }

    const auto tables = loadTables();
    // Stops early if any table failed to load, because loadTables left it out of the map.
    ASSERT_EQ(tables.size(), size_t(languageFolders().size()));
    for (const auto& [folder, table] : tables) {
        for (const auto& [key, where] : needed) {
            EXPECT_TRUE(table.contains(key)) << "\"" << key.toStdString() << "\" (" << where.toStdString()
                                             << ") has no text in " << folder.toStdString();
        }
    }
}

TEST(StringKeys, EveryLanguageHasTheEnglishKeysWithTheirPlaceholdersAndNoEmptyText)
{
    const auto tables = loadTables();
    ASSERT_EQ(tables.size(), size_t(languageFolders().size()));
    // English is the reference: every other table must have exactly its keys.
    ASSERT_TRUE(tables.count(QStringLiteral("en")));
    const QHash<QString, QString>& english = tables.at(QStringLiteral("en"));
    ASSERT_FALSE(english.isEmpty());
    for (const auto& [folder, table] : tables) {
        const std::string lang = folder.toStdString();
        for (auto it = english.constBegin(); it != english.constEnd(); ++it) {
            if (!table.contains(it.key())) {
                ADD_FAILURE() << "\"" << it.key().toStdString() << "\" is missing from " << lang;
                continue;
            }
            // The placeholder sequences must match in order, so a translation cannot drop or
            // reorder them.
            EXPECT_EQ(placeholders(table.value(it.key())), placeholders(it.value()))
                << "placeholders of \"" << it.key().toStdString() << "\" in " << lang;
        }
        // This second pass finds keys that exist only in a translation, and blank texts in every
        // table, English included.
        for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
            EXPECT_TRUE(english.contains(it.key()))
                << "\"" << it.key().toStdString() << "\" of " << lang << " is not in the English table";
            EXPECT_FALSE(it.value().trimmed().isEmpty())
                << "\"" << it.key().toStdString() << "\" has an empty text in " << lang;
        }
    }
}
