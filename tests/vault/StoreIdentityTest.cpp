// A store bound to its item's list record, what a store holds beside its
// item, and the size an item shows once hidden again: in both formats.

#include "core/FileIO.h"
#include "engine/HidingEngine.h"
#include "engine/Manifest.h"
#include "format/VaultKeys.h"
#include "model/GroupModel.h"
#include "vault/JobJournal.h"
#include "vault/JobsFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

namespace {

enum class Format { Compatible, Sealed };

void copyTree(const QString& from, const QString& to)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}), 0) << from.toStdString();
}

void replaceTree(const QString& from, const QString& to)
{
    ASSERT_TRUE(FileIO::removeTree(to).ok());
    copyTree(from, to);
}

// Every file below folder, by its path relative to it.
QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), TestFiles::read(path));
    }
    return files;
}

class StoreIdentity : public Jobs, public ::testing::WithParamInterface<Format>
{
protected:
    void SetUp() override
    {
        root = setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        if (GetParam() == Format::Sealed) {
            ASSERT_TRUE(QDir().mkpath(root));
            ASSERT_TRUE(VaultKeys::create(root, QStringLiteral("master")).ok());
        }
        reopen();
    }

    void TearDown() override
    {
        jobs.reset();
        VaultKeys::forgetAll();
    }

    // The item's outcome: empty when it reached its state with nothing to tell.
    QString run(const std::function<Result<void>()>& start)
    {
        finished.clear();
        auto started = start();
        EXPECT_TRUE(started.ok()) << started.error().toStdString();
        waitForJobs(*jobs);
        EXPECT_EQ(finished.size(), 1);
        if (finished.isEmpty())
            return QStringLiteral("(no outcome)");
        return finished.last().first ? finished.last().second : QStringLiteral("(not reached) ") + finished.last().second;
    }
    QString unhide(const FileModelPtr& item)
    {
        return run([&] { return jobs->unhideItem(item); });
    }
    QString hide(const FileModelPtr& item)
    {
        return run([&] { return jobs->hideItem(item); });
    }

    QString storeOf(const FileModel& item) const { return root + QLatin1Char('/') + item.encryptedPath; }
};

} // namespace

// Hidden, its store copied aside, put back, edited, hidden again into the
// same store folder; then the older copy is put in place of the new store.
TEST_P(StoreIdentity, AnOlderStorePutBackIsNotTakenForTheCurrentOne)
{
    const QString letter = home(QStringLiteral("Letters/letter.txt"));
    const QString photo = home(QStringLiteral("Letters/photo.bin"));
    TestFiles::write(letter, "Dear Ann, the first version.\n");
    TestFiles::write(photo, noise(3000, 1));
    const auto added = add({home(QStringLiteral("Letters"))});
    ASSERT_EQ(added.size(), 1);
    const FileModelPtr item = added[0];
    const QString store = storeOf(*item);
    const QString older = env.root() + QStringLiteral("/older-store");
    copyTree(store, older);

    ASSERT_EQ(unhide(item), QString());
    TestFiles::write(letter, "Dear Ann, the second version, which says something else.\n");
    ASSERT_EQ(hide(item), QString());
    ASSERT_EQ(storeOf(*item), store) << "hidden again into the same store folder";
    const QString current = env.root() + QStringLiteral("/current-store");
    copyTree(store, current);
    ASSERT_EQ(onDisk(0)->storeId.get(), item->storeId.get()) << "the list names the store it holds";

    replaceTree(older, store);
    const auto olderState = TestFiles::treeState(store);

    // Read from disk as a new start reads it, and checked as verify does.
    EXPECT_EQ(reopen(), QStringList());
    const FileModelPtr listed = lists->groupDirList[1]->fileModels.value(0);
    ASSERT_TRUE(listed);
    const HidingEngine::VerifyReport report = jobs->engine().verify(*listed);
    ASSERT_EQ(report.problems.size(), 1) << Error::messages(report.problems).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(report.problems[0].kind(), Error::Kind::Damaged);
    EXPECT_TRUE(report.problems[0].message().contains(QLatin1String("not the current one")))
        << report.problems[0].message().toStdString();

    const QString refused = unhide(listed);
    EXPECT_TRUE(refused.startsWith(QLatin1String("(not reached)"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QLatin1String("not the current one"))) << refused.toStdString();
    EXPECT_TRUE(listed->isHidden);
    EXPECT_FALSE(FileIO::existsNoFollow(home(QStringLiteral("Letters")))) << "nothing of the older copy is put back";
    EXPECT_EQ(TestFiles::treeState(store), olderState) << "the store is kept as it is";

    // The store that is current gives the item back, as it was last hidden.
    replaceTree(current, store);
    EXPECT_EQ(unhide(listed), QString());
    EXPECT_EQ(TestFiles::read(letter), QByteArray("Dear Ann, the second version, which says something else.\n"));
    EXPECT_EQ(TestFiles::read(photo), noise(3000, 1));
}

// A hide cut short once its store was whole and on disk, before the list was
// written again: the list still names the store of the hide before, and the
// next start takes the store the cut hide wrote, as its job record says.
TEST_P(StoreIdentity, AHideCutShortKeepsTheStoreItWrote)
{
    for (const JobJournal::Phase phase : {JobJournal::Phase::RemoveSource, JobJournal::Phase::Done}) {
        const QString album = home(QStringLiteral("Album"));
        TestFiles::write(album + QStringLiteral("/a.bin"), noise(4000, 2));
        TestFiles::write(album + QStringLiteral("/sub/b.txt"), "b");
        const auto added = add({album});
        ASSERT_EQ(added.size(), 1);
        FileModelPtr item = added[0];
        ASSERT_EQ(unhide(item), QString());
        const QString earlier = onDisk(0)->storeId.get();
        ASSERT_TRUE(Manifest::isStoreIdentity(earlier));

        // The hide as the jobs make it, up to the phase; the original is gone.
        item->newStoreId.set(Manifest::newStoreIdentity());
        ASSERT_TRUE(JobJournal::write(root, *item, JobJournal::Operation::Hide, JobJournal::Phase::Copy).ok());
        HideOptions options;
        options.storeIdentity = item->newStoreId.get();
        ASSERT_TRUE(jobs->engine().EncryptAESAtFilemodel(item, {}, options).ok());
        ASSERT_TRUE(JobJournal::write(root, *item, JobJournal::Operation::Hide, phase).ok());
        ASSERT_TRUE(FileIO::removeTree(album).ok());
        ASSERT_EQ(onDisk(0)->storeId.get(), earlier);
        const QString written = item->newStoreId.get();

        EXPECT_EQ(reopen(), QStringList()) << int(phase);
        item = lists->groupDirList[1]->fileModels.value(0);
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->isHidden) << int(phase);
        EXPECT_EQ(onDisk(0)->storeId.get(), written) << int(phase) << ": the list names the store in place";
        EXPECT_TRUE(jobs->engine().verifyItem(*item).ok()) << int(phase);
        EXPECT_EQ(unhide(item), QString()) << int(phase);
        EXPECT_EQ(TestFiles::read(album + QStringLiteral("/a.bin")), noise(4000, 2)) << int(phase);

        // The next round starts from an empty list.
        ASSERT_TRUE(jobs->removeItem(item).ok());
        waitForJobs(*jobs);
        ASSERT_TRUE(FileIO::removeTree(album).ok());
    }
}

// Whatever is put into a store from outside is told by verify, never taken
// for the item's, and kept aside when the store goes.
TEST_P(StoreIdentity, WhatWasPutIntoAStoreIsReportedAndKeptAtUnhide)
{
    const QString album = home(QStringLiteral("Album"));
    TestFiles::write(album + QStringLiteral("/a.bin"), noise(5000, 3));
    TestFiles::write(album + QStringLiteral("/sub/b.txt"), "b");
    const auto added = add({album});
    ASSERT_EQ(added.size(), 1);
    const FileModelPtr item = added[0];
    const QString store = storeOf(*item);

    QMap<QString, QByteArray> dropped{{QStringLiteral("dropped.txt"), "not the album's"},
                                      {QStringLiteral("more/deep.bin"), noise(700, 4)}};
    QString amongOwn;
    if (GetParam() == Format::Compatible) {
        // Inside the stored folder, among the album's own stored files.
        amongOwn = QFileInfo(jobs->engine().storedItemPath(*item)).fileName() + QStringLiteral("/extra.bin");
        dropped.insert(amongOwn, "beside the album's files");
    }
    for (auto it = dropped.cbegin(); it != dropped.cend(); ++it)
        TestFiles::write(store + QLatin1Char('/') + it.key(), it.value());

    const HidingEngine::VerifyReport report = jobs->engine().verify(*item);
    EXPECT_TRUE(report.problems.isEmpty()) << Error::messages(report.problems).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(jobs->engine().verifyItem(*item).ok()) << "the item is whole without them";
    QStringList expected{QStringLiteral("dropped.txt"), QStringLiteral("more")};
    if (!amongOwn.isEmpty())
        expected.append(amongOwn);
    ASSERT_EQ(report.foreign.size(), expected.size()) << Error::messages(report.foreign).join(QLatin1Char('\n')).toStdString();
    for (const QString& relative : expected) {
        const bool told = std::any_of(report.foreign.cbegin(), report.foreign.cend(), [&](const Error& problem) {
            return problem.path == store && problem.detail.startsWith(QStringLiteral("it holds %1,").arg(relative));
        });
        EXPECT_TRUE(told) << relative.toStdString() << ": " << Error::messages(report.foreign).join(QLatin1Char('\n')).toStdString();
    }

    const QString outcome = unhide(item);
    EXPECT_FALSE(outcome.startsWith(QLatin1String("(not reached)"))) << outcome.toStdString();
    EXPECT_TRUE(outcome.contains(QLatin1String(HidingEngine::kForeignFolder))) << outcome.toStdString();
    EXPECT_FALSE(item->isHidden);
    EXPECT_EQ(TestFiles::read(album + QStringLiteral("/a.bin")), noise(5000, 3));
    EXPECT_FALSE(FileIO::existsNoFollow(album + QStringLiteral("/extra.bin")));
    EXPECT_FALSE(FileIO::existsNoFollow(store)) << "the item's own store went";

    // Kept whole, below the vault folder, under the store's own path.
    const QString aside = root + QLatin1Char('/') + QLatin1String(HidingEngine::kForeignFolder);
    const QStringList stamps = QDir(aside).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(stamps.size(), 1);
    EXPECT_EQ(filesBelow(aside + QLatin1Char('/') + stamps[0] + QLatin1Char('/') + item->encryptedPath), dropped);
}

// A store goes its item's files first and its manifest last: a removal cut
// short is finished by the next one, and a store whose manifest is gone while
// it still holds files is kept whole.
TEST_P(StoreIdentity, ARemovalCutShortIsFinishedAndOnlyWhatTheManifestNamesGoes)
{
    const QString album = home(QStringLiteral("Album"));
    TestFiles::write(album + QStringLiteral("/a.bin"), noise(2000, 7));
    TestFiles::write(album + QStringLiteral("/b.bin"), noise(3000, 8));
    const auto added = add({album});
    ASSERT_EQ(added.size(), 1);
    const FileModelPtr item = added[0];
    const QString store = storeOf(*item);
    const HidingEngine engine = jobs->engine();
    auto manifest = engine.readManifest(*item);
    ASSERT_TRUE(manifest.ok() && manifest.value());
    const QString firstFile = engine.storedFilePath(*item, *manifest.value()->find(QStringLiteral("a.bin")));

    // Cut short after the first of its files went.
    ASSERT_TRUE(FileIO::removeTree(firstFile).ok());
    TestFiles::write(store + QStringLiteral("/dropped.txt"), "dropped");
    auto retired = engine.retireStore(*item);
    ASSERT_TRUE(retired.ok()) << retired.error().toStdString();
    ASSERT_EQ(retired.value().size(), 1);
    EXPECT_EQ(TestFiles::read(retired.value()[0]), QByteArray("dropped"));
    EXPECT_FALSE(FileIO::existsNoFollow(store));

    // Cut short after its manifest went, the last file in it: nothing is left to keep.
    ASSERT_TRUE(QDir().mkpath(store));
    retired = engine.retireStore(*item);
    ASSERT_TRUE(retired.ok()) << retired.error().toStdString();
    EXPECT_EQ(retired.value(), QStringList());
    EXPECT_FALSE(FileIO::existsNoFollow(store));

    // A sealed store without its manifest, yet not empty: nothing tells
    // whose its files are.
    if (GetParam() == Format::Sealed) {
        TestFiles::write(store + QStringLiteral("/0123456789abcdef0123456789abcdef"), "unknown");
        retired = engine.retireStore(*item);
        EXPECT_FALSE(retired.ok());
        EXPECT_TRUE(retired.error().contains(QLatin1String("kept whole"))) << retired.error().toStdString();
        EXPECT_EQ(TestFiles::read(store + QStringLiteral("/0123456789abcdef0123456789abcdef")), QByteArray("unknown"));
    }
}

TEST_P(StoreIdentity, AnItemHiddenAgainAfterAnEditShowsItsNewSize)
{
    const QString file = home(QStringLiteral("report.bin"));
    TestFiles::write(file, noise(1000, 5));
    const auto added = add({file});
    ASSERT_EQ(added.size(), 1);
    const FileModelPtr item = added[0];
    EXPECT_EQ(item->fileSize.load(), 1000);
    ASSERT_EQ(unhide(item), QString());

    TestFiles::write(file, noise(250000, 6));
    ASSERT_EQ(hide(item), QString());
    EXPECT_EQ(item->fileSize.load(), 250000);
    EXPECT_EQ(onDisk(0)->fileSize.load(), 250000) << "the list says so too";
}

INSTANTIATE_TEST_SUITE_P(Formats, StoreIdentity, ::testing::Values(Format::Compatible, Format::Sealed),
                         [](const ::testing::TestParamInfo<Format>& info) {
                             return info.param == Format::Sealed ? "Sealed" : "Compatible";
                         });
