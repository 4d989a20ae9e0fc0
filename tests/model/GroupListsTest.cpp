/*
 * Tests GroupLists against a vault whose settings already name its root. It covers writing the
 * default lists at first start, taking readable lists as they are and rebuilding missing ones, and
 * loading and saving portable vaults named by settings keys on mounted volumes. It also covers
 * keeping writes inside a vault folder and the names and counts shown for rows. Vault prepares the
 * settings and master password, readList and readStickVault reload written files through
 * ListFile::load, and filesUnder snapshots a tree so a test can spot files a save created.
 */
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"
#include "format/StringDigest.h"
#include "model/GroupLists.h"
#include "platform/DefaultsStore.h"
#include "support/TestEnvironment.h"
#include "core/StableHash.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// A vault whose wizard has run: settings on disk name the root.
class Vault
{
public:
    // Makes the root folder, stores it with the first-run flag and writes the settings, so
    // GroupLists finds an existing vault. The master password set here shows up as a digest in
    // portable list headers.
    explicit Vault(const TestEnvironment& env) : root(env.home() + QStringLiteral("/Vault.omb"))
    {
        EXPECT_TRUE(QDir().mkpath(root));
        app.settings().setValue(SettingsKeys::RootDir, root);
        app.settings().setValue(SettingsKeys::FirstRun, true);
        EXPECT_TRUE(app.updateSettings().ok());
        app.setMasterPassword(QStringLiteral("master"));
    }
    QString root;
    AppDelegate app;
};

ListFile::Loaded readList(const QString& path, ListFile::Kind kind = ListFile::Kind::System,
                          const QString& owner = kSystemOwner, const QString& volume = QString())
{
    // Builds the load context from kind, owner, a fixed third field and volume; the defaults read
    // a system list.
    return ListFile::load(path, {kind, owner, QStringLiteral("00:00:00:00:00:01"), volume});
}

// The list file of the vault "Stick/Vault.omb", read as that vault's list.
ListFile::Loaded readStickVault(const TestEnvironment& env)
{
    return readList(env.volumes() + QStringLiteral("/Stick/Vault.omb/GroupMoveUPlist.plist"), ListFile::Kind::Portable,
                    QStringLiteral("Stick/Vault.omb"), QStringLiteral("Stick"));
}

QStringList filesUnder(const QString& dir)
{
    QStringList files;
    // Walks all entries, hidden ones and subfolders included; sorting makes two snapshots directly
    // comparable.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

FileModelPtr itemAt(const QString& path, const QString& store)
{
    auto item = std::make_shared<FileModel>();
    // The item's name is the last component of its path.
    item->name = QFileInfo(path).fileName();
    item->path = path;
    item->encryptedPath = store;
    return item;
}

} // namespace

// With the root folder gone, setUp reports only VaultMissing and must not recreate the folder. A
// save fails too, rather than make an empty vault.
TEST(GroupLists, AVaultFolderThatIsNotThereIsNeverMadeAgainEmpty)
{
    TestEnvironment env;
    Vault vault(env);
    ASSERT_TRUE(QDir(vault.root).removeRecursively());
    GroupLists lists(vault.app);
    EXPECT_EQ(lists.setUp(), QList<Error>{Error(Error::Code::VaultMissing, vault.root)});
    EXPECT_FALSE(QFileInfo::exists(vault.root));
    EXPECT_FALSE(lists.SaveGroupList(GroupLists::kSystemList).ok()) << "nothing is written for it either";
    EXPECT_FALSE(QFileInfo::exists(vault.root));
}

TEST(GroupLists, FirstStartWritesBothDefaultLists)
{
    TestEnvironment env;
    Vault vault(env);
    const qint64 started = QDateTime::currentSecsSinceEpoch();
    GroupLists lists(vault.app);
    EXPECT_EQ(lists.setUp(), QList<Error>());
    // setUp also creates the Notes folder under the root.
    EXPECT_TRUE(QFileInfo(vault.root + QStringLiteral("/Notes")).isDir());

    const struct
    {
        QString file;
        QString owner;
        bool notes;
        QStringList names;
    } expected[] = {
        {QStringLiteral("/GroupDirlist.plist"), kSystemOwner, false,
         {QStringLiteral("FILES"), QStringLiteral("All Files"), QString()}},
        {QStringLiteral("/GroupNoteslist.plist"), kNotesOwner, true,
         {QStringLiteral("SECURE NOTES"), QStringLiteral("All Notes"), QStringLiteral("FILES")}},
    };
    // Each list has a header, a content row and an add row, all empty and flagged as notes or
    // files by list; only row 1 has an identifier.
    for (const auto& e : expected) {
        const ListFile::Loaded loaded = readList(vault.root + e.file, ListFile::Kind::System, e.owner);
        ASSERT_EQ(loaded.status, ListFile::Status::Loaded) << e.file.toStdString();
        ASSERT_EQ(loaded.groups.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const GroupModel& g = *loaded.groups[i];
            EXPECT_EQ(g.name, e.names[i]) << e.file.toStdString() << " " << i;
            EXPECT_EQ(g.isHeader, i == 0);
            EXPECT_EQ(g.isAddItem, i == 2);
            EXPECT_EQ(g.isNotes, e.notes);
            EXPECT_EQ(g.isGroupDir, !e.notes);
            EXPECT_TRUE(g.fileModels.isEmpty());
            EXPECT_EQ(g.path.isEmpty(), i != 1) << "only the content group has an identifier";
        }
        // The content group's identifier is the stable hash of its name, a dash, and its creation
        // time in seconds. For All Files made at second T it is stableHash("All Files") followed
        // by -T, with T between the test's start and now.
        const QStringList id = loaded.groups[1]->path.split(QLatin1Char('-'));
        ASSERT_EQ(id.size(), 2);
        EXPECT_EQ(id[0], QString::number(stableHash(e.names[1])));
        EXPECT_GE(id[1].toLongLong(), started);
        EXPECT_LE(id[1].toLongLong(), QDateTime::currentSecsSinceEpoch());
    }
    // Every row carries a FileModel array in the file, even header and add rows.
    const QByteArray xml = TestFiles::read(vault.root + QStringLiteral("/GroupDirlist.plist"));
    // Three FileModel keys, one per row.
    EXPECT_EQ(xml.count("<key>FileModel</key>"), 3);
}

TEST(GroupLists, AnEmptySystemListStaysEmpty)
{
    TestEnvironment env;
    Vault vault(env);
    // An empty array is a readable list with no rows.
    TestFiles::write(vault.root + QStringLiteral("/GroupDirlist.plist"),
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
    GroupLists lists(vault.app);
    const QList<Error> first = lists.setUp();
    ASSERT_EQ(first.size(), 1);
    // Only the missing notes list is reported, as Rebuilt.
    EXPECT_EQ(first[0], (Error{Error::Code::Rebuilt, vault.root + QStringLiteral("/GroupNoteslist.plist")}));
    EXPECT_TRUE(lists.groupDirList.isEmpty()) << "a readable list is taken as it is";
    EXPECT_EQ(lists.groupNoteList.size(), 3) << "the missing notes list beside it is made anew, on its own";
    // A second setUp on the same object finds both files written and reports nothing.
    EXPECT_EQ(lists.setUp(), QList<Error>()) << "and written, so the next start is quiet";
}

TEST(GroupLists, AnUnreadableListIsReportedAndKept)
{
    TestEnvironment env;
    Vault vault(env);
    const QString list = vault.root + QStringLiteral("/GroupDirlist.plist");
    TestFiles::write(list, "not a list");
    GroupLists lists(vault.app);
    const QList<Error> problems = lists.setUp();
    // Four reports in this order: the damaged file kept aside, no previous generation at the list
    // path plus .previous, the system list rebuilt, and the notes list this vault never had,
    // rebuilt.
    ASSERT_EQ(problems.size(), 4);
    EXPECT_EQ(problems[0].code, Error::Code::Damaged);
    EXPECT_EQ(problems[0].path, list);
    EXPECT_TRUE(problems[0].detail.contains(QStringLiteral("kept as"))) << problems[0].detail.toStdString();
    EXPECT_EQ(problems[1].code, Error::Code::NotFound);
    EXPECT_EQ(problems[1].path, list + QStringLiteral(".previous"));
    EXPECT_EQ(problems[2], (Error{Error::Code::Rebuilt, list}));
    EXPECT_EQ(problems[3], (Error{Error::Code::Rebuilt, vault.root + QStringLiteral("/GroupNoteslist.plist")}))
        << "this vault had none";
    EXPECT_EQ(lists.groupDirList.size(), 3) << "made anew with its header, All Files and add row";
    const QStringList aside = QDir(vault.root).entryList({QStringLiteral("GroupDirlist.plist.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    // The copy kept aside holds exactly the bytes that could not be read.
    EXPECT_EQ(TestFiles::read(vault.root + QLatin1Char('/') + aside[0]), QByteArray("not a list"));
}

TEST(GroupLists, ItemsWithoutAnAddressGetThisMachinesAndKeepIt)
{
    TestEnvironment env;
    Vault vault(env);
    // A list with one group and one item that has no address field; with no header row, the group
    // is row 0.
    TestFiles::write(vault.root + QStringLiteral("/GroupDirlist.plist"),
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>name</key><string>G</string>"
                     "<key>FileModel</key><array><dict><key>name</key><string>a</string></dict></array>"
                     "</dict></array></plist>");
    GroupLists lists(vault.app);
    // Loading fills the missing address with this machine's, and saving writes it out, so the item
    // keeps it from then on.
    ASSERT_EQ(lists.setGroupDirListSource(), QList<Error>());
    EXPECT_EQ(lists.groupDirList[0]->fileModels[0]->macAddress, QString::fromLatin1(TestEnvironment::kMacAddress));
    ASSERT_TRUE(lists.SaveGroupList(GroupLists::kSystemList).ok());
    EXPECT_TRUE(TestFiles::read(vault.root + QStringLiteral("/GroupDirlist.plist"))
                    .contains(QByteArray("<string>") + TestEnvironment::kMacAddress + "</string>"));
}

// The Stick volume is mounted but has no Vault.omb folder yet, while the vault's list is only in
// memory.
TEST(GroupLists, SavingPortableListsWritesOnlyTheSelectedVaultButAlwaysTheKeys)
{
    TestEnvironment env;
    Vault vault(env);
    env.addVolume(QStringLiteral("Stick"));
    GroupLists lists(vault.app);
    ASSERT_EQ(lists.setUp(), QList<Error>());
    const QString key = QStringLiteral("Stick/Vault.omb");
    lists.portableLists->insert(key, GroupLists::defaultPortableList(key, QStringLiteral("Stick"), 3, QString(), QString()));

    // The log must show the vault being selected for the save.
    LogCapture log;
    ASSERT_TRUE(lists.SaveGroupList(GroupLists::kPortableList).ok());
    EXPECT_TRUE(log.contains(QStringLiteral("select:Stick/Vault.omb")));
    // The save creates no vault folder on the volume, yet the key still reaches the settings file
    // on disk.
    EXPECT_FALSE(QFileInfo::exists(env.volumes() + QStringLiteral("/Stick/Vault.omb")));
    Settings onDisk(env.settingsFile());
    ASSERT_TRUE(onDisk.load(DefaultsStore()));
    EXPECT_EQ(onDisk.stringList(SettingsKeys::PortableVaults), QStringList{key});

    // Its folder is not on the volume (yet): nothing is written.
    ASSERT_TRUE(lists.SaveGroupList(GroupLists::kPortableList).ok());
    EXPECT_FALSE(QFileInfo::exists(env.volumes() + QStringLiteral("/Stick/Vault.omb")));

    // Once the folder exists, the same save writes a readable three-row list into it.
    QDir().mkpath(env.volumes() + QStringLiteral("/Stick/Vault.omb"));
    ASSERT_TRUE(lists.SaveGroupList(GroupLists::kPortableList).ok());
    const ListFile::Loaded written = readStickVault(env);
    EXPECT_EQ(written.status, ListFile::Status::Loaded);
    EXPECT_EQ(written.groups.size(), 3);
}

TEST(GroupLists, SavingWithAPasswordWritesItIntoEveryGroup)
{
    TestEnvironment env;
    Vault vault(env);
    QDir().mkpath(env.addVolume(QStringLiteral("Stick")) + QStringLiteral("/Vault.omb"));
    GroupLists lists(vault.app);
    // setUp is not run, so the optional portable map is created here by hand.
    lists.portableLists.emplace();
    const QString key = QStringLiteral("Stick/Vault.omb");
    lists.portableLists->insert(key, GroupLists::defaultPortableList(key, QStringLiteral("Stick"), 3,
                                                                 QStringLiteral("OLDDIGEST"), QString()));
    const QString digest = StringDigest::MD5_32BitUpper(QStringLiteral("new password"));
    // Saving with a digest writes that digest into every group of the file.
    ASSERT_TRUE(lists.saveUpListForName(key, digest).ok());
    const ListFile::Loaded loaded = readStickVault(env);
    ASSERT_EQ(loaded.groups.size(), 3);
    for (const GroupModelPtr& g : loaded.groups)
        EXPECT_EQ(g->password, digest);
    // The in-memory list keeps its own values: OLDDIGEST on row 0 from defaultPortableList and
    // none on row 1. Only the file gets the new digest.
    EXPECT_EQ(lists.portableLists->value(key)[0]->password, QStringLiteral("OLDDIGEST"));
    EXPECT_TRUE(lists.portableLists->value(key)[1]->password.isEmpty());
}

TEST(GroupLists, AVaultWithoutAListGetsTheDefaultPortableList)
{
    TestEnvironment env;
    Vault vault(env);
    env.addVolume(QStringLiteral("Stick"));
    GroupLists lists(vault.app);
    ASSERT_EQ(lists.setUp(), QList<Error>());
    const QString key = QStringLiteral("Stick/Vault.omb");
    // moveUpList finds no list on the stick, so it makes and writes the default portable list.
    ASSERT_EQ(lists.moveUpList(QStringLiteral("Stick"), key), QList<Error>());
    const GroupList& list = lists.portableLists->value(key);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->name, QStringLiteral("Stick"));
    // The header's index follows the system rows. groupDirList has 3 rows after setUp, so the
    // index is 3.
    EXPECT_EQ(list[0]->index, lists.groupDirList.size());
    // The header's password is the digest of the master password that Vault set.
    EXPECT_EQ(list[0]->password, StringDigest::MD5_32BitUpper(QStringLiteral("master")));
    EXPECT_EQ(list[0]->macAddress, QString::fromLatin1(TestEnvironment::kMacAddress));
    EXPECT_EQ(list[1]->name, QStringLiteral("All Files"));
    // Each row is tagged with the vault key.
    for (const GroupModelPtr& g : list)
        EXPECT_EQ(g->groupName, key);
    const ListFile::Loaded written = readStickVault(env);
    EXPECT_EQ(written.status, ListFile::Status::Loaded);
    EXPECT_EQ(written.groups.size(), 3);
}

TEST(GroupLists, KnownVaultsLoadWithTheirPathsOnTheVolumeAsMountedNow)
{
    TestEnvironment env;
    Vault vault(env);
    const QString volume = env.addVolume(QStringLiteral("Stick 1"));
    const QString key = QStringLiteral("Stick 1/Vault.omb");
    auto group = std::make_shared<GroupModel>();
    group->name = QStringLiteral("Docs");
    // The item was stored with a path on a volume mounted as /Volumes/Stick.
    group->path = QStringLiteral("77-1765000000");
    group->fileModels = {itemAt(QStringLiteral("/Volumes/Stick/Docs/a.txt"), QStringLiteral("77-1765000000/1"))};
    QDir().mkpath(volume + QStringLiteral("/Vault.omb"));
    ASSERT_TRUE(ListFile::save(volume + QStringLiteral("/Vault.omb/GroupMoveUPlist.plist"), {group}).ok());
    // Settings name the mounted vault, one on an absent volume, and a key that isValidVaultKey
    // rejects.
    vault.app.settings().setValue(SettingsKeys::PortableVaults,
                                  QJsonArray{key, QStringLiteral("Gone/Old.omb"), QStringLiteral("../../etc")});
    ASSERT_TRUE(vault.app.updateSettings().ok());

    GroupLists lists(vault.app);
    ASSERT_EQ(lists.setUp(), QList<Error>());
    ASSERT_EQ(lists.portableLists->keys(), QStringList{key}) << "absent volumes and unusable keys are skipped";
    const FileModel& item = *lists.portableLists->value(key)[0]->fileModels[0];
    // The stored volume prefix is replaced by where Stick 1 is mounted now, and the rest of the
    // path is kept.
    EXPECT_EQ(item.path, volume + QStringLiteral("/Docs/a.txt"));
    EXPECT_EQ(item.groupName, key);

    // Saving rewrites the settings list with only the vaults that loaded.
    ASSERT_TRUE(lists.SaveGroupList(GroupLists::kPortableList).ok());
    EXPECT_EQ(vault.app.settings().stringList(SettingsKeys::PortableVaults), QStringList{key})
        << "vaults whose volume is gone drop out at the next save";
}

TEST(GroupLists, ASaveOfAnOpenedVaultsListRemembersTheOpenVaults)
{
    TestEnvironment env;
    Vault vault(env);
    // A vault that was there before this run: opening it writes nothing.
    const QString volume = env.addVolume(QStringLiteral("Stick"));
    const QString key = QStringLiteral("Stick/Vault.omb");
    QDir().mkpath(volume + QStringLiteral("/Vault.omb"));
    // The vault already has a list, so opening it below reads that list.
    ASSERT_TRUE(ListFile::save(volume + QStringLiteral("/Vault.omb/GroupMoveUPlist.plist"),
                               GroupLists::defaultPortableList(key, QStringLiteral("Stick"), 3, QString(), QString()))
                    .ok());
    // Settings name only a vault whose volume is gone.
    vault.app.settings().setValue(SettingsKeys::PortableVaults, QJsonArray{QStringLiteral("Gone/Old.omb")});
    ASSERT_TRUE(vault.app.updateSettings().ok());
    GroupLists lists(vault.app);
    ASSERT_EQ(lists.setUp(), QList<Error>());
    ASSERT_EQ(lists.moveUpList(QStringLiteral("Stick"), key), QList<Error>());

    // Its list is saved by itself, as a job does.
    ASSERT_TRUE(lists.saveListOf(key).ok());
    Settings onDisk(env.settingsFile());
    ASSERT_TRUE(onDisk.load(DefaultsStore()));
    EXPECT_EQ(onDisk.stringList(SettingsKeys::PortableVaults), QStringList{key})
        << "the opened vault is remembered and the one whose drive is gone is forgotten";

    // The next start opens it again.
    GroupLists next(vault.app);
    ASSERT_EQ(next.setUp(), QList<Error>());
    EXPECT_EQ(next.portableLists->keys(), QStringList{key});
}

TEST(GroupLists, AHostileStickCannotMakeTheProgramWriteOutsideItsVault)
{
    TestEnvironment env;
    Vault vault(env);
    const QString volume = env.addVolume(QStringLiteral("Stick"));
    const QString vaultDir = volume + QStringLiteral("/Vault.omb");
    const QString victim = env.home() + QStringLiteral("/precious.txt");
    TestFiles::write(victim, "mine");
    // A relative stored path that climbs out of the vault to the victim file.
    const QString outside = QStringLiteral("../../../home/precious.txt");
    // The list holds a group whose path climbs out, an item whose stored path climbs out, an item
    // whose path contains .., and one plain item.
    TestFiles::write(vaultDir + QStringLiteral("/GroupMoveUPlist.plist"),
                     "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
                     "<dict><key>name</key><string>bad group</string><key>path</key><string>../../..</string>"
                     "<key>FileModel</key><array/></dict>"
                     "<dict><key>name</key><string>G</string><key>path</key><string>g-1</string>"
                     "<key>FileModel</key><array>"
                     "<dict><key>name</key><string>a</string><key>path</key><string>/Volumes/S/a</string>"
                     "<key>encryptedPath</key><string>" + outside.toUtf8() + "</string></dict>"
                     "<dict><key>name</key><string>b</string><key>path</key><string>/Volumes/S/../../b</string></dict>"
                     "<dict><key>name</key><string>ok</string><key>path</key><string>/Volumes/S/ok</string>"
                     "<key>encryptedPath</key><string>g-1/5</string></dict>"
                     "</array></dict></array></plist>");
    vault.app.settings().setValue(SettingsKeys::PortableVaults, QJsonArray{QStringLiteral("Stick/Vault.omb")});
    ASSERT_TRUE(vault.app.updateSettings().ok());

    GroupLists lists(vault.app);
    ASSERT_EQ(lists.setUp(), QList<Error>());
    const QStringList before = filesUnder(env.root());
    const GroupList& list = lists.portableLists->value(QStringLiteral("Stick/Vault.omb"));
    // Loading drops the group with the climbing path and both bad items, leaving group G with only
    // the plain item.
    ASSERT_EQ(list.size(), 1);
    ASSERT_EQ(list[0]->fileModels.size(), 1);
    EXPECT_EQ(list[0]->fileModels[0]->name, QStringLiteral("ok"));

    ASSERT_TRUE(lists.SaveGroupList(GroupLists::kPortableList).ok());
    // Any file that appeared during the save must lie inside the vault folder, and the victim must
    // still read "mine".
    for (const QString& path : filesUnder(env.root())) {
        if (!before.contains(path)) {
            EXPECT_TRUE(path.startsWith(vaultDir + QLatin1Char('/'))) << "made outside the vault: " << path.toStdString();
        }
    }
    EXPECT_EQ(TestFiles::read(victim), QByteArray("mine"));
}

TEST(GroupLists, VaultKeys)
{
    EXPECT_TRUE(GroupLists::isValidVaultKey(QStringLiteral("Stick/Vault.omb")));
    EXPECT_TRUE(GroupLists::isValidVaultKey(QStringLiteral("My Stick/My Vault.omb")));
    // A key is accepted as two non-empty parts, volume and vault, joined by one slash. These cases
    // reject an empty key, a single part, an empty part at either end or in the middle, .. as
    // either part, and three parts.
    for (const char* bad : {"", "Stick", "/Vault.omb", "Stick/", "../Vault.omb", "Stick/..", "a/b/c", "Stick//V"})
        EXPECT_FALSE(GroupLists::isValidVaultKey(QString::fromLatin1(bad))) << bad;
}

TEST(GroupLists, TheShownListsAreThisComputersEachConnectedVaultAndTheNotes)
{
    TestEnvironment env;
    Vault vault(env);
    GroupLists lists(vault.app);
    ASSERT_EQ(lists.setUp(), QList<Error>());
    // Vaults are added as B then A, so the order shown must come from the keys, not from
    // insertion.
    for (const char* volume : {"B", "A"}) {
        env.addVolume(QString::fromLatin1(volume));
        const QString key = QString::fromLatin1(volume) + QStringLiteral("/Vault.omb");
        QDir().mkpath(env.volumes() + QLatin1Char('/') + key);
        lists.portableLists->insert(key, GroupLists::defaultPortableList(key, QString::fromLatin1(volume), 3, QString(),
                                                                     QString()));
    }
    // A portable list whose volume was never added.
    lists.portableLists->insert(QStringLiteral("Gone/Vault.omb"),
                            GroupLists::defaultPortableList(QStringLiteral("Gone/Vault.omb"), QStringLiteral("Gone"),
                                                            3, QString(), QString()));
    // The system list comes first and the notes list last, with the connected vaults between them.
    EXPECT_EQ(lists.shownOwners(), (QStringList{kSystemOwner, QStringLiteral("A/Vault.omb"),
                                                QStringLiteral("B/Vault.omb"), kNotesOwner}))
        << "vaults in key order; one whose drive is absent is not shown";

}

TEST(GroupLists, AllNotesCountsTheNotesOfEveryGroup)
{
    TestEnvironment env;
    Vault vault(env);
    GroupLists lists(vault.app);
    ASSERT_EQ(lists.setUp(), QList<Error>());
    // Makes count empty FileModel entries.
    auto notes = [](int count) {
        QList<FileModelPtr> made;
        for (int i = 0; i < count; ++i)
            made.append(std::make_shared<FileModel>());
        return made;
    };
    // After setUp the notes list is the header, All Notes and the add row, so All Notes counts 0.
    EXPECT_EQ(lists.notesCount(1), 0);
    auto two = std::make_shared<GroupModel>();
    auto three = std::make_shared<GroupModel>();
    auto none = std::make_shared<GroupModel>();
    two->fileModels = notes(2);
    three->fileModels = notes(3);
    // Inserting at 2 three times in reverse leaves the rows as header, All Notes, two, three,
    // none, add row.
    lists.groupNoteList.insert(2, none);
    lists.groupNoteList.insert(2, three);
    lists.groupNoteList.insert(2, two);
    // Row 1 sums every group, 2 + 3 + 0 = 5, while rows 2 to 4 give their own counts; an index
    // past the end gives 0.
    EXPECT_EQ(lists.notesCount(1), 5);
    EXPECT_EQ(lists.notesCount(2), 2);
    EXPECT_EQ(lists.notesCount(3), 3);
    EXPECT_EQ(lists.notesCount(4), 0);
    EXPECT_EQ(lists.notesCount(99), 0);
}

TEST(GroupLists, BuiltInRowsShowInTheChosenLanguageUntilRenamed)
{
    TestEnvironment env;
    Vault vault(env);
    GroupLists lists(vault.app);
    ASSERT_EQ(lists.setUp(), QList<Error>()); // made in English
    const GroupList& files = lists.groupDirList;
    const GroupList& notes = lists.groupNoteList;
    auto custom = std::make_shared<GroupModel>();
    custom->name = QStringLiteral("All Files"); // a group of the user's, named like the built-in one

    // Language 1 is set on the shared Localization instance and set back to 0 at the end, so later
    // tests read English.
    Localization::instance().setLanguage(1);
    EXPECT_EQ(GroupLists::displayName(kSystemOwner, 0, *files[0]), localizedStringForKey("GroupFileTypeTitle"));
    EXPECT_EQ(GroupLists::displayName(kSystemOwner, 1, *files[1]), localizedStringForKey("group_AllFiles"));
    EXPECT_EQ(GroupLists::displayName(kNotesOwner, 0, *notes[0]), localizedStringForKey("group_SECURENOTES"));
    EXPECT_EQ(GroupLists::displayName(kNotesOwner, 1, *notes[1]), localizedStringForKey("group_Allnotes"));
    // The shown name differs from the stored English name.
    EXPECT_NE(GroupLists::displayName(kSystemOwner, 1, *files[1]), files[1]->name);
    // At index 2, a group named like the built-in row is shown with its own name.
    EXPECT_EQ(GroupLists::displayName(kSystemOwner, 2, *custom), QStringLiteral("All Files"));
    // After renaming, row 1's stored name wins over the translation.
    files[1]->name = QStringLiteral("Everything");
    EXPECT_EQ(GroupLists::displayName(kSystemOwner, 1, *files[1]), QStringLiteral("Everything")) << "renamed";
    Localization::instance().setLanguage(0);
}
