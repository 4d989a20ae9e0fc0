/*
 * Checks the manifest that describes a hidden item, working from the shared sample() manifest. Its
 * JSON text and sealed form must return every entry field, name and store identity unchanged.
 * Malformed JSON, or JSON with paths that could escape the item, must be refused as damage.
 * Version 1 BLAKE2b hashes must still read while new manifests write version 2. ContentHash must
 * match one-shot OpenSSL and libsodium digests however its input is split, and manifest file names
 * must never meet stored names. asObject() and withEntries() let tests edit the JSON by key and
 * rebuild it.
 */
#include "format/HiddenFormat.h"
#include "engine/Manifest.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

namespace {

// Builds four entries. The item itself, with no path set, comes first, as fromJson insists. Then
// comes the folder, so that the file and the link under it have a listed parent. The file has a
// negative mtime and a hash of kHashSize repeated bytes, and the link's size is taken from its
// target's length.
Manifest sample()
{
    Manifest manifest;
    Manifest::Entry root;
    root.kind = Manifest::Kind::Folder;
    root.mode = 0750;
    root.mtimeSeconds = 978'307'200;
    root.mtimeNanoseconds = 123'456'789;
    Manifest::Entry file;
    file.path = QStringLiteral("sub dir/ünï.txt");
    file.mode = 0600;
    file.size = 12;
    file.mtimeSeconds = -5; // before 1970
    file.contentHash = QByteArray(Manifest::kHashSize, '\x7f');
    Manifest::Entry folder;
    folder.path = QStringLiteral("sub dir");
    folder.kind = Manifest::Kind::Folder;
    folder.mode = 0700;
    Manifest::Entry link;
    link.path = QStringLiteral("sub dir/link");
    link.kind = Manifest::Kind::Link;
    link.mode = 0777;
    link.target = QStringLiteral("../../elsewhere");
    link.size = link.target.size();
    manifest.entries = {root, folder, file, link};
    return manifest;
}

// Goes through the manifest's own text so that tests can change fields by their JSON keys, exactly
// as a stored manifest would carry them.
QJsonObject asObject(const Manifest& manifest)
{
    return QJsonDocument::fromJson(manifest.toJson()).object();
}

// root is taken by value, so the caller's object stays untouched; the given array replaces
// whatever entries root already had.
QByteArray withEntries(QJsonObject root, const QJsonArray& entries)
{
    root.insert(QStringLiteral("entries"), entries);
    return QJsonDocument(root).toJson();
}

} // namespace

TEST(Manifest, RoundTripsThroughItsSealedForm)
{
    Manifest manifest = sample();
    manifest.store = Manifest::newStoreIdentity();
    ASSERT_TRUE(Manifest::isStoreIdentity(manifest.store));
    const QString key = HiddenFormat::keyString(QStringLiteral("pw"), QString::fromLatin1(TestEnvironment::kMacAddress));
    // The key comes from a password and the test environment's MAC address, and sealing must give
    // non-empty bytes.
    const QByteArray sealed = manifest.seal(key);
    ASSERT_FALSE(sealed.isEmpty());
    EXPECT_FALSE(sealed.contains("elsewhere")) << "names and targets are never in the clear";
    // The checks look for plain substrings of the folder name and link target in the sealed bytes.
    EXPECT_FALSE(sealed.contains("sub dir"));
    // unseal is given only the sealed bytes, with no key.
    auto back = Manifest::unseal(sealed);
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(back.value().store, manifest.store);
    ASSERT_EQ(back.value().entries.size(), 4);
    // Fields are compared index by index, so the entries' order must survive unsealing as well as
    // their values.
    for (qsizetype i = 0; i < 4; ++i) {
        const Manifest::Entry& a = manifest.entries[i];
        const Manifest::Entry& b = back.value().entries[i];
        EXPECT_EQ(a.path, b.path);
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.mode, b.mode);
        EXPECT_EQ(a.mtimeSeconds, b.mtimeSeconds);
        EXPECT_EQ(a.mtimeNanoseconds, b.mtimeNanoseconds);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.target, b.target);
        EXPECT_EQ(a.contentHash, b.contentHash);
        EXPECT_EQ(a.hashAlgorithm, b.hashAlgorithm);
    }
}

TEST(Manifest, RefusesWhatCouldLeadOutsideTheItemOrIsIncomplete)
{
    const QJsonObject good = asObject(sample());
    const QJsonArray entries = good.value(QStringLiteral("entries")).toArray();
    // Copies the good entries, sets one key in entry i or removes it when the value is undefined,
    // and rebuilds the JSON, so each case differs from the good manifest in a single field.
    auto entry = [&](int i, const char* key, const QJsonValue& value) {
        QJsonArray changed = entries;
        QJsonObject object = changed[i].toObject();
        if (value.isUndefined())
            object.remove(QLatin1String(key));
        else
            object.insert(QLatin1String(key), value);
        changed[i] = object;
        return withEntries(good, changed);
    };
    // A copy of the file placed at sub dir/link/escape, a path that passes through the link entry.
    QJsonArray underLink = entries;
    QJsonObject throughLink = entries[2].toObject();
    throughLink.insert(QStringLiteral("path"), QStringLiteral("sub dir/link/escape"));
    underLink.append(throughLink);
    QJsonArray twice = entries;
    twice.append(entries[2]);
    // Moves the file's hash from the sha256 key to the blake2b key while leaving the document's
    // version untouched.
    QJsonArray renamedHash = entries;
    QJsonObject blake2bFile = entries[2].toObject();
    blake2bFile.insert(QStringLiteral("blake2b"), blake2bFile.take(QStringLiteral("sha256")));
    renamedHash[2] = blake2bFile;
    // Moves the item's own entry from first to last.
    QJsonArray rootLast = entries;
    rootLast.removeFirst();
    rootLast.append(entries[0]);

    const struct
    {
        const char* what;
        QByteArray json;
    } cases[] = {
        {"parent folder", entry(2, "path", QStringLiteral("sub dir/../../etc/passwd"))},
        {"absolute path", entry(2, "path", QStringLiteral("/etc/passwd"))},
        {"empty component", entry(2, "path", QStringLiteral("sub dir//x"))},
        {"parent not listed", entry(2, "path", QStringLiteral("nowhere/x"))},
        {"path under a link", withEntries(good, underLink)},
        {"path listed twice", withEntries(good, twice)},
        {"item itself not first", withEntries(good, rootLast)},
        {"unknown kind", entry(2, "kind", QStringLiteral("pipe"))},
        {"mode out of range", entry(2, "mode", 010000)},
        {"negative size", entry(2, "size", -1)},
        {"fractional time", entry(2, "mtime", 1.5)},
        {"nanoseconds out of range", entry(2, "mtimeNs", 1'000'000'000)},
        {"hash missing", entry(2, "sha256", QJsonValue::Undefined)},
        {"hash too short", entry(2, "sha256", QStringLiteral("abcd"))},
        {"hash under the first version's name", withEntries(good, renamedHash)},
        {"link without target", entry(3, "target", QString())},
        {"no entries", withEntries(good, QJsonArray())},
        {"store identity too short", [&] {
             // Adds a store value of only eight characters.
             QJsonObject bound = good;
             bound.insert(QStringLiteral("store"), QStringLiteral("0123abcd"));
             return withEntries(bound, entries);
         }()},
        {"store identity in capitals", [&] {
             // Full length but upper-case hex, so only lower-case identities are accepted.
             QJsonObject bound = good;
             bound.insert(QStringLiteral("store"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
             return withEntries(bound, entries);
         }()},
        {"not JSON", QByteArray("{\"entries\": [")},
    };
    // Every case must fail, and fail as Damaged rather than as any other error kind.
    for (const auto& c : cases) {
        auto parsed = Manifest::fromJson(c.json);
        EXPECT_FALSE(parsed.ok()) << c.what;
        EXPECT_EQ(parsed.errorKind(), Error::Kind::Damaged) << c.what;
    }
    // The unchanged entries pass through the same withEntries path, so each failure above comes
    // from its one edit.
    EXPECT_TRUE(Manifest::fromJson(withEntries(good, entries)).ok());
}

TEST(Manifest, TheFirstVersionsBlake2bHashesStillRead)
{
    // New manifests hash with SHA-256 (version 2); stores hidden before keep
    // their BLAKE2b-256 hashes (version 1) and must still read and check.
    EXPECT_EQ(asObject(sample()).value(QStringLiteral("version")).toInt(), 2);
    Manifest old = sample();
    // Marking one file as BLAKE2b is enough to drop the whole document to version 1 and store that
    // file's hash under the blake2b key.
    old.entries[2].hashAlgorithm = Manifest::HashAlgorithm::Blake2b;
    const QJsonObject stored = asObject(old);
    EXPECT_EQ(stored.value(QStringLiteral("version")).toInt(), 1);
    EXPECT_TRUE(stored.value(QStringLiteral("entries")).toArray()[2].toObject().contains(QStringLiteral("blake2b")));
    auto back = Manifest::fromJson(QJsonDocument(stored).toJson());
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(back.value().entries[2].hashAlgorithm, Manifest::HashAlgorithm::Blake2b);
    EXPECT_EQ(back.value().entries[2].contentHash, old.entries[2].contentHash);
    // Without files (a link, an empty folder) there is no hash to tell of:
    // the current version.
    Manifest noFiles = sample();
    // Removing the one file leaves only folders and the link, so no hash decides the version.
    noFiles.entries.removeIf([](const Manifest::Entry& entry) { return entry.kind == Manifest::Kind::File; });
    ASSERT_FALSE(noFiles.entries.isEmpty());
    EXPECT_EQ(asObject(noFiles).value(QStringLiteral("version")).toInt(), 2);

    // Each algorithm gives its own known value.
    const struct
    {
        Manifest::HashAlgorithm algorithm;
        const char* abc;
    } known[] = {
        {Manifest::HashAlgorithm::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Manifest::HashAlgorithm::Blake2b, "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
    };
    // The same three bytes are fed in two calls, so the digest must not depend on where the input
    // is split.
    for (const auto& k : known) {
        ContentHash hash(k.algorithm);
        hash.add("a", 1);
        hash.add("bc", 2);
        EXPECT_EQ(hash.result().toHex(), QByteArray(k.abc));
    }

    // A version above those this code writes must be refused, but with a kind other than Damaged.
    QJsonObject newer = stored;
    newer.insert(QStringLiteral("version"), 3);
    auto refused = Manifest::fromJson(QJsonDocument(newer).toJson());
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.errorKind(), Error::Kind::Damaged) << "a newer manifest is not damage";
}

// Names hold any character a file system allows: every one comes back from
// the manifest's text exactly, for every kind of entry and either hash.
TEST(Manifest, NamesWithEveryKindOfCharacterComeBackExactly)
{
    // Covers JSON-escaped quotes and backslashes, every control character class, and characters
    // beyond the Basic Multilingual Plane that take surrogate pairs in UTF-16.
    const QString names[] = {
        QStringLiteral("plain.txt"),
        QStringLiteral("quote\" back\\slash /slash"),
        QString::fromUtf16(u"controls \b\f\n\r\t \x01\x1f \x7f end"),
        QStringLiteral("ünï €uro 日本"),
        QString::fromUtf16(u"emoji \U0001F600 and \U00010348"),
    };
    for (const QString& name : names) {
        for (const auto algorithm : {Manifest::HashAlgorithm::Sha256, Manifest::HashAlgorithm::Blake2b}) {
            // A name in a path is one level: its slash goes.
            const QString level = QString(name).replace(QLatin1Char('/'), QLatin1Char('_'));
            Manifest manifest = sample();
            // The origin keeps the name's slash unchanged, since it is not split into path levels.
            manifest.origin = QStringLiteral("/home/someone/") + name;
            manifest.entries[1].path = QStringLiteral("d ") + level;
            manifest.entries[2].path = QStringLiteral("d ") + level + QStringLiteral("/f ") + level;
            manifest.entries[2].hashAlgorithm = algorithm;
            manifest.entries[2].storedId = Manifest::newStoredId();
            manifest.entries[3].path = QStringLiteral("d ") + level + QStringLiteral("/l");
            manifest.entries[3].target = QStringLiteral("to ") + name;
            // The link's size counts the target's UTF-8 bytes, which differ from its UTF-16 length
            // for the non-ASCII names.
            manifest.entries[3].size = manifest.entries[3].target.toUtf8().size();

            auto back = Manifest::fromJson(manifest.toJson());
            // The name goes into the failure message so a broken case can be told apart.
            ASSERT_TRUE(back.ok()) << name.toStdString() << ": " << back.error().toStdString();
            EXPECT_EQ(back.value().origin, manifest.origin);
            for (qsizetype i = 0; i < manifest.entries.size(); ++i) {
                EXPECT_EQ(back.value().entries[i].path, manifest.entries[i].path);
                EXPECT_EQ(back.value().entries[i].target, manifest.entries[i].target);
                EXPECT_EQ(back.value().entries[i].storedId, manifest.entries[i].storedId);
                EXPECT_EQ(back.value().entries[i].hashAlgorithm, manifest.entries[i].hashAlgorithm);
            }
        }
    }
}

TEST(Manifest, ALargeFilesHashOnItsOwnThreadIsTheSame)
{
    // Past kBackgroundFrom the hash runs beside the copy, fed through a few
    // buffers; pieces of every size, larger and smaller than a buffer, must
    // give what a one-shot hash of the same bytes gives.
    QByteArray data(3 * ContentHash::kBackgroundFrom + 12345, Qt::Uninitialized);
    // A fixed-seed xorshift generator gives the same pseudo-random bytes on every run.
    quint32 x = 2463534242u;
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    // Reference digests are computed in one call each, straight from OpenSSL and libsodium.
    QByteArray sha(32, Qt::Uninitialized);
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest(data.constData(), size_t(data.size()), reinterpret_cast<unsigned char*>(sha.data()), &length,
                         EVP_sha256(), nullptr),
              1);
    QByteArray blake(32, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(blake.data()), 32,
                       reinterpret_cast<const unsigned char*>(data.constData()), quint64(data.size()), nullptr, 0);

    // Sizes cycle through one byte, odd sizes and several megabytes, so pieces both split and span
    // internal buffers.
    const qint64 pieces[] = {1, 512000, 3 * 1024 * 1024, 524288 + 16, 7};
    for (const auto& [algorithm, expected] : {std::pair{Manifest::HashAlgorithm::Sha256, sha},
                                              std::pair{Manifest::HashAlgorithm::Blake2b, blake}}) {
        // The second argument gives the total size up front, above kBackgroundFrom.
        ContentHash hash(algorithm, data.size());
        qint64 at = 0;
        for (int i = 0; at < data.size(); ++i) {
            // Clamps the last piece to the bytes left, so the loop ends exactly at data.size().
            const qint64 n = std::min<qint64>(pieces[i % 5], data.size() - at);
            hash.add(data.constData() + at, n);
            at += n;
        }
        EXPECT_EQ(hash.result().toHex(), expected.toHex());
    }

    // One dropped half-way (a cancelled copy) lets go of its thread.
    {
        // Destroyed after 5 MiB without calling result(); the test passes only if destruction
        // returns without hanging or crashing.
        ContentHash dropped(Manifest::HashAlgorithm::Sha256, data.size());
        dropped.add(data.constData(), 5 * 1024 * 1024);
    }
}

TEST(Manifest, ItsNameNeverMeetsTheStoredItemsName)
{
    // Includes stored names that already look like manifest names or variants of them.
    const QString names[] = {QStringLiteral("photo.jpg"), QStringLiteral(".ombrel-manifest"),
                             QStringLiteral(".ombrel-manifest~"), QStringLiteral(".ombrel-manifest~~"),
                             QStringLiteral(".ombrel-manifest.bak")};
    QSet<QPair<QString, QString>> pairs;
    for (const QString& stored : names) {
        // For each stored name, its manifest name must differ from it and must be recognised as a
        // manifest name.
        const QString manifest = Manifest::fileName(stored);
        EXPECT_NE(manifest, stored);
        EXPECT_TRUE(Manifest::isManifestName(manifest));
        // A store's two names tell which is which.
        const QPair<QString, QString> pair = stored < manifest ? qMakePair(stored, manifest) : qMakePair(manifest, stored);
        EXPECT_FALSE(pairs.contains(pair)) << stored.toStdString();
        pairs.insert(pair);
    }
    // A stored name with a .bak suffix gets a manifest name of its own but is not itself taken for
    // one.
    EXPECT_FALSE(Manifest::isManifestName(QStringLiteral(".ombrel-manifest.bak")));
}
