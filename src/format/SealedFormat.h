#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// The sealed stored format's cryptography: the vault key and its key file,
// and stored files' bodies sealed in authenticated chunks. The layout of each
// is written down in docs/FORMAT.md.
namespace SealedFormat {

inline constexpr int kKeySize = 32;

// A secret key in guarded memory (locked, read-only, wiped when it goes).
class SecretKey
{
public:
    static std::shared_ptr<const SecretKey> random();
    // Nothing when size is not kKeySize.
    static std::shared_ptr<const SecretKey> fromBytes(const unsigned char* bytes, size_t size);
    ~SecretKey();
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;

    const unsigned char* data() const { return m_bytes; }

private:
    SecretKey();
    unsigned char* m_bytes = nullptr;
};
using SecretKeyPtr = std::shared_ptr<const SecretKey>;

// How hard the master password is stretched (Argon2id).
struct KdfLimits
{
    quint64 opsLimit = 0;
    quint64 memLimit = 0;
};
KdfLimits defaultLimits();

// The key file: the vault key wrapped with a key derived from the master
// password, and, once one was made, wrapped again with a recovery key. It
// names the vault it belongs to (its identity, 32 hex digits). Reading checks
// every field a damaged or hostile file could get wrong; a wrong password
// (or recovery key) is an error of kind WrongPassword.
namespace KeyFile {
// What a key file tells without a password.
struct Header
{
    int version = 0;
    QString identity; // empty for a key file of version 1
    bool hasRecovery = false;
};
[[nodiscard]] Result<Header> inspect(const QByteArray& file);
// A new key file for the vault key; an empty identity gets a random one.
[[nodiscard]] Result<QByteArray> create(const SecretKey& vaultKey, const QString& password,
                                        KdfLimits limits = defaultLimits(), const QString& identity = {});
[[nodiscard]] Result<SecretKeyPtr> unlock(const QByteArray& file, const QString& password);
[[nodiscard]] Result<SecretKeyPtr> unlockWithRecovery(const QByteArray& file, const QByteArray& recoverySecret);
// The same vault key under a new password (and the same limits); its
// identity and recovery wrap are kept. A file of version 1 becomes one of
// the current version with a new identity.
[[nodiscard]] Result<QByteArray> rewrap(const QByteArray& file, const QString& oldPassword,
                                        const QString& newPassword);
// The file with the vault key (which must be the one it wraps) under a new
// password: for a reset with the recovery key.
[[nodiscard]] Result<QByteArray> withPassword(const QByteArray& file, const SecretKey& vaultKey,
                                              const QString& newPassword);
// The file with a new recovery wrap of the vault key; the one before it stops
// opening anything. The password wrap is kept as it is.
[[nodiscard]] Result<QByteArray> withRecovery(const QByteArray& file, const SecretKey& vaultKey,
                                              const QByteArray& recoverySecret);
// Whether an identity has the form of one (32 lowercase hex digits).
bool isIdentity(const QString& text);
} // namespace KeyFile

// A stored file's body: a header, then chunks of up to kChunkSize plain
// bytes, each sealed with AES-256-GCM under a key of its own file. The chunk
// number and whether it is the last are bound into each chunk, and the file's
// identifier into all of them: a reordered, truncated, extended or swapped
// file does not open.
inline constexpr qint64 kChunkSize = 524288;
inline constexpr qint64 kTagSize = 16;
inline constexpr qint64 kSaltSize = 16;
inline constexpr qint64 kHeaderSize = 4 + 1 + kSaltSize;

class Sealer
{
public:
    // A new random salt for each file.
    Sealer(const SecretKey& vaultKey, const QByteArray& fileId);
    // A given salt: known-answer tests only.
    Sealer(const SecretKey& vaultKey, const QByteArray& fileId, const QByteArray& salt);
    ~Sealer();
    Sealer(const Sealer&) = delete;
    Sealer& operator=(const Sealer&) = delete;

    QByteArray header() const { return m_header; }
    // Seals the next chunk into out, which must hold size + kTagSize bytes:
    // kChunkSize bytes, or fewer (none at all, too) for the last one.
    [[nodiscard]] bool seal(const char* plain, qint64 size, bool last, char* out);

private:
    QByteArray m_header;
    QByteArray m_aad;
    unsigned char m_key[32];
    quint64 m_next = 0;
    bool m_done = false;
};

class Opener
{
public:
    Opener(const SecretKey& vaultKey, const QByteArray& fileId);
    ~Opener();
    Opener(const Opener&) = delete;
    Opener& operator=(const Opener&) = delete;

    // Reads the header (kHeaderSize bytes).
    [[nodiscard]] Result<void> begin(const QByteArray& header);
    // Opens the next chunk (size includes its tag) into out (size - kTagSize
    // bytes). last: the chunk ends the file.
    [[nodiscard]] Result<void> open(const char* sealed, qint64 size, bool last, char* out);

private:
    const SecretKey& m_vaultKey;
    QByteArray m_fileId;
    QByteArray m_aad;
    unsigned char m_key[32];
    bool m_begun = false;
    quint64 m_next = 0;
    bool m_done = false;
};

// The sealed length of a body of plain bytes, and back (nothing when the
// sealed length cannot be one).
qint64 sealedSize(qint64 plainSize);
std::optional<qint64> plainSize(qint64 sealedSize);

// A whole small file (a list, a manifest, a note) sealed at once: the same
// body as a streamed one. Opening fails (of kind Damaged) for anything that
// is not this file's own sealed body under this key.
[[nodiscard]] Result<QByteArray> sealBytes(const SecretKey& vaultKey, const QByteArray& fileId, const QByteArray& plain);
[[nodiscard]] Result<QByteArray> openBytes(const SecretKey& vaultKey, const QByteArray& fileId, const QByteArray& sealed);
// Whether bytes begin like a sealed body.
bool looksSealed(const QByteArray& bytes);

} // namespace SealedFormat
