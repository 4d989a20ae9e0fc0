#include "format/HiddenFormat.h"
#include "engine/Manifest.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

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
    file.blake2b = QByteArray(Manifest::kHashSize, '\x7f');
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

QJsonObject asObject(const Manifest& manifest)
{
    return QJsonDocument::fromJson(manifest.toJson()).object();
}

QByteArray withEntries(QJsonObject root, const QJsonArray& entries)
{
    root.insert(QStringLiteral("entries"), entries);
    return QJsonDocument(root).toJson();
}

} // namespace

TEST(Manifest, RoundTripsThroughItsSealedForm)
{
    const Manifest manifest = sample();
    const QString key = HiddenFormat::keyString(QStringLiteral("pw"), QString::fromLatin1(TestEnvironment::kMacAddress));
    const QByteArray sealed = manifest.seal(key);
    ASSERT_FALSE(sealed.isEmpty());
    EXPECT_FALSE(sealed.contains("elsewhere")) << "names and targets are never in the clear";
    EXPECT_FALSE(sealed.contains("sub dir"));
    auto back = Manifest::unseal(sealed);
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    ASSERT_EQ(back.value().entries.size(), 4);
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
        EXPECT_EQ(a.blake2b, b.blake2b);
    }
}

TEST(Manifest, RefusesWhatCouldLeadOutsideTheItemOrIsIncomplete)
{
    const QJsonObject good = asObject(sample());
    const QJsonArray entries = good.value(QStringLiteral("entries")).toArray();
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
    QJsonArray underLink = entries;
    QJsonObject throughLink = entries[2].toObject();
    throughLink.insert(QStringLiteral("path"), QStringLiteral("sub dir/link/escape"));
    underLink.append(throughLink);
    QJsonArray twice = entries;
    twice.append(entries[2]);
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
        {"hash missing", entry(2, "blake2b", QJsonValue::Undefined)},
        {"hash too short", entry(2, "blake2b", QStringLiteral("abcd"))},
        {"link without target", entry(3, "target", QString())},
        {"no entries", withEntries(good, QJsonArray())},
        {"not JSON", QByteArray("{\"entries\": [")},
    };
    for (const auto& c : cases) {
        auto parsed = Manifest::fromJson(c.json);
        EXPECT_FALSE(parsed.ok()) << c.what;
        EXPECT_EQ(parsed.errorKind(), Error::Kind::Damaged) << c.what;
    }
    EXPECT_TRUE(Manifest::fromJson(withEntries(good, entries)).ok());
}

TEST(Manifest, ItsNameNeverMeetsTheStoredItemsName)
{
    const QString names[] = {QStringLiteral("photo.jpg"), QStringLiteral(".ombrel-manifest"),
                             QStringLiteral(".ombrel-manifest~"), QStringLiteral(".ombrel-manifest~~"),
                             QStringLiteral(".ombrel-manifest.bak")};
    QSet<QPair<QString, QString>> pairs;
    for (const QString& stored : names) {
        const QString manifest = Manifest::fileName(stored);
        EXPECT_NE(manifest, stored);
        EXPECT_TRUE(Manifest::isManifestName(manifest));
        // A store's two names tell which is which.
        const QPair<QString, QString> pair = stored < manifest ? qMakePair(stored, manifest) : qMakePair(manifest, stored);
        EXPECT_FALSE(pairs.contains(pair)) << stored.toStdString();
        pairs.insert(pair);
    }
    EXPECT_FALSE(Manifest::isManifestName(QStringLiteral(".ombrel-manifest.bak")));
}
