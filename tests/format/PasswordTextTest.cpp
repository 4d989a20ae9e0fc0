/*
 * Tests how PasswordText turns bytes into a password and back. fromBytes must refuse bytes that
 * are not well-formed UTF-8, or that hold a zero byte, with a message naming where the problem
 * starts. It must take valid UTF-8 unchanged, so bytesOf returns the same bytes. problem() must
 * flag text that has no UTF-8 form, such as unpaired surrogate halves or a NUL.
 */
#include "format/PasswordText.h"

#include <gtest/gtest.h>

TEST(PasswordText, BytesThatAreNotUtf8TextAreRefusedWithWhereTheyGoWrong)
{
    const struct
    {
        const char* what;
        QByteArray bytes;
        int from; // the byte (counting from 1) the refusal names
    } cases[] = {
        {"Latin-1 letters", QByteArray("caf\xE9\xE9", 5), 4},
        {"an overlong slash", QByteArray("a\xC0\xAF", 3), 2},
        {"an overlong three-byte form", QByteArray("\xE0\x80\xAF", 3), 1},
        {"an overlong four-byte form", QByteArray("\xF0\x80\x80\xAF", 4), 1},
        {"a continuation byte on its own", QByteArray("ab\x80", 3), 3},
        {"a surrogate half", QByteArray("x\xED\xA0\x80y", 5), 2},
        {"a low surrogate half", QByteArray("\xED\xBF\xBF", 3), 1},
        {"beyond U+10FFFF", QByteArray("\xF4\x90\x80\x80", 4), 1},
        {"a lead byte that starts nothing", QByteArray("\xF8\x88\x80\x80\x80", 5), 1},
        {"a sequence cut short", QByteArray("pass\xE6\x97", 6), 5},
        {"a sequence cut by the next character", QByteArray("\xE6\x97" "a", 3), 1},
    };
    // Each refusal has code Refused and a message with that phrase and the 1-based byte where the
    // bad sequence starts, e.g. for "caf" plus a Latin-1 letter, byte 4. The space after the
    // number keeps "byte 1" from matching "byte 12".
    for (const auto& c : cases) {
        auto text = PasswordText::fromBytes(c.bytes);
        ASSERT_FALSE(text.ok()) << c.what;
        EXPECT_EQ(text.errorCode(), Error::Code::Refused) << c.what;
        EXPECT_TRUE(text.error().contains(QStringLiteral("not valid UTF-8 text"))) << c.what << ": " << text.error().toStdString();
        EXPECT_TRUE(text.error().contains(QStringLiteral("byte %1 ").arg(c.from))) << c.what << ": " << text.error().toStdString();
    }
    // A zero byte is well-formed UTF-8 yet still refused, with its own message.
    auto nul = PasswordText::fromBytes(QByteArray("ab\0cd", 5));
    ASSERT_FALSE(nul.ok());
    EXPECT_TRUE(nul.error().contains(QStringLiteral("zero byte"))) << nul.error().toStdString();
}

TEST(PasswordText, Utf8TextIsTakenAsItIsAndGivesTheSameBytesBack)
{
    const QByteArray cases[] = {
        "",
        " pass word ",
        "\xC3\x89l\xC3\xA9phant-\xC3\xBC-\xE6\x97\xA5\xE6\x9C\xAC", // Éléphant-ü-日本, composed
        "E\xCC\x81l\xCC\x81", // decomposed: kept decomposed
        "\xEF\xBB\xBF" "bom first", // a byte order mark is a character like any other
        "\xF0\x9F\x94\x91\xF4\x8F\xBF\xBF", // beyond the first plane, up to U+10FFFF
        "\xEF\xBF\xBD", // U+FFFD typed as such
    };
    // Accepted text is not normalised: decomposed letters and a byte order mark survive, so
    // bytesOf must return the input exactly and problem() finds nothing.
    for (const QByteArray& bytes : cases) {
        auto text = PasswordText::fromBytes(bytes);
        ASSERT_TRUE(text.ok()) << bytes.toHex().constData() << ": " << text.error().toStdString();
        EXPECT_EQ(PasswordText::bytesOf(text.value()), bytes) << bytes.toHex().constData();
        EXPECT_TRUE(PasswordText::problem(text.value()).isEmpty());
    }
    // Three bytes of mark plus "x" give two UTF-16 units, so the mark is not stripped on input.
    EXPECT_EQ(PasswordText::fromBytes("\xEF\xBB\xBFx").value().size(), 2) << "the byte order mark is kept";
}

TEST(PasswordText, TextWithoutAUtf8FormIsNoPassword)
{
    const QChar high(0xD83D);
    const QChar low(0xDD11);
    EXPECT_FALSE(PasswordText::problem(QStringLiteral("a") + high).isEmpty()) << "a high half at the end";
    EXPECT_FALSE(PasswordText::problem(QString(low) + QStringLiteral("a")).isEmpty()) << "a low half first";
    // The first high half has no low half after it, even though the last two form a pair.
    EXPECT_FALSE(PasswordText::problem(QString(high) + QString(high) + QString(low)).isEmpty());
    EXPECT_FALSE(PasswordText::problem(QStringLiteral("a") + QChar(0) + QStringLiteral("b")).isEmpty());
    EXPECT_TRUE(PasswordText::problem(QString(high) + QString(low)).isEmpty()) << "a pair is one character";
    EXPECT_TRUE(PasswordText::problem(QStringLiteral("Éléphant-ü-日本")).isEmpty());
}
