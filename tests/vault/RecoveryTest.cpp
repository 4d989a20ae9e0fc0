// What the next start does with job records: those a crash left, those put
// back from a backup or replayed, and those planted on a drive.

#include "core/FileIO.h"
#include "engine/HidingEngine.h"
#include "model/GroupModel.h"
#include "vault/JobJournal.h"
#include "vault/JobsFixture.h"
#include "vault/Orphans.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void copyTree(const QString& from, const QString& to)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}), 0) << from.toStdString();
}

void replaceTree(const QString& from, const QString& to)
{
    ASSERT_TRUE(FileIO::removeTree(to).ok());
    copyTree(from, to);
}

class Recovery : public Jobs
{
protected:
    // An album hidden once and put back, so that it is listed visible.
    FileModelPtr listedAlbum()
    {
        TestFiles::write(home(QStringLiteral("Album/p1.bin")), noise(5000, 1));
        TestFiles::write(home(QStringLiteral("Album/p2.bin")), noise(6000, 2));
        TestFiles::write(home(QStringLiteral("Album/sub/p3.bin")), noise(7000, 3));
        const auto added = add({home(QStringLiteral("Album"))});
        EXPECT_EQ(added.size(), 1);
        EXPECT_TRUE(jobs->unhideItem(added.value(0)).ok());
        waitForJobs(*jobs);
        return added.value(0);
    }

    QStringList orphanStores() const
    {
        QStringList stores;
        for (const Orphans::Store& store : Orphans::find(*lists))
            stores.append(store.encryptedPath);
        return stores;
    }
};

struct EditCase
{
    const char* what;
    bool overwriting; // the removal overwrote the files first
    std::function<void(const QString& album)> edit;
    bool removed; // the hide is finished: nothing the user made is at stake
};

class RecoveryAfterEdit : public Recovery, public ::testing::WithParamInterface<EditCase>
{
};

} // namespace

// A hide cut short while the originals were being removed; then, before the
// next start, the user works on what is still there.
TEST_P(RecoveryAfterEdit, OnlyWhatIsStillAsHiddenIsRemoved)
{
    const EditCase& c = GetParam();
    const FileModelPtr item = listedAlbum();
    ASSERT_TRUE(item);
    const HidingEngine engine = jobs->engine();
    ASSERT_TRUE(JobJournal::write(root, *item, JobJournal::Operation::Hide, JobJournal::Phase::Copy).ok());
    ASSERT_TRUE(engine.EncryptAESAtFilemodel(item).ok());
    ASSERT_TRUE(JobJournal::add(root, {item}, JobJournal::Operation::Hide, JobJournal::Phase::RemoveSource, c.overwriting)
                    .ok());
    const QString store = item->encryptedPath;
    // Killed after the first file went.
    ASSERT_TRUE(QFile::remove(home(QStringLiteral("Album/p1.bin"))));
    c.edit(home(QStringLiteral("Album")));
    const auto before = TestFiles::treeState(home(QStringLiteral("Album")));

    const QStringList problems = reopen();
    const FileModelPtr after = lists->groupDirList[1]->fileModels.value(0);
    ASSERT_TRUE(after);
    if (c.removed) {
        EXPECT_EQ(problems, QStringList()) << c.what;
        EXPECT_TRUE(after->isHidden) << c.what;
        EXPECT_FALSE(FileIO::existsNoFollow(home(QStringLiteral("Album")))) << c.what;
        EXPECT_TRUE(jobs->engine().verifyItem(*after).ok()) << c.what;
        return;
    }
    ASSERT_EQ(problems.size(), 1) << c.what;
    EXPECT_TRUE(problems[0].contains(QStringLiteral("changed since"))) << problems[0].toStdString();
    EXPECT_FALSE(after->isHidden) << c.what;
    EXPECT_FALSE(onDisk(0)->isHidden) << c.what;
    EXPECT_EQ(TestFiles::treeState(home(QStringLiteral("Album"))), before) << c.what << ": nothing of it was touched";
    // The copy of what was hidden is kept where the recovery of stores finds
    // it (p1.bin is only there now); the item has a store of its own again.
    EXPECT_NE(after->encryptedPath, store) << c.what;
    EXPECT_TRUE(orphanStores().contains(store)) << c.what;
    EXPECT_TRUE(QDir(root + QStringLiteral("/.ombrel-jobs")).isEmpty()) << c.what << ": its record is settled";

    // Nothing is asked again at the next start.
    EXPECT_EQ(reopen(), QStringList()) << c.what;
    EXPECT_EQ(TestFiles::treeState(home(QStringLiteral("Album"))), before) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Edits, RecoveryAfterEdit,
    ::testing::Values(
        EditCase{"nothing changed", false, [](const QString&) {}, true},
        EditCase{"a file rewritten", false,
                 [](const QString& album) { TestFiles::write(album + QStringLiteral("/p2.bin"), "new text"); }, false},
        EditCase{"a file rewritten with its size and time put back", false,
                 [](const QString& album) {
                     const QString path = album + QStringLiteral("/p2.bin");
                     struct stat st;
                     ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
                     TestFiles::write(path, noise(6000, 9));
                     TestFiles::setTime(path, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
                 },
                 false},
        EditCase{"a file added", false,
                 [](const QString& album) { TestFiles::write(album + QStringLiteral("/sub/new.txt"), "mine"); }, false},
        EditCase{"a folder replaced by a link", false,
                 [](const QString& album) {
                     ASSERT_TRUE(FileIO::removeTree(album + QStringLiteral("/sub")).ok());
                     ASSERT_EQ(::symlink("/tmp", QFile::encodeName(album + QStringLiteral("/sub")).constData()), 0);
                 },
                 false},
        EditCase{"a file touched, its content the same", false,
                 [](const QString& album) { TestFiles::setTime(album + QStringLiteral("/p2.bin"), 1000000000, 0); }, true},
        EditCase{"files overwritten by the removal itself", true,
                 [](const QString& album) {
                     TestFiles::write(album + QStringLiteral("/p2.bin"), QByteArray(6000, '\0'));
                     TestFiles::write(album + QStringLiteral("/sub/p3.bin"), QByteArray(7000, '\0'));
                 },
                 true},
        EditCase{"a file added while the removal overwrote", true,
                 [](const QString& album) {
                     TestFiles::write(album + QStringLiteral("/p2.bin"), QByteArray(6000, '\0'));
                     TestFiles::write(album + QStringLiteral("/late.txt"), "mine");
                 },
                 false}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return "Case" + std::to_string(info.index); });

// A vault folder put back from a backup taken while an item was being hidden,
// after the item was put back and edited: the backup's records are of the
// item's current step as far as that vault knows, and what the user has now
// must survive them.
TEST_F(Recovery, AVaultPutBackFromABackupTakenDuringAHideKeepsTheUsersEdits)
{
    TestFiles::write(home(QStringLiteral("Notes/a.txt")), "first");
    TestFiles::write(home(QStringLiteral("Notes/b.txt")), "second");
    const QString backup = env.root() + QStringLiteral("/backup");
    jobs->setRemoveSourceForTesting([&](const QString& path) {
        copyTree(root, backup);
        return FileIO::removeTree(path);
    });
    const auto added = add({home(QStringLiteral("Notes"))});
    ASSERT_EQ(added.size(), 1);
    ASSERT_TRUE(QFileInfo::exists(backup + QStringLiteral("/.ombrel-jobs")));
    jobs->setRemoveSourceForTesting({});
    ASSERT_TRUE(jobs->unhideItem(added[0]).ok());
    waitForJobs(*jobs);
    TestFiles::write(home(QStringLiteral("Notes/a.txt")), "first, edited");
    TestFiles::write(home(QStringLiteral("Notes/c.txt")), "third");
    const auto before = TestFiles::treeState(home(QStringLiteral("Notes")));

    jobs.reset();
    replaceTree(backup, root);
    const QStringList problems = reopen();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("a.txt (changed)"))) << problems[0].toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("c.txt (new)"))) << problems[0].toStdString();
    EXPECT_EQ(TestFiles::treeState(home(QStringLiteral("Notes"))), before);
    EXPECT_FALSE(lists->groupDirList[1]->fileModels[0]->isHidden);
}

// Records saved at one step of an item and put back at a later one.
TEST_F(Recovery, ARecordPutBackLaterNeverRemovesTheHiddenCopy)
{
    TestFiles::write(home(QStringLiteral("Tax/2025.pdf")), noise(9000, 4));
    const QString saved = env.root() + QStringLiteral("/saved-jobs");
    // The add's record, as a sync tool would keep it, once the copy began.
    jobs->setBeforeStepForTesting([&](const FileModelPtr&) {
        if (!QFileInfo::exists(saved))
            copyTree(root + QStringLiteral("/.ombrel-jobs"), saved);
    });
    const auto added = add({home(QStringLiteral("Tax"))});
    ASSERT_EQ(added.size(), 1);
    jobs->setBeforeStepForTesting({});
    ASSERT_TRUE(QFileInfo::exists(saved));
    const QString jobsFolder = root + QStringLiteral("/.ombrel-jobs");

    // Replayed right after that very hide: the hide is done, the original
    // gone; the record's "copy" step must not take the only copy.
    replaceTree(saved, jobsFolder);
    EXPECT_EQ(reopen(), QStringList());
    FileModelPtr item = lists->groupDirList[1]->fileModels[0];
    EXPECT_TRUE(item->isHidden);
    EXPECT_TRUE(jobs->engine().verifyItem(*item).ok());

    // Replayed after an unhide and a hide again: a record of an earlier step.
    ASSERT_TRUE(jobs->unhideItem(item).ok());
    waitForJobs(*jobs);
    ASSERT_TRUE(jobs->hideItem(item).ok());
    waitForJobs(*jobs);
    replaceTree(saved, jobsFolder);
    const QStringList problems = reopen();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("old job record"))) << problems[0].toStdString();
    item = lists->groupDirList[1]->fileModels[0];
    EXPECT_TRUE(item->isHidden);
    EXPECT_TRUE(jobs->engine().verifyItem(*item).ok());
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral("Tax"))));
    EXPECT_TRUE(QDir(jobsFolder).isEmpty()) << "the old record is dropped";

    // And the item still comes back whole.
    ASSERT_TRUE(jobs->unhideItem(item).ok());
    waitForJobs(*jobs);
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("Tax/2025.pdf"))), noise(9000, 4));
}

namespace {

// A record planted on a drive, naming a store through a link that leads
// into the home.
struct PlantedRecord
{
    const char* what;
    const char* linkAt;        // below the drive's folder of this computer
    const char* target;        // HOME: the home folder; otherwise as written
    const char* encryptedPath; // what the record names
};

class PlantedOnADrive : public Recovery, public ::testing::WithParamInterface<std::tuple<PlantedRecord, bool>>
{
protected:
    // Everything of the home but the vault folder, whose lists a start may write.
    QMap<QString, QString> homeOutsideTheVault() const
    {
        QMap<QString, QString> state = TestFiles::treeState(env.home());
        const QString vault = QLatin1Char('/') + QFileInfo(root).fileName();
        for (auto it = state.begin(); it != state.end();) {
            if (it.key() == vault || it.key().startsWith(vault + QLatin1Char('/')))
                it = state.erase(it);
            else
                ++it;
        }
        return state;
    }
};

} // namespace

TEST_P(PlantedOnADrive, NothingOutsideTheDriveIsTouched)
{
    const auto& [c, listedOnDrive] = GetParam();
    TestFiles::write(home(QStringLiteral("Documents/letter.txt")), "dear");
    const QString drive = env.addVolume(QStringLiteral("Stick"));
    const QString folder = drive + QLatin1Char('/') + kSystemOwner;
    QDir().mkpath(folder + QStringLiteral("/.ombrel-jobs"));
    const QString linkAt = folder + QLatin1Char('/') + QString::fromUtf8(c.linkAt);
    QDir().mkpath(QFileInfo(linkAt).path());
    QString target = QString::fromUtf8(c.target);
    target.replace(QStringLiteral("HOME"), env.home());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(linkAt).constData()),
              0);
    const QString record = folder + QStringLiteral("/.ombrel-jobs/1-1-1.json");
    TestFiles::write(record, QStringLiteral("{\"operation\":\"hide\",\"phase\":\"copy\",\"path\":\"%1\",\"name\":\"x\","
                                            "\"encryptedPath\":\"%2\",\"groupName\":\"%3\"}\n")
                                 .arg(drive + QStringLiteral("/x"), QString::fromUtf8(c.encryptedPath), kSystemOwner)
                                 .toUtf8());
    if (listedOnDrive) {
        // This computer's list has an item on the drive, so its folder there
        // is read at the start.
        TestFiles::write(drive + QStringLiteral("/photo.jpg"), "jpeg");
        auto item = std::make_shared<FileModel>();
        item->path = drive + QStringLiteral("/photo.jpg");
        item->name = QStringLiteral("photo.jpg");
        item->groupName = kSystemOwner;
        item->encryptedPath = lists->groupDirList[1]->path + QStringLiteral("/77");
        lists->groupDirList[1]->fileModels.append(item);
        ASSERT_TRUE(lists->SaveGroupList(0).ok());
    }
    const auto homeBefore = homeOutsideTheVault();

    const QStringList problems = reopen();
    const auto homeAfter = homeOutsideTheVault();
    QStringList changed;
    for (const QString& key : (homeBefore.keys() + homeAfter.keys())) {
        if (homeBefore.value(key) != homeAfter.value(key) && !changed.contains(key))
            changed.append(key);
    }
    EXPECT_EQ(changed, QStringList()) << c.what;
    if (listedOnDrive) {
        EXPECT_FALSE(problems.isEmpty()) << c.what << ": the refusal is told";
    } else {
        EXPECT_EQ(problems, QStringList()) << c.what;
        EXPECT_TRUE(QFileInfo::exists(record)) << c.what << ": a drive nobody opened is only read";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedOnADrive,
    ::testing::Combine(
        ::testing::Values(PlantedRecord{"a group folder linked to the home, absolute", "g", "HOME", "g/Documents"},
                          PlantedRecord{"a group folder linked to the home, relative", "g", "../../../home", "g/Documents"},
                          PlantedRecord{"a store linked to a folder of the home", "1-1", "HOME/Documents", "1-1"},
                          PlantedRecord{"a store linked inside its group folder", "1-2/Documents", "HOME/Documents",
                                        "1-2/Documents"}),
        ::testing::Bool()),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// An empty store that a hide never filled goes with its record; one that
// holds something stays, whatever the record says.
TEST_F(Recovery, AnUnlistedRecordRemovesOnlyAnEmptyStore)
{
    QDir().mkpath(root + QStringLiteral("/1-1/empty"));
    TestFiles::write(root + QStringLiteral("/1-1/full/data"), "someone's only copy");
    for (const char* store : {"1-1/empty", "1-1/full"}) {
        FileModel stranger;
        stranger.path = home(QStringLiteral("gone"));
        stranger.encryptedPath = QString::fromUtf8(store);
        stranger.groupName = kSystemOwner;
        ASSERT_TRUE(JobJournal::write(root, stranger, JobJournal::Operation::Hide, JobJournal::Phase::Copy).ok());
    }
    const QStringList problems = reopen();
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/1-1/empty")));
    EXPECT_EQ(TestFiles::read(root + QStringLiteral("/1-1/full/data")), QByteArray("someone's only copy"));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("1-1/full")));
}
