/*
 * Tests that Terminal::shown turns each character that can steer a terminal into a visible escape,
 * leaves all other text as it is, and gives a form that can be read back. A fixed table checks the
 * exact escape for each listed character. readBack parses the escapes back to characters. The
 * second test feeds seeded random texts through shown() and readBack() to check that the round
 * trip restores each text and that no two texts share a shown form.
 */
#include "cli/Terminal.h"

#include <QHash>
#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>

namespace {

// Reads a shown text back; nothing when it is not one shown() could give.
std::optional<QString> readBack(const QString& shown)
{
    QString text;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] != QLatin1Char('\\')) {
            text += shown[i];
            continue;
        }
        // A backslash as the last character has nothing to escape, so the text is not a shown
        // form.
        if (++i >= shown.size())
            return std::nullopt;
        const QChar kind = shown[i];
        if (kind == QLatin1Char('\\') || kind == QLatin1Char('n') || kind == QLatin1Char('t') || kind == QLatin1Char('r')) {
            text += kind == QLatin1Char('\\') ? QChar(u'\\')
                  : kind == QLatin1Char('n')  ? QChar(u'\n')
                  : kind == QLatin1Char('t')  ? QChar(u'\t')
                                              : QChar(u'\r');
            continue;
        }
        const qsizetype digits = kind == QLatin1Char('x') ? 2 : kind == QLatin1Char('u') ? 4 : 0;
        bool ok = false;
        const uint code = shown.mid(i + 1, digits).toUInt(&ok, 16);
        // The length check catches a cut-off escape whose short tail still parses: for "\x1", i is
        // 1 and digits is 2, and 1 + 2 >= 3 rejects it even though "1" is valid hex.
        if (digits == 0 || !ok || i + digits >= shown.size())
            return std::nullopt;
        text += QChar(char16_t(code));
        // Steps over the hex digits; the loop's ++i then moves past the last one.
        i += digits;
    }
    return text;
}

} // namespace

TEST(Terminal, EveryCharacterThatSteersATerminalIsShownEscaped)
{
    const struct
    {
        char16_t character;
        const char* shown;
    } cases[] = {
        {0x00, "\\x00"}, {0x07, "\\x07"}, {0x08, "\\x08"}, {u'\t', "\\t"},      {u'\n', "\\n"},
        {0x0b, "\\x0b"}, {u'\r', "\\r"},  {0x1b, "\\x1b"}, {0x1f, "\\x1f"},     {0x7f, "\\x7f"},
        {0x80, "\\u0080"}, {0x85, "\\u0085"}, {0x9b, "\\u009b"}, {0x9f, "\\u009f"}, {0x202a, "\\u202a"},
        {0x202d, "\\u202d"}, {0x202e, "\\u202e"}, {0x2066, "\\u2066"}, {0x2069, "\\u2069"}, {u'\\', "\\\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.character));
        // Each character sits between "a" and "b" so the escape is checked inside text, not only
        // on its own.
        const QString text = QStringLiteral("a") + QChar(c.character) + QStringLiteral("b");
        EXPECT_EQ(Terminal::shown(text), QStringLiteral("a") + QString::fromLatin1(c.shown) + QStringLiteral("b"));
    }
    // What steers nothing stays as it is, wherever it is written.
    const QString plain = QStringLiteral("Ünïcödé 名前 ") + QChar(0xa0) + QChar(0x2029) + QChar(0x202f) + QChar(0x2070)
        + QStringLiteral(" ~!@#$%^&*()[]{}'\"");
    EXPECT_EQ(Terminal::shown(plain), plain);
    EXPECT_EQ(Terminal::shown(QString()), QString());
}

// The shown form is one way round: each text gives its own, which reads back
// to it; no two texts are shown alike.
TEST(Terminal, WhatIsShownReadsBackToTheText)
{
    // The fixed texts pair a literal escape spelling with the character it names, so a shown()
    // that left backslashes alone would give both the same form.
    QStringList texts{QStringLiteral("\\x1b"), QStringLiteral("\x1b"), QStringLiteral("\\\\n"), QStringLiteral("\\\n"),
                      QStringLiteral("\\u202e") + QChar(0x202e), QStringLiteral("end\\")};
    // A fixed seed makes any failing text come back on every run.
    QRandomGenerator random(17);
    const char16_t pool[] = {u'a', u'\\', u'x', u'u', u'1', u'b', u'\n', u'\t', u'\r', 0x1b, 0x7f,
                             0x85, 0x9b, 0x202e, 0x2066, 0x00e9, u'n', u'0', u'2'};
    for (int i = 0; i < 2000; ++i) {
        QString text;
        // Lengths run from 0 to 11, so the empty text is among the cases.
        for (int length = random.bounded(12); length > 0; --length)
            text += QChar(pool[random.bounded(int(std::size(pool)))]);
        texts.append(text);
    }
    QHash<QString, QString> byShown;
    for (const QString& text : std::as_const(texts)) {
        const QString shown = Terminal::shown(text);
        // The ranges here are the same ones the escape table covers: C0 controls, 0x7f to 0x9f,
        // and the two bidirectional blocks.
        for (const QChar c : shown)
            ASSERT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f)
                         || (c.unicode() >= 0x202a && c.unicode() <= 0x202e)
                         || (c.unicode() >= 0x2066 && c.unicode() <= 0x2069))
                << shown.toStdString();
        EXPECT_EQ(readBack(shown), std::optional<QString>(text)) << shown.toStdString();
        // Random texts can repeat, so a shown form seen before only fails when it came from a
        // different text.
        const auto earlier = byShown.constFind(shown);
        EXPECT_TRUE(earlier == byShown.constEnd() || *earlier == text) << shown.toStdString();
        byShown.insert(shown, text);
    }
}
