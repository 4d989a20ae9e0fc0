/*
 * Checks StringDigest's lower- and upper-case hex digests of a QString against fixed strings:
 * empty text, text whose non-ASCII characters count as UTF-8, and text with a NUL where only the
 * part before it counts.
 */
#include "format/StringDigest.h"

#include <gtest/gtest.h>

TEST(StringDigest, KnownDigests)
{
    const struct
    {
        QString text;
        const char* lower;
    } cases[] = {
        {QString(), "d41d8cd98f00b204e9800998ecf8427e"},
        {QStringLiteral("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {QStringLiteral("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6"},
        // UTF-8 bytes of "é" (c3 a9).
        {QStringLiteral("é"), "66ddcd97cfdeabb2f6fb8a999b4bc76f"},
        // Only the bytes before a NUL count.
        {QStringLiteral("abc") + QChar(0) + QStringLiteral("def"), "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringDigest::MD5_32BitLower(c.text), QString::fromLatin1(c.lower));
        // The upper-case form must be the lower-case one with its letters uppercased, so one table
        // serves both.
        EXPECT_EQ(StringDigest::MD5_32BitUpper(c.text), QString::fromLatin1(c.lower).toUpper());
    }
}
