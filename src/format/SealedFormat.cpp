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
    static const bool ready = sodium_init() >= 0;
    return ready;
}

Error damaged(const QString& what)
{
    return Error{Error::Code::Damaged, QString(), QStringLiteral("the vault's key file (%1)").arg(what)};
}

constexpr char kKeyFileFormat[] = "ombrel-vault-key";
constexpr int kKeyFileVersion = 1;
constexpr char kFileMagic[] = "OMBS";
constexpr char kFileVersion = 1;
constexpr char kFileKeyContext[] = "ombrel-file-key/1";

// What a key file may ask of the machine: enough to be strong, never so much
// that a hostile file could stall or exhaust it.
constexpr quint64 kMaxOps = 16;
constexpr quint64 kMaxMemory = quint64(1) << 30;

QByteArray keyFileAad(quint64 ops, quint64 memory, const QByteArray& salt)
{
    return QStringLiteral("%1/%2/argon2id13/%3/%4/")
               .arg(QLatin1String(kKeyFileFormat))
               .arg(kKeyFileVersion)
               .arg(ops)
               .arg(memory)
               .toUtf8()
        + salt.toBase64();
}

// The key that wraps the vault key, from the password.
SecretKeyPtr stretch(const QString& password, const QByteArray& salt, quint64 ops, quint64 memory);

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
    m_bytes = static_cast<unsigned char*>(sodium_malloc(kKeySize));
}

SecretKey::~SecretKey()
{
    if (m_bytes)
        sodium_free(m_bytes); // wipes before it frees
}

SecretKeyPtr SecretKey::random()
{
    std::shared_ptr<SecretKey> key(new SecretKey);
    if (!key->m_bytes)
        return nullptr;
    randombytes_buf(key->m_bytes, kKeySize);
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
    if (crypto_pwhash(derived, sizeof derived, bytes.constData(), quint64(bytes.size()),
                      reinterpret_cast<const unsigned char*>(salt.constData()), ops, size_t(memory),
                      crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return nullptr;
    auto key = SecretKey::fromBytes(derived, sizeof derived);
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

Result<QByteArray> create(const SecretKey& vaultKey, const QString& password, KdfLimits limits)
{
    if (!sodiumReady())
        return Error{Error::Code::Failed, QString(), QStringLiteral("the cryptography library could not start")};
    if (limits.opsLimit < crypto_pwhash_OPSLIMIT_MIN || limits.opsLimit > kMaxOps
        || limits.memLimit < crypto_pwhash_MEMLIMIT_MIN || limits.memLimit > kMaxMemory)
        return Error{Error::Code::Failed, QString(), QStringLiteral("unusable password-stretching limits")};
    QByteArray salt(crypto_pwhash_SALTBYTES, Qt::Uninitialized);
    randombytes_buf(salt.data(), size_t(salt.size()));
    QByteArray nonce(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, Qt::Uninitialized);
    randombytes_buf(nonce.data(), size_t(nonce.size()));
    const auto wrapping = stretch(password, salt, limits.opsLimit, limits.memLimit);
    if (!wrapping)
        return Error{Error::Code::Failed, QString(), QStringLiteral("not enough memory to stretch the password")};
    const QByteArray aad = keyFileAad(limits.opsLimit, limits.memLimit, salt);
    QByteArray wrapped(kKeySize + crypto_aead_xchacha20poly1305_ietf_ABYTES, Qt::Uninitialized);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(wrapped.data()), &length, vaultKey.data(), kKeySize,
        reinterpret_cast<const unsigned char*>(aad.constData()), quint64(aad.size()), nullptr,
        reinterpret_cast<const unsigned char*>(nonce.constData()), wrapping->data());
    const QJsonObject root{
        {QStringLiteral("format"), QLatin1String(kKeyFileFormat)},
        {QStringLiteral("version"), kKeyFileVersion},
        {QStringLiteral("kdf"),
         QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("argon2id13")},
                     {QStringLiteral("opslimit"), qint64(limits.opsLimit)},
                     {QStringLiteral("memlimit"), qint64(limits.memLimit)},
                     {QStringLiteral("salt"), QString::fromLatin1(salt.toBase64())}}},
        {QStringLiteral("wrap"),
         QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("xchacha20poly1305-ietf")},
                     {QStringLiteral("nonce"), QString::fromLatin1(nonce.toBase64())},
                     {QStringLiteral("key"), QString::fromLatin1(wrapped.toBase64())}}},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

Result<SecretKeyPtr> unlock(const QByteArray& file, const QString& password)
{
    if (!sodiumReady())
        return Error{Error::Code::Failed, QString(), QStringLiteral("the cryptography library could not start")};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return damaged(QStringLiteral("not readable"));
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(kKeyFileFormat))
        return damaged(QStringLiteral("not a key file"));
    if (root.value(QStringLiteral("version")).toInt(-1) != kKeyFileVersion)
        return Error{Error::Code::TooNew, QString(), QStringLiteral("the vault's key file")};
    const QJsonObject kdf = root.value(QStringLiteral("kdf")).toObject();
    const QJsonObject wrap = root.value(QStringLiteral("wrap")).toObject();
    if (kdf.value(QStringLiteral("algorithm")).toString() != QLatin1String("argon2id13")
        || wrap.value(QStringLiteral("algorithm")).toString() != QLatin1String("xchacha20poly1305-ietf"))
        return damaged(QStringLiteral("unknown algorithm"));
    const double ops = kdf.value(QStringLiteral("opslimit")).toDouble(-1);
    const double memory = kdf.value(QStringLiteral("memlimit")).toDouble(-1);
    if (ops < double(crypto_pwhash_OPSLIMIT_MIN) || ops > double(kMaxOps) || ops != double(quint64(ops))
        || memory < double(crypto_pwhash_MEMLIMIT_MIN) || memory > double(kMaxMemory)
        || memory != double(quint64(memory)))
        return damaged(QStringLiteral("limits out of range"));
    const QByteArray salt = fromBase64(kdf.value(QStringLiteral("salt")), crypto_pwhash_SALTBYTES);
    const QByteArray nonce = fromBase64(wrap.value(QStringLiteral("nonce")), crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    const QByteArray wrapped =
        fromBase64(wrap.value(QStringLiteral("key")), kKeySize + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    if (salt.isEmpty() || nonce.isEmpty() || wrapped.isEmpty())
        return damaged(QStringLiteral("a field has the wrong length"));
    const auto wrapping = stretch(password, salt, quint64(ops), quint64(memory));
    if (!wrapping)
        return Error{Error::Code::Failed, QString(), QStringLiteral("not enough memory to stretch the password")};
    const QByteArray aad = keyFileAad(quint64(ops), quint64(memory), salt);
    unsigned char key[kKeySize];
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            key, &length, nullptr, reinterpret_cast<const unsigned char*>(wrapped.constData()),
            quint64(wrapped.size()), reinterpret_cast<const unsigned char*>(aad.constData()), quint64(aad.size()),
            reinterpret_cast<const unsigned char*>(nonce.constData()), wrapping->data())
        != 0) {
        // A wrong password and an altered file look alike: both fail here.
        return Error{Error::Code::WrongPassword};
    }
    auto vaultKey = SecretKey::fromBytes(key, sizeof key);
    sodium_memzero(key, sizeof key);
    if (!vaultKey)
        return Error{Error::Code::Failed, QString(), QStringLiteral("not enough locked memory for the vault key")};
    return vaultKey;
}

Result<QByteArray> rewrap(const QByteArray& file, const QString& oldPassword, const QString& newPassword)
{
    auto key = unlock(file, oldPassword);
    if (!key.ok())
        return key.failure();
    const QJsonObject kdf = QJsonDocument::fromJson(file).object().value(QStringLiteral("kdf")).toObject();
    const KdfLimits limits{quint64(kdf.value(QStringLiteral("opslimit")).toDouble()),
                           quint64(kdf.value(QStringLiteral("memlimit")).toDouble())};
    return create(*key.value(), newPassword, limits);
}

} // namespace KeyFile

namespace {

// The nonce of chunk index: its number, big-endian, and whether it is the last.
void chunkNonce(quint64 index, bool last, unsigned char nonce[12])
{
    for (int i = 0; i < 8; ++i)
        nonce[i] = static_cast<unsigned char>(index >> (56 - 8 * i));
    nonce[8] = nonce[9] = nonce[10] = 0;
    nonce[11] = last ? 1 : 0;
}

void fileKey(const SecretKey& vaultKey, const QByteArray& salt, unsigned char out[32])
{
    sodiumReady();
    crypto_generichash_state state;
    crypto_generichash_init(&state, vaultKey.data(), kKeySize, 32);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kFileKeyContext),
                              sizeof kFileKeyContext - 1);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(salt.constData()), quint64(salt.size()));
    crypto_generichash_final(&state, out, 32);
}

QByteArray fileHeader(const QByteArray& salt)
{
    return QByteArray(kFileMagic, 4) + QByteArray(1, kFileVersion) + salt;
}

bool gcm(bool encrypt, const unsigned char key[32], quint64 index, bool last, const QByteArray& aad,
         const char* in, qint64 size, char* out, unsigned char tag[16])
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    unsigned char nonce[12];
    chunkNonce(index, last, nonce);
    int length = 0;
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce, encrypt ? 1 : 0) != 1)
        return false;
    if (EVP_CipherUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(aad.constData()),
                         int(aad.size()))
        != 1)
        return false;
    if (size > 0
        && EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out), &length,
                            reinterpret_cast<const unsigned char*>(in), int(size))
               != 1)
        return false;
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
    m_aad = m_header + fileId;
    fileKey(vaultKey, salt, m_key);
}

Sealer::~Sealer()
{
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
    std::memcpy(out + size, tag, sizeof tag);
    ++m_next;
    m_done = last;
    return true;
}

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
    const qint64 chunks = plainSize / kChunkSize + 1; // the last one may be empty
    return kHeaderSize + plainSize + chunks * kTagSize;
}

std::optional<qint64> plainSize(qint64 sealed)
{
    const qint64 body = sealed - kHeaderSize;
    if (body < kTagSize)
        return std::nullopt;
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
    out.resize(sealedSize(plain.size()));
    qint64 in = 0;
    qint64 at = headerSize;
    for (;;) {
        const qint64 n = std::min<qint64>(plain.size() - in, kChunkSize);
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
