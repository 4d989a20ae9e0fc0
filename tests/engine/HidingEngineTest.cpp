#include "format/Aes.h"
#include "format/HiddenFormat.h"
#include "engine/HidingEngine.h"
#include "model/GroupModel.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <climits>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray noise(qint64 size, quint32 seed = 7)
{
    return TestFiles::noise(size, seed);
}

// Every file and folder below root, as relative path -> content ("<dir>" for folders).
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> tree;
    QFileInfo top(root);
    if (top.isFile())
        return {{QString(), TestFiles::read(root)}};
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size());
        tree.insert(relative, QFileInfo(path).isDir() ? QByteArray("<dir>") : TestFiles::read(path));
    }
    return tree;
}

class Engine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vault = env.home() + QStringLiteral("/V.omb");
        QDir().mkpath(vault);
    }

    HidingEngine engine(const QString& password = QStringLiteral("pw")) const
    {
        return HidingEngine({vault, password, QString::fromLatin1(TestEnvironment::kMacAddress)});
    }

    FileModelPtr item(const QString& path) const
    {
        auto model = std::make_shared<FileModel>();
        model->path = path;
        model->name = QFileInfo(path).fileName();
        model->groupName = kSystemOwner;
        model->encryptedPath = QStringLiteral("123-1765000000/42");
        return model;
    }

    QString plain(const QString& relative) const { return env.home() + QStringLiteral("/plain/") + relative; }

    // Hides, removes the source as a caller does, unhides, and compares.
    void roundTrip(const QString& path, const QString& password = QStringLiteral("pw"))
    {
        const auto before = snapshot(path);
        auto model = item(path);
        auto hidden = engine(password).EncryptAESAtFilemodel(model);
        ASSERT_TRUE(hidden.ok()) << hidden.error().toStdString();
        EXPECT_EQ(model->currentEncryptSize, HidingEngine::fileSizeAtFilemodel(*model));
        auto verified = engine(password).verifyItem(*model);
        ASSERT_TRUE(verified.ok()) << verified.error().toStdString();
        ASSERT_TRUE(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
        auto restored = engine(password).DeCodeAESAtFilemodel(model);
        ASSERT_TRUE(restored.ok()) << restored.error().toStdString();
        EXPECT_EQ(snapshot(path), before) << path.toStdString();
    }

    TestEnvironment env;
    QString vault;
};

} // namespace

TEST_F(Engine, SingleFilesRoundTrip)
{
    const struct
    {
        const char* name;
        qint64 size;
    } cases[] = {{"empty.bin", 0},      {"one.bin", 1},           {"chunk.bin", 512000},    {"chunk+1.bin", 512001},
                 {"big.dat", 1500000},  {"empty.txt", 0},         {"block.txt", 16},        {"chunk+1.json", 512001},
                 {"odd.c", 1000001},    {"naïve ünïcode.md", 77}, {"emoji 🙂 name.pdf", 5}, {"repo.git", 300},
                 {"ab", 2},             {"abc", 3}};
    for (const auto& c : cases) {
        const QString path = plain(QString::fromUtf8(c.name));
        TestFiles::write(path, noise(c.size));
        SCOPED_TRACE(c.name);
        roundTrip(path);
    }
}

TEST_F(Engine, FoldersComeBackWholeWithEmptySubfoldersAndLinks)
{
    const QString root = plain(QStringLiteral("Project.txt")); // a text-named folder: all its files are text items
    TestFiles::write(root + QStringLiteral("/a.bin"), noise(1000));
    TestFiles::write(root + QStringLiteral("/sub/deeper/b.jpg"), noise(600000, 3));
    TestFiles::write(root + QStringLiteral("/sub/c"), "c");
    TestFiles::write(root + QStringLiteral("/.hidden"), "dot file");
    QDir().mkpath(root + QStringLiteral("/empty/inside"));
    TestFiles::write(root + QStringLiteral("/ünï/çødé"), "x");
    roundTrip(root);

    const QString other = plain(QStringLiteral("Photos"));
    TestFiles::write(other + QStringLiteral("/target.txt"), "pointed at");
    ASSERT_TRUE(QFile::link(other + QStringLiteral("/target.txt"), other + QStringLiteral("/link.txt")));
    auto model = item(other);
    ASSERT_TRUE(engine().EncryptAESAtFilemodel(model).ok());
    ASSERT_TRUE(QDir(other).removeRecursively());
    ASSERT_TRUE(engine().DeCodeAESAtFilemodel(model).ok());
    EXPECT_EQ(QFileInfo(other + QStringLiteral("/link.txt")).symLinkTarget(), other + QStringLiteral("/target.txt"))
        << "a link comes back as a link";
    EXPECT_EQ(TestFiles::read(other + QStringLiteral("/target.txt")), QByteArray("pointed at"));

    const QString empty = plain(QStringLiteral("Nothing"));
    QDir().mkpath(empty);
    roundTrip(empty);
}

TEST_F(Engine, StoredBytesFollowTheFormat)
{
    const QString mac = QString::fromLatin1(TestEnvironment::kMacAddress);
    const QString key = HiddenFormat::keyString(QStringLiteral("pw"), mac);
    ASSERT_EQ(key.toUtf8().size(), 59);
    const QByteArray header = Aes::encrypt(Aes::keyFromString(QStringLiteral("aapohxlmpgeevuvov")), key.toUtf8()).value();
    const QByteArray footer = Aes::encrypt(Aes::keyFromString(QStringLiteral("tkhqxojubpiofayvg")), key.toUtf8()).value();
    ASSERT_EQ(header.size(), 64);

    const QByteArray binary = noise(700000);
    const QByteArray text = noise(1200003, 9);
    const struct
    {
        QString name;
        QByteArray content;
        QByteArray body;
    } cases[] = {
        {QStringLiteral("empty.bin"), QByteArray(), QByteArray()},
        {QStringLiteral("data.bin"), binary, binary},
        {QStringLiteral("block.txt"), QByteArray(16, 't'), Aes::encrypt(QByteArray("pw00000000000000"), QByteArray(16, 't')).value()},
        {QStringLiteral("long.txt"), text, Aes::encrypt(QByteArray("pw00000000000000"), text).value()},
    };
    for (const auto& c : cases) {
        const QString path = plain(c.name);
        TestFiles::write(path, c.content);
        auto model = item(path);
        ASSERT_TRUE(engine().EncryptAESAtFilemodel(model).ok());
        const QString stored = vault + QStringLiteral("/123-1765000000/42/") + HiddenFormat::AESPath(c.name);
        const QByteArray bytes = TestFiles::read(stored);
        EXPECT_EQ(bytes, header + c.body + footer) << c.name.toStdString();
        if (c.name == QLatin1String("empty.bin")) {
            EXPECT_EQ(bytes.size(), 128);
        }
        if (c.name == QLatin1String("block.txt")) {
            EXPECT_EQ(bytes.size(), 64 + 32 + 64);
        }
        // The same file hidden again gives the same bytes.
        ASSERT_TRUE(engine().EncryptAESAtFilemodel(model).ok());
        EXPECT_EQ(TestFiles::read(stored), bytes);
    }
}

TEST_F(Engine, ProgressIsReportedPerChunk)
{
    const QString path = plain(QStringLiteral("two-chunks.bin"));
    TestFiles::write(path, noise(512001));
    QList<QPair<qint64, float>> calls;
    auto model = item(path);
    ASSERT_TRUE(engine().EncryptAESAtFilemodel(model, [&](qint64 index, float bytes) { calls.append({index, bytes}); }).ok());
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0], (QPair<qint64, float>(1, 512000.0f)));
    EXPECT_EQ(calls[1], (QPair<qint64, float>(1, 512001.0f)));
    EXPECT_GT(model->encryptDuration, 0);

    const QString text = plain(QStringLiteral("three-chunks.txt"));
    TestFiles::write(text, noise(1100000));
    int textCalls = 0;
    ASSERT_TRUE(engine().EncryptAESAtFilemodel(item(text), [&](qint64, float) { ++textCalls; }).ok());
    EXPECT_EQ(textCalls, 3) << "text items stream too";
}

TEST_F(Engine, CancelledHideRemovesTheStoreAndKeepsTheSource)
{
    for (const char* name : {"big.bin", "big.txt"}) {
        const QString path = plain(QString::fromLatin1(name));
        const QByteArray content = noise(1600000);
        TestFiles::write(path, content);
        auto model = item(path);
        auto result = engine().EncryptAESAtFilemodel(model, [&](qint64, float) { model->isCancel = true; });
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.errorCode(), Error::Code::Cancelled);
        EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/123-1765000000/42")));
        EXPECT_EQ(TestFiles::read(path), content);
        EXPECT_LT(model->currentEncryptSize, model->fileSize == 0 ? 1600000 : model->fileSize.load());
    }
}

TEST_F(Engine, UnhideNeverTouchesWhatIsInTheWay)
{
    const QString folder = plain(QStringLiteral("Docs"));
    TestFiles::write(folder + QStringLiteral("/a.bin"), "a");
    TestFiles::write(folder + QStringLiteral("/sub/b.bin"), "b");
    auto model = item(folder);
    ASSERT_TRUE(engine().EncryptAESAtFilemodel(model).ok());
    ASSERT_TRUE(QDir(folder).removeRecursively());

    // The user made a new file where one of the hidden ones belongs.
    TestFiles::write(folder + QStringLiteral("/sub/b.bin"), "the user's new file");
    auto result = engine().DeCodeAESAtFilemodel(model);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().contains(QStringLiteral("sub/b.bin"))) << result.error().toStdString();
    EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/sub/b.bin")), QByteArray("the user's new file"));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/a.bin"))) << "nothing is restored beside a conflict";
    EXPECT_TRUE(engine().verifyItem(*model).ok()) << "the hidden copy stays";

    // With that file moved away, the folder still holds the user's things:
    // nothing is mixed into it.
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/sub/b.bin"), env.home() + QStringLiteral("/moved")));
    TestFiles::write(folder + QStringLiteral("/unrelated"), "stays");
    const auto theirs = snapshot(folder);
    auto mixed = engine().DeCodeAESAtFilemodel(model);
    EXPECT_EQ(mixed.errorCode(), Error::Code::InTheWay) << mixed.error().toStdString();
    EXPECT_EQ(snapshot(folder), theirs);

    // An empty folder of the user's takes the item.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(engine().DeCodeAESAtFilemodel(model).ok());
    EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/sub/b.bin")), QByteArray("b"));
    EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/a.bin")), QByteArray("a"));
}

TEST_F(Engine, CancelledUnhideRemovesOnlyWhatItRestored)
{
    const QString folder = plain(QStringLiteral("Media"));
    TestFiles::write(folder + QStringLiteral("/one.bin"), noise(1100000, 1));
    TestFiles::write(folder + QStringLiteral("/two.bin"), noise(1100000, 2));
    auto model = item(folder);
    ASSERT_TRUE(engine().EncryptAESAtFilemodel(model).ok());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Finishing an interrupted unhide, whose folder the user has put a file in.
    TestFiles::write(folder + QStringLiteral("/mine.txt"), "the user's");
    UnhideOptions again;
    again.acceptIdenticalFiles = true;

    int chunks = 0;
    auto result = engine().DeCodeAESAtFilemodel(model, [&](qint64, float) {
        if (++chunks == 3)
            model->isCancel = true;
    }, again);
    ASSERT_EQ(result.errorCode(), Error::Code::Cancelled) << result.error().toStdString();
    EXPECT_EQ(snapshot(folder), (QMap<QString, QByteArray>{{QStringLiteral("/mine.txt"), "the user's"}}));
    model->isCancel = false;
    EXPECT_TRUE(engine().verifyItem(*model).ok());
}

// The two halves of an unhide that a batch of items shares its syncs with:
// prepared, nothing is at its place yet, and a restoration that goes away
// prepared leaves nothing behind; placed, the item is back whole.
TEST_F(Engine, ARestorationPutsNothingInPlaceUntilItIsPlaced)
{
    const QString folder = plain(QStringLiteral("Letters"));
    TestFiles::write(folder + QStringLiteral("/one.txt"), "first letter");
    TestFiles::write(folder + QStringLiteral("/sub/two.bin"), noise(700000, 4));
    const auto before = snapshot(folder);
    auto model = item(folder);
    ASSERT_TRUE(engine().EncryptAESAtFilemodel(model).ok());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    TestFiles::write(plain(QStringLiteral("beside.txt")), "the user's");
    const auto besideBefore = snapshot(env.home() + QStringLiteral("/plain"));

    for (const bool placed : {false, true}) {
        SCOPED_TRACE(placed ? "placed" : "left prepared");
        {
            auto restoration = engine().restoration(model);
            EXPECT_EQ(restoration->destinationFolder(), env.home() + QStringLiteral("/plain"));
            auto prepared = restoration->prepare();
            ASSERT_TRUE(prepared.ok()) << prepared.error().toStdString();
            for (const QString& name : {QStringLiteral("/one.txt"), QStringLiteral("/sub/two.bin")}) {
                EXPECT_FALSE(QFileInfo::exists(folder + name)) << name.toStdString() << " is not in place yet";
            }
            if (placed) {
                auto done = restoration->place();
                ASSERT_TRUE(done.ok()) << done.error().toStdString();
            }
        }
        if (!placed) {
            EXPECT_EQ(snapshot(env.home() + QStringLiteral("/plain")), besideBefore) << "nothing left behind";
        }
    }
    EXPECT_EQ(snapshot(folder), before);
    EXPECT_TRUE(engine().verifyItem(*model).ok()) << "the store is the caller's to remove";

    // Undone after it was placed (a sync that failed): the item is gone again, the store stays.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    auto restoration = engine().restoration(model);
    ASSERT_TRUE(restoration->prepare().ok());
    ASSERT_TRUE(restoration->place().ok());
    restoration->undo();
    EXPECT_FALSE(QFileInfo::exists(folder));
    ASSERT_TRUE(engine().DeCodeAESAtFilemodel(model).ok());
    EXPECT_EQ(snapshot(folder), before);
}

// A folder whose place is free is written whole beside it and takes its name
// at once. Whatever comes to that name meanwhile is never replaced, an undo
// takes out only what the unhide put there, and the leftovers of an unhide
// cut short go when it is done again.
TEST_F(Engine, AFolderUnhiddenIntoAFreePlaceTakesItsNameWithoutReplacingAnything)
{
    const QString folder = plain(QStringLiteral("Album"));
    TestFiles::write(folder + QStringLiteral("/a.jpg"), noise(3000, 1));
    TestFiles::write(folder + QStringLiteral("/sub/b.txt"), "b");
    QDir().mkpath(folder + QStringLiteral("/empty"));
    ASSERT_TRUE(QFile::link(QStringLiteral("a.jpg"), folder + QStringLiteral("/latest")));
    const auto before = snapshot(folder);
    const QString parent = env.home() + QStringLiteral("/plain");
    auto model = item(folder);
    ASSERT_TRUE(engine().EncryptAESAtFilemodel(model).ok());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    auto leftovers = [&] {
        return QDir(parent).entryList({QStringLiteral(".ombrel-part-*")}, QDir::AllEntries | QDir::Hidden);
    };

    // Something comes to the item's name between the two halves: a file, a
    // folder holding the user's file, an empty folder.
    const struct
    {
        const char* what;
        QString file; // empty: an empty folder
    } inTheWay[] = {{"a file", folder}, {"a folder", folder + QStringLiteral("/mine.txt")}, {"an empty folder", {}}};
    for (const auto& way : inTheWay) {
        SCOPED_TRACE(way.what);
        auto restoration = engine().restoration(model);
        ASSERT_TRUE(restoration->prepare().ok());
        if (way.file.isEmpty())
            ASSERT_TRUE(QDir().mkpath(folder));
        else
            TestFiles::write(way.file, "the user's");
        const auto theirs = snapshot(folder);
        auto placed = restoration->place();
        ASSERT_FALSE(placed.ok());
        EXPECT_TRUE(placed.error().contains(QStringLiteral("in the way"))) << placed.error().toStdString();
        EXPECT_EQ(snapshot(folder), theirs) << "what came there is untouched";
        EXPECT_EQ(leftovers(), QStringList());
        EXPECT_TRUE(engine().verifyItem(*model).ok());
        ASSERT_TRUE(QFileInfo(folder).isDir() ? QDir(folder).removeRecursively() : QFile::remove(folder));
    }

    // Placed, then undone while the user has put a file of their own in it.
    {
        auto restoration = engine().restoration(model);
        ASSERT_TRUE(restoration->prepare().ok());
        ASSERT_TRUE(restoration->place().ok());
        EXPECT_EQ(snapshot(folder), before);
        TestFiles::write(folder + QStringLiteral("/sub/new.txt"), "the user's");
        restoration->undo();
        EXPECT_EQ(snapshot(folder), (QMap<QString, QByteArray>{{QStringLiteral("/sub"), "<dir>"},
                                                               {QStringLiteral("/sub/new.txt"), "the user's"}}));
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }

    // Cut short while writing: its staging folder is still there when the
    // unhide is done again after a restart.
    TestFiles::write(parent + QStringLiteral("/.ombrel-part-Xy12Zw/a.jpg"), "half");
    UnhideOptions again;
    again.acceptIdenticalFiles = true;
    auto restored = engine().DeCodeAESAtFilemodel(model, {}, again);
    ASSERT_TRUE(restored.ok()) << restored.error().toStdString();
    EXPECT_EQ(snapshot(folder), before);
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(Engine, FilesHiddenUnderALongerPasswordStillUnhide)
{
    const QString path = plain(QStringLiteral("secret.txt"));
    const QByteArray content = noise(70000);
    TestFiles::write(path, content);
    const QString longPassword(40, QLatin1Char('L')); // a 96-byte header instead of 64
    auto model = item(path);
    ASSERT_TRUE(engine(longPassword).EncryptAESAtFilemodel(model).ok());
    ASSERT_TRUE(QFile::remove(path));
    auto restored = engine(QStringLiteral("pw")).DeCodeAESAtFilemodel(model);
    ASSERT_TRUE(restored.ok()) << restored.error().toStdString();
    EXPECT_EQ(TestFiles::read(path), content);
}

TEST_F(Engine, DamagedHiddenFilesAreReportedNotRestored)
{
    const QString path = plain(QStringLiteral("x.bin"));
    TestFiles::write(path, noise(5000));
    auto model = item(path);
    ASSERT_TRUE(engine().EncryptAESAtFilemodel(model).ok());
    ASSERT_TRUE(QFile::remove(path));
    const QString stored = vault + QStringLiteral("/123-1765000000/42/") + HiddenFormat::AESPath(QStringLiteral("x.bin"));
    const QByteArray whole = TestFiles::read(stored);
    const struct
    {
        QByteArray bytes;
        const char* why;
    } damage[] = {{whole.left(whole.size() - 10), "end"}, {whole.left(40), "header"}, {QByteArray(200, 'z'), "header"}};
    for (const auto& d : damage) {
        TestFiles::write(stored, d.bytes);
        auto verified = engine().verifyItem(*model);
        ASSERT_FALSE(verified.ok());
        EXPECT_TRUE(verified.error().contains(QLatin1String(d.why))) << verified.error().toStdString();
        EXPECT_FALSE(engine().DeCodeAESAtFilemodel(model).ok());
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList()) << "no partial file is left";
    }
}

TEST_F(Engine, AFullDiskFailsCleanly)
{
    const QString path = plain(QStringLiteral("large.bin"));
    const QByteArray content = noise(3000000);
    TestFiles::write(path, content);
    auto model = item(path);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    auto limited = [&](auto job) {
        rlimit small = saved;
        small.rlim_cur = 1000000;
        ::setrlimit(RLIMIT_FSIZE, &small);
        auto result = job();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        return result;
    };
    auto hidden = limited([&] { return engine().EncryptAESAtFilemodel(model); });
    ASSERT_FALSE(hidden.ok());
    EXPECT_TRUE(hidden.error().contains(QStringLiteral("large.bin"))) << hidden.error().toStdString();
    EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/123-1765000000/42")));
    EXPECT_EQ(TestFiles::read(path), content);

    ASSERT_TRUE(engine().EncryptAESAtFilemodel(model).ok());
    ASSERT_TRUE(QFile::remove(path));
    auto restored = limited([&] { return engine().DeCodeAESAtFilemodel(model); });
    ::signal(SIGXFSZ, previous);
    ASSERT_FALSE(restored.ok());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
    EXPECT_TRUE(engine().verifyItem(*model).ok());
}

TEST_F(Engine, HidingAMissingItemFailsWithoutTouchingAnything)
{
    auto model = item(plain(QStringLiteral("gone")));
    auto result = engine().EncryptAESAtFilemodel(model);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().contains(QStringLiteral("gone")));
    EXPECT_FALSE(engine().DeCodeAESAtFilemodel(model).ok());
}

// A visible item's store is normally not there yet. Whatever is found in its
// place may be the only copy of something: a folder with anything in it is
// kept aside whole, an empty one is used, and a file in the way stops the
// hide with the original untouched.
TEST_F(Engine, WhatAnEarlierJobLeftWhereTheStoreGoesIsKeptNotOverwritten)
{
    TestFiles::write(plain(QStringLiteral("doc.pdf")), "the original");
    const auto model = item(plain(QStringLiteral("doc.pdf")));
    const QString store = engine().itemStore(*model);

    TestFiles::write(store + QStringLiteral("/left-behind"), "an earlier copy");
    ASSERT_TRUE(engine().EncryptAESAtFilemodel(model).ok());
    const QStringList aside = QDir(QFileInfo(store).path())
                                  .entryList({QFileInfo(store).fileName() + QStringLiteral(".previous-*")}, QDir::Dirs);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(TestFiles::read(QFileInfo(store).path() + QLatin1Char('/') + aside[0] + QStringLiteral("/left-behind")),
              QByteArray("an earlier copy"));
    EXPECT_FALSE(QFileInfo::exists(store + QStringLiteral("/left-behind")));
    EXPECT_TRUE(engine().verifyItem(*model).ok());

    ASSERT_TRUE(QDir(store).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(store));
    ASSERT_TRUE(engine().EncryptAESAtFilemodel(model).ok()) << "an empty store is used as it is";
    EXPECT_TRUE(engine().verifyItem(*model).ok());

    ASSERT_TRUE(QDir(store).removeRecursively());
    TestFiles::write(store, "a file where the store goes");
    auto blocked = engine().EncryptAESAtFilemodel(model);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.errorCode(), Error::Code::InTheWay) << blocked.error().toStdString();
    EXPECT_EQ(TestFiles::read(store), QByteArray("a file where the store goes"));
    EXPECT_EQ(TestFiles::read(plain(QStringLiteral("doc.pdf"))), QByteArray("the original"));

    // A hide refused before it gets to the store (a pipe in the folder) leaves
    // an earlier store alone too.
    ASSERT_TRUE(QFile::remove(store));
    TestFiles::write(store + QStringLiteral("/left-behind"), "an earlier copy");
    TestFiles::write(plain(QStringLiteral("Folder/a.txt")), "a");
    ASSERT_EQ(::mkfifo(QFile::encodeName(plain(QStringLiteral("Folder/pipe"))).constData(), 0600), 0);
    auto refused = engine().EncryptAESAtFilemodel(item(plain(QStringLiteral("Folder"))));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.errorCode(), Error::Code::Unsupported) << refused.error().toStdString();
    EXPECT_EQ(TestFiles::read(store + QStringLiteral("/left-behind")), QByteArray("an earlier copy"));
}

TEST_F(Engine, SizesComeFromTheFileSystem)
{
    const QString folder = plain(QStringLiteral("Sized"));
    TestFiles::write(folder + QStringLiteral("/a"), QByteArray(1000, 'a'));
    TestFiles::write(folder + QStringLiteral("/s/b"), QByteArray(24, 'b'));
    QDir().mkpath(folder + QStringLiteral("/empty"));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/a"), folder + QStringLiteral("/link")));
    EXPECT_EQ(HidingEngine::fileSizeAtFilemodel(*item(folder)), 1024) << "a link is not followed";
    EXPECT_EQ(HidingEngine::fileSizeAtFilemodel(*item(folder + QStringLiteral("/s/b"))), 24);
    EXPECT_EQ(HidingEngine::fileSizeAtFilemodel(*item(plain(QStringLiteral("missing")))), 0);
}

TEST_F(Engine, ANameThatIsNotTextIsRefusedAndNothingIsLost)
{
    const QString folder = plain(QStringLiteral("Mixed"));
    TestFiles::write(folder + QStringLiteral("/fine.txt"), "fine");
    // A name in an old 8-bit encoding: it could not come back under the same name.
    const QByteArray raw = QFile::encodeName(folder) + "/caf\xE9.txt";
    FILE* file = std::fopen(raw.constData(), "w");
    ASSERT_TRUE(file);
    std::fputs("latin-1 named", file);
    std::fclose(file);
    auto model = item(folder);
    auto result = engine().EncryptAESAtFilemodel(model);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().contains(QStringLiteral("not valid UTF-8"))) << result.error().toStdString();
    EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/123-1765000000/42")));
    EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/fine.txt")), QByteArray("fine"));
    EXPECT_EQ(::access(raw.constData(), F_OK), 0);
}

namespace {

void append(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(data), data.size());
}

} // namespace

TEST_F(Engine, AFileThatChangesWhileItIsCopiedIsCopiedAgainOrLeftAlone)
{
    // The progress callback runs on the copying thread between two chunks.
    const QString path = plain(QStringLiteral("growing.bin"));
    TestFiles::write(path, noise(1'200'000));
    bool appended = false;
    auto model = item(path);
    auto hidden = engine().EncryptAESAtFilemodel(model, [&](qint64, float) {
        if (!appended) {
            appended = true;
            append(path, "written during the copy");
        }
    });
    ASSERT_TRUE(hidden.ok()) << hidden.error().toStdString();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(engine().DeCodeAESAtFilemodel(model).ok());
    EXPECT_EQ(TestFiles::read(path), noise(1'200'000) + "written during the copy") << "no byte written meanwhile is lost";

    const QString busy = plain(QStringLiteral("busy.bin"));
    TestFiles::write(busy, noise(1'200'000, 9));
    auto busyItem = item(busy);
    busyItem->encryptedPath = QStringLiteral("123-1765000000/43");
    int appends = 0;
    hidden = engine().EncryptAESAtFilemodel(busyItem, [&](qint64, float) {
        append(busy, "x");
        ++appends;
    });
    ASSERT_FALSE(hidden.ok());
    EXPECT_TRUE(hidden.error().contains(busy)) << hidden.error().toStdString();
    EXPECT_EQ(TestFiles::read(busy), noise(1'200'000, 9) + QByteArray(appends, 'x')) << "the source is kept whole";
    EXPECT_FALSE(QFileInfo::exists(engine().itemStore(*busyItem)));
}

// A folder at a folder item's place takes the item only when it is the
// user's own and holds nothing but what is the item's (what an earlier,
// partial unhide of it put back), or when an interrupted unhide of this very
// item is finished in the user's own folder; anything else is in the way, as
// a file is, and nothing is written into it.
TEST_F(Engine, AFolderAtAFolderItemsPlaceTakesItOnlyWhenItIsTheUsersAndHoldsNothingElse)
{
    const QString folder = plain(QStringLiteral("Private"));
    TestFiles::write(folder + QStringLiteral("/diary.txt"), "dear diary");
    TestFiles::write(folder + QStringLiteral("/sub/letter.txt"), "a letter");
    const auto before = snapshot(folder);
    auto model = item(folder);
    ASSERT_TRUE(engine().EncryptAESAtFilemodel(model).ok());
    ASSERT_TRUE(QDir(folder).removeRecursively());

    const struct
    {
        const char* what;
        const char* file;  // put in the folder first; none: it is empty
        bool finishing;    // an interrupted unhide of the item is finished
        bool someoneElses; // made by another user (in a shared folder), open to all
        bool takesIt;
    } cases[] = {
        {"an empty folder of the user's", nullptr, false, false, true},
        {"the user's folder holding a file of their own", "mine.txt", false, false, false},
        {"the user's folder holding a folder of their own", "mine/file.txt", false, false, false},
        {"the user's folder holding one of the item's files", "diary.txt", false, false, true},
        {"the user's folder holding a file of their own, finishing", "mine.txt", true, false, true},
        {"someone else's empty folder", nullptr, false, true, false},
        {"someone else's folder holding one of the item's files, finishing", "diary.txt", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.file)
            TestFiles::write(folder + QLatin1Char('/') + QString::fromLatin1(c.file),
                             qstrcmp(c.file, "diary.txt") == 0 ? "dear diary" : "the user's");
        if (c.someoneElses) {
            // Only root can give a folder away; the cases that need it come last.
            if (::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0)
                GTEST_SKIP() << "a folder cannot be given to another user here";
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        }
        const auto theirs = snapshot(folder);
        UnhideOptions options;
        options.acceptIdenticalFiles = c.finishing;
        auto restored = engine().DeCodeAESAtFilemodel(model, {}, options);
        if (c.takesIt) {
            ASSERT_TRUE(restored.ok()) << restored.error().toStdString();
            auto expected = before;
            if (qstrcmp(c.file, "mine.txt") == 0)
                expected.insert(QStringLiteral("/mine.txt"), "the user's");
            EXPECT_EQ(snapshot(folder), expected);
        } else {
            EXPECT_EQ(restored.errorCode(), Error::Code::InTheWay) << restored.error().toStdString();
            EXPECT_TRUE(restored.error().contains(folder)) << restored.error().toStdString();
            EXPECT_EQ(snapshot(folder), theirs) << "nothing was written into it";
        }
        EXPECT_TRUE(engine().verifyItem(*model).ok()) << "the store is the caller's to remove";
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
}

namespace {

// A file below top, under folders with long names, whose path is exactly
// length bytes long (ASCII names: one byte a character).
QString deepFile(const QString& top, qsizetype length, const QString& name)
{
    QString path = top;
    for (;;) {
        // What is left to fill with "/" and a folder's name, one at a time.
        const qsizetype left = length - path.size() - 1 - name.size();
        if (left <= 0)
            break;
        qsizetype folder = std::min<qsizetype>(200, left - 1);
        // Never leave a single byte, which no "/" and name can take.
        if (left - 1 - folder == 1)
            --folder;
        path += QLatin1Char('/') + QString(folder, QLatin1Char('d'));
    }
    return path + QLatin1Char('/') + name;
}

} // namespace

// An item whose deepest path comes close to the longest a path may be (4095
// bytes): a staging folder beside it, with a longer name than the item's,
// would take its paths past that, so it comes back file by file. One whose
// files could not even be written beside their places under a temporary name
// is never hidden, as it could never be put back.
TEST_F(Engine, AnItemWhosePathsComeCloseToTheLimitComesBackFileByFileOrIsNotHidden)
{
    const QString top = plain(QStringLiteral("T"));
    const QString deep = deepFile(top, PATH_MAX - 6, QString(40, QLatin1Char('n')));
    ASSERT_EQ(QFile::encodeName(deep).size(), PATH_MAX - 6);
    TestFiles::write(deep, "at the bottom");
    TestFiles::write(top + QStringLiteral("/near the top.txt"), "up here");
    const auto before = snapshot(top);
    auto model = item(top);
    auto hidden = engine().EncryptAESAtFilemodel(model);
    ASSERT_TRUE(hidden.ok()) << hidden.error().toStdString();
    ASSERT_TRUE(engine().verifyItem(*model).ok());
    ASSERT_TRUE(QDir(top).removeRecursively());
    auto restored = engine().DeCodeAESAtFilemodel(model);
    ASSERT_TRUE(restored.ok()) << restored.error().toStdString();
    EXPECT_EQ(snapshot(top), before);
    EXPECT_EQ(QDir(env.home() + QStringLiteral("/plain")).entryList({QStringLiteral(".ombrel-part-*")}, QDir::AllEntries | QDir::Hidden),
              QStringList());

    // The same depth with a one-letter name: its temporary name beside it is
    // 18 bytes longer than its path.
    const QString tooDeep = deepFile(plain(QStringLiteral("U")), PATH_MAX - 6, QStringLiteral("f"));
    TestFiles::write(tooDeep, "at the bottom");
    const auto untouched = snapshot(plain(QStringLiteral("U")));
    auto refusedItem = item(plain(QStringLiteral("U")));
    refusedItem->encryptedPath = QStringLiteral("123-1765000000/43");
    auto refused = engine().EncryptAESAtFilemodel(refusedItem);
    EXPECT_EQ(refused.errorCode(), Error::Code::BadName) << refused.error().toStdString();
    EXPECT_TRUE(refused.error().contains(QStringLiteral("too deep"))) << refused.error().toStdString();
    EXPECT_FALSE(QFileInfo::exists(engine().itemStore(*refusedItem))) << "nothing was copied";
    EXPECT_EQ(snapshot(plain(QStringLiteral("U"))), untouched);
}

// A folder inside a store replaced by a link, to a copy of it elsewhere that
// would read back as sound, is never followed: a verify reports the link
// and an unhide refuses, writing nothing.
TEST_F(Engine, ALinkInsideAStoreIsNeverFollowed)
{
    const QString folder = plain(QStringLiteral("Album"));
    TestFiles::write(folder + QStringLiteral("/a.bin"), noise(3000, 1));
    TestFiles::write(folder + QStringLiteral("/sub/b.bin"), noise(3000, 2));
    auto model = item(folder);
    ASSERT_TRUE(engine().EncryptAESAtFilemodel(model).ok());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const QString storedSub = engine().itemStore(*model) + QLatin1Char('/') + HiddenFormat::AESPath(QStringLiteral("Album"))
        + QLatin1Char('/') + HiddenFormat::AESPath(QStringLiteral("sub"));
    const QString elsewhere = env.root() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().rename(storedSub, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, storedSub));

    const HidingEngine::VerifyReport report = engine().verify(*model);
    ASSERT_FALSE(report.problems.isEmpty());
    EXPECT_EQ(report.problems.first().code, Error::Code::BadPlace) << report.problems.first().message().toStdString();
    EXPECT_TRUE(report.problems.first().message().contains(storedSub)) << report.problems.first().message().toStdString();

    auto restored = engine().DeCodeAESAtFilemodel(model);
    EXPECT_EQ(restored.errorCode(), Error::Code::BadPlace) << restored.error().toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(QDir(env.home() + QStringLiteral("/plain")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList()) << "nothing was left beside it";
}

// A record is taken as hostile input: a store or a place named with ".." is
// refused before anything is read or written, whatever lies there.
TEST_F(Engine, RecordsThatClimbOutWithDotDotAreRefused)
{
    const QString folder = plain(QStringLiteral("Letters"));
    TestFiles::write(folder + QStringLiteral("/a.txt"), "a letter");
    auto model = item(folder);
    ASSERT_TRUE(engine().EncryptAESAtFilemodel(model).ok());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // A sound store outside the vault, which a record climbing there would reach.
    const QString outside = env.home() + QStringLiteral("/outside-store");
    ASSERT_TRUE(QDir().rename(engine().itemStore(*model), outside));

    model->encryptedPath = QStringLiteral("../outside-store");
    const auto report = engine().verify(*model);
    ASSERT_FALSE(report.problems.isEmpty());
    EXPECT_EQ(report.problems.first().code, Error::Code::BadPlace);
    EXPECT_EQ(engine().DeCodeAESAtFilemodel(model).errorCode(), Error::Code::BadPlace);
    EXPECT_FALSE(QFileInfo::exists(folder));

    TestFiles::write(plain(QStringLiteral("new.txt")), "new");
    auto fresh = item(plain(QStringLiteral("new.txt")));
    fresh->encryptedPath = QStringLiteral("123-1765000000/../../elsewhere");
    EXPECT_EQ(engine().EncryptAESAtFilemodel(fresh).errorCode(), Error::Code::BadPlace);
    EXPECT_FALSE(QFileInfo::exists(env.home() + QStringLiteral("/elsewhere")));

    ASSERT_TRUE(QDir().rename(outside, vault + QStringLiteral("/123-1765000000/42")));
    model->encryptedPath = QStringLiteral("123-1765000000/42");
    model->path = plain(QStringLiteral("sub/../Letters"));
    EXPECT_EQ(engine().DeCodeAESAtFilemodel(model).errorCode(), Error::Code::BadPlace);
    EXPECT_FALSE(QFileInfo::exists(folder));
    model->path = folder;
    EXPECT_TRUE(engine().DeCodeAESAtFilemodel(model).ok()) << "the same store and place, named plainly";
}
