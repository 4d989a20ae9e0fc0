#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// What an item was when it was hidden: every entry of it (the item itself
// first, then for a folder everything below it, parents before children) with
// its kind, permission bits, modification time, size, a link's target and a
// file's content hash. Unhiding puts the metadata back from it and checks
// every restored file against it.
//
// The manifest is stored in the item's store, beside the stored item, as a
// hidden file whose body is always encrypted (it holds names). Items hidden
// without one (older vaults, other programs writing the format) carry on
// without it.
class Manifest
{
public:
    enum class Kind { File, Folder, Link };
    // How a file's content hash was made: BLAKE2b-256 in the first version
    // of the manifest, SHA-256 (which this machine's processors compute in
    // hardware) since.
    enum class HashAlgorithm { Blake2b, Sha256 };

    struct Entry
    {
        QString path; // relative to the item, "/"-separated; empty for the item itself
        Kind kind = Kind::File;
        quint32 mode = 0; // permission bits, mode & 07777
        qint64 mtimeSeconds = 0;
        qint32 mtimeNanoseconds = 0;
        qint64 size = 0;     // a file's length; a link's target length
        // When the entry's inode last changed, as the hide saw it (absent in
        // manifests written before it was kept): a file edited with its
        // modification time put back still shows a new change time.
        std::optional<qint64> ctimeSeconds;
        qint32 ctimeNanoseconds = 0;
        QString target;      // links only
        QByteArray contentHash; // files only: the hash of the plain content
        HashAlgorithm hashAlgorithm = HashAlgorithm::Sha256;
        // Files of a sealed store only: the random name of the file's sealed
        // copy in the store (kStoredIdLength lowercase hex digits).
        QString storedId;
    };

    static constexpr int kStoredIdLength = 32;
    // A new random stored name.
    static QString newStoredId();

    static constexpr int kHashSize = 32;
    // Larger manifests are refused as damaged rather than read.
    static constexpr qint64 kMaxStoredSize = 512 * 1024 * 1024;

    QList<Entry> entries;
    // Where the item was when it was hidden: lets a store that no list
    // names any more be put back where it came from.
    QString origin;
    // The store's identity (kStoredIdLength lowercase hex digits, new at
    // every hide), which the item's list record names too; empty in stores
    // hidden before stores had one.
    QString store;

    // A new random store identity, and whether a text has that form.
    static QString newStoreIdentity() { return newStoredId(); }
    static bool isStoreIdentity(const QString& text);

    // The name of the manifest in a store whose stored item is storedItemName.
    // Any name can be a stored name, so the manifest's name depends on it:
    // ".ombrel-manifest" unless the stored name has that form.
    static QString fileName(const QString& storedItemName);
    // ".ombrel-manifest" followed by any number of "~".
    static bool isManifestName(const QString& name);

    QByteArray toJson() const;
    // Checks everything a hostile or damaged file could get wrong: kinds,
    // ranges, paths that are relative and stay inside the item, unique paths,
    // every parent a folder entry listed before its children, the item itself
    // first; stored names that are well formed and unique.
    static Result<Manifest> fromJson(const QByteArray& json);
    // Whether every file has a stored name (a sealed store's manifest) or
    // none has (another store's).
    bool namesEveryFile() const;
    bool namesNoFile() const;

    // Stored form: the hidden-file frame around the encrypted JSON.
    QByteArray seal(const QString& keyString) const;
    static Result<Manifest> unseal(const QByteArray& stored);

    const Entry* find(const QString& path) const;
};

// A file's content hash over data fed piece by piece; new hashes use SHA-256.
//
// Told that a large file is coming (expectedSize), it hashes on a thread of
// its own: add() copies each piece into one of a few buffers and returns, so
// that hashing runs beside the reading, ciphering and writing of the caller.
// The result is the same either way.
class ContentHash
{
public:
    // From this size on, a hash runs on its own thread.
    static constexpr qint64 kBackgroundFrom = 8 * 1024 * 1024;

    explicit ContentHash(Manifest::HashAlgorithm algorithm = Manifest::HashAlgorithm::Sha256,
                         qint64 expectedSize = 0);
    ~ContentHash();
    ContentHash(const ContentHash&) = delete;
    ContentHash& operator=(const ContentHash&) = delete;
    Manifest::HashAlgorithm algorithm() const { return m_algorithm; }
    void add(const char* data, qint64 size);
    QByteArray result();

private:
    struct State;
    struct Background;
    void update(const char* data, qint64 size);
    Manifest::HashAlgorithm m_algorithm;
    std::unique_ptr<State> m_state;
    std::unique_ptr<Background> m_background;
};
