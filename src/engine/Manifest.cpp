/*
 * Manifest turns the record of a hidden item into compact JSON and back, and sealing wraps that
 * JSON in the hidden-file frame with an encrypted body. fromJson checks every entry strictly:
 * clean relative paths, the item itself first, each parent listed earlier as a folder, a
 * well-formed content hash, and stored ids that are unique. Stored ids are random lowercase hex,
 * and the manifest's own file name is chosen so that it differs from the stored item's name.
 * ContentHash computes BLAKE2b or SHA-256 over data passed in pieces; for large inputs a
 * background thread hashes from a ring of four 2 MiB buffers while the caller fills the next, and
 * result waits for that thread before it finalizes.
 */
#include "Manifest.h"

#include "format/Aes.h"
#include "format/HiddenFormat.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <openssl/evp.h>
#include <sodium.h>

namespace {

// isManifestName takes the prefix length from sizeof kName, which counts the terminating NUL; the
// loop there subtracts one for it.
constexpr char kName[] = ".ombrel-manifest";
constexpr char kFormatTag[] = "ombrel-manifest";
// Version 1 hashes content with BLAKE2b-256, version 2 with SHA-256.
constexpr int kFirstVersion = 1;
// toJson writes version 1 only when at least one file entry exists and every file entry uses
// BLAKE2b; in all other cases it writes this version.
constexpr int kVersion = 2;

// The JSON key of a file's hash names its algorithm, and fromJson looks only under the key that
// belongs to the manifest's version.
QString hashKey(Manifest::HashAlgorithm algorithm)
{
    return algorithm == Manifest::HashAlgorithm::Blake2b ? QStringLiteral("blake2b") : QStringLiteral("sha256");
}

QString kindName(Manifest::Kind kind)
{
    switch (kind) {
    case Manifest::Kind::File:
        return QStringLiteral("file");
    case Manifest::Kind::Folder:
        return QStringLiteral("folder");
    case Manifest::Kind::Link:
        return QStringLiteral("link");
    }
    // Reached only for a value outside the enum; the empty name it returns is one that
    // kindFromName refuses.
    return {};
}

std::optional<Manifest::Kind> kindFromName(const QString& name)
{
    if (name == QLatin1String("file"))
        return Manifest::Kind::File;
    if (name == QLatin1String("folder"))
        return Manifest::Kind::Folder;
    if (name == QLatin1String("link"))
        return Manifest::Kind::Link;
    return std::nullopt;
}

// The error carries no path; its message wraps the reason, e.g. "its manifest (no entries)".
Error damaged(const QString& why)
{
    return Error{Error::Code::Damaged, QString(), QStringLiteral("its manifest (%1)").arg(why)};
}

// A whole number held exactly by a JSON double.
std::optional<qint64> integer(const QJsonValue& value, qint64 min, qint64 max)
{
    // A missing field reads as undefined and is not a double, so it fails here like a wrong type.
    // 1.5 fails because qint64(1.5) is 1, and values outside [min, max] fail before the cast.
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (d < double(min) || d > double(max) || d != double(qint64(d)))
        return std::nullopt;
    return qint64(d);
}

// An empty path stands for the item itself and passes. Empty segments ("a//b", "a/") fail, as do
// "." and "..", so "a/../b" is refused and no entry can point outside the item.
bool isCleanRelativePath(const QString& path)
{
    if (path.isEmpty())
        return true;
    if (path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// Both mtime and ctime must lie within ±2^40 seconds.
constexpr qint64 kMaxTime = qint64(1) << 40; // well past any real file time

} // namespace

// For example, a stored item named "photo.jpg" gets ".ombrel-manifest", and one named
// ".ombrel-manifest~" gets ".ombrel-manifest~~".
QString Manifest::fileName(const QString& storedItemName)
{
    // ".ombrel-manifest", or one "~" more than a stored name of that form, so
    // that no two stores' pairs of names can be mistaken for each other.
    return isManifestName(storedItemName) ? storedItemName + QLatin1Char('~') : QString::fromLatin1(kName);
}

bool Manifest::isManifestName(const QString& name)
{
    if (!name.startsWith(QLatin1String(kName)))
        return false;
    // Every character after the prefix must be '~': ".ombrel-manifest~~" matches, while
    // ".ombrel-manifestx" does not.
    for (qsizetype i = qsizetype(sizeof kName) - 1; i < name.size(); ++i) {
        if (name.at(i) != QLatin1Char('~'))
            return false;
    }
    return true;
}

namespace {

// Only lowercase hex of exactly kStoredIdLength characters passes; uppercase is refused, so the
// same id always has one spelling.
bool isStoredId(const QString& id)
{
    if (id.size() != Manifest::kStoredIdLength)
        return false;
    for (const QChar c : id) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

} // namespace

bool Manifest::isStoreIdentity(const QString& text)
{
    return isStoredId(text);
}

QString Manifest::newStoredId()
{
    // Each random byte becomes two hex characters, so half the id length in bytes gives an id of
    // the full length.
    QByteArray bytes(kStoredIdLength / 2, Qt::Uninitialized);
    // The static local runs sodium_init once, before the first random draw; its return value is
    // ignored.
    [[maybe_unused]] static const int ready = sodium_init();
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

// Folder and link entries never carry an id, so only file entries are checked. A manifest with no
// files passes this check, and it also passes namesNoFile.
bool Manifest::namesEveryFile() const
{
    return std::all_of(entries.cbegin(), entries.cend(),
                       [](const Entry& e) { return e.kind != Kind::File || !e.storedId.isEmpty(); });
}

bool Manifest::namesNoFile() const
{
    return std::all_of(entries.cbegin(), entries.cend(), [](const Entry& e) { return e.storedId.isEmpty(); });
}

QByteArray Manifest::toJson() const
{
    QJsonArray list;
    for (const Entry& entry : entries) {
        QJsonObject object{
            {QStringLiteral("path"), entry.path},
            {QStringLiteral("kind"), kindName(entry.kind)},
            {QStringLiteral("mode"), qint64(entry.mode)},
            {QStringLiteral("mtime"), entry.mtimeSeconds},
            {QStringLiteral("mtimeNs"), entry.mtimeNanoseconds},
            {QStringLiteral("size"), entry.size},
        };
        // The change time is optional, and its nanoseconds are written only together with the
        // seconds.
        if (entry.ctimeSeconds) {
            object.insert(QStringLiteral("ctime"), *entry.ctimeSeconds);
            object.insert(QStringLiteral("ctimeNs"), entry.ctimeNanoseconds);
        }
        if (entry.kind == Kind::Link)
            object.insert(QStringLiteral("target"), entry.target);
        if (entry.kind == Kind::File)
            object.insert(hashKey(entry.hashAlgorithm), QString::fromLatin1(entry.contentHash.toHex()));
        if (entry.kind == Kind::File && !entry.storedId.isEmpty())
            object.insert(QStringLiteral("id"), entry.storedId);
        list.append(object);
    }
    // The first version knew BLAKE2b only: files hashed so (an older store
    // written again) keep it. A manifest without files is of the current one.
    const bool anyFile = std::any_of(entries.cbegin(), entries.cend(),
                                     [](const Entry& entry) { return entry.kind == Kind::File; });
    const bool allBlake2b = std::all_of(entries.cbegin(), entries.cend(), [](const Entry& entry) {
        return entry.kind != Kind::File || entry.hashAlgorithm == HashAlgorithm::Blake2b;
    });
    // For example, a folder with two BLAKE2b files gives 1, the same with one SHA-256 file gives
    // 2, and a folder holding only links gives 2.
    const int version = anyFile && allBlake2b ? kFirstVersion : kVersion;
    QJsonObject root{
        {QStringLiteral("format"), QLatin1String(kFormatTag)},
        {QStringLiteral("version"), version},
        {QStringLiteral("entries"), list},
    };
    if (!origin.isEmpty())
        root.insert(QStringLiteral("origin"), origin);
    if (!store.isEmpty())
        root.insert(QStringLiteral("store"), store);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

Result<Manifest> Manifest::fromJson(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Malformed JSON, or a root that is not an object, counts as damage rather than a parse error.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return damaged(QStringLiteral("not readable"));
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(kFormatTag))
        return damaged(QStringLiteral("not a manifest"));
    // A missing or non-numeric version reads as -1 and is refused below.
    const int version = root.value(QStringLiteral("version")).toInt(-1);
    if (version < kFirstVersion)
        return damaged(QStringLiteral("its version is not known"));
    // A version above the current one is reported as TooNew, not as Damaged, so the two cases stay
    // apart.
    if (version > kVersion)
        return Error{Error::Code::TooNew, QString(), QStringLiteral("its manifest")};
    // The version alone fixes the algorithm for every file entry in the manifest.
    const HashAlgorithm algorithm = version == kFirstVersion ? HashAlgorithm::Blake2b : HashAlgorithm::Sha256;
    const QJsonValue list = root.value(QStringLiteral("entries"));
    // At least one entry is required, because the first entry must be the item itself.
    if (!list.isArray() || list.toArray().isEmpty())
        return damaged(QStringLiteral("no entries"));

    Manifest manifest;
    const QJsonValue origin = root.value(QStringLiteral("origin"));
    if (!origin.isUndefined()) {
        // An absolute path, as it was listed.
        if (!origin.isString() || !origin.toString().startsWith(QLatin1Char('/')) || origin.toString().contains(QChar(0)))
            return damaged(QStringLiteral("its origin is not a path"));
        manifest.origin = origin.toString();
    }
    const QJsonValue store = root.value(QStringLiteral("store"));
    if (!store.isUndefined()) {
        // If a store identity is present, it must be a well-formed stored id; otherwise the whole
        // manifest is refused.
        if (!isStoredId(store.toString()))
            return damaged(QStringLiteral("its store identity is malformed"));
        manifest.store = store.toString();
    }
    // kinds maps each path read so far to its kind. It catches duplicate paths and checks that
    // each entry's parent is a folder listed earlier.
    QHash<QString, Kind> kinds;
    // Two file entries may not share a stored name, or both would refer to one hidden copy.
    QSet<QString> storedIds;
    const QJsonArray array = list.toArray();
    manifest.entries.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            return damaged(QStringLiteral("an entry is not an object"));
        const QJsonObject object = value.toObject();
        Entry entry;
        const QJsonValue path = object.value(QStringLiteral("path"));
        const auto kind = kindFromName(object.value(QStringLiteral("kind")).toString());
        // Mode is limited to the permission bits together with setuid, setgid and sticky. Size is
        // limited to 2^53, the range in which a double holds every integer exactly.
        const auto mode = integer(object.value(QStringLiteral("mode")), 0, 07777);
        const auto seconds = integer(object.value(QStringLiteral("mtime")), -kMaxTime, kMaxTime);
        const auto nanoseconds = integer(object.value(QStringLiteral("mtimeNs")), 0, 999999999);
        const auto size = integer(object.value(QStringLiteral("size")), 0, qint64(1) << 53);
        if (!path.isString() || !kind || !mode || !seconds || !nanoseconds || !size)
            return damaged(QStringLiteral("an entry lacks a field"));
        entry.path = path.toString();
        entry.kind = *kind;
        entry.mode = quint32(*mode);
        entry.mtimeSeconds = *seconds;
        entry.mtimeNanoseconds = qint32(*nanoseconds);
        entry.size = *size;
        // ctime is optional, but if it is present then ctime and ctimeNs must both be valid.
        if (object.contains(QStringLiteral("ctime"))) {
            const auto changed = integer(object.value(QStringLiteral("ctime")), -kMaxTime, kMaxTime);
            const auto changedNs = integer(object.value(QStringLiteral("ctimeNs")), 0, 999999999);
            if (!changed || !changedNs)
                return damaged(QStringLiteral("the change time of %1 is not a time").arg(entry.path));
            entry.ctimeSeconds = *changed;
            entry.ctimeNanoseconds = qint32(*changedNs);
        }
        if (!isCleanRelativePath(entry.path))
            return damaged(QStringLiteral("a path leaves the item: %1").arg(entry.path));
        if (kinds.contains(entry.path))
            return damaged(QStringLiteral("a path is listed twice: %1").arg(entry.path));
        // Only the first entry may have an empty path: a first entry "a" is refused, and so is an
        // empty path in second place.
        if (manifest.entries.isEmpty() != entry.path.isEmpty())
            return damaged(QStringLiteral("the item itself does not come first"));
        if (!entry.path.isEmpty()) {
            const qsizetype slash = entry.path.lastIndexOf(QLatin1Char('/'));
            const QString parent = slash < 0 ? QString() : entry.path.left(slash);
            // The parent of a top-level "a" is "", the item itself. A missing parent defaults to
            // File and so fails, which means "a/b/c" needs "a/b" listed earlier as a Folder.
            if (kinds.value(parent, Kind::File) != Kind::Folder)
                return damaged(QStringLiteral("%1 does not lie in a folder listed before it").arg(entry.path));
        }
        if (entry.kind == Kind::Link) {
            const QJsonValue target = object.value(QStringLiteral("target"));
            if (!target.isString() || target.toString().isEmpty() || target.toString().contains(QChar(0)))
                return damaged(QStringLiteral("the link %1 has no target").arg(entry.path));
            entry.target = target.toString();
        }
        if (entry.kind == Kind::File) {
            const QByteArray hex = object.value(hashKey(algorithm)).toString().toLatin1();
            entry.contentHash = QByteArray::fromHex(hex);
            entry.hashAlgorithm = algorithm;
            // fromHex skips characters it cannot read, so the hash is encoded again and compared
            // with the lowercased input; stray characters or a wrong length are refused, while
            // uppercase hex is accepted.
            if (entry.contentHash.size() != kHashSize || entry.contentHash.toHex() != hex.toLower())
                return damaged(QStringLiteral("the file %1 has no content hash").arg(entry.path));
            const QJsonValue id = object.value(QStringLiteral("id"));
            // The stored id is optional for a file; an entry without one gets an empty storedId.
            if (!id.isUndefined()) {
                entry.storedId = id.toString();
                if (!isStoredId(entry.storedId))
                    return damaged(QStringLiteral("the file %1 has a malformed stored name").arg(entry.path));
                if (storedIds.contains(entry.storedId))
                    return damaged(QStringLiteral("two files share the stored name %1").arg(entry.storedId));
                storedIds.insert(entry.storedId);
            }
        }
        kinds.insert(entry.path, entry.kind);
        manifest.entries.append(std::move(entry));
    }
    return manifest;
}

QByteArray Manifest::seal(const QString& keyString) const
{
    // Header and footer both come from the key string, and the body is the AES-encrypted JSON. If
    // any piece is empty or the encryption fails, the result is an empty array.
    const QByteArray header = HiddenFormat::header(keyString);
    const QByteArray footer = HiddenFormat::footer(keyString);
    auto body = Aes::encrypt(HiddenFormat::textBodyKey(keyString), toJson());
    if (header.isEmpty() || footer.isEmpty() || !body.ok())
        return {};
    return header + body.value() + footer;
}

Result<Manifest> Manifest::unseal(const QByteArray& stored)
{
    // The frame is read from at most kMaxHeaderLength bytes, and the key string it yields
    // determines both the footer and the body key.
    const auto frame = HiddenFormat::readFrame(stored.left(HiddenFormat::kMaxHeaderLength));
    if (!frame)
        return damaged(QStringLiteral("its header cannot be read"));
    const QByteArray footer = HiddenFormat::footer(frame->keyString);
    // For example, with a 64-byte header, a 32-byte footer and 208 bytes stored, the body is 112
    // bytes, which must be a positive multiple of kBlockSize.
    const qint64 bodyLength = stored.size() - frame->headerLength - footer.size();
    if (bodyLength <= 0 || bodyLength % Aes::kBlockSize != 0)
        return damaged(QStringLiteral("its length is wrong"));
    // The footer is compared before any decryption, so a truncated or altered tail is refused
    // early.
    if (!stored.endsWith(footer))
        return damaged(QStringLiteral("its end is missing or altered"));
    auto json = Aes::decrypt(HiddenFormat::textBodyKey(frame->keyString), stored.mid(frame->headerLength, bodyLength));
    if (!json.ok())
        return damaged(QStringLiteral("its content does not decrypt"));
    return fromJson(json.value());
}

// This is a linear scan that returns the first match; fromJson guarantees that paths are unique.
const Manifest::Entry* Manifest::find(const QString& path) const
{
    for (const Entry& entry : entries) {
        if (entry.path == path)
            return &entry;
    }
    return nullptr;
}

// Only the context of the chosen algorithm is set up. sha256 stays null under BLAKE2b, and
// EVP_MD_CTX_free accepts null.
struct ContentHash::State
{
    crypto_generichash_state blake2b;
    EVP_MD_CTX* sha256 = nullptr;
};

// The hashing thread and the ring of buffers it takes its pieces from. A
// buffer is the caller's to fill from the moment the thread has hashed what
// it held until it is handed over (submitted grows), and the thread's to read
// from then until done passes it.
struct ContentHash::Background
{
    // Four 2 MiB buffers allow up to 8 MiB to wait for the thread while the caller reads on.
    static constexpr int kBuffers = 4;
    static constexpr qint64 kPiece = 2 * 1024 * 1024;

    std::mutex mutex;
    std::condition_variable changed;
    std::array<QByteArray, kBuffers> buffers;
    std::array<qint64, kBuffers> sizes{};
    // Both counters only grow, and a count modulo kBuffers picks a buffer. submitted - done is the
    // number of pieces waiting, never more than kBuffers.
    qint64 submitted = 0;
    qint64 done = 0;
    qint64 filling = -1; // the buffer being filled, the caller's alone
    bool finishing = false;
    bool abandoned = false;
    std::thread thread;

    // The thread hashes outside the lock so the caller can fill the other buffers meanwhile.
    // Because it takes the buffer of done, pieces are hashed in the order they were handed over.
    void run(ContentHash& owner)
    {
        for (;;) {
            qint64 next = 0;
            qint64 size = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return submitted > done || finishing || abandoned; });
                // When finishing, the loop keeps going until every handed-over piece is hashed;
                // abandoning returns at once.
                if (abandoned || submitted == done)
                    return;
                next = done % kBuffers;
                size = sizes[size_t(next)];
            }
            owner.update(buffers[size_t(next)].constData(), size);
            {
                std::lock_guard lock(mutex);
                ++done;
            }
            changed.notify_all();
        }
    }

    // Fills the current buffer and hands it over when it is full: few
    // hand-overs, since each wakes the other thread.
    void add(const char* data, qint64 size)
    {
        while (size > 0) {
            if (filling < 0) {
                std::unique_lock lock(mutex);
                // When all four buffers are waiting, the caller blocks here until the thread has
                // hashed one of them.
                changed.wait(lock, [this] { return submitted - done < kBuffers; });
                filling = submitted % kBuffers;
                // Each buffer is sized to kPiece once and reused from then on; sizes records how
                // much of it holds data.
                if (buffers[size_t(filling)].size() < kPiece)
                    buffers[size_t(filling)].resize(kPiece);
                sizes[size_t(filling)] = 0;
            }
            qint64& used = sizes[size_t(filling)];
            // For example, with 1.5 MiB used and 1 MiB to add, 0.5 MiB fills the buffer, it is
            // handed over, and the next pass takes a fresh buffer for the remaining 0.5 MiB.
            const qint64 n = std::min(size, kPiece - used);
            std::memcpy(buffers[size_t(filling)].data() + used, data, size_t(n));
            used += n;
            data += n;
            size -= n;
            if (used == kPiece)
                handOver();
        }
    }

    void handOver()
    {
        {
            std::lock_guard lock(mutex);
            ++submitted;
        }
        // filling belongs to the caller alone, so it is reset outside the lock.
        filling = -1;
        changed.notify_all();
    }

    // Waits for every piece handed over (or for none, when abandoning).
    void stop(bool abandon)
    {
        // A partly filled last buffer is handed over only when finishing; abandoning drops it
        // along with any pieces still waiting.
        if (filling >= 0 && !abandon)
            handOver();
        {
            std::lock_guard lock(mutex);
            finishing = true;
            abandoned = abandon;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
    }
};

ContentHash::ContentHash(Manifest::HashAlgorithm algorithm, qint64 expectedSize)
    : m_algorithm(algorithm), m_state(std::make_unique<State>())
{
    if (algorithm == Manifest::HashAlgorithm::Blake2b) {
        crypto_generichash_init(&m_state->blake2b, nullptr, 0, Manifest::kHashSize);
    } else {
        m_state->sha256 = EVP_MD_CTX_new();
        if (!m_state->sha256 || EVP_DigestInit_ex(m_state->sha256, EVP_sha256(), nullptr) != 1)
            qFatal("SHA-256 is not available from libcrypto");
    }
    // Below kBackgroundFrom there is no thread, and add hashes inline in the caller's thread.
    if (expectedSize >= kBackgroundFrom) {
        m_background = std::make_unique<Background>();
        // The thread calls back into this object's update, so it must be stopped before the state
        // it updates goes away.
        m_background->thread = std::thread([this] { m_background->run(*this); });
    }
}

ContentHash::~ContentHash()
{
    // Abandoning joins the thread without hashing the pieces still waiting, and it does so before
    // the SHA-256 context is freed.
    if (m_background)
        m_background->stop(true);
    EVP_MD_CTX_free(m_state->sha256);
}

void ContentHash::add(const char* data, qint64 size)
{
    if (m_background)
        m_background->add(data, size);
    else
        update(data, size);
}

void ContentHash::update(const char* data, qint64 size)
{
    if (m_algorithm == Manifest::HashAlgorithm::Blake2b)
        crypto_generichash_update(&m_state->blake2b, reinterpret_cast<const unsigned char*>(data), quint64(size));
    else
        EVP_DigestUpdate(m_state->sha256, data, size_t(size));
}

// stop(false) hands over the last partial buffer and waits until everything submitted has been
// hashed; only then is the digest taken.
QByteArray ContentHash::result()
{
    if (m_background) {
        m_background->stop(false);
        m_background.reset();
    }
    QByteArray out(Manifest::kHashSize, Qt::Uninitialized);
    if (m_algorithm == Manifest::HashAlgorithm::Blake2b) {
        crypto_generichash_final(&m_state->blake2b, reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()));
    } else {
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_state->sha256, reinterpret_cast<unsigned char*>(out.data()), &length);
    }
    return out;
}
