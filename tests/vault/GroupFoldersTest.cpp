#include "app/AppDelegate.h"
#include "cli/WaitForJobs.h"
#include "format/VaultKeys.h"
#include "model/GroupFolders.h"
#include "model/GroupLists.h"
#include "core/StableHash.h"
#include "platform/Volumes.h"
#include "support/TestEnvironment.h"
#include "vault/GroupOperations.h"
#include "vault/ItemJobs.h"
#include "vault/Orphans.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The folders directly in a vault folder that have a group folder's form.
QStringList groupFoldersIn(const QString& vault)
{
    QStringList found;
    for (const QString& name : QDir(vault).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (GroupFolders::isGroupFolderName(name))
            found.append(name);
    }
    return found;
}

QString folderOfStore(const FileModel& item)
{
    return item.encryptedPath.section(QLatin1Char('/'), 0, 0);
}

// A vault of this computer, in the format asked for, with its lists and jobs
// as a start makes them.
class GroupFolderNames : public ::testing::Test
{
protected:
    void start(bool sealed)
    {
        root = setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        ASSERT_TRUE(QDir().mkpath(root));
        if (sealed) {
            auto key = VaultKeys::create(root, QStringLiteral("master"));
            ASSERT_TRUE(key.ok()) << key.error().toStdString();
        }
        reopen();
    }

    void reopen()
    {
        jobs.reset();
        lists = std::make_unique<GroupLists>(app);
        ASSERT_EQ(lists->setUp(), QList<Error>());
        jobs = std::make_unique<ItemJobs>(app, *lists);
    }

    void TearDown() override
    {
        jobs.reset();
        lists.reset();
        VaultKeys::forgetAll();
    }

    QList<FileModelPtr> add(const QStringList& paths, qint64 group)
    {
        auto added = jobs->AddFileActionForPaths(paths, nullptr, {kSystemOwner, group});
        EXPECT_TRUE(added.ok()) << (added.ok() ? std::string() : added.error().toStdString());
        waitForJobs(*jobs);
        return added.ok() ? added.value() : QList<FileModelPtr>();
    }

    // The system list as its file on disk says.
    GroupList systemOnDisk()
    {
        GroupLists fresh(app);
        EXPECT_EQ(fresh.setGroupDirListSource(), QList<Error>());
        return fresh.groupDirList;
    }

    QString home(const QString& relative) const { return env.home() + QLatin1Char('/') + relative; }

    TestEnvironment env;
    AppDelegate app;
    QString root;
    std::unique_ptr<GroupLists> lists;
    std::unique_ptr<ItemJobs> jobs;
};

} // namespace

TEST_F(GroupFolderNames, EveryGroupFolderOfASealedVaultIsRandomFromItsFirstGroupOn)
{
    start(true);
    EXPECT_TRUE(GroupFolders::isRandomName(lists->groupDirList[1]->path)) << lists->groupDirList[1]->path.toStdString();
    EXPECT_TRUE(GroupFolders::isRandomName(lists->groupNoteList[1]->path));
    auto made = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Taxes"));
    ASSERT_TRUE(made.ok());
    EXPECT_TRUE(GroupFolders::isRandomName(made.value()->path));

    // A vault made on a drive from a sealed vault is sealed, and so is its first group's folder.
    env.addVolume(QStringLiteral("Stick"));
    EXPECT_EQ(lists->moveUpList(QStringLiteral("Stick"), QStringLiteral("Stick/Vault.omb")), QList<Error>());
    ASSERT_TRUE(lists->portableLists->contains(QStringLiteral("Stick/Vault.omb")));
    const GroupList& drive = lists->portableLists->value(QStringLiteral("Stick/Vault.omb"));
    EXPECT_TRUE(GroupFolders::isRandomName(drive[1]->path)) << drive[1]->path.toStdString();

    TestFiles::write(home(QStringLiteral("a.txt")), "a");
    const QList<FileModelPtr> added = add({home(QStringLiteral("a.txt"))}, 1);
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(groupFoldersIn(root), QStringList{lists->groupDirList[1]->path});
}

TEST_F(GroupFolderNames, ACompatibleVaultKeepsItsFormatsOwnNames)
{
    start(false);
    EXPECT_TRUE(GroupFolders::isHashNamed(lists->groupDirList[1]->path)) << lists->groupDirList[1]->path.toStdString();
    auto made = GroupOperations::createGroup(*lists, kSystemOwner, QStringLiteral("Taxes"));
    ASSERT_TRUE(made.ok());
    EXPECT_TRUE(made.value()->path.startsWith(QString::number(stableHash(QStringLiteral("Taxes"))) + QLatin1Char('-')));
    TestFiles::write(home(QStringLiteral("a.txt")), "a");
    TestFiles::write(home(QStringLiteral("b.txt")), "b");
    ASSERT_EQ(add({home(QStringLiteral("a.txt"))}, 1).size(), 1);
    ASSERT_EQ(add({home(QStringLiteral("b.txt"))}, 2).size(), 1);
    ASSERT_TRUE(GroupOperations::renameGroup(*lists, kSystemOwner, 2, QStringLiteral("Money"), false).ok());
    jobs->saveSoon(kSystemOwner);
    waitForJobs(*jobs);
    const GroupList saved = systemOnDisk();
    QStringList expected{saved[1]->path, saved[2]->path};
    expected.sort();
    QStringList found = groupFoldersIn(root);
    found.sort();
    EXPECT_EQ(found, expected);
    EXPECT_EQ(saved[2]->path, made.value()->path);
    for (const QString& name : found)
        EXPECT_TRUE(GroupFolders::isHashNamed(name)) << name.toStdString();
}

// A sealed vault that still has group folders named the compatible way (a
// conversion keeps them, earlier versions made them): they get sealed names
// with the first save made while nothing is in progress, and every item
// still comes back whole.
TEST_F(GroupFolderNames, HashNamedFoldersAreRenamedAtTheNextSaveWithNothingInProgress)
{
    start(true);
    const QString allFiles = makeGroupIdentifier(QStringLiteral("All Files"));
    const QString taxes = makeGroupIdentifier(QStringLiteral("Taxes"));
    const QString empty = makeGroupIdentifier(QStringLiteral("Empty"));
    const QString linked = makeGroupIdentifier(QStringLiteral("Linked"));
    lists->groupDirList[1]->path = allFiles;
    for (const auto& [name, path] : {std::pair{QStringLiteral("Taxes"), taxes}, std::pair{QStringLiteral("Empty"), empty},
                                     std::pair{QStringLiteral("Linked"), linked}}) {
        auto made = GroupOperations::createGroup(*lists, kSystemOwner, name);
        ASSERT_TRUE(made.ok());
        made.value()->path = path;
    }
    ASSERT_TRUE(lists->SaveGroupList(GroupLists::kSystemList).ok());
    // A link where a group folder would be is never followed nor renamed.
    const QString elsewhere = home(QStringLiteral("elsewhere"));
    TestFiles::write(elsewhere + QStringLiteral("/kept.txt"), "not the vault's");
    ASSERT_TRUE(QFile::link(elsewhere, root + QLatin1Char('/') + linked));

    // While a job record is there, nothing is renamed.
    TestFiles::write(root + QStringLiteral("/.ombrel-jobs/pending.json"), "a record of work in progress");
    QMap<QString, QByteArray> originals;
    originals.insert(home(QStringLiteral("trip/a.jpg")), TestFiles::noise(700000, 1));
    originals.insert(home(QStringLiteral("trip/deep/b.txt")), QByteArray("b\n").repeated(3000));
    originals.insert(home(QStringLiteral("return.pdf")), TestFiles::noise(5000, 2));
    originals.insert(home(QStringLiteral("invoice.pdf")), TestFiles::noise(9000, 3));
    for (auto it = originals.cbegin(); it != originals.cend(); ++it)
        TestFiles::write(it.key(), it.value());
    const QList<FileModelPtr> trip = add({home(QStringLiteral("trip"))}, 1);
    const QList<FileModelPtr> papers = add({home(QStringLiteral("return.pdf")), home(QStringLiteral("invoice.pdf"))}, 2);
    ASSERT_EQ(trip.size(), 1);
    ASSERT_EQ(papers.size(), 2);
    // An item moved into another group keeps its store in the folder it was hidden in.
    ASSERT_TRUE(GroupOperations::moveItem(*lists, papers[1], 1, false).ok());
    jobs->saveSoon(kSystemOwner);
    waitForJobs(*jobs);
    QStringList before = groupFoldersIn(root);
    before.sort();
    QStringList hashNamed{allFiles, taxes, linked};
    hashNamed.sort();
    EXPECT_EQ(before, hashNamed) << "work in progress: the folders keep their names";
    EXPECT_EQ(systemOnDisk()[1]->path, allFiles);

    // Once none is, the next save renames them.
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/.ombrel-jobs/pending.json")));
    ASSERT_TRUE(GroupOperations::renameGroup(*lists, kSystemOwner, 2, QStringLiteral("Money"), false).ok());
    jobs->saveSoon(kSystemOwner);
    waitForJobs(*jobs);

    const GroupList saved = systemOnDisk();
    const SealedFormat::SecretKeyPtr key = VaultKeys::keyFor(root);
    ASSERT_TRUE(key);
    EXPECT_EQ(saved[1]->path, GroupFolders::sealedName(*key, allFiles));
    EXPECT_EQ(saved[2]->path, GroupFolders::sealedName(*key, taxes));
    EXPECT_EQ(saved[3]->path, GroupFolders::sealedName(*key, empty)) << "a group with no folder yet is renamed in the list";
    EXPECT_EQ(saved[4]->path, linked) << "a link keeps its name";
    EXPECT_TRUE(QFileInfo(root + QLatin1Char('/') + linked).isSymLink());
    EXPECT_EQ(TestFiles::read(elsewhere + QStringLiteral("/kept.txt")), "not the vault's");
    QStringList after = groupFoldersIn(root);
    after.sort();
    QStringList expected{saved[1]->path, saved[2]->path, linked};
    expected.sort();
    EXPECT_EQ(after, expected);
    for (const GroupModelPtr& group : saved) {
        for (const FileModelPtr& item : group->fileModels) {
            EXPECT_TRUE(QFileInfo(root + QLatin1Char('/') + item->encryptedPath).isDir()) << item->encryptedPath.toStdString();
            EXPECT_FALSE(GroupFolders::isHashNamed(folderOfStore(*item))) << item->encryptedPath.toStdString();
        }
    }
    EXPECT_EQ(folderOfStore(*papers[1]), GroupFolders::sealedName(*key, taxes)) << "moved, its store stayed where it was";
    EXPECT_TRUE(Orphans::find(*lists).isEmpty()) << "every store is listed under its new folder";

    // Every item comes back byte for byte after a fresh start.
    reopen();
    for (const GroupModelPtr& group : lists->groupDirList) {
        for (const FileModelPtr& item : group->fileModels)
            ASSERT_TRUE(jobs->unhideItem(item).ok()) << item->path.toStdString();
    }
    waitForJobs(*jobs);
    for (auto it = originals.cbegin(); it != originals.cend(); ++it)
        EXPECT_EQ(TestFiles::read(it.key()), it.value()) << it.key().toStdString();
}

// The rename is made durable before the list that names the new folder is
// written; a crash in between leaves a list naming the old folder, which the
// next start follows to its new name.
TEST_F(GroupFolderNames, AStartFollowsARenameItsListDidNotReach)
{
    start(true);
    const QString hashName = makeGroupIdentifier(QStringLiteral("All Files"));
    lists->groupDirList[1]->path = hashName;
    ASSERT_TRUE(lists->SaveGroupList(GroupLists::kSystemList).ok());
    TestFiles::write(home(QStringLiteral("a.bin")), TestFiles::noise(4000, 9));
    TestFiles::write(root + QStringLiteral("/.ombrel-jobs/hold"), "keeps the names while the item is hidden");
    ASSERT_EQ(add({home(QStringLiteral("a.bin"))}, 1).size(), 1);
    ASSERT_EQ(folderOfStore(*systemOnDisk()[1]->fileModels.value(0)), hashName);
    jobs.reset();
    lists.reset();
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/.ombrel-jobs/hold")));

    // The folder renamed as a save does it, and the list not written.
    const QString sealedName = GroupFolders::sealedName(*VaultKeys::keyFor(root), hashName);
    ASSERT_TRUE(QDir(root).rename(hashName, sealedName));

    reopen();
    EXPECT_EQ(lists->groupDirList[1]->path, sealedName);
    const FileModelPtr item = lists->groupDirList[1]->fileModels.value(0);
    ASSERT_TRUE(item);
    EXPECT_EQ(folderOfStore(*item), sealedName);
    EXPECT_EQ(folderOfStore(*systemOnDisk()[1]->fileModels.value(0)), sealedName) << "and the list is written so";
    ASSERT_TRUE(jobs->unhideItem(item).ok());
    waitForJobs(*jobs);
    EXPECT_EQ(TestFiles::read(home(QStringLiteral("a.bin"))), TestFiles::noise(4000, 9));
}

TEST(GroupFolderForms, TheTwoFormsAndNothingElse)
{
    for (const char* name : {"15404933449001498763-1797226877", "1-2", "15404933449001498763-1797226877-4"})
        EXPECT_TRUE(GroupFolders::isHashNamed(QString::fromLatin1(name))) << name;
    for (const char* name : {"", "Notes", "1-", "-1-2", "1-2-3-4", "12", "1-2/3", "..", ".ombrel-jobs"})
        EXPECT_FALSE(GroupFolders::isGroupFolderName(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(GroupFolders::isRandomName(QStringLiteral("5af0480b430ace19ade4a85ed691ed33")));
    EXPECT_FALSE(GroupFolders::isRandomName(QStringLiteral("5AF0480B430ACE19ADE4A85ED691ED33")));
    EXPECT_FALSE(GroupFolders::isRandomName(QStringLiteral("5af0480b430ace19ade4a85ed691ed3")));
}
