/*
 * Tests how list files are kept in generations and how GroupLists recovers at start.
 * ListFile::save keeps a readable current file as previousGenerationOf(path) before writing the
 * new one. GroupLists::setUp then moves a damaged list aside as a .damaged-* copy and falls back
 * to the previous generation. It rebuilds a default list when neither file is there, reporting
 * each step as an Error. The VaultAtStart fixture leaves two saved generations of the system list
 * so tests can damage or remove the current one.
 */
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "model/GroupLists.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

GroupList listNamed(const QString& groupName, int items)
{
    // Starts from the default system list, whose row 1 is the content group, and renames that row
    // so tests can tell generations apart by name.
    GroupList list = GroupLists::defaultSystemList();
    list[1]->name = groupName;
    for (int i = 0; i < items; ++i) {
        auto item = std::make_shared<FileModel>();
        item->name = QStringLiteral("item%1").arg(i);
        item->path = QStringLiteral("/home/u/item%1").arg(i);
        // Each item's stored path lies under its group's path, as the group path plus /index.
        item->encryptedPath = list[1]->path + QStringLiteral("/%1").arg(i);
        item->isHidden = true;
        list[1]->fileModels.append(item);
    }
    return list;
}

ListFile::Context system()
{
    // A System-kind context with the system owner, a fixed third field and no volume, matching how
    // the system list is read.
    return {ListFile::Kind::System, kSystemOwner, QStringLiteral("aa:aa:aa:aa:aa:aa"), QString()};
}

QString firstGroupName(const QString& path)
{
    const ListFile::Loaded loaded = ListFile::load(path, system());
    // Returns an empty name when the file does not load, so a damaged file never equals any
    // expected name.
    return loaded.status == ListFile::Status::Loaded ? loaded.groups.value(1)->name : QString();
}

} // namespace

// The first save leaves no previous generation; the second makes the first one previous.
TEST(Generations, EverySaveKeepsThePreviousGeneration)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/GroupDirlist.plist");
    ASSERT_TRUE(ListFile::save(path, listNamed(QStringLiteral("first"), 1)).ok());
    EXPECT_FALSE(QFileInfo::exists(ListFile::previousGenerationOf(path)));
    ASSERT_TRUE(ListFile::save(path, listNamed(QStringLiteral("second"), 2)).ok());
    EXPECT_EQ(firstGroupName(path), QStringLiteral("second"));
    EXPECT_EQ(firstGroupName(ListFile::previousGenerationOf(path)), QStringLiteral("first"));

    // A current file damaged since it was written never becomes the previous generation.
    TestFiles::write(path, "garbage");
    // The save finds the current file unreadable, so it keeps the older readable previous
    // generation instead of promoting the garbage.
    ASSERT_TRUE(ListFile::save(path, listNamed(QStringLiteral("third"), 3)).ok());
    EXPECT_EQ(firstGroupName(ListFile::previousGenerationOf(path)), QStringLiteral("first"));
}

TEST(Generations, ASaveInterruptedAfterKeepingThePreviousGenerationLeavesAReadableList)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/GroupDirlist.plist");
    // 400 items make the list far larger than the 4096-byte limit set below, so the later write
    // must fail part way through.
    ASSERT_TRUE(ListFile::save(path, listNamed(QStringLiteral("old"), 400)).ok());
    // The step a save takes first is done here by hand, so the previous generation already holds
    // "old" when the failing write starts.
    ASSERT_TRUE(ListFile::keepPreviousGeneration(path).ok());

    // The write of the new list then fails (a full disk).
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Left at its default, SIGXFSZ would end the test process once a write passes RLIMIT_FSIZE.
    // Ignored, the write fails with an error instead.
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit and the signal handler are restored right after this one save, so no later step or
    // test runs under them.
    auto written = ListFile::save(path, listNamed(QStringLiteral("new"), 400));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written.ok());

    // The failed write leaves the current file readable as before, and the previous generation
    // still matches it.
    EXPECT_EQ(firstGroupName(path), QStringLiteral("old"));
    EXPECT_EQ(firstGroupName(ListFile::previousGenerationOf(path)), QStringLiteral("old"));
    QList<Error> notices;
    // Loading with generations takes the intact current file and adds no notice.
    EXPECT_EQ(ListFile::loadWithGenerations(path, system(), &notices).loaded.groups.value(1)->fileModels.size(), 400);
    EXPECT_TRUE(notices.isEmpty());
}

namespace {

// Gives each test a vault whose system list has been saved twice: the current file is "generation
// 2" with 3 items, the previous is "generation 1" with 2.
class VaultAtStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // setUpVault returns the vault root, and the first setUp writes both default lists before
        // the two generations are saved over the system list.
        root = setUpVault(env, app);
        GroupLists lists(app);
        ASSERT_EQ(lists.setUp(), QList<Error>());
        lists.groupDirList = listNamed(QStringLiteral("generation 1"), 2);
        ASSERT_TRUE(lists.SaveGroupList(GroupLists::kSystemList).ok());
        lists.groupDirList = listNamed(QStringLiteral("generation 2"), 3);
        ASSERT_TRUE(lists.SaveGroupList(GroupLists::kSystemList).ok());
    }

    QString list() const { return root + QStringLiteral("/GroupDirlist.plist"); }

    // Members are built in declaration order, so env exists before app and is torn down after it.
    TestEnvironment env;
    QString root;
    AppDelegate app;
};

} // namespace

// A truncated plist is unreadable. setUp reports it once as Damaged with the aside name in the
// detail, loads generation 1 and writes it back as the current file.
TEST_F(VaultAtStart, ADamagedListIsMovedAsideAndThePreviousGenerationLoaded)
{
    TestFiles::write(list(), "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict>");
    GroupLists lists(app);
    const QList<Error> told = lists.setUp();
    ASSERT_EQ(told.size(), 1) << "told once, with where it was kept and what was loaded";
    EXPECT_EQ(told[0].code, Error::Code::Damaged);
    EXPECT_EQ(told[0].path, list());
    EXPECT_TRUE(told[0].detail.contains(QStringLiteral("kept as"))) << told[0].detail.toStdString();
    EXPECT_TRUE(told[0].message().contains(QStringLiteral("previous version was loaded"))) << told[0].message().toStdString();
    ASSERT_EQ(lists.groupDirList.size(), 3);
    EXPECT_EQ(lists.groupDirList[1]->name, QStringLiteral("generation 1"));
    EXPECT_EQ(lists.groupDirList[1]->fileModels.size(), 2);

    // The damaged bytes are kept under the list's file name plus .damaged- and a suffix, and
    // exactly one such copy exists.
    const QStringList aside = QDir(root).entryList({QStringLiteral("GroupDirlist.plist.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    const QString damaged = root + QLatin1Char('/') + aside[0];
    const QByteArray damagedBytes = TestFiles::read(damaged);
    EXPECT_EQ(firstGroupName(list()), QStringLiteral("generation 1")) << "the loaded generation is the current file again";

    // Later saves leave the damaged copy alone, and the next start is quiet.
    lists.groupDirList[1]->name = QStringLiteral("generation 3");
    ASSERT_TRUE(lists.SaveGroupList(GroupLists::kSystemList).ok());
    EXPECT_EQ(TestFiles::read(damaged), damagedBytes);
    GroupLists again(app);
    EXPECT_EQ(again.setUp(), QList<Error>());
    EXPECT_EQ(again.groupDirList[1]->name, QStringLiteral("generation 3"));
}

// A missing current file is reported as NotFound rather than Damaged. The previous generation is
// still loaded, instead of defaults that would lose its 2 items.
TEST_F(VaultAtStart, AMissingListWithAPreviousGenerationIsNotReplacedByDefaults)
{
    ASSERT_TRUE(QFile::remove(list()));
    GroupLists lists(app);
    const QList<Error> told = lists.setUp();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].code, Error::Code::NotFound);
    EXPECT_TRUE(told[0].message().contains(QStringLiteral("previous version was loaded")));
    EXPECT_EQ(lists.groupDirList[1]->name, QStringLiteral("generation 1"));
    EXPECT_EQ(lists.groupDirList[1]->fileModels.size(), 2);
}

// The second save makes the default list, whose row 1 is All Files, the previous generation.
// Scrambling the current file then forces the fallback on the portable vault named in settings.
TEST_F(VaultAtStart, APortableListOnAStickGetsTheSameCare)
{
    const QString vault = env.addVolume(QStringLiteral("Stick")) + QStringLiteral("/Vault.omb");
    const QString key = QStringLiteral("Stick/Vault.omb");
    QDir().mkpath(vault);
    GroupList portable = GroupLists::defaultPortableList(key, QStringLiteral("Stick"), 3, QString(), QString());
    ASSERT_TRUE(ListFile::save(vault + QStringLiteral("/GroupMoveUPlist.plist"), portable).ok());
    portable[1]->name = QStringLiteral("newer");
    ASSERT_TRUE(ListFile::save(vault + QStringLiteral("/GroupMoveUPlist.plist"), portable).ok());
    TestFiles::write(vault + QStringLiteral("/GroupMoveUPlist.plist"), "scrambled by a bad sector");
    // Registering the key in settings is what makes setUp open this vault.
    app.settings().setValue(SettingsKeys::PortableVaults, QJsonArray{key});
    ASSERT_TRUE(app.updateSettings().ok());

    GroupLists lists(app);
    const QList<Error> told = lists.setUp();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].message().contains(QStringLiteral("previous version was loaded"))) << told[0].message().toStdString();
    ASSERT_TRUE(lists.portableLists->contains(key));
    EXPECT_EQ(lists.portableLists->value(key)[1]->name, QStringLiteral("All Files")) << "the previous generation";
    EXPECT_EQ(QDir(vault).entryList({QStringLiteral("GroupMoveUPlist.plist.damaged-*")}).size(), 1);
}

// The list exists on the stick, but the vault is not in settings, so setUp leaves it unopened.
// Saving it by name must fail and leave the file's bytes as they were rather than write an empty
// list over them.
TEST_F(VaultAtStart, AVaultWhoseListIsNotOpenIsNeverWrittenEmpty)
{
    const QString vault = env.addVolume(QStringLiteral("Stick")) + QStringLiteral("/Vault.omb");
    QDir().mkpath(vault);
    const QString file = vault + QStringLiteral("/GroupMoveUPlist.plist");
    ASSERT_TRUE(ListFile::save(file, GroupLists::defaultPortableList(QStringLiteral("Stick/Vault.omb"),
                                                                      QStringLiteral("Stick"), 3, QString(), QString()))
                    .ok());
    const QByteArray before = TestFiles::read(file);
    GroupLists lists(app);
    ASSERT_EQ(lists.setUp(), QList<Error>());
    EXPECT_FALSE(lists.saveUpListForName(QStringLiteral("Stick/Vault.omb")).ok());
    EXPECT_EQ(TestFiles::read(file), before);
}

// After one note is added, the lists differ in content: the notes list holds 1 item and the system
// list 3.
TEST_F(VaultAtStart, ALostListIsMadeAnewWithoutTouchingTheOther)
{
    // The notes list holds one note, the system list two generations of items.
    {
        GroupLists lists(app);
        ASSERT_EQ(lists.setUp(), QList<Error>());
        auto note = std::make_shared<FileModel>();
        note->name = QStringLiteral("groceries");
        note->encryptedPath = QStringLiteral("Notes/1");
        lists.groupNoteList[1]->fileModels.append(note);
        ASSERT_TRUE(lists.SaveGroupList(GroupLists::kNotesList).ok());
    }
    const QString notes = root + QStringLiteral("/GroupNoteslist.plist");
    const struct
    {
        const char* lost;
        QString file;
    } cases[] = {{"system list", list()}, {"notes list", notes}};
    // Each case removes one list and its previous generation, then restores both at the end so the
    // next case starts from the same files.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lost);
        // The list that is not lost must come through setUp byte for byte unchanged.
        const QString kept = c.file == list() ? notes : list();
        const QByteArray keptBytes = TestFiles::read(kept);
        const QByteArray restore = TestFiles::read(c.file);
        const QByteArray restorePrevious = TestFiles::read(ListFile::previousGenerationOf(c.file));
        ASSERT_TRUE(QFile::remove(c.file));
        ASSERT_TRUE(QFile::remove(ListFile::previousGenerationOf(c.file)));

        GroupLists lists(app);
        const QList<Error> told = lists.setUp();
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].code, Error::Code::Rebuilt);
        EXPECT_EQ(told[0].path, c.file);
        EXPECT_EQ(TestFiles::read(kept), keptBytes) << "the other list is neither rebuilt nor rewritten";
        const GroupList& rebuilt = c.file == list() ? lists.groupDirList : lists.groupNoteList;
        const GroupList& other = c.file == list() ? lists.groupNoteList : lists.groupDirList;
        // A rebuilt list has the three default rows: a header, an empty content group and the add
        // row.
        ASSERT_EQ(rebuilt.size(), 3);
        EXPECT_TRUE(rebuilt[0]->isHeader);
        EXPECT_TRUE(rebuilt[2]->isAddItem);
        EXPECT_TRUE(rebuilt[1]->fileModels.isEmpty());
        ASSERT_EQ(other.size(), 3);
        // The surviving list keeps its items: 1 note when the system list was lost, 3 items when
        // the notes list was.
        EXPECT_EQ(other[1]->fileModels.size(), c.file == list() ? 1 : 3);
        EXPECT_TRUE(QFileInfo::exists(c.file)) << "the new list is written";

        TestFiles::write(c.file, restore);
        TestFiles::write(ListFile::previousGenerationOf(c.file), restorePrevious);
    }
}

// A fresh vault with no content gets both default lists written without any notice.
TEST(Generations, ANewVaultGetsBothListsSilently)
{
    TestEnvironment env;
    AppDelegate app;
    const QString root = setUpVault(env, app);
    GroupLists lists(app);
    EXPECT_EQ(lists.setUp(), QList<Error>());
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/GroupDirlist.plist")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/GroupNoteslist.plist")));
}

TEST(Generations, BothListsLostFromAVaultThatHoldsItemsAreReported)
{
    TestEnvironment env;
    AppDelegate app;
    const QString root = setUpVault(env, app);
    // One stored file under the vault root is the only difference from the silent new vault above.
    // With it, losing both lists is reported once per list, the system list first.
    TestFiles::write(root + QStringLiteral("/123-456/1/x"), "a hidden copy");
    GroupLists lists(app);
    const QList<Error> told = lists.setUp();
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[0].path.endsWith(QStringLiteral("GroupDirlist.plist")));
    EXPECT_TRUE(told[1].path.endsWith(QStringLiteral("GroupNoteslist.plist")));
}
