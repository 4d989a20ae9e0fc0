/*
 * Keeps the vault key in guarded memory, reads and writes the JSON key file that wraps it, and
 * seals stored files' bodies in chunks. Key-file calls go through parse into Parsed, change it,
 * and write it back with serialize; the password wrap uses an Argon2id-stretched key, the recovery
 * wrap a BLAKE2b-derived one, both XChaCha20-Poly1305 with associated data built from the file's
 * own fields. Bodies use a per-file key hashed from the vault key and the header's random salt,
 * and Sealer and Opener take chunks strictly in order.
 */
#include "SealedFormat.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <openssl/evp.h>
#include <sodium.h>

namespace SealedFormat {

namespace {

bool sodiumReady()
{
    // A function-local static runs sodium_init once even across threads; 0 (started now) and 1
    // (already started) both count as ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

Error damaged(const QString& what)
{
    return Error{Error::Code::Damaged, QString(), QStringLiteral("the vault's key file (%1)").arg(what)};
}

// Checked by parse and built into both kinds of associated data.
constexpr char kKeyFileFormat[] = "ombrel-vault-key";
constexpr char kFileMagic[] = "OMBS";
constexpr char kFileVersion = 1;
// Hashed before the salt in fileKey; sizeof minus one leaves out the terminator.
constexpr char kFileKeyContext[] = "ombrel-file-key/1";

// What a key file may ask of the machine: enough to be strong, never so much
// that a hostile file could stall or exhaust it.
constexpr quint64 kMaxOps = 16;
// 1 GiB; parse and create apply the same caps, so every file create writes is one parse accepts.
constexpr quint64 kMaxMemory = quint64(1) << 30;

// The key that wraps the vault key, from the password.
SecretKeyPtr stretch(const QString& password, const QByteArray& salt, quint64 ops, quint64 memory);

// Empty for a non-string, bad Base64 or any length but size; every size asked for is nonzero, so
// callers take empty as failure.
QByteArray fromBase64(const QJsonValue& value, qsizetype size)
{
    if (!value.isString())
        return {};
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return {};
    return decoded.decoded;
}

} // namespace

SecretKey::SecretKey()
{
    sodiumReady();
    // sodium_malloc can fail and leave m_bytes null; random and fromBytes check that and give no
    // key.
    m_bytes = static_cast<unsigned char*>(sodium_malloc(kKeySize));
}

SecretKey::~SecretKey()
{
    if (m_bytes)
        sodium_free(m_bytes); // wipes before it frees
}

SecretKeyPtr SecretKey::random()
{
    // Built with new rather than make_shared because the constructor is private.
    std::shared_ptr<SecretKey> key(new SecretKey);
    if (!key->m_bytes)
        return nullptr;
    randombytes_buf(key->m_bytes, kKeySize);
    // Made read-only only after the bytes are in; a later write would fault.
    sodium_mprotect_readonly(key->m_bytes);
    return key;
}

SecretKeyPtr SecretKey::fromBytes(const unsigned char* bytes, size_t size)
{
    if (size != size_t(kKeySize))
        return nullptr;
    std::shared_ptr<SecretKey> key(new SecretKey);
    if (!key->m_bytes)
        return nullptr;
    std::memcpy(key->m_bytes, bytes, kKeySize);
    sodium_mprotect_readonly(key->m_bytes);
    return key;
}

namespace {

SecretKeyPtr stretch(const QString& password, const QByteArray& salt, quint64 ops, quint64 memory)
{
    const QByteArray bytes = password.toUtf8();
    unsigned char derived[kKeySize];
    // crypto_pwhash fails when it cannot get the memory asked for; that gives nullptr, reported by
    // callers as lack of memory.
    if (crypto_pwhash(derived, sizeof derived, bytes.constData(), quint64(bytes.size()),
                      reinterpret_cast<const unsigned char*>(salt.constData()), ops, size_t(memory),
                      crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return nullptr;
    auto key = SecretKey::fromBytes(derived, sizeof derived);
    // Wiped once the guarded copy exists, so the key stays only in guarded memory.
    sodium_memzero(derived, sizeof derived);
    return key;
}

} // namespace

KdfLimits defaultLimits()
{
    // About a third of a second here, once per unlock; 32 MiB keeps a whole
    // job of the command-line companion, unlock included, under 64 MiB.
    return {3, quint64(32) * 1024 * 1024};
}

namespace KeyFile {

namespace {

constexpr int kCurrentVersion = 2;
constexpr char kRecoveryContext[] = "ombrel-recovery-key/1";

// A key file's fields, checked for form (not for the password).
struct Parsed
{
    // parse accepts 1 up to kCurrentVersion; wrapWithPassword always sets kCurrentVersion, so
    // writing a version-1 file again upgrades it.
    int version = 0;
    QString identity;
    KdfLimits limits;
    QByteArray salt;
    QByteArray nonce;
    QByteArray wrapped;
    QByteArray recoveryNonce; // both empty when there is no recovery wrap
    QByteArray recoveryWrapped;
};

QByteArray passwordAad(const Parsed& parsed)
{
    // Binds format, version, limits and salt into the password wrap: with default limits it reads
    // format/2/argon2id13/3/33554432/, then the salt in Base64, then / and the identity. A file
    // with any of these edited no longer unwraps.
    QByteArray aad = QStringLiteral("%1/%2/argon2id13/%3/%4/")
                         .arg(QLatin1String(kKeyFileFormat))
                         .arg(parsed.version)
                         .arg(parsed.limits.opsLimit)
                         .arg(parsed.limits.memLimit)
                         .toUtf8()
        + parsed.salt.toBase64();
    // Version 1 has no identity, so its aad ends at the salt.
    if (parsed.version >= 2)
        aad += '/' + parsed.identity.toLatin1();
    return aad;
}

QByteArray recoveryAad(const Parsed& parsed)
{
    // Binding the identity keeps this wrap from opening in another vault's key file; the version
    // part is always 2, as only version-2 files carry a recovery wrap.
    return QByteArray(kKeyFileFormat) + "/2/recovery/" + parsed.identity.toLatin1();
}

Result<Parsed> parse(const QByteArray& file)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return damaged(QStringLiteral("not readable"));
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(kKeyFileFormat))
        return damaged(QStringLiteral("not a key file"));
    Parsed parsed;
    // -1 when missing or not a number, reported below as no version.
    parsed.version = root.value(QStringLiteral("version")).toInt(-1);
    // Checked before other fields, so a newer file is reported as too new rather than as damaged.
    if (parsed.version > kCurrentVersion)
        return Error{Error::Code::TooNew, QString(), QStringLiteral("the vault's key file")};
    if (parsed.version < 1)
        return damaged(QStringLiteral("no version"));
    if (parsed.version >= 2) {
        parsed.identity = root.value(QStringLiteral("vault")).toString();
        if (!isIdentity(parsed.identity))
            return damaged(QStringLiteral("no identity"));
    }
    const QJsonObject kdf = root.value(QStringLiteral("kdf")).toObject();
    const QJsonObject wrap = root.value(QStringLiteral("wrap")).toObject();
    if (kdf.value(QStringLiteral("algorithm")).toString() != QLatin1String("argon2id13")
        || wrap.value(QStringLiteral("algorithm")).toString() != QLatin1String("xchacha20poly1305-ietf"))
        return damaged(QStringLiteral("unknown algorithm"));
    // JSON numbers arrive as doubles; -1 stands for missing and fails the minimum.
    const double ops = kdf.value(QStringLiteral("opslimit")).toDouble(-1);
    const double memory = kdf.value(QStringLiteral("memlimit")).toDouble(-1);
    // The range tests short-circuit first, so a value is cast to quint64 only when it fits; the
    // round trip then refuses fractions such as 3.5.
    if (ops < double(crypto_pwhash_OPSLIMIT_MIN) || ops > double(kMaxOps) || ops != double(quint64(ops))
        || memory < double(crypto_pwhash_MEMLIMIT_MIN) || memory > double(kMaxMemory)
        || memory != double(quint64(memory)))
        return damaged(QStringLiteral("limits out of range"));
    parsed.limits = {quint64(ops), quint64(memory)};
    constexpr qsizetype wrappedSize = kKeySize + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    parsed.salt = fromBase64(kdf.value(QStringLiteral("salt")), crypto_pwhash_SALTBYTES);
    parsed.nonce = fromBase64(wrap.value(QStringLiteral("nonce")), crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    parsed.wrapped = fromBase64(wrap.value(QStringLiteral("key")), wrappedSize);
    // fromBase64 gives empty on any fault, so one test covers missing, malformed and wrongly sized
    // fields.
    if (parsed.salt.isEmpty() || parsed.nonce.isEmpty() || parsed.wrapped.isEmpty())
        return damaged(QStringLiteral("a field has the wrong length"));
    // A version-1 file's recovery entry is never read; a recovery value that is not an object
    // fails the algorithm test.
    if (parsed.version >= 2 && root.contains(QStringLiteral("recovery"))) {
        const QJsonObject recovery = root.value(QStringLiteral("recovery")).toObject();
        if (recovery.value(QStringLiteral("algorithm")).toString() != QLatin1String("xchacha20poly1305-ietf"))
            return damaged(QStringLiteral("unknown recovery algorithm"));
        parsed.recoveryNonce =
            fromBase64(recovery.value(QStringLiteral("nonce")), crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
        parsed.recoveryWrapped = fromBase64(recovery.value(QStringLiteral("key")), wrappedSize);
        if (parsed.recoveryNonce.isEmpty() || parsed.recoveryWrapped.isEmpty())
            return damaged(QStringLiteral("a recovery field has the wrong length"));
    }
    return parsed;
}

QByteArray serialize(const Parsed& parsed)
{
    auto base64 = [](const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); };
    QJsonObject root{
        {QStringLiteral("format"), QLatin1String(kKeyFileFormat)},
        {QStringLiteral("version"), parsed.version},
        {QStringLiteral("kdf"),
         QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("argon2id13")},
                     {QStringLiteral("opslimit"), qint64(parsed.limits.opsLimit)},
                     {QStringLiteral("memlimit"), qint64(parsed.limits.memLimit)},
                     {QStringLiteral("salt"), base64(parsed.salt)}}},
        {QStringLiteral("wrap"),
         QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("xchacha20poly1305-ietf")},
                     {QStringLiteral("nonce"), base64(parsed.nonce)},
                     {QStringLiteral("key"), base64(parsed.wrapped)}}},
    };
    // Each caller passes a version-2 Parsed, so written files always name their vault.
    if (parsed.version >= 2)
        root.insert(QStringLiteral("vault"), parsed.identity);
    if (!parsed.recoveryWrapped.isEmpty()) {
        root.insert(QStringLiteral("recovery"),
                    QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("xchacha20poly1305-ietf")},
                                {QStringLiteral("nonce"), base64(parsed.recoveryNonce)},
                                {QStringLiteral("key"), base64(parsed.recoveryWrapped)}});
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return bytes;
}

// The vault key sealed with wrapping: a new nonce, the wrapped key (the
// ciphertext, then the 16-byte tag).
void wrapKey(const SecretKey& vaultKey, const SecretKey& wrapping, const QByteArray& aad, QByteArray* nonce,
             QByteArray* wrapped)
{
    *nonce = randomBytes(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    // The 32 ciphertext bytes and the 16-byte tag: 48, the size parse insists on.
    wrapped->resize(kKeySize + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long length = 0;
    // The aad must be built from the fields as they will be written, or unwrapKey's rebuilt aad
    // will not match.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(wrapped->data()), &length, vaultKey.data(), kKeySize,
        reinterpret_cast<const unsigned char*>(aad.constData()), quint64(aad.size()), nullptr,
        reinterpret_cast<const unsigned char*>(nonce->constData()), wrapping.data());
}

Result<SecretKeyPtr> unwrapKey(const QByteArray& wrapped, const QByteArray& nonce, const QByteArray& aad,
                               const SecretKey& wrapping)
{
    unsigned char key[kKeySize];
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            key, &length, nullptr, reinterpret_cast<const unsigned char*>(wrapped.constData()),
            quint64(wrapped.size()), reinterpret_cast<const unsigned char*>(aad.constData()), quint64(aad.size()),
            reinterpret_cast<const unsigned char*>(nonce.constData()), wrapping.data())
        != 0) {
        // A wrong secret and an altered file look alike: both fail here.
        return Error{Error::Code::WrongPassword};
    }
    // The stack copy is wiped right after; only a failed guarded allocation makes vaultKey empty.
    auto vaultKey = SecretKey::fromBytes(key, sizeof key);
    sodium_memzero(key, sizeof key);
    if (!vaultKey)
        return Error{Error::Code::Failed, QString(), QStringLiteral("not enough locked memory for the vault key")};
    return vaultKey;
}

// A new password wrap (new salt and nonce) into parsed, at the current version.
Result<void> wrapWithPassword(Parsed& parsed, const SecretKey& vaultKey, const QString& password)
{
    // Set before passwordAad is built below, since version and identity are part of it.
    parsed.version = kCurrentVersion;
    if (parsed.identity.isEmpty())
        parsed.identity = QString::fromLatin1(randomBytes(16).toHex());
    // A new salt on every wrap, so the stretched key changes even when the password does not.
    parsed.salt = randomBytes(crypto_pwhash_SALTBYTES);
    const auto wrapping = stretch(password, parsed.salt, parsed.limits.opsLimit, parsed.limits.memLimit);
    if (!wrapping)
        return Error{Error::Code::Failed, QString(), QStringLiteral("not enough memory to stretch the password")};
    wrapKey(vaultKey, *wrapping, passwordAad(parsed), &parsed.nonce, &parsed.wrapped);
    return success();
}

SecretKeyPtr recoveryWrapping(const QByteArray& recoverySecret)
{
    unsigned char derived[kKeySize];
    // Keyed BLAKE2b with the secret as key and the context as message; a key BLAKE2b refuses, such
    // as one under its 16-byte minimum, gives nullptr.
    if (recoverySecret.size() < qsizetype(crypto_generichash_KEYBYTES_MIN)
        || crypto_generichash(derived, sizeof derived, reinterpret_cast<const unsigned char*>(kRecoveryContext),
                              sizeof kRecoveryContext - 1,
                              reinterpret_cast<const unsigned char*>(recoverySecret.constData()),
                              size_t(recoverySecret.size()))
            != 0)
        return nullptr;
    auto key = SecretKey::fromBytes(derived, sizeof derived);
    sodium_memzero(derived, sizeof derived);
    return key;
}

Error cryptoUnavailable()
{
    return Error{Error::Code::Failed, QString(), QStringLiteral("the cryptography library could not start")};
}

// A key file's fields, once the cryptography library is ready.
Result<Parsed> parseReady(const QByteArray& file)
{
    // Unlike inspect, callers of this go on to hash and decrypt, so the library must be started
    // first.
    if (!sodiumReady())
        return cryptoUnavailable();
    return parse(file);
}

} // namespace

bool isIdentity(const QString& text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

Result<Header> inspect(const QByteArray& file)
{
    // No library start is needed: reading fields takes only JSON and Base64.
    auto parsed = parse(file);
    if (!parsed.ok())
        return parsed.failure();
    return Header{parsed.value().version, parsed.value().identity, !parsed.value().recoveryWrapped.isEmpty()};
}

Result<QByteArray> create(const SecretKey& vaultKey, const QString& password, KdfLimits limits, const QString& identity)
{
    if (!sodiumReady())
        return cryptoUnavailable();
    // The same bounds parse enforces, so a file made here can be read back.
    if (limits.opsLimit < crypto_pwhash_OPSLIMIT_MIN || limits.opsLimit > kMaxOps
        || limits.memLimit < crypto_pwhash_MEMLIMIT_MIN || limits.memLimit > kMaxMemory)
        return Error{Error::Code::Failed, QString(), QStringLiteral("unusable password-stretching limits")};
    if (!identity.isEmpty() && !isIdentity(identity))
        return Error{Error::Code::BadName, identity, QStringLiteral("not a vault identity")};
    Parsed parsed;
    parsed.identity = identity;
    parsed.limits = limits;
    if (auto wrapped = wrapWithPassword(parsed, vaultKey, password); !wrapped.ok())
        return wrapped.failure();
    return serialize(parsed);
}

Result<SecretKeyPtr> unlock(const QByteArray& file, const QString& password)
{
    auto parsed = parseReady(file);
    if (!parsed.ok())
        return parsed.failure();
    const Parsed& fields = parsed.value();
    // Stretching uses the limits the file names, within the caps parse put on them.
    const auto wrapping = stretch(password, fields.salt, fields.limits.opsLimit, fields.limits.memLimit);
    if (!wrapping)
        return Error{Error::Code::Failed, QString(), QStringLiteral("not enough memory to stretch the password")};
    return unwrapKey(fields.wrapped, fields.nonce, passwordAad(fields), *wrapping);
}

Result<SecretKeyPtr> unlockWithRecovery(const QByteArray& file, const QByteArray& recoverySecret)
{
    auto parsed = parseReady(file);
    if (!parsed.ok())
        return parsed.failure();
    const Parsed& fields = parsed.value();
    // Always empty for version 1, since parse reads recovery fields only from version 2.
    if (fields.recoveryWrapped.isEmpty())
        return Error{Error::Code::NotFound, QString(), QStringLiteral("the vault's key file holds no recovery key")};
    const auto wrapping = recoveryWrapping(recoverySecret);
    if (!wrapping)
        return Error{Error::Code::WrongPassword};
    return unwrapKey(fields.recoveryWrapped, fields.recoveryNonce, recoveryAad(fields), *wrapping);
}

Result<QByteArray> rewrap(const QByteArray& file, const QString& oldPassword, const QString& newPassword)
{
    // The old password is proven by unwrapping before anything is written; withPassword then
    // parses the file again.
    auto key = unlock(file, oldPassword);
    if (!key.ok())
        return key.failure();
    return withPassword(file, *key.value(), newPassword);
}

Result<QByteArray> withPassword(const QByteArray& file, const SecretKey& vaultKey, const QString& newPassword)
{
    auto parsed = parseReady(file);
    if (!parsed.ok())
        return parsed.failure();
    // Copied, so limits, identity and any recovery wrap carry over; wrapWithPassword replaces only
    // version, salt, nonce and wrap, and the identity if empty.
    Parsed fields = parsed.value();
    if (auto wrapped = wrapWithPassword(fields, vaultKey, newPassword); !wrapped.ok())
        return wrapped.failure();
    return serialize(fields);
}

Result<QByteArray> withRecovery(const QByteArray& file, const SecretKey& vaultKey, const QByteArray& recoverySecret)
{
    auto parsed = parseReady(file);
    if (!parsed.ok())
        return parsed.failure();
    Parsed fields = parsed.value();
    if (fields.version < 2)
        return Error{Error::Code::Unfinished, QString(),
                     QStringLiteral("the key file must be written again under the password first")};
    const auto wrapping = recoveryWrapping(recoverySecret);
    if (!wrapping)
        return Error{Error::Code::Failed, QString(), QStringLiteral("a recovery key is too short")};
    // Both fields are overwritten together, so a file never pairs a new nonce with an old wrap.
    wrapKey(vaultKey, *wrapping, recoveryAad(fields), &fields.recoveryNonce, &fields.recoveryWrapped);
    return serialize(fields);
}

} // namespace KeyFile

namespace {

// The nonce of chunk index: its number, big-endian, and whether it is the last.
void chunkNonce(quint64 index, bool last, unsigned char nonce[12])
{
    // Bytes 0 to 7 hold index big-endian: index 1 as the last chunk gives 00 00 00 00 00 00 00 01
    // 00 00 00 01.
    for (int i = 0; i < 8; ++i)
        nonce[i] = static_cast<unsigned char>(index >> (56 - 8 * i));
    nonce[8] = nonce[9] = nonce[10] = 0;
    // A chunk sealed as not-last cannot open as the last, so a truncated file fails.
    nonce[11] = last ? 1 : 0;
}

void fileKey(const SecretKey& vaultKey, const QByteArray& salt, unsigned char out[32])
{
    sodiumReady();
    crypto_generichash_state state;
    // The vault key keys BLAKE2b over the context and the salt; each file's random salt gives it
    // its own key, so chunk numbers repeat as nonces only under different keys.
    crypto_generichash_init(&state, vaultKey.data(), kKeySize, 32);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kFileKeyContext),
                              sizeof kFileKeyContext - 1);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(salt.constData()), quint64(salt.size()));
    crypto_generichash_final(&state, out, 32);
}

QByteArray fileHeader(const QByteArray& salt)
{
    // 4 + 1 + 16 = 21 bytes, kHeaderSize when the salt is kSaltSize bytes.
    return QByteArray(kFileMagic, 4) + QByteArray(1, kFileVersion) + salt;
}

bool gcm(bool encrypt, const unsigned char key[32], quint64 index, bool last, const QByteArray& aad,
         const char* in, qint64 size, char* out, unsigned char tag[16])
{
    // A fresh context per chunk, freed by the unique_ptr on every return path.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    unsigned char nonce[12];
    chunkNonce(index, last, nonce);
    int length = 0;
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce, encrypt ? 1 : 0) != 1)
        return false;
    // With out null, the update only feeds the associated data.
    if (EVP_CipherUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(aad.constData()),
                         int(aad.size()))
        != 1)
        return false;
    // Skipped for an empty last chunk, which still gets a tag over the associated data.
    if (size > 0
        && EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out), &length,
                            reinterpret_cast<const unsigned char*>(in), int(size))
               != 1)
        return false;
    // EVP_CipherFinal_ex is where GCM checks the tag and fails on a mismatch, so it must be set
    // before that call.
    if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag) != 1)
        return false;
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out) + length, &length) != 1)
        return false;
    return !encrypt || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
}

} // namespace

Sealer::Sealer(const SecretKey& vaultKey, const QByteArray& fileId)
    : Sealer(vaultKey, fileId, [] {
          QByteArray salt(kSaltSize, Qt::Uninitialized);
          sodiumReady();
          randombytes_buf(salt.data(), size_t(salt.size()));
          return salt;
      }())
{
}

Sealer::Sealer(const SecretKey& vaultKey, const QByteArray& fileId, const QByteArray& salt)
    : m_header(fileHeader(salt))
{
    // Header, so salt and version, plus the file id go into every chunk's associated data: a body
    // given another file id or header does not open.
    m_aad = m_header + fileId;
    fileKey(vaultKey, salt, m_key);
}

Sealer::~Sealer()
{
    // m_key is a plain array, not guarded memory, so it is wiped here.
    sodium_memzero(m_key, sizeof m_key);
}

bool Sealer::seal(const char* plain, qint64 size, bool last, char* out)
{
    // Full chunks, then a shorter last one (empty when the content fills
    // the chunks before it): so the length alone tells where the end is.
    if (m_done || size < 0 || (last ? size >= kChunkSize : size != kChunkSize))
        return false;
    unsigned char tag[16];
    if (!gcm(true, m_key, m_next, last, m_aad, plain, size, out, tag))
        return false;
    // The tag follows the ciphertext, so out holds size + 16 bytes.
    std::memcpy(out + size, tag, sizeof tag);
    ++m_next;
    m_done = last;
    return true;
}

// The vault key is held by reference, so the Opener must not outlive it.
Opener::Opener(const SecretKey& vaultKey, const QByteArray& fileId) : m_vaultKey(vaultKey), m_fileId(fileId)
{
    std::memset(m_key, 0, sizeof m_key);
}

Opener::~Opener()
{
    sodium_memzero(m_key, sizeof m_key);
}

Result<void> Opener::begin(const QByteArray& header)
{
    if (header.size() != kHeaderSize || !header.startsWith(QByteArray(kFileMagic, 4)))
        return Error{Error::Code::Damaged, QString(), QStringLiteral("its header is not that of a sealed file")};
    // Any version byte but kFileVersion is reported as too new.
    if (header.at(4) != kFileVersion)
        return Error{Error::Code::TooNew};
    const QByteArray salt = header.mid(5);
    fileKey(m_vaultKey, salt, m_key);
    m_aad = header + m_fileId;
    m_begun = true;
    return success();
}

Result<void> Opener::open(const char* sealed, qint64 size, bool last, char* out)
{
    const qint64 plain = size - kTagSize;
    // Same rule as Sealer::seal on the plain part: a full chunk unless last, where it is shorter.
    // A size under 16 or a call after the last chunk is refused.
    if (!m_begun || m_done || plain < 0 || (last ? plain >= kChunkSize : plain != kChunkSize))
        return Error{Error::Code::Damaged, QString(), QStringLiteral("its length is wrong")};
    unsigned char tag[16];
    std::memcpy(tag, sealed + plain, sizeof tag);
    if (!gcm(false, m_key, m_next, last, m_aad, sealed, plain, out, tag))
        return Error{Error::Code::Damaged, QString(),
                     QStringLiteral("part %1 of it is altered, out of place or not its own").arg(m_next)};
    ++m_next;
    m_done = last;
    return success();
}

qint64 sealedSize(qint64 plainSize)
{
    // 0 bytes give one empty chunk, 37 bytes sealed; exactly 524288 give a full chunk and an empty
    // one, 524341.
    const qint64 chunks = plainSize / kChunkSize + 1; // the last one may be empty
    return kHeaderSize + plainSize + chunks * kTagSize;
}

std::optional<qint64> plainSize(qint64 sealed)
{
    const qint64 body = sealed - kHeaderSize;
    if (body < kTagSize)
        return std::nullopt;
    // For 524341 sealed, the body is 524320: one whole 524304-byte unit and 16 over, so 524288
    // plain bytes. A remainder under 16 cannot end a file.
    const qint64 whole = body / (kChunkSize + kTagSize);
    const qint64 rest = body % (kChunkSize + kTagSize);
    // Every file ends with a chunk shorter than a full one (empty at least).
    if (rest < kTagSize)
        return std::nullopt;
    return whole * kChunkSize + rest - kTagSize;
}

Result<QByteArray> sealBytes(const SecretKey& vaultKey, const QByteArray& fileId, const QByteArray& plain)
{
    Sealer sealer(vaultKey, fileId);
    QByteArray out = sealer.header();
    const qint64 headerSize = out.size();
    // Sized by sealedSize; the loop fills exactly that many bytes.
    out.resize(sealedSize(plain.size()));
    qint64 in = 0;
    qint64 at = headerSize;
    for (;;) {
        const qint64 n = std::min<qint64>(plain.size() - in, kChunkSize);
        // When plain fills whole chunks, the loop runs once more with n = 0, writing the empty
        // last chunk sealedSize counted.
        const bool last = n < kChunkSize;
        if (!sealer.seal(plain.constData() + in, n, last, out.data() + at))
            return Error{Error::Code::Failed, QString(), QStringLiteral("the cipher could not be set up")};
        in += n;
        at += n + kTagSize;
        if (last)
            break;
    }
    return out;
}

Result<QByteArray> openBytes(const SecretKey& vaultKey, const QByteArray& fileId, const QByteArray& sealed)
{
    const auto size = plainSize(sealed.size());
    if (!size)
        return Error{Error::Code::Damaged, QString(), QStringLiteral("its length is wrong")};
    Opener opener(vaultKey, fileId);
    auto begun = opener.begin(sealed.left(kHeaderSize));
    if (!begun.ok())
        return begun.failure();
    QByteArray plain(*size, Qt::Uninitialized);
    qint64 at = kHeaderSize;
    qint64 out = 0;
    for (;;) {
        // Chunk boundaries follow from the total length alone, the same split sealBytes makes.
        const qint64 n = std::min<qint64>(*size - out, kChunkSize);
        const bool last = n < kChunkSize;
        auto opened = opener.open(sealed.constData() + at, n + kTagSize, last, plain.data() + out);
        if (!opened.ok())
            return opened.failure();
        at += n + kTagSize;
        out += n;
        if (last)
            break;
    }
    return plain;
}

bool looksSealed(const QByteArray& bytes)
{
    return bytes.startsWith(QByteArray(kFileMagic, 4));
}

} // namespace SealedFormat
