/*
 * Tests the sealed format at both of its levels: key files that wrap a vault key under a password,
 * and chunked content sealed under that key with a per-file salt and an identifier. sealAll and
 * openAll drive Sealer and Opener the way a stream would, one chunk at a time with a last flag.
 * independentOpen reads the same bytes by calling libsodium and OpenSSL directly, so sealed output
 * must also agree with the format's description. The tests cover round trips at chunk edges, a
 * fixed known answer, and tampered, cut, swapped or misnamed files that both readers must refuse.
 */
#include "format/SealedFormat.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

using namespace SealedFormat;

namespace {

// Low limits: the tests are about the format, not the stretching.
const KdfLimits kFast{crypto_pwhash_OPSLIMIT_MIN, 8 * 1024 * 1024};

SecretKeyPtr keyOf(int first)
{
    // Fills the key with consecutive bytes starting at first: keyOf(0) gives 0, 1, 2 and so on,
    // and keyOf(9) starts at 9. Keys from two different starts therefore differ in every byte, and
    // the cast wraps values past 255.
    unsigned char bytes[kKeySize];
    for (int i = 0; i < kKeySize; ++i)
        bytes[i] = static_cast<unsigned char>(first + i);
    return SecretKey::fromBytes(bytes, sizeof bytes);
}

QByteArray bytesOf(const SecretKey& key)
{
    // Copies the raw key bytes out so tests can compare keys by value and search sealed files for
    // them.
    return QByteArray(reinterpret_cast<const char*>(key.data()), kKeySize);
}

QByteArray sealAll(const SecretKey& key, const QByteArray& fileId, const QByteArray& plain, const QByteArray& salt = {})
{
    // Without a salt the two-argument Sealer is used, and the fresh-salt check at the end of the
    // round-trip test relies on this. The known-answer test passes a fixed salt so its output is
    // reproducible.
    auto sealer = salt.isEmpty() ? std::make_unique<Sealer>(key, fileId) : std::make_unique<Sealer>(key, fileId, salt);
    QByteArray out = sealer->header();
    qint64 offset = 0;
    for (;;) {
        // Cuts the plaintext into kChunkSize pieces, and the first piece shorter than kChunkSize
        // is the last one. So exactly kChunkSize bytes take two passes: a full chunk sealed as not
        // last, then an empty chunk sealed as last that is kTagSize bytes long. An empty plaintext
        // likewise gives a single chunk holding only a tag.
        const qint64 n = std::min(kChunkSize, plain.size() - offset);
        const bool last = n < kChunkSize;
        // A sealed chunk is its plaintext length plus one tag, written straight into this buffer.
        QByteArray chunk(n + kTagSize, Qt::Uninitialized);
        EXPECT_TRUE(sealer->seal(plain.constData() + offset, n, last, chunk.data()));
        out += chunk;
        offset += n;
        if (last)
            return out;
    }
}

Result<QByteArray> openAll(const SecretKey& key, const QByteArray& fileId, const QByteArray& sealed)
{
    Opener opener(key, fileId);
    // The header is checked first, and a failure there is returned before any chunk is read.
    auto begun = opener.begin(sealed.left(kHeaderSize));
    if (!begun.ok())
        return begun.failure();
    QByteArray plain;
    qint64 offset = kHeaderSize;
    while (offset < sealed.size()) {
        // Takes full sealed chunks until only the remainder is left. A chunk counts as last
        // exactly when it reaches the end of the input, so a file cut after a whole chunk has a
        // chunk sealed as not last opened as last.
        const qint64 n = std::min(kChunkSize + kTagSize, sealed.size() - offset);
        const bool last = offset + n == sealed.size();
        QByteArray chunk(n - kTagSize, Qt::Uninitialized);
        auto opened = opener.open(sealed.constData() + offset, n, last, chunk.data());
        if (!opened.ok())
            return opened.failure();
        plain += chunk;
        offset += n;
    }
    // A header with no chunk after it is refused here, because every sealed file ends with at
    // least a tag-only chunk. Without this check a bare header would open as empty content.
    if (offset == kHeaderSize)
        return Error{Error::Code::Damaged, QString(), QStringLiteral("no chunk")};
    return plain;
}

// A reader written from the format's description alone, with the libraries
// called directly: what another program would do.
std::optional<QByteArray> independentOpen(const QByteArray& vaultKey, const QByteArray& fileId, const QByteArray& file)
{
    // The header is 21 bytes: four magic bytes, a version byte that must be 1, then a 16-byte salt
    // starting at offset 5.
    if (file.size() < 21 || !file.startsWith("OMBS") || file.at(4) != 1)
        return std::nullopt;
    const QByteArray salt = file.mid(5, 16);
    unsigned char key[32];
    crypto_generichash_state state;
    // The file key is a keyed BLAKE2b hash (libsodium's generichash) of a fixed label followed by
    // the salt. It is keyed by the 32-byte vault key and is 32 bytes long, so each salt gives its
    // own file key.
    crypto_generichash_init(&state, reinterpret_cast<const unsigned char*>(vaultKey.constData()), 32, 32);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("ombrel-file-key/1"), 17);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(salt.constData()), 16);
    crypto_generichash_final(&state, key, 32);
    // Every chunk's additional data is the whole header followed by the file identifier. A changed
    // magic, version or salt, or opening under another identifier, therefore breaks every tag.
    const QByteArray aad = file.left(21) + fileId;
    QByteArray plain;
    qint64 offset = 21;
    for (quint64 index = 0;; ++index) {
        // Chunks are 524288 plaintext bytes plus a 16-byte tag. The round trips that run past one
        // chunk only agree with openAll when these match kChunkSize and kTagSize.
        const qint64 n = std::min<qint64>(524288 + 16, file.size() - offset);
        const bool last = offset + n == file.size();
        // Anything shorter than a tag cannot be a chunk. This also refuses a header with nothing
        // after it, where n is 0.
        if (n < 16)
            return std::nullopt;
        // The 12-byte GCM nonce holds the chunk index big-endian in its first eight bytes and the
        // last flag in its final byte. For example, the second chunk sealed as last has byte 7 set
        // to 1, byte 11 set to 1 and the rest zero. Reordered, cut or extended files fail because
        // a chunk is opened under another index or flag.
        unsigned char nonce[12] = {0};
        for (int i = 0; i < 8; ++i)
            nonce[i] = static_cast<unsigned char>(index >> (56 - 8 * i));
        nonce[11] = last ? 1 : 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        QByteArray out(n - 16 + 16, Qt::Uninitialized);
        int length = 0;
        int total = 0;
        // With a null output buffer, the first update takes only the additional data; the second
        // decrypts the content without its tag.
        bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1
            && EVP_DecryptUpdate(ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(aad.constData()),
                                 int(aad.size()))
                == 1
            && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                                 reinterpret_cast<const unsigned char*>(file.constData() + offset), int(n - 16))
                == 1;
        total = length;
        // The tag is the last 16 bytes of the chunk and must be set before the final call. That
        // final call is where GCM checks the tag and fails on any mismatch.
        ok = ok
            && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16,
                                   const_cast<char*>(file.constData() + offset + n - 16))
                == 1
            && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + total, &length) == 1;
        // The context is freed on success and on failure alike, before ok is looked at.
        EVP_CIPHER_CTX_free(ctx);
        if (!ok)
            return std::nullopt;
        // Only the n - 16 plaintext bytes are kept from the buffer.
        plain += out.left(n - 16);
        offset += n;
        if (last)
            return plain;
    }
}

} // namespace

// The key file must hold neither the raw vault key nor its base64 form, and it opens only with the
// exact password; one changed letter gives WrongPassword. rewrap wraps the same vault key under a
// new password, so content sealed with that key stays readable, and rewrap refuses a wrong old
// password.
TEST(SealedKeyFile, OpensWithItsPasswordOnlyAndMovesToANewOne)
{
    const SecretKeyPtr vaultKey = SecretKey::random();
    ASSERT_TRUE(vaultKey);
    auto file = KeyFile::create(*vaultKey, QStringLiteral("correct horse"), kFast);
    ASSERT_TRUE(file.ok()) << file.error().toStdString();
    EXPECT_FALSE(file.value().contains(bytesOf(*vaultKey))) << "the key is never in the clear";
    EXPECT_FALSE(file.value().contains(bytesOf(*vaultKey).toBase64()));

    auto opened = KeyFile::unlock(file.value(), QStringLiteral("correct horse"));
    ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    EXPECT_EQ(bytesOf(*opened.value()), bytesOf(*vaultKey));
    auto wrong = KeyFile::unlock(file.value(), QStringLiteral("correct horsE"));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.errorKind(), Error::Kind::WrongPassword);

    auto moved = KeyFile::rewrap(file.value(), QStringLiteral("correct horse"), QStringLiteral("battery staple"));
    ASSERT_TRUE(moved.ok()) << moved.error().toStdString();
    EXPECT_EQ(KeyFile::unlock(moved.value(), QStringLiteral("correct horse")).errorKind(), Error::Kind::WrongPassword);
    auto reopened = KeyFile::unlock(moved.value(), QStringLiteral("battery staple"));
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(bytesOf(*reopened.value()), bytesOf(*vaultKey)) << "the same vault key: nothing is sealed again";
    EXPECT_FALSE(KeyFile::rewrap(file.value(), QStringLiteral("guess"), QStringLiteral("x")).ok());
}

// Each case starts from a valid key file and changes one field. With kFast the real file unlocks
// quickly, but cases asking for 64 GiB of memory or 10^12 passes would exhaust memory or hang
// unless they are refused before the password is stretched.
TEST(SealedKeyFile, ADamagedOrHostileKeyFileOpensNothingAndAsksForNothingHuge)
{
    const SecretKeyPtr vaultKey = SecretKey::random();
    auto file = KeyFile::create(*vaultKey, QStringLiteral("pw"), kFast);
    ASSERT_TRUE(file.ok());
    const QJsonObject root = QJsonDocument::fromJson(file.value()).object();
    // Returns the key file's JSON with one field of one section replaced, leaving every other
    // field as written.
    auto changed = [&](const char* section, const char* key, const QJsonValue& value) {
        QJsonObject copy = root;
        QJsonObject inner = copy.value(QLatin1String(section)).toObject();
        inner.insert(QLatin1String(key), value);
        copy.insert(QLatin1String(section), inner);
        return QJsonDocument(copy).toJson();
    };
    // The wrapped key is decoded, one bit of its byte 3 is flipped, and it is re-encoded. It stays
    // well-formed base64 of the same length, so only authentication can catch the change.
    QByteArray flippedKey = QByteArray::fromBase64(root.value("wrap").toObject().value("key").toString().toLatin1());
    flippedKey[3] = char(flippedKey[3] ^ 1);
    const struct
    {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"not JSON", QByteArray("{\"format\":")},
        {"empty", QByteArray()},
        {"huge memory", changed("kdf", "memlimit", 64.0 * 1024 * 1024 * 1024)},
        {"huge work", changed("kdf", "opslimit", 1e12)},
        {"weaker limits than written", changed("kdf", "opslimit", 2)},
        {"short salt", changed("kdf", "salt", QStringLiteral("AAAA"))},
        {"other salt", changed("kdf", "salt", QString::fromLatin1(QByteArray(16, 'x').toBase64()))},
        {"wrapped key altered", changed("wrap", "key", QString::fromLatin1(flippedKey.toBase64()))},
        {"unknown cipher", changed("wrap", "algorithm", QStringLiteral("none"))},
    };
    // Every case must fail to unlock, even with the right password.
    for (const auto& c : cases) {
        auto opened = KeyFile::unlock(c.file, QStringLiteral("pw"));
        EXPECT_FALSE(opened.ok()) << c.what;
    }
}

// The sizes straddle chunk edges: empty, one byte, one short of a chunk, exactly one chunk (which
// ends in a tag-only chunk), one past, and two chunks plus 5. Each size must match the size
// formulas, hide its content, and open through both Opener and the independent reader.
TEST(SealedChunks, RoundTripThroughAnIndependentReaderAtEveryChunkEdge)
{
    const SecretKeyPtr key = keyOf(1);
    for (const qint64 size : {qint64(0), qint64(1), kChunkSize - 1, kChunkSize, kChunkSize + 1, 2 * kChunkSize + 5}) {
        SCOPED_TRACE(size);
        const QByteArray plain = TestFiles::noise(size, quint32(size));
        const QByteArray sealed = sealAll(*key, "file-7", plain);
        EXPECT_EQ(sealed.size(), sealedSize(size));
        // plainSize must give back the plaintext size for each sealed length produced here.
        EXPECT_EQ(plainSize(sealed.size()), std::optional<qint64>(size));
        // A 32-byte run from the middle is searched for only from 64 bytes up. Shorter content
        // gives a run of a few bytes that random-looking output could contain by chance.
        if (size >= 64) {
            EXPECT_FALSE(sealed.contains(plain.mid(size / 2, 32))) << "no run of the content is in the clear";
        }
        auto opened = openAll(*key, "file-7", sealed);
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        EXPECT_EQ(opened.value(), plain);
        EXPECT_EQ(independentOpen(bytesOf(*key), "file-7", sealed), std::optional<QByteArray>(plain));
    }
    // Two seals of the same content under the same key and identifier must differ, since each
    // Sealer built without a salt draws its own.
    EXPECT_NE(sealAll(*key, "f", "same"), sealAll(*key, "f", "same")) << "a fresh salt for every file";
}

// Pins the output for fixed inputs, so a change to key derivation, nonce layout or additional data
// shows up as different bytes. The independent reader must open the pinned bytes too.
TEST(SealedChunks, AKnownAnswerReadsTheSame)
{
    // Key bytes 0..31, salt of 0xA5, identifier "item/1", content "hello".
    const QByteArray expected = QByteArray::fromHex(
        "4f4d425301a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5" // "OMBS", version 1, the salt
        "f4a9d9a02b"                                 // "hello", sealed
        "b97607846bd7c186e0b226ef719425fb");         // its tag
    const SecretKeyPtr key = keyOf(0);
    // The salt argument is passed on to the Sealer, which fixes the header and so the whole
    // output.
    const QByteArray sealed = sealAll(*key, "item/1", "hello", QByteArray(16, char(0xA5)));
    EXPECT_EQ(sealed.toHex(), expected.toHex());
    EXPECT_EQ(independentOpen(bytesOf(*key), "item/1", expected), std::optional<QByteArray>("hello"));
}

// Each case is refused by both openAll and the independent reader, so the format itself catches it
// rather than one reader's checks.
TEST(SealedChunks, EveryTamperingIsFound)
{
    const SecretKeyPtr key = keyOf(9);
    const QByteArray plain = TestFiles::noise(2 * kChunkSize + 100, 3);
    const QByteArray sealed = sealAll(*key, "a", plain);
    // One full sealed chunk is kChunkSize content bytes plus its tag. The content is 2 *
    // kChunkSize + 100 bytes, so the file holds two full chunks and a last chunk of 100 + kTagSize
    // bytes.
    const qint64 chunk = kChunkSize + kTagSize;
    auto flipped = [&](qint64 at) {
        QByteArray copy = sealed;
        // Flips one bit, which authentication must catch wherever it lands.
        copy[at] = char(copy[at] ^ 0x10);
        return copy;
    };
    QByteArray swapped = sealed;
    // Exchanges the first two chunks, which have the same length, so only their indices in the
    // nonce give the swap away.
    swapped.replace(kHeaderSize, chunk, sealed.mid(kHeaderSize + chunk, chunk));
    swapped.replace(kHeaderSize + chunk, chunk, sealed.mid(kHeaderSize, chunk));
    // The same content sealed under another identifier, with its own salt.
    const QByteArray other = sealAll(*key, "b", plain);
    const struct
    {
        const char* what;
        QByteArray file;
        QByteArray fileId;
    } cases[] = {
        {"magic", flipped(0), "a"},
        {"salt", flipped(7), "a"},
        {"first chunk's content", flipped(kHeaderSize + 10), "a"},
        {"first chunk's tag", flipped(kHeaderSize + chunk - 3), "a"},
        {"last chunk", flipped(sealed.size() - 20), "a"},
        {"two chunks swapped", swapped, "a"},
        {"cut after two whole chunks", sealed.left(kHeaderSize + 2 * chunk), "a"},
        {"cut inside the last chunk", sealed.left(sealed.size() - 1), "a"},
        {"a chunk more", sealed + sealed.mid(kHeaderSize, chunk), "a"},
        {"another file's copy in its place", other, "a"},
        {"under another identifier", sealed, "b"},
        {"header only", sealed.left(kHeaderSize), "a"},
    };
    for (const auto& c : cases) {
        auto opened = openAll(*key, c.fileId, c.file);
        EXPECT_FALSE(opened.ok()) << c.what;
        EXPECT_FALSE(independentOpen(bytesOf(*key), c.fileId, c.file).has_value()) << c.what;
    }
    // The untouched file must still fail under another vault's key.
    EXPECT_FALSE(openAll(*keyOf(10), "a", sealed).ok()) << "another vault's key";
}
