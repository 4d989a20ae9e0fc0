#include "app/AppDelegate.h"
#include "core/StableHash.h"
#include "engine/Manifest.h"
#include "format/StringDigest.h"
#include "format/VaultKeys.h"
#include "model/GroupLists.h"
#include "notes/SecureNotes.h"
#include "support/TestEnvironment.h"
#include "vault/ItemJobs.h"
#include "vault/PortableVaults.h"
#include "vault/Vault.h"
#include "vault/VaultConversion.h"
#include "vault/VaultQuestions.h"
#include "cli/WaitForJobs.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include "support/CreatingQuestions.h"

#include <gtest/gtest.h>

using VaultConversion::Format;

namespace {

// Every regular file below root: relative path -> content.
QMap<QString, QByteArray> filesBelow(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), TestFiles::read(path));
    }
    return files;
}

Format other(Format format)
{
    return format == Format::Sealed ? Format::Compatible : Format::Sealed;
}

// A vault on a drive under a password of its own ("own", the master password
// being "master"), in the format of the parameter, holding a folder and two
// files, one of them a text file (whose body the compatible format encrypts).
class DriveConversion : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        root = setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        ASSERT_TRUE(QDir().mkpath(root));
        // A drive vault is made in the format of this computer's vault.
        if (GetParam() == Format::Sealed) {
            ASSERT_TRUE(VaultKeys::create(root, QStringLiteral("master")).ok());
        }
        stick = env.addVolume(QStringLiteral("Stick"));
        lists = std::make_unique<GroupLists>(app);
        ASSERT_EQ(lists->setUp(), QList<Error>());
        jobs = std::make_unique<ItemJobs>(app, *lists);
        jobs->setQuestions(&questions);

        originals.insert(stick + QStringLiteral("/album/a.jpg"), TestFiles::noise(700000, 1));
        originals.insert(stick + QStringLiteral("/album/deep/b.bin"), TestFiles::noise(3000, 2));
        originals.insert(stick + QStringLiteral("/letter.txt"), QByteArray("Dear drive,\n").repeated(500));
        for (auto it = originals.cbegin(); it != originals.cend(); ++it)
            TestFiles::write(it.key(), it.value());
        auto added = jobs->AddFileActionForPaths({stick + QStringLiteral("/album"), stick + QStringLiteral("/letter.txt")});
        ASSERT_TRUE(added.ok()) << added.error().toStdString();
        waitForJobs(*jobs);
        ASSERT_TRUE(lists->portableLists && lists->portableLists->contains(kKey));
        auto changed = PortableVaults::changeVaultPassword(*lists, kKey, QStringLiteral("own"), QStringLiteral("master"));
        ASSERT_TRUE(changed.ok()) << changed.error().toStdString();
        ASSERT_EQ(VaultConversion::currentFormat(folder()), GetParam());
        for (const QString& path : originals.keys())
            ASSERT_FALSE(QFileInfo::exists(path));
    }

    QString folder() const { return stick + QStringLiteral("/Vault.omb"); }

    QList<FileModelPtr> items() const
    {
        QList<FileModelPtr> all;
        for (const GroupModelPtr& group : lists->portableLists->value(kKey))
            all += group->fileModels;
        return all;
    }

    // Unhides every item and checks that each original is back byte for byte.
    void expectEverythingBack()
    {
        for (const FileModelPtr& item : items()) {
            EXPECT_TRUE(jobs->engine().verifyItem(*item).ok()) << item->path.toStdString();
            EXPECT_TRUE(jobs->unhideItem(item).ok());
        }
        waitForJobs(*jobs);
        for (auto it = originals.cbegin(); it != originals.cend(); ++it)
            EXPECT_EQ(TestFiles::read(it.key()), it.value()) << it.key().toStdString();
    }

    Result<VaultConversion::Report> convert(Format to, const QString& password = QStringLiteral("own"),
                                            const VaultConversion::Progress& progress = {},
                                            const std::function<bool()>& cancelled = {})
    {
        return VaultConversion::convert(*lists, VaultConversion::Target{kKey, password}, to, progress, cancelled);
    }

    const QString kKey = QStringLiteral("Stick/Vault.omb");
    TestEnvironment env;
    QString root;
    QString stick;
    AppDelegate app;
    CreatingQuestions questions;
    std::unique_ptr<GroupLists> lists;
    std::unique_ptr<ItemJobs> jobs;
    QMap<QString, QByteArray> originals;
};

} // namespace

TEST_P(DriveConversion, ConvertsBothWaysUnderItsOwnPasswordAndEveryByteComesBack)
{
    const Format from = GetParam();
    const Format to = other(from);
    const auto localBefore = filesBelow(root);

    auto there = convert(to);
    ASSERT_TRUE(there.ok()) << there.error().toStdString();
    EXPECT_EQ(there.value().items, 2);
    EXPECT_EQ(VaultConversion::currentFormat(folder()), to);
    EXPECT_EQ(VaultKeys::isSealed(folder()), to == Format::Sealed);
    // Nothing of the conversion is left, and this computer's vault was not touched.
    const auto files = filesBelow(folder());
    for (const QString& name : files.keys()) {
        EXPECT_FALSE(name.contains(QStringLiteral("convert"))) << name.toStdString();
        EXPECT_FALSE(name.endsWith(QStringLiteral(".retired")) || name.endsWith(QStringLiteral(".new")))
            << name.toStdString();
    }
    EXPECT_EQ(filesBelow(root), localBefore);
    // The password check of the new format is the vault's own password.
    const QString digest = to == Format::Compatible ? StringDigest::MD5_32BitUpper(QStringLiteral("own")) : QString();
    for (const GroupModelPtr& group : lists->portableLists->value(kKey))
        EXPECT_EQ(group->password, digest);
    EXPECT_EQ(VaultKeys::opensWith(folder(), QStringLiteral("own")), to == Format::Sealed);
    EXPECT_TRUE(VaultConversion::isVaultPassword(*lists, kKey, QStringLiteral("own")));
    EXPECT_FALSE(VaultConversion::isVaultPassword(*lists, kKey, QStringLiteral("master")));

    // Plugged in again, as after a restart: it opens with its own password
    // only, and its list on the drive names the new stores.
    const GroupList live = lists->portableLists->value(kKey);
    lists->portableLists->remove(kKey);
    lists->unlockVaultFolder(folder());
    VaultKeys::forget(folder());
    auto asked = PortableVaults::openWith(*lists, app, folder(), std::nullopt);
    EXPECT_EQ(asked.outcome, PortableVaults::Opened::NeedsPassword) << Error::messages(asked.problems).join(QLatin1Char(' ')).toStdString();
    auto opened = PortableVaults::openWith(*lists, app, folder(), QStringLiteral("own"));
    ASSERT_EQ(opened.outcome, PortableVaults::Opened::Yes) << Error::messages(opened.problems).join(QLatin1Char(' ')).toStdString();
    const GroupList read = lists->portableLists->value(kKey);
    ASSERT_EQ(read.size(), live.size());
    for (qsizetype g = 0; g < read.size(); ++g) {
        ASSERT_EQ(read.at(g)->fileModels.size(), live.at(g)->fileModels.size());
        EXPECT_EQ(read.at(g)->password, live.at(g)->password);
        for (qsizetype i = 0; i < read.at(g)->fileModels.size(); ++i)
            EXPECT_EQ(read.at(g)->fileModels.at(i)->encryptedPath, live.at(g)->fileModels.at(i)->encryptedPath);
    }

    auto back = convert(from);
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(VaultConversion::currentFormat(folder()), from);
    expectEverythingBack();
}

TEST_P(DriveConversion, AWrongPasswordConvertsNothing)
{
    const auto before = filesBelow(folder());
    for (const QString& wrong : {QStringLiteral("master"), QStringLiteral(""), QStringLiteral("own ")}) {
        auto converted = convert(other(GetParam()), wrong);
        ASSERT_FALSE(converted.ok()) << wrong.toStdString();
        EXPECT_EQ(converted.errorKind(), Error::Kind::WrongPassword);
        EXPECT_EQ(filesBelow(folder()), before);
    }
    EXPECT_EQ(VaultConversion::currentFormat(folder()), GetParam());
}

TEST_P(DriveConversion, CancelledBeforeTheSwitchLeavesTheDriveAsItWas)
{
    const auto before = filesBelow(folder());
    int steps = 0;
    auto converted = convert(other(GetParam()), QStringLiteral("own"), [&steps](int, int) { ++steps; },
                             [&steps] { return steps >= 1; });
    ASSERT_FALSE(converted.ok());
    EXPECT_EQ(converted.errorKind(), Error::Kind::Cancelled);
    EXPECT_EQ(steps, 1) << "one item was converted before the cancel";
    EXPECT_EQ(filesBelow(folder()), before);
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/.ombrel-convert-work")));
    EXPECT_FALSE(VaultConversion::pendingConversion(folder()));
    expectEverythingBack();
}

// The drive pulled out between two items: a clear error, the old stores
// whole, and with the drive back the same conversion goes on to the end.
TEST_P(DriveConversion, ADrivePulledOutMidwayLosesNothingAndTheConversionGoesOn)
{
    const QString away = env.root() + QStringLiteral("/unplugged");
    bool pulled = false;
    auto converted = convert(other(GetParam()), QStringLiteral("own"), [&](int done, int) {
        if (done == 1 && !pulled)
            pulled = QDir().rename(stick, away);
    });
    ASSERT_TRUE(pulled);
    ASSERT_FALSE(converted.ok());
    EXPECT_TRUE(converted.error().contains(QStringLiteral("disconnected"))) << converted.error().toStdString();
    EXPECT_TRUE(converted.error().contains(kKey)) << converted.error().toStdString();

    // Plugged in again: still in its old format, every item whole.
    ASSERT_TRUE(QDir().rename(away, stick));
    EXPECT_EQ(VaultConversion::currentFormat(folder()), GetParam());
    EXPECT_EQ(VaultConversion::pendingConversion(folder()), other(GetParam()));
    for (const FileModelPtr& item : items())
        EXPECT_TRUE(jobs->engine().verifyItem(*item).ok()) << item->path.toStdString();

    auto resumed = convert(other(GetParam()));
    ASSERT_TRUE(resumed.ok()) << resumed.error().toStdString();
    EXPECT_EQ(VaultConversion::currentFormat(folder()), other(GetParam()));
    EXPECT_FALSE(VaultConversion::pendingConversion(folder()));
    expectEverythingBack();
}

INSTANTIATE_TEST_SUITE_P(Formats, DriveConversion, ::testing::Values(Format::Sealed, Format::Compatible),
                         [](const ::testing::TestParamInfo<Format>& info) {
                             return info.param == Format::Sealed ? "FromSealed" : "FromCompatible";
                         });

namespace {

// This computer's vault with one note whose package holds attachments that
// another program wrote.
class NoteAttachments : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        lists = std::make_unique<GroupLists>(app);
        ASSERT_EQ(lists->setUp(), QList<Error>());
        auto note = SecureNotes::addNoteAction(*lists, 1);
        ASSERT_TRUE(note.ok()) << note.error().toStdString();
        this->note = note.value();
        TestFiles::write(this->note->path + QLatin1Char('/') + kPicture, picture);
        TestFiles::write(this->note->path + QLatin1Char('/') + kHidden, QByteArray("margin notes"));
    }

    QMap<QString, QByteArray> attachments() const
    {
        auto read = SecureNotes::readAttachments(note->path);
        EXPECT_TRUE(read.ok()) << read.error().toStdString();
        QMap<QString, QByteArray> found;
        for (const SecureNotes::Attachment& attachment : read.valueOr({}))
            found.insert(attachment.name, attachment.content);
        return found;
    }

    const QString kPicture = QStringLiteral("Holiday picture.png");
    const QString kHidden = QStringLiteral(".margin");
    const QByteArray picture = TestFiles::noise(200000, 9);
    TestEnvironment env;
    QString root;
    AppDelegate app;
    std::unique_ptr<GroupLists> lists;
    FileModelPtr note;
};

} // namespace

TEST_F(NoteAttachments, SealedOnConversionWithoutTheirNamesAndBackInTheClear)
{
    const QMap<QString, QByteArray> expected{{kPicture, picture}, {kHidden, QByteArray("margin notes")}};
    ASSERT_EQ(attachments(), expected);

    auto sealed = VaultConversion::convert(*lists, app, Format::Sealed);
    ASSERT_TRUE(sealed.ok()) << sealed.error().toStdString();
    ASSERT_TRUE(VaultKeys::isSealed(root));
    const QStringList inPackage = QDir(note->path).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(inPackage.size(), 3);
    for (const QString& name : inPackage)
        EXPECT_TRUE(name == QLatin1String(SecureNotes::kTextFile) || QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(name).hasMatch())
            << name.toStdString();
    // Neither a name nor a piece of the bytes shows anywhere in the vault.
    const QByteArray piece = picture.mid(100000, 64);
    const auto files = filesBelow(root);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString& path = it.key();
        const QByteArray& content = it.value();
        EXPECT_FALSE(path.contains(QStringLiteral("Holiday")) || path.contains(kHidden)) << path.toStdString();
        EXPECT_FALSE(content.contains(piece)) << path.toStdString();
        EXPECT_FALSE(content.contains("Holiday picture") || content.contains("margin notes")) << path.toStdString();
    }
    EXPECT_EQ(attachments(), expected) << "the sealed reader opens them";

    // A sealed attachment moved into another note does not open there.
    auto other = SecureNotes::addNoteAction(*lists, 1);
    ASSERT_TRUE(other.ok());
    const QString stored = inPackage.at(inPackage.at(0) == QLatin1String(SecureNotes::kTextFile) ? 1 : 0);
    ASSERT_TRUE(QFile::copy(note->path + QLatin1Char('/') + stored, other.value()->path + QLatin1Char('/') + stored));
    auto moved = SecureNotes::readAttachments(other.value()->path);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.errorKind(), Error::Kind::Damaged);
    ASSERT_TRUE(QFile::remove(other.value()->path + QLatin1Char('/') + stored));

    auto back = VaultConversion::convert(*lists, app, Format::Compatible);
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(TestFiles::read(note->path + QLatin1Char('/') + kPicture), picture);
    EXPECT_EQ(TestFiles::read(note->path + QLatin1Char('/') + kHidden), QByteArray("margin notes"));
    EXPECT_EQ(attachments(), expected);
}

// What a sealed package must not hold stops the conversion before anything
// changes: a file in the clear, a folder.
TEST_F(NoteAttachments, APackageThatCannotBeConvertedStopsTheConversionWithNothingChanged)
{
    auto sealed = VaultConversion::convert(*lists, app, Format::Sealed);
    ASSERT_TRUE(sealed.ok()) << sealed.error().toStdString();
    const struct
    {
        Format to;
        QString stray;
        bool folder;
    } cases[] = {{Format::Compatible, QStringLiteral("dropped in.txt"), false},
                 {Format::Compatible, QStringLiteral("sub"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stray.toStdString());
        const QString stray = note->path + QLatin1Char('/') + c.stray;
        if (c.folder)
            ASSERT_TRUE(QDir().mkpath(stray + QStringLiteral("/inside")));
        else
            TestFiles::write(stray, "clear");
        const QString record = QFileInfo(VaultKeys::conversionRecordPath(root)).fileName();
        auto before = filesBelow(root);
        before.remove(record);
        auto converted = VaultConversion::convert(*lists, app, c.to);
        ASSERT_FALSE(converted.ok());
        EXPECT_TRUE(converted.error().contains(c.stray)) << converted.error().toStdString();
        EXPECT_TRUE(VaultKeys::isSealed(root));
        // Only the record of the conversion, which goes on once the package is put right.
        auto after = filesBelow(root);
        after.remove(record);
        EXPECT_EQ(after, before);
        ASSERT_TRUE(c.folder ? QDir(stray).removeRecursively() : QFile::remove(stray));
    }
    auto back = VaultConversion::convert(*lists, app, Format::Compatible);
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(TestFiles::read(note->path + QLatin1Char('/') + kPicture), picture);
}

namespace {

// How an item's store is damaged before a conversion.
enum class Damage { AlteredFile, MissingFile, DamagedManifest, MissingStore };

struct DamageCase
{
    Format from;
    Damage damage;
};

std::string caseName(const ::testing::TestParamInfo<DamageCase>& info)
{
    static const char* const damages[] = {"AlteredFile", "MissingFile", "DamagedManifest", "MissingStore"};
    return std::string(info.param.from == Format::Sealed ? "FromSealed" : "FromCompatible") + "_"
        + damages[int(info.param.damage)];
}

// This computer's vault, in the format of the parameter, holding three
// items: a folder, a text file and a folder that the tests damage (one file
// of it spans several chunks in either format).
class SetAsideConversion : public ::testing::TestWithParam<DamageCase>
{
protected:
    void SetUp() override
    {
        root = setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        ASSERT_TRUE(QDir().mkpath(root));
        if (from() == Format::Sealed) {
            ASSERT_TRUE(VaultKeys::create(root, QStringLiteral("master")).ok());
        }
        open();
        const QString home = env.home();
        originals.insert(home + QStringLiteral("/album/a.jpg"), TestFiles::noise(700000, 1));
        originals.insert(home + QStringLiteral("/album/deep/b.bin"), TestFiles::noise(3000, 2));
        originals.insert(home + QStringLiteral("/letter.txt"), QByteArray("Dear vault,\n").repeated(500));
        originals.insert(home + QStringLiteral("/victim/v1.bin"), TestFiles::noise(1200000, 3));
        originals.insert(home + QStringLiteral("/victim/v2.txt"), QByteArray("kept whole\n").repeated(40));
        for (auto it = originals.cbegin(); it != originals.cend(); ++it)
            TestFiles::write(it.key(), it.value());
        auto added = vault->jobs().AddFileActionForPaths(
            {home + QStringLiteral("/album"), home + QStringLiteral("/letter.txt"), victimPath()});
        ASSERT_TRUE(added.ok()) << added.error().toStdString();
        waitForJobs(vault->jobs());
        ASSERT_EQ(VaultConversion::currentFormat(root), from());
        for (const QString& path : originals.keys())
            ASSERT_FALSE(QFileInfo::exists(path));
    }

    Format from() const { return GetParam().from; }
    QString victimPath() const { return env.home() + QStringLiteral("/victim"); }

    // Opens the vault as a start of the program does (and after a first
    // open, as the next start does).
    void open()
    {
        vault.reset();
        vault = std::make_unique<Vault>(app);
        ASSERT_EQ(vault->load(), QList<Error>());
        vault->jobs().setQuestions(&questions);
    }

    FileModelPtr item(const QString& path) const
    {
        for (const GroupModelPtr& group : vault->lists().groupDirList) {
            for (const FileModelPtr& one : group->fileModels) {
                if (one->path == path)
                    return one;
            }
        }
        return nullptr;
    }

    QString storeOf(const QString& path) const { return root + QLatin1Char('/') + item(path)->encryptedPath; }

    void damage(Damage how) const
    {
        const QString store = storeOf(victimPath());
        const auto files = filesBelow(store);
        QString largest;
        QString manifest;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (Manifest::isManifestName(QFileInfo(it.key()).fileName()))
                manifest = it.key();
            else if (largest.isEmpty() || it.value().size() > files.value(largest).size())
                largest = it.key();
        }
        ASSERT_FALSE(largest.isEmpty());
        ASSERT_FALSE(manifest.isEmpty());
        switch (how) {
        case Damage::AlteredFile: {
            QByteArray bytes = files.value(largest);
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x40);
            TestFiles::write(store + QLatin1Char('/') + largest, bytes);
            break;
        }
        case Damage::MissingFile:
            ASSERT_TRUE(QFile::remove(store + QLatin1Char('/') + largest));
            break;
        case Damage::DamagedManifest:
            TestFiles::write(store + QLatin1Char('/') + manifest, files.value(manifest).left(files.value(manifest).size() / 2));
            break;
        case Damage::MissingStore:
            ASSERT_TRUE(QDir(store).removeRecursively());
            break;
        }
    }

    Result<VaultConversion::Report> convert(Format to)
    {
        return VaultConversion::convert(vault->lists(), app, to);
    }

    // Unhides the items of paths and checks that their originals are back byte for byte.
    void expectBack(const QStringList& paths)
    {
        for (const QString& path : paths) {
            const FileModelPtr one = item(path);
            ASSERT_TRUE(one) << path.toStdString();
            EXPECT_TRUE(vault->jobs().engine().verifyItem(*one).ok()) << path.toStdString();
            EXPECT_TRUE(vault->jobs().unhideItem(one).ok()) << path.toStdString();
        }
        waitForJobs(vault->jobs());
        for (auto it = originals.cbegin(); it != originals.cend(); ++it) {
            if (std::any_of(paths.cbegin(), paths.cend(), [&](const QString& path) { return it.key().startsWith(path); })) {
                EXPECT_EQ(TestFiles::read(it.key()), it.value()) << it.key().toStdString();
            }
        }
    }

    TestEnvironment env;
    QString root;
    AppDelegate app;
    CreatingQuestions questions;
    std::unique_ptr<Vault> vault;
    QMap<QString, QByteArray> originals;
};

} // namespace

// One damaged item among others: they convert and the vault switches; it is
// set aside with every byte of its store kept, told, left out of every later
// conversion's way (each tries it again) and removable with its store.
TEST_P(SetAsideConversion, ADamagedItemIsSetAsideWholeAndTheOthersConvert)
{
    const Format to = other(from());
    damage(GetParam().damage);
    const QString oldStore = item(victimPath())->encryptedPath;
    const auto kept = filesBelow(storeOf(victimPath()));

    auto converted = convert(to);
    ASSERT_TRUE(converted.ok()) << converted.error().toStdString();
    EXPECT_EQ(VaultConversion::currentFormat(root), to);
    EXPECT_FALSE(VaultConversion::pendingConversion(root));
    EXPECT_EQ(converted.value().items, 2);
    ASSERT_EQ(converted.value().setAside.size(), 1);
    EXPECT_EQ(converted.value().setAside.first().path, victimPath());
    EXPECT_EQ(converted.value().setAside.first().kind(), Error::Kind::Damaged);

    // Its store, byte for byte, in a folder of its own; a sealed one with the
    // key file it opens with (the vault has none any more).
    const auto aside = VaultConversion::setAsideOf(*item(victimPath()));
    ASSERT_TRUE(aside);
    EXPECT_EQ(aside->store, oldStore);
    EXPECT_EQ(filesBelow(storeOf(victimPath())), kept);
    EXPECT_EQ(QFileInfo::exists(root + QLatin1Char('/') + aside->folder + QStringLiteral("/.ombrel-key")),
              from() == Format::Sealed);
    EXPECT_FALSE(QFileInfo::exists(root + QLatin1Char('/') + oldStore));

    // As the next start finds it: listed there, told as damaged, not unhidden.
    open();
    ASSERT_TRUE(item(victimPath()));
    EXPECT_EQ(VaultConversion::setAsideOf(*item(victimPath()))->store, oldStore);
    EXPECT_TRUE(item(victimPath())->damage.contains(QStringLiteral("set it aside"))) << item(victimPath())->damage.toStdString();
    auto unhidden = vault->jobs().unhideItem(item(victimPath()));
    EXPECT_FALSE(unhidden.ok());
    EXPECT_TRUE(item(victimPath())->isHidden);
    EXPECT_EQ(filesBelow(storeOf(victimPath())), kept);

    // Converting again tries it again, and stops at nothing.
    QHash<QString, QString> others;
    for (const QString& path : {env.home() + QStringLiteral("/album"), env.home() + QStringLiteral("/letter.txt")})
        others.insert(path, item(path)->encryptedPath);
    auto again = convert(to);
    ASSERT_TRUE(again.ok()) << again.error().toStdString();
    EXPECT_EQ(again.value().items, 0);
    ASSERT_EQ(again.value().setAside.size(), 1);
    EXPECT_EQ(again.value().setAside.first().path, victimPath());
    EXPECT_EQ(filesBelow(storeOf(victimPath())), kept);
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        EXPECT_EQ(item(it.key())->encryptedPath, it.value()) << "the others are left as they are";

    // Removed: its record and its kept store go, and nothing of the set-aside folder stays.
    ASSERT_TRUE(vault->jobs().removeItem(item(victimPath())).ok());
    waitForJobs(vault->jobs());
    EXPECT_FALSE(item(victimPath()));
    EXPECT_FALSE(QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(VaultConversion::kSetAsideFolder)));
    open();
    EXPECT_FALSE(item(victimPath()));
    auto nothingLeft = convert(to);
    ASSERT_FALSE(nothingLeft.ok());
    EXPECT_EQ(nothingLeft.errorCode(), Error::Code::Refused);

    expectBack({env.home() + QStringLiteral("/album"), env.home() + QStringLiteral("/letter.txt")});
}

// A set-aside item whose store is put right converts with the next run, in
// either direction: the conversion to the format the vault has, and the
// next one back.
TEST_P(SetAsideConversion, ASetAsideItemPutRightConvertsWithTheNextRun)
{
    const Format to = other(from());
    const QString store = storeOf(victimPath());
    const auto whole = filesBelow(store);
    damage(GetParam().damage);
    const auto damaged = filesBelow(store);
    auto converted = convert(to);
    ASSERT_TRUE(converted.ok()) << converted.error().toStdString();
    ASSERT_EQ(converted.value().setAside.size(), 1);

    // Put right where it is kept: every file as it was hidden.
    const QString kept = storeOf(victimPath());
    ASSERT_TRUE(QDir(kept).removeRecursively());
    for (auto it = whole.cbegin(); it != whole.cend(); ++it)
        TestFiles::write(kept + QLatin1Char('/') + it.key(), it.value());
    ASSERT_NE(filesBelow(kept), damaged);

    auto retried = convert(to);
    ASSERT_TRUE(retried.ok()) << retried.error().toStdString();
    EXPECT_EQ(retried.value().items, 1);
    EXPECT_TRUE(retried.value().setAside.isEmpty());
    EXPECT_FALSE(VaultConversion::setAsideOf(*item(victimPath())));
    EXPECT_TRUE(item(victimPath())->damage.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(VaultConversion::kSetAsideFolder)));
    EXPECT_EQ(VaultConversion::currentFormat(root), to);

    // And back: every item in the format it started in, every byte there.
    auto back = convert(from());
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_TRUE(back.value().setAside.isEmpty());
    open();
    expectBack({env.home() + QStringLiteral("/album"), env.home() + QStringLiteral("/letter.txt"), victimPath()});
}

INSTANTIATE_TEST_SUITE_P(
    Damages, SetAsideConversion,
    ::testing::Values(DamageCase{Format::Sealed, Damage::AlteredFile}, DamageCase{Format::Sealed, Damage::MissingFile},
                      DamageCase{Format::Sealed, Damage::DamagedManifest}, DamageCase{Format::Sealed, Damage::MissingStore},
                      DamageCase{Format::Compatible, Damage::AlteredFile},
                      DamageCase{Format::Compatible, Damage::MissingFile},
                      DamageCase{Format::Compatible, Damage::DamagedManifest},
                      DamageCase{Format::Compatible, Damage::MissingStore}),
    caseName);

namespace {

// Compatible stores written before items had manifests.
class OlderStoreConversion : public SetAsideConversion
{
};

} // namespace

// A store without a manifest converts to the sealed format (which needs
// one, made from what the store holds); one whose files read whole but hold
// fewer bytes than were hidden is told by the size recorded when it was
// added, and set aside.
TEST_P(OlderStoreConversion, AStoreWithoutAManifestConvertsAndIsCheckedByItsSize)
{
    const QString album = env.home() + QStringLiteral("/album");
    for (const QString& path : {victimPath(), album}) {
        const QString store = storeOf(path);
        for (const QString& name : filesBelow(store).keys()) {
            if (Manifest::isManifestName(QFileInfo(name).fileName())) {
                ASSERT_TRUE(QFile::remove(store + QLatin1Char('/') + name));
            }
        }
        // Items hidden before stores had manifests had no store identity either.
        item(path)->storeId.set(QString());
    }
    ASSERT_TRUE(vault->jobs().engine().verifyItem(*item(victimPath())).ok()) << "a store as older versions wrote it";
    // The picture's body loses bytes in its middle: its frame stays whole.
    const QString albumStore = storeOf(album);
    const auto files = filesBelow(albumStore);
    QString picture;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (picture.isEmpty() || it.value().size() > files.value(picture).size())
            picture = it.key();
    }
    ASSERT_FALSE(picture.isEmpty());
    QByteArray bytes = TestFiles::read(albumStore + QLatin1Char('/') + picture);
    ASSERT_GT(bytes.size(), 600000);
    TestFiles::write(albumStore + QLatin1Char('/') + picture, bytes.remove(bytes.size() / 2, 1000));

    auto converted = convert(Format::Sealed);
    ASSERT_TRUE(converted.ok()) << converted.error().toStdString();
    ASSERT_EQ(converted.value().setAside.size(), 1);
    EXPECT_EQ(converted.value().setAside.first().path, album);
    EXPECT_TRUE(converted.value().setAside.first().detail.contains(QStringLiteral("were hidden")))
        << converted.value().setAside.first().message().toStdString();
    EXPECT_EQ(converted.value().items, 2);
    open();
    expectBack({env.home() + QStringLiteral("/letter.txt"), victimPath()});
}

INSTANTIATE_TEST_SUITE_P(Compatible, OlderStoreConversion,
                         ::testing::Values(DamageCase{Format::Compatible, Damage::AlteredFile}),
                         [](const ::testing::TestParamInfo<DamageCase>&) { return std::string("FromCompatible"); });

namespace {

// A sealed vault converted to the compatible format, whose store names
// follow from the items' places.
class UnlistedStoreConversion : public SetAsideConversion
{
};

} // namespace

// Whatever is where a new store goes and is not the conversion's own (a
// store no list names, which may be the only copy of something) is kept
// aside whole, never written over.
TEST_P(UnlistedStoreConversion, AStoreNoListNamesWhereANewStoreGoesIsKeptAside)
{
    const FileModelPtr letter = item(env.home() + QStringLiteral("/letter.txt"));
    ASSERT_TRUE(letter);
    const QString group = root + QLatin1Char('/') + letter->encryptedPath.section(QLatin1Char('/'), 0, -2);
    const QString name = QString::number(stableHash(letter->path));
    TestFiles::write(group + QLatin1Char('/') + name + QStringLiteral("/only copy"), "the only copy of something");

    auto converted = convert(Format::Compatible);
    ASSERT_TRUE(converted.ok()) << converted.error().toStdString();
    EXPECT_TRUE(converted.value().setAside.isEmpty());
    EXPECT_EQ(item(letter->path)->encryptedPath.section(QLatin1Char('/'), -1), name);
    const QStringList kept = QDir(group).entryList({name + QStringLiteral(".previous-*")}, QDir::Dirs);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(TestFiles::read(group + QLatin1Char('/') + kept.first() + QStringLiteral("/only copy")),
              QByteArray("the only copy of something"));
    open();
    expectBack({env.home() + QStringLiteral("/album"), letter->path, victimPath()});
}

INSTANTIATE_TEST_SUITE_P(Sealed, UnlistedStoreConversion,
                         ::testing::Values(DamageCase{Format::Sealed, Damage::AlteredFile}),
                         [](const ::testing::TestParamInfo<DamageCase>&) { return std::string("FromSealed"); });
