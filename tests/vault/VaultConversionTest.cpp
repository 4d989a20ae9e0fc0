#include "app/AppDelegate.h"
#include "format/StringDigest.h"
#include "format/VaultKeys.h"
#include "model/GroupLists.h"
#include "notes/SecureNotes.h"
#include "support/TestEnvironment.h"
#include "vault/ItemJobs.h"
#include "vault/PortableVaults.h"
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
