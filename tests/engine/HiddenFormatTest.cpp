/*
 * Fixes the on-disk conventions of hidden items. AESPath swaps each pair of neighbouring
 * characters within each path component and is its own inverse. isTextFile decides by the last
 * extension, and keyString builds the key text whose pieces give the text body key. header, footer
 * and readFrame wrap that key string in blocks at the start and end of a stored file, and the
 * reader recovers the key string and header length from the file alone.
 */
#include "format/Aes.h"
#include "format/HiddenFormat.h"

#include <gtest/gtest.h>

TEST(HiddenFormat, StoredNamesSwapNeighbouringCharacters)
{
    const struct
    {
        QString plain;
        QString stored;
    } cases[] = {
        {QStringLiteral("a"), QStringLiteral("a")},
        {QStringLiteral("ab"), QStringLiteral("ba")},
        {QStringLiteral("abc"), QStringLiteral("bac")},
        {QStringLiteral("a/bc"), QStringLiteral("a/cb")},
        {QStringLiteral("/ab/cd"), QStringLiteral("/ba/dc")},
        {QStringLiteral("photo.jpeg"), QStringLiteral("hpto.opjge")},
        {QStringLiteral("été"), QStringLiteral("téé")},
        // A character outside the BMP moves as one: the stored name stays valid text.
        {QStringLiteral("🙂x"), QStringLiteral("x🙂")},
        {QStringLiteral("a🙂b"), QStringLiteral("🙂ab")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HiddenFormat::AESPath(c.plain), c.stored) << c.plain.toStdString();
        // Applying it twice gives back the name, so the same call both hides and restores names.
        EXPECT_EQ(HiddenFormat::AESPath(c.stored), c.plain) << "its own inverse: " << c.plain.toStdString();
        EXPECT_EQ(QString::fromUtf8(HiddenFormat::AESPath(c.plain).toUtf8()), c.stored) << "survives UTF-8";
    }
}

TEST(HiddenFormat, TextExtensions)
{
    for (const char* yes : {"a.txt", "A.TXT", "x.c", "notes.Markdown", "r.pdf", "b.bas", "d/e.json", "w.wki"})
        EXPECT_TRUE(HiddenFormat::isTextFile(QString::fromLatin1(yes))) << yes;
    // The extension must follow a non-empty base name and be the last one, so ".txt" and
    // "a.txt.zip" are refused.
    for (const char* no : {"a.jpg", "txt", ".txt", "a.txt.zip", "a.git", "folder", "a.cc", "a.docx"})
        EXPECT_FALSE(HiddenFormat::isTextFile(QString::fromLatin1(no))) << no;
}

TEST(HiddenFormat, KeyStrings)
{
    const QString mac = QStringLiteral("0a:1b:2c:3d:4e:5f");
    const QString key = HiddenFormat::keyString(QStringLiteral("abc"), mac);
    // The password is padded with '0' to 30 characters, so the length is 6 for "Omb1.0", 17 for
    // the address, 6 for the separator and 30 for the password, 59 in all.
    EXPECT_EQ(key.size(), 59);
    EXPECT_EQ(key, QStringLiteral("Omb1.0") + mac + QStringLiteral("#~OM~#abc") + QString(27, QLatin1Char('0')));
    EXPECT_EQ(HiddenFormat::passwordPiece(key), QStringLiteral("abc") + QString(27, QLatin1Char('0')));
    // The text body key is the first 16 characters of the password piece, here "abc" and 13 zeros.
    EXPECT_EQ(HiddenFormat::textBodyKey(key), QByteArray("abc0000000000000"));

    const QString longPassword(31, QLatin1Char('p'));
    EXPECT_EQ(HiddenFormat::passwordPiece(HiddenFormat::keyString(longPassword, mac)), longPassword) << "not padded";
    // A password holding the separator: only what follows its last occurrence.
    const QString tricky = QStringLiteral("left#~OM~#right");
    // The 15-character password is padded with 15 zeros, and only "right" and those zeros follow
    // the last separator.
    EXPECT_EQ(HiddenFormat::passwordPiece(HiddenFormat::keyString(tricky, mac)),
              QStringLiteral("right") + QString(15, QLatin1Char('0')));
    EXPECT_EQ(HiddenFormat::textBodyKey(HiddenFormat::keyString(QStringLiteral("0123456789abcdefXYZ"), mac)),
              HiddenFormat::textBodyKey(HiddenFormat::keyString(QStringLiteral("0123456789abcdef123"), mac)));
}

TEST(HiddenFormat, FrameIsReadFromTheFileWhateverItsLength)
{
    const QString mac = QStringLiteral("0a:1b:2c:3d:4e:5f");
    // For passwords up to 30 characters the key is 59 bytes, giving a 64-byte header. At 34 the
    // key is 63 bytes, still 64; at 35 it is 64 bytes, so padding takes it to 80.
    for (int length : {0, 1, 34, 35, 60, 200}) {
        const QString key = HiddenFormat::keyString(QString(length, QLatin1Char('k')), mac);
        const QByteArray header = HiddenFormat::header(key);
        EXPECT_EQ(header.size() % 16, 0);
        // The trailing bytes stand for the item's body and must not confuse the header reading.
        auto frame = HiddenFormat::readFrame(header + QByteArray(1000, 'x'));
        ASSERT_TRUE(frame) << length;
        EXPECT_EQ(frame->keyString, key);
        EXPECT_EQ(frame->headerLength, header.size());
        EXPECT_EQ(HiddenFormat::footer(key).size(), header.size());
    }
    // Bytes that do not decrypt to a key string, or no bytes at all, give no frame.
    EXPECT_FALSE(HiddenFormat::readFrame(QByteArray(200, 'x')));
    EXPECT_FALSE(HiddenFormat::readFrame(QByteArray()));
    // A header under another key string is not a frame.
    const QByteArray foreign = Aes::encrypt(Aes::keyFromString(QStringLiteral("other")), "Omb1.0 not ours").value();
    EXPECT_FALSE(HiddenFormat::readFrame(foreign));
}
