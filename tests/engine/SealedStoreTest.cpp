/*
 * Exercises HidingEngine hiding and unhiding in a vault whose key is made from a password in
 * SetUp. The fixture builds an album folder of three files and a separate single file. The album
 * holds a multi-chunk noise file, a short text file with mode 0640 and an empty file in a
 * subfolder; the single file is exactly one chunk long. Each test turns paths into FileModel items
 * with item(), seals them with hide(), then inspects the store through the engine. The tests check
 * four things: the store reveals no names, folder shape or plaintext; restores give back exact
 * bytes and permissions; each listed kind of tampering is caught with only intact files restored;
 * and a wrong or missing key writes nothing.
 */
#include "engine/HidingEngine.h"
#include "format/SealedFormat.h"
#include "format/VaultKeys.h"
#include "model/GroupModel.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Hidden items of a vault folder that holds a key file: stores of randomly
// named sealed files and a sealed manifest.
class SealedStore : public ::testing::Test
{
public:
    // The tests hide items right after this with no unlock, so they rely on the key made here for
    // password "pw" being held for this vault; a failure stops the test with the error text.
    void SetUp() override
    {
        vault = env.home() + QStringLiteral("/V.omb");
        ASSERT_TRUE(QDir().mkpath(vault));
        auto key = VaultKeys::create(vault, QStringLiteral("pw"));
        ASSERT_TRUE(key.ok()) << key.error().toStdString();

        album = env.home() + QStringLiteral("/Album");
        // Three chunks: two full ones and a shorter last one.
        TestFiles::write(album + QStringLiteral("/a.jpg"), TestFiles::noise(2 * SealedFormat::kChunkSize + 1000, 3));
        // Its mode is set to 0640 just below, so the restore test can check that group read comes
        // back and other read does not.
        TestFiles::write(album + QStringLiteral("/b.txt"), "the plan is in the shed");
        // An empty file inside a subfolder: restoring must recreate both the folder and a
        // zero-length file.
        TestFiles::write(album + QStringLiteral("/sub/c.bin"), QByteArray());
        ::chmod(QFile::encodeName(album + QStringLiteral("/b.txt")).constData(), 0640);
        // Exactly one chunk's worth: ends with an empty last chunk.
        single = env.home() + QStringLiteral("/single.bin");
        TestFiles::write(single, TestFiles::noise(SealedFormat::kChunkSize, 4));
    }

    // Builds a fresh engine on each call from the vault path, the password and the test
    // environment's fixed MAC address, so helpers and tests can call it freely; the fixture keeps
    // no engine between calls, so what carries over lives on disk.
    HidingEngine engine() const
    {
        return HidingEngine({vault, QStringLiteral("pw"), QString::fromLatin1(TestEnvironment::kMacAddress)});
    }

    // Describes a system-owned item whose hidden copy goes to the store named store under a fixed
    // prefix; tests pass a distinct store name per item (f0, f1, t0, o0, ...) so no two items
    // share a store.
    FileModelPtr item(const QString& path, const QString& store) const
    {
        auto model = std::make_shared<FileModel>();
        model->path = path;
        model->name = QFileInfo(path).fileName();
        model->groupName = kSystemOwner;
        model->encryptedPath = QStringLiteral("123-1765000000/") + store;
        return model;
    }

    // Hides the item and removes the original, as a hide does.
    void hide(const FileModelPtr& model)
    {
        // Seals first and only then deletes the original, recursively for a folder; because these
        // are ASSERTs in a void helper, a failure returns from hide() but the calling test keeps
        // running.
        auto hidden = engine().EncryptAESAtFilemodel(model);
        ASSERT_TRUE(hidden.ok()) << hidden.error().toStdString();
        ASSERT_TRUE(QFileInfo(model->path).isDir() ? QDir(model->path).removeRecursively() : QFile::remove(model->path));
    }

    // The stored file of the entry at relative path.
    QString storedFile(const FileModel& model, const QString& relative) const
    {
        // Finds the stored file through the sealed manifest. An unreadable or absent manifest, or
        // an unknown relative path, gives an empty string. So tamper cases must look up every path
        // they need before altering the manifest or any stored file.
        auto manifest = engine().readManifest(model);
        if (!manifest.ok() || !manifest.value())
            return {};
        const Manifest::Entry* entry = manifest.value()->find(relative);
        return entry ? engine().storedFilePath(model, *entry) : QString();
    }

    TestEnvironment env;
    QString vault;
    QString album;
    QString single;
};

// Flips bit 0x10 of one byte in place; a negative offset counts from the end, e.g. -1 in a
// 100-byte file becomes 99. The offset must fall inside the file.
void flipBit(const QString& path, qint64 offset)
{
    QByteArray bytes = TestFiles::read(path);
    if (offset < 0)
        offset += bytes.size();
    bytes[offset] = char(bytes[offset] ^ 0x10);
    TestFiles::write(path, bytes);
}

TEST_F(SealedStore, ItemsComeBackExactlyAndTheStoreShowsNoNameOrShape)
{
    const QByteArray a = TestFiles::read(album + QStringLiteral("/a.jpg"));
    const QByteArray one = TestFiles::read(single);
    auto folder = item(album, QStringLiteral("f0"));
    auto file = item(single, QStringLiteral("f1"));
    hide(folder);
    hide(file);

    // Only random names, side by side, and the manifest; every size is the sealed size of its content.
    const QRegularExpression random(QStringLiteral("^[0-9a-f]{32}$"));
    // Hidden entries are listed so the dot-named manifest counts; four entries means each of the
    // three files, the empty one included, has exactly one stored file and nothing else is there.
    const QDir store(engine().itemStore(*folder));
    const QStringList names = store.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(names.size(), 4) << names.join(QLatin1Char(' ')).toStdString() << ": three files and the manifest";
    for (const QString& name : names) {
        EXPECT_TRUE(random.match(name).hasMatch() || name == QLatin1String(".ombrel-manifest")) << name.toStdString();
        // Every entry being a plain file means sub/c.bin is not kept in a subfolder, so the item's
        // folder tree cannot be read from the store.
        EXPECT_TRUE(QFileInfo(store.filePath(name)).isFile()) << "no folder shows the item's shape";
    }
    // The stored size equals sealedSize of the plaintext length, so the stored file holds nothing
    // beyond what that function accounts for.
    EXPECT_EQ(QFileInfo(storedFile(*folder, QStringLiteral("a.jpg"))).size(), SealedFormat::sealedSize(a.size()));
    EXPECT_FALSE(TestFiles::read(storedFile(*folder, QStringLiteral("b.txt"))).contains("shed"));
    // isHiddenFolder tells the folder item from the file item without restoring either.
    EXPECT_TRUE(engine().isHiddenFolder(*folder));
    EXPECT_FALSE(engine().isHiddenFolder(*file));

    auto verified = engine().verifyItem(*folder);
    ASSERT_TRUE(verified.ok()) << verified.error().toStdString();
    // verifyItem reports how many files it checked: 3 here, the empty file included.
    EXPECT_EQ(verified.value(), 3);
    // Restoring recreates the original paths, which hide() had removed.
    ASSERT_TRUE(engine().DeCodeAESAtFilemodel(folder).ok());
    ASSERT_TRUE(engine().DeCodeAESAtFilemodel(file).ok());
    EXPECT_EQ(TestFiles::read(album + QStringLiteral("/a.jpg")), a);
    EXPECT_EQ(TestFiles::read(album + QStringLiteral("/b.txt")), QByteArray("the plan is in the shed"));
    EXPECT_TRUE(QFileInfo(album + QStringLiteral("/sub/c.bin")).isFile());
    // b.txt was set to 0640 in SetUp: group read must come back and other read must stay off, so
    // the mode travels with the sealed file.
    EXPECT_EQ(QFileInfo(album + QStringLiteral("/b.txt")).permissions() & QFileDevice::ReadGroup, QFileDevice::ReadGroup);
    EXPECT_EQ(QFileInfo(album + QStringLiteral("/b.txt")).permissions() & QFileDevice::ReadOther, 0);
    EXPECT_EQ(TestFiles::read(single), one);
}

TEST_F(SealedStore, EveryTamperingIsFoundAndNothingDamagedComesBack)
{
    // Each case names its tampering for SCOPED_TRACE and alters the hidden copies of a freshly
    // hidden item m; the third argument is another intact item whose store some cases borrow from.
    struct Case
    {
        const char* what;
        // Alters the hidden copies; returns the files (relative to the item)
        // that must not come back, or {"*"} when nothing may.
        std::function<QStringList(SealedStore&, const FileModel&, const FileModel&)> tamper;
    };
    // On-disk length of one full chunk, its data plus its tag, so chunk i starts at kHeaderSize +
    // i * full; a.jpg has two such chunks before its shorter last one.
    const qint64 full = SealedFormat::kChunkSize + SealedFormat::kTagSize;
    const QList<Case> cases{
        {"a bit of a header", [](SealedStore& t, const FileModel& m, const FileModel&) {
             // Offset 7 lies in the header of a.jpg's stored file, before any chunk.
             flipBit(t.storedFile(m, QStringLiteral("a.jpg")), 7);
             return QStringList{QStringLiteral("a.jpg")};
         }},
        {"a bit of a chunk", [](SealedStore& t, const FileModel& m, const FileModel&) {
             flipBit(t.storedFile(m, QStringLiteral("a.jpg")), SealedFormat::kHeaderSize + 600000);
             return QStringList{QStringLiteral("a.jpg")};
         }},
        {"a bit of the last tag", [](SealedStore& t, const FileModel& m, const FileModel&) {
             // For the small b.txt, the last byte ends the tag of its only chunk.
             flipBit(t.storedFile(m, QStringLiteral("b.txt")), -1);
             return QStringList{QStringLiteral("b.txt")};
         }},
        {"two chunks swapped", [full](SealedStore& t, const FileModel& m, const FileModel&) {
             const QString path = t.storedFile(m, QStringLiteral("a.jpg"));
             QByteArray bytes = TestFiles::read(path);
             const QByteArray first = bytes.mid(SealedFormat::kHeaderSize, full);
             const QByteArray second = bytes.mid(SealedFormat::kHeaderSize + full, full);
             bytes.replace(SealedFormat::kHeaderSize, full, second);
             bytes.replace(SealedFormat::kHeaderSize + full, full, first);
             TestFiles::write(path, bytes);
             return QStringList{QStringLiteral("a.jpg")};
         }},
        {"cut at a chunk boundary", [full](SealedStore& t, const FileModel& m, const FileModel&) {
             const QString path = t.storedFile(m, QStringLiteral("a.jpg"));
             // Keeps the header and the two full chunks and drops the short last one, so the file
             // ends exactly on a boundary and only noticing the missing final chunk reveals the
             // cut.
             TestFiles::write(path, TestFiles::read(path).left(SealedFormat::kHeaderSize + 2 * full));
             return QStringList{QStringLiteral("a.jpg")};
         }},
        {"an empty chunk added", [](SealedStore& t, const FileModel& m, const FileModel&) {
             const QString path = t.storedFile(m, QStringLiteral("sub/c.bin"));
             // Appends a copy of the file's own last kTagSize bytes, giving what looks like one
             // more empty chunk after the end of the empty c.bin.
             TestFiles::write(path, TestFiles::read(path) + TestFiles::read(path).right(SealedFormat::kTagSize));
             return QStringList{QStringLiteral("sub/c.bin")};
         }},
        {"two stored files swapped", [](SealedStore& t, const FileModel& m, const FileModel&) {
             // Both paths are read before either file is rewritten; each swapped file is still a
             // whole sealed file, yet both must stay missing.
             const QString b = t.storedFile(m, QStringLiteral("b.txt"));
             const QString c = t.storedFile(m, QStringLiteral("sub/c.bin"));
             const QByteArray bBytes = TestFiles::read(b);
             TestFiles::write(b, TestFiles::read(c));
             TestFiles::write(c, bBytes);
             return QStringList{QStringLiteral("b.txt"), QStringLiteral("sub/c.bin")};
         }},
        {"a stored file missing", [](SealedStore& t, const FileModel& m, const FileModel&) {
             // Only b.txt is lost; a.jpg and sub/c.bin must still be restored despite the failure.
             QFile::remove(t.storedFile(m, QStringLiteral("b.txt")));
             return QStringList{QStringLiteral("b.txt")};
         }},
        {"a bit of the manifest", [](SealedStore& t, const FileModel& m, const FileModel&) {
             // Any manifest damage fails the whole item, shown by {"*"}: no file may come back.
             flipBit(t.engine().manifestPath(m), 40);
             return QStringList{QStringLiteral("*")};
         }},
        {"another store's manifest", [](SealedStore& t, const FileModel& m, const FileModel& other) {
             QFile::remove(t.engine().manifestPath(m));
             // Puts the other item's intact manifest in this store, so a valid manifest of the
             // wrong store must be refused.
             QFile::copy(t.engine().manifestPath(other), t.engine().manifestPath(m));
             return QStringList{QStringLiteral("*")};
         }},
        {"the manifest missing", [](SealedStore& t, const FileModel& m, const FileModel&) {
             QFile::remove(t.engine().manifestPath(m));
             return QStringList{QStringLiteral("*")};
         }},
    };
    // The album's files as relative paths, read once before the loop because every case deletes
    // the album at its end.
    const QStringList all{QStringLiteral("a.jpg"), QStringLiteral("b.txt"), QStringLiteral("sub/c.bin")};
    QMap<QString, QByteArray> originals;
    for (const QString& relative : all)
        originals.insert(relative, TestFiles::read(album + QLatin1Char('/') + relative));

    // n makes store names unique per case (t0/o0, t1/o1, ...), so no case sees an earlier case's
    // hidden files.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh item each time, from the originals.
        for (auto it = originals.cbegin(); it != originals.cend(); ++it)
            TestFiles::write(album + QLatin1Char('/') + it.key(), it.value());
        // Rewritten each time because the previous case deleted it after restoring.
        TestFiles::write(single, TestFiles::noise(1000, 9));
        auto model = item(album, QStringLiteral("t%1").arg(n));
        auto other = item(single, QStringLiteral("o%1").arg(n++));
        hide(model);
        hide(other);

        // Tampering runs after both hides, so the other item's store is complete when a case
        // copies its manifest.
        const QStringList damaged = c.tamper(*this, *model, *other);
        EXPECT_FALSE(engine().verify(*model).problems.isEmpty());
        // The restore must fail as Damaged yet, as checked below, still write every file the case
        // left intact.
        auto restored = engine().DeCodeAESAtFilemodel(model);
        ASSERT_FALSE(restored.ok());
        EXPECT_EQ(restored.errorKind(), Error::Kind::Damaged) << restored.error().toStdString();
        for (const QString& relative : all) {
            const QString path = album + QLatin1Char('/') + relative;
            // {"*"} means every file is missing; otherwise only the listed files are, and the rest
            // must match their originals byte for byte.
            if (damaged == QStringList{QStringLiteral("*")} || damaged.contains(relative))
                EXPECT_FALSE(QFileInfo::exists(path)) << relative.toStdString() << " came back although damaged";
            else
                EXPECT_EQ(TestFiles::read(path), originals.value(relative)) << relative.toStdString();
        }
        // Clears whatever this partial restore wrote, so no file from this case can be mistaken
        // for one the next case restores.
        QDir(album).removeRecursively();
        // The other item must still restore after this case's tampering, including the case that
        // copied its manifest.
        ASSERT_TRUE(engine().DeCodeAESAtFilemodel(other).ok()) << "the other item is untouched";
        QFile::remove(single);
    }
}

TEST_F(SealedStore, AnotherKeyOpensNothingAndALockedVaultHidesNothing)
{
    auto model = item(album, QStringLiteral("k"));
    hide(model);

    // The same vault under another key: every file is damaged, nothing is written.
    VaultKeys::forgetAll();
    VaultKeys::hold(vault, SealedFormat::SecretKey::random());
    EXPECT_FALSE(engine().verify(*model).problems.isEmpty());
    auto restored = engine().DeCodeAESAtFilemodel(model);
    EXPECT_FALSE(restored.ok());
    // The failed restore must not even create the album folder, which hide() had removed.
    EXPECT_FALSE(QFileInfo::exists(album));

    // Without its key the vault neither hides nor unhides.
    VaultKeys::forgetAll();
    TestFiles::write(single, "still here");
    // With no key held, hiding is refused with an error naming the lock, and the source file is
    // left as it was.
    auto locked = engine().EncryptAESAtFilemodel(item(single, QStringLiteral("l")));
    ASSERT_FALSE(locked.ok());
    EXPECT_TRUE(locked.error().contains(QStringLiteral("locked"))) << locked.error().toStdString();
    EXPECT_EQ(TestFiles::read(single), QByteArray("still here"));
    EXPECT_FALSE(engine().DeCodeAESAtFilemodel(model).ok());
    EXPECT_FALSE(QFileInfo::exists(album));

    // The password opens it again.
    ASSERT_TRUE(VaultKeys::unlock(vault, QStringLiteral("pw")).ok());
    ASSERT_TRUE(engine().DeCodeAESAtFilemodel(model).ok());
    EXPECT_EQ(TestFiles::read(album + QStringLiteral("/b.txt")), QByteArray("the plan is in the shed"));
}

} // namespace
