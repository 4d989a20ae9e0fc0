/*
 * Tests the recovery code, which spells a secret for a person to type, and the vault key file,
 * which wraps a vault key under a password and optionally a recovery secret. RecoveryCode tests
 * pin encode to fixed codes, check that decode tolerates case, spacing and look-alike letters yet
 * rejects typos, and round-trip a random secret. KeyFile tests take one file through adding a
 * recovery wrap, resetting the password and replacing the recovery secret. They then check that
 * the vault identity is bound into both wraps, and that a version 1 file built directly with
 * libsodium still opens and can be upgraded.
 */
#include "format/RecoveryCode.h"
#include "format/SealedFormat.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <sodium.h>

using namespace SealedFormat;

namespace {

// Smallest libsodium operations limit and 8 MiB of memory, so each password derivation here runs
// fast; the hand-built version 1 file below derives with and records the same limits.
const KdfLimits kFast{crypto_pwhash_OPSLIMIT_MIN, 8 * 1024 * 1024};

// Copies the key's kKeySize raw bytes so two keys can be compared with EXPECT_EQ.
QByteArray bytesOf(const SecretKey& key)
{
    return QByteArray(reinterpret_cast<const char*>(key.data()), kKeySize);
}

// A kSecretSize secret of the fill byte with pattern written over its start, e.g. {1, 2, 3} with
// fill 7 gives 1, 2, 3, 7, 7, ...; pattern must be no longer than the secret.
QByteArray secretOf(std::initializer_list<int> pattern, int fill)
{
    QByteArray secret(RecoveryCode::kSecretSize, char(fill));
    int i = 0;
    for (int byte : pattern)
        secret[i++] = char(byte);
    return secret;
}

// The secret 0, 1, 2, ... up to kSecretSize - 1, the recovery secret most cases use.
QByteArray counting()
{
    QByteArray secret;
    for (int i = 0; i < RecoveryCode::kSecretSize; ++i)
        secret.append(char(i));
    return secret;
}

// Parses a key file as JSON, sets one top-level field and writes it back, so a test alters a
// single field while the rest stays as produced.
QByteArray withField(const QByteArray& file, const char* key, const QJsonValue& value)
{
    QJsonObject root = QJsonDocument::fromJson(file).object();
    root.insert(QLatin1String(key), value);
    return QJsonDocument(root).toJson();
}

} // namespace

TEST(RecoveryCode, KnownAnswers)
{
    // Worked out by hand from the written description: the secret, the first
    // two bytes of its SHA-256, in Crockford's base 32, in groups of four.
    const struct
    {
        QByteArray secret;
        const char* code;
    } cases[] = {
        {counting(), "000G-40R4-0M30-E209-185G-R38E-1W81-2YG9"},
        {secretOf({}, 0xff), "ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-YTPF"},
        {secretOf({}, 0x00), "0000-0000-0000-0000-0000-0000-0000-0R6T"},
    };
    // Each code must be exactly what encode produces and must decode back to the same secret.
    for (const auto& c : cases) {
        EXPECT_EQ(RecoveryCode::encode(c.secret), QLatin1String(c.code));
        auto decoded = RecoveryCode::decode(QLatin1String(c.code));
        ASSERT_TRUE(decoded.ok()) << decoded.error().toStdString();
        EXPECT_EQ(decoded.value(), c.secret);
    }
}

TEST(RecoveryCode, ReadsWhatHandwritingConfusesAndCatchesTypos)
{
    const QByteArray secret = counting();
    const struct
    {
        const char* typed;
        bool opens;
    } cases[] = {
        {"000g 40r4 0m30 e209 185g r38e 1w81 2yg9", true},  // lower case, spaces
        {"OOOG40R4OM30E2O9185GR38E1W812YG9", true},         // O for 0, no dashes
        {"000G-40R4-0M30-E2O9-L85G-R38E-IW81-2YG9", true},  // L and I for 1
        {"000G-40R4-0M30-E209-185G-R38E-1W81-2YG8", false}, // last character wrong
        {"000G-40R4-0M30-E209-185G-R38E-W181-2YG9", false}, // two swapped
        {"000G-40R4-0M30-E209-185G-R38E-1W81-2YG", false},  // one short
        {"000G-40R4-0M30-E209-185G-R38E-1W81-2YG9-0", false}, // one too many
        {"000G-40R4-0M30-E209-185G-R38E-1W81-2YGU", false},   // U is not in the alphabet
        {"", false},
    };
    // Every rejected input, from a wrong check character to an empty string, fails with code
    // BadName; accepted ones must yield the counting secret exactly.
    for (const auto& c : cases) {
        auto decoded = RecoveryCode::decode(QLatin1String(c.typed));
        EXPECT_EQ(decoded.ok(), c.opens) << c.typed;
        if (decoded.ok())
            EXPECT_EQ(decoded.value(), secret) << c.typed;
        else
            EXPECT_EQ(decoded.failure().code, Error::Code::BadName) << c.typed;
    }
    // A random secret has the full size and survives encode then decode unchanged.
    const QByteArray random = RecoveryCode::randomSecret();
    EXPECT_EQ(random.size(), RecoveryCode::kSecretSize);
    EXPECT_EQ(RecoveryCode::decode(RecoveryCode::encode(random)).value(), random);
}

TEST(SealedKeyFile, TheRecoveryKeyOpensTheVaultKeyAndANewOneRetiresTheOldOne)
{
    // A fresh file is version 2 with a well-formed identity and no recovery wrap, so opening it by
    // recovery fails as NotFound rather than as a wrong secret.
    const SecretKeyPtr vaultKey = SecretKey::random();
    auto file = KeyFile::create(*vaultKey, QStringLiteral("pw"), kFast);
    ASSERT_TRUE(file.ok());
    auto header = KeyFile::inspect(file.value());
    ASSERT_TRUE(header.ok());
    EXPECT_EQ(header.value().version, 2);
    EXPECT_TRUE(KeyFile::isIdentity(header.value().identity));
    EXPECT_FALSE(header.value().hasRecovery);
    EXPECT_EQ(KeyFile::unlockWithRecovery(file.value(), counting()).failure().code, Error::Code::NotFound);

    const QByteArray first = counting();
    auto recoverable = KeyFile::withRecovery(file.value(), *vaultKey, first);
    ASSERT_TRUE(recoverable.ok()) << recoverable.error().toStdString();
    // The raw vault key must not appear base64-encoded in the file once the recovery wrap is
    // added, and the identity must not change.
    EXPECT_FALSE(recoverable.value().contains(bytesOf(*vaultKey).toBase64()));
    EXPECT_EQ(KeyFile::inspect(recoverable.value()).value().identity, header.value().identity);
    auto opened = KeyFile::unlockWithRecovery(recoverable.value(), first);
    ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    EXPECT_EQ(bytesOf(*opened.value()), bytesOf(*vaultKey));
    EXPECT_TRUE(KeyFile::unlock(recoverable.value(), QStringLiteral("pw")).ok()) << "the password still opens it";

    // A reset: a new password through the recovery key, the recovery wrap kept.
    auto reset = KeyFile::withPassword(recoverable.value(), *opened.value(), QStringLiteral("new"));
    ASSERT_TRUE(reset.ok());
    // The old password now fails as WrongPassword while the new one and the kept recovery secret
    // both open the file.
    EXPECT_EQ(KeyFile::unlock(reset.value(), QStringLiteral("pw")).errorKind(), Error::Kind::WrongPassword);
    EXPECT_TRUE(KeyFile::unlock(reset.value(), QStringLiteral("new")).ok());
    EXPECT_TRUE(KeyFile::unlockWithRecovery(reset.value(), first).ok());

    const QByteArray second = secretOf({1, 2, 3}, 7);
    // Adding a recovery wrap to a file that has one replaces it: the first secret now fails as
    // WrongPassword and only the second opens it.
    auto renewed = KeyFile::withRecovery(reset.value(), *vaultKey, second);
    ASSERT_TRUE(renewed.ok());
    EXPECT_EQ(KeyFile::unlockWithRecovery(renewed.value(), first).errorKind(), Error::Kind::WrongPassword);
    EXPECT_TRUE(KeyFile::unlockWithRecovery(renewed.value(), second).ok());
}

TEST(SealedKeyFile, TheIdentityIsBoundAndAnEarlierVersionStillOpens)
{
    const SecretKeyPtr vaultKey = SecretKey::random();
    auto file = KeyFile::withRecovery(KeyFile::create(*vaultKey, QStringLiteral("pw"), kFast).value(), *vaultKey,
                                      counting());
    ASSERT_TRUE(file.ok());
    // A different 32-character identity keeps the file well-formed, so the change shows only when
    // a wrap fails to authenticate.
    const QString other(32, QLatin1Char('a'));
    const QByteArray renamed = withField(file.value(), "vault", other);
    EXPECT_EQ(KeyFile::unlock(renamed, QStringLiteral("pw")).errorKind(), Error::Kind::WrongPassword)
        << "the identity is in the password wrap's additional data";
    EXPECT_EQ(KeyFile::unlockWithRecovery(renamed, counting()).errorKind(), Error::Kind::WrongPassword)
        << "and in the recovery wrap's";
    // An identity of the wrong shape counts as a damaged file rather than a wrong password.
    EXPECT_EQ(KeyFile::unlock(withField(file.value(), "vault", QStringLiteral("short")), QStringLiteral("pw"))
                  .errorKind(),
              Error::Kind::Damaged);
    // A version above 2 is refused as TooNew.
    EXPECT_EQ(KeyFile::unlock(withField(file.value(), "version", 3), QStringLiteral("pw")).failure().code,
              Error::Code::TooNew);

    // A key file of version 1, as earlier versions wrote it: the same fields
    // without an identity, its wrap bound to "ombrel-vault-key/1/…".
    const QByteArray salt(crypto_pwhash_SALTBYTES, 's');
    const QByteArray nonce(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, 'n');
    unsigned char wrapping[kKeySize];
    // Derives the wrapping key from "pw" (length 2) with Argon2id, the fixed salt and the fast
    // limits, which the file records below so the loader can derive it again.
    ASSERT_EQ(crypto_pwhash(wrapping, sizeof wrapping, "pw", 2, reinterpret_cast<const unsigned char*>(salt.constData()),
                            kFast.opsLimit, size_t(kFast.memLimit), crypto_pwhash_ALG_ARGON2ID13),
              0);
    // The additional data names the algorithm, both limits and the base64 salt, so the wrap opens
    // only if the loader rebuilds this string from the file's kdf fields.
    const QByteArray aad = QByteArrayLiteral("ombrel-vault-key/1/argon2id13/") + QByteArray::number(kFast.opsLimit) + '/'
        + QByteArray::number(kFast.memLimit) + '/' + salt.toBase64();
    QByteArray wrapped(kKeySize + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    // Seals the vault key under the wrapping key with the fixed nonce; the output is the key plus
    // an ABYTES tag, as sized above.
    crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(wrapped.data()), nullptr,
                                               vaultKey->data(), kKeySize,
                                               reinterpret_cast<const unsigned char*>(aad.constData()),
                                               quint64(aad.size()), nullptr,
                                               reinterpret_cast<const unsigned char*>(nonce.constData()), wrapping);
    const QJsonObject v1{
        {"format", "ombrel-vault-key"},
        {"version", 1},
        {"kdf", QJsonObject{{"algorithm", "argon2id13"}, {"opslimit", qint64(kFast.opsLimit)},
                            {"memlimit", qint64(kFast.memLimit)}, {"salt", QString::fromLatin1(salt.toBase64())}}},
        {"wrap", QJsonObject{{"algorithm", "xchacha20poly1305-ietf"}, {"nonce", QString::fromLatin1(nonce.toBase64())},
                             {"key", QString::fromLatin1(wrapped.toBase64())}}},
    };
    const QByteArray old = QJsonDocument(v1).toJson();
    EXPECT_EQ(KeyFile::inspect(old).value().version, 1);
    auto opened = KeyFile::unlock(old, QStringLiteral("pw"));
    ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    EXPECT_EQ(bytesOf(*opened.value()), bytesOf(*vaultKey));
    // A version 1 file cannot take a recovery wrap and reports Unfinished; rewrapping with the
    // same password first writes it as version 2.
    EXPECT_EQ(KeyFile::withRecovery(old, *vaultKey, counting()).failure().code, Error::Code::Unfinished);
    auto upgraded = KeyFile::rewrap(old, QStringLiteral("pw"), QStringLiteral("pw"));
    ASSERT_TRUE(upgraded.ok());
    EXPECT_EQ(KeyFile::inspect(upgraded.value()).value().version, 2);
    EXPECT_TRUE(KeyFile::unlock(upgraded.value(), QStringLiteral("pw")).ok());
}
