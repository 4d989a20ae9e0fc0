/*
 * Pins down what the Aes wrapper produces. It checks ciphertext length for many input sizes and
 * round trips each one, matches the FIPS-197 vector on its first block, and checks how key strings
 * become 16 key bytes. It also covers what a wrong key, damaged input and short or long keys do.
 * Equal ciphertexts from separate calls show that encryption is deterministic for a given key and
 * input.
 */
#include "format/Aes.h"

#include <gtest/gtest.h>

TEST(Aes, CiphertextIsInputRoundedUpToTheNextWholeBlock)
{
    const struct
    {
        int plain;
        int cipher;
    } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {31, 32}, {32, 48}, {1000, 1008}, {512000, 512016}};
    for (const auto& c : cases) {
        const QByteArray plain(c.plain, 'p');
        auto cipher = Aes::encryptWithKeyString(QStringLiteral("key"), plain);
        ASSERT_TRUE(cipher.ok());
        EXPECT_EQ(cipher.value().size(), c.cipher) << "input of " << c.plain << " bytes";
        auto back = Aes::decryptWithKeyString(QStringLiteral("key"), cipher.value());
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value(), plain);
    }
}

TEST(Aes, MatchesTheStandardTestVector)
{
    // FIPS-197 appendix C.1; PKCS7 adds one block after the sixteen input bytes.
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    auto cipher = Aes::encrypt(key, plain);
    ASSERT_TRUE(cipher.ok());
    // Only the first block is compared, since the second one is the padding block.
    EXPECT_EQ(cipher.value().left(16).toHex(), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
}

TEST(Aes, KeyStringsArePaddedWithZerosOrCutAfterSixteenBytes)
{
    struct Case
    {
        QString key;
        QByteArray bytes;
    };
    // Keys are counted in UTF-8 bytes. Thirteen characters get three zero bytes, and nine "é" make
    // 18 bytes, cut to eight "é".
    const Case cases[] = {
        {QStringLiteral("Kesh_Wol_Dran"), QByteArray("Kesh_Wol_Dran\0\0\0", 16)},
        {QString(), QByteArray(16, '\0')},
        {QStringLiteral("0123456789abcdef"), QByteArray("0123456789abcdef")},
        {QStringLiteral("0123456789abcdefTAIL"), QByteArray("0123456789abcdef")},
        // Multi-byte characters count by their UTF-8 bytes: "é" is two.
        {QStringLiteral("ééééééééé"), QByteArray("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9")},
        {QString(40, QLatin1Char('x')), QByteArray(16, 'x')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Aes::keyFromString(c.key), c.bytes) << c.key.toStdString();
        auto viaString = Aes::encryptWithKeyString(c.key, "same data");
        auto viaBytes = Aes::encrypt(c.bytes, "same data");
        ASSERT_TRUE(viaString.ok() && viaBytes.ok());
        // Both routes give identical bytes, which only holds if nothing random enters the
        // ciphertext.
        EXPECT_EQ(viaString.value(), viaBytes.value());
    }
}

TEST(Aes, KeyStringsThatAgreeInTheirFirstSixteenBytesEncryptAlike)
{
    // Both strings share their first 16 bytes and differ only after the cut.
    auto a = Aes::encryptWithKeyString(QStringLiteral("abcdefghijklmnopXYZ"), "data");
    auto b = Aes::encryptWithKeyString(QStringLiteral("abcdefghijklmnop123"), "data");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.value(), b.value());
}

TEST(Aes, WrongKeyFailsOrYieldsOtherBytes)
{
    const QByteArray plain = R"({"FirstRun":true})";
    auto cipher = Aes::encryptWithKeyString(QStringLiteral("right"), plain);
    ASSERT_TRUE(cipher.ok());
    // These keys differ only by letter case or a trailing space.
    for (const QString& wrong : {QStringLiteral("wrong"), QStringLiteral("Right"), QStringLiteral("right ")}) {
        auto back = Aes::decryptWithKeyString(wrong, cipher.value());
        // Decryption under a wrong key may fail on the padding, or it may succeed with other
        // bytes; either outcome passes.
        if (back.ok()) {
            EXPECT_NE(back.value(), plain);
        }
    }
}

TEST(Aes, RefusesDamagedCiphertextAndShortKeys)
{
    // 15 bytes is not a multiple of the 16-byte block.
    EXPECT_FALSE(Aes::decryptWithKeyString(QStringLiteral("k"), QByteArray(15, 'x')).ok())
        << "not a whole block";
    EXPECT_FALSE(Aes::decryptWithKeyString(QStringLiteral("k"), QByteArray()).ok());
    // A key shorter than 16 bytes is refused, not padded: only keyFromString pads.
    EXPECT_FALSE(Aes::encrypt(QByteArray(15, 'k'), "data").ok());
    auto longKey = Aes::encrypt(QByteArray(32, 'k'), "data");
    auto firstSixteen = Aes::encrypt(QByteArray(16, 'k'), "data");
    ASSERT_TRUE(longKey.ok() && firstSixteen.ok());
    EXPECT_EQ(longKey.value(), firstSixteen.value()) << "only the first 16 key bytes are used";
}
