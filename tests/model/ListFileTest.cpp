/*
 * Tests ListFile, which encodes a GroupList as XML property-list bytes and decodes them back under
 * a Context. The Context gives the list's kind (System, Notes or Portable), the owner tag stamped
 * on decoded records, a MAC address for items that lack one, and a volume name. Round-trip tests
 * check which fields are written and which run-time fields are dropped. Decode tests cover wrongly
 * typed values, NULs, deep nesting, unreadable bytes and records whose paths leave the vault. File
 * tests cover load status, read-ahead tied to the file on disk, numbered saves that skip stale
 * writes, and snapshots.
 */
#include "model/ListFile.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Every written field gets a value other than its default; fileSize is 5 GiB, more than 32 bits
// hold, so a round trip shows that 64-bit integers survive.
FileModelPtr makeItem(const QString& name, const QString& path, const QString& store)
{
    auto item = std::make_shared<FileModel>();
    item->name = name;
    item->path = path;
    item->encryptedPath = store;
    item->macAddress = QStringLiteral("11:22:33:44:55:66");
    item->createDate = 1700000000;
    item->addDate = 1765000000;
    item->fileSize = 5LL * 1024 * 1024 * 1024;
    item->isHidden = true;
    item->groupIndex = 1;
    return item;
}

// A header with a password and a MAC address, one group whose name carries XML special characters,
// quotes, non-ASCII text and an emoji to test escaping, and an add row.
GroupList sampleList()
{
    auto header = std::make_shared<GroupModel>();
    header->name = QStringLiteral("FILES");
    header->isHeader = true;
    header->isGroupDir = true;
    header->password = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    header->macAddress = QStringLiteral("aa:aa:aa:aa:aa:aa");

    auto group = std::make_shared<GroupModel>();
    group->index = 1;
    group->name = QStringLiteral("Photos & <Docs> \"2026\" — 照片 🙂");
    group->path = QStringLiteral("123456789-1765000000");
    group->isGroupDir = true;
    auto hidden = makeItem(QStringLiteral("a&b<c>.txt"), QStringLiteral("/home/u/a&b<c>.txt"),
                           QStringLiteral("123456789-1765000000/42"));
    // These run-time fields are given non-default values so the round-trip test can show they are
    // neither written nor read back.
    hidden->currentEncryptSize = 99;
    hidden->isCancel = true;
    hidden->fileIndex = 17;
    hidden->storeId.set(QStringLiteral("0123456789abcdef0123456789abcdef"));
    // A running hide's: not saved until it is the store in place.
    hidden->newStoreId.set(QStringLiteral("fedcba9876543210fedcba9876543210"));
    auto visible = makeItem(QStringLiteral("folder"), QStringLiteral("/home/u/folder"), QString());
    visible->isHidden = false;
    visible->macAddress = QString();
    // A negative date checks that signed integers survive the round trip.
    visible->createDate = -5;
    group->fileModels = {hidden, visible};

    auto add = std::make_shared<GroupModel>();
    add->index = 2;
    add->isAddItem = true;
    add->isGroupDir = true;
    return {header, group, add};
}

// The sample list with its first group named name.
GroupList sampleListNamed(const QString& name)
{
    GroupList list = sampleList();
    list[1]->name = name;
    return list;
}

// The MAC address here is what decoding fills in for an item with no macAddress key; the system
// context gives no volume name.
ListFile::Context systemContext()
{
    return {ListFile::Kind::System, kSystemOwner, QStringLiteral("de:ad:be:ef:00:01"), QString()};
}

// A list file written by hand, one group with the given items.
QByteArray plistWith(const QByteArray& groupExtra, const QByteArray& items)
{
    // The group is always named G; groupExtra goes between its name and its FileModel key, and
    // items goes into the array unchanged, so callers can put in malformed entries.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\"><array><dict><key>name</key><string>G</string>"
        + groupExtra + "<key>FileModel</key><array>" + items + "</array></dict></array></plist>";
}

QByteArray itemWith(const QByteArray& path, const QByteArray& store)
{
    // path and store are pasted in without escaping, so callers must pass text that is already
    // valid XML.
    return "<dict><key>name</key><string>n</string><key>path</key><string>" + path
        + "</string><key>encryptedPath</key><string>" + store + "</string></dict>";
}

} // namespace

TEST(ListFile, RoundTripKeepsEveryKeyAndNoRunTimeState)
{
    const QByteArray xml = ListFile::encode(sampleList());
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\""));
    EXPECT_TRUE(xml.contains("<plist version=\"1.0\">"));
    // Names of run-time fields, and the newStoreId value itself, must not appear anywhere in the
    // bytes.
    for (const char* runtime : {"currentEncryptSize", "isCancel", "fileIndex", "isEditing", "groupName", "cell",
                                "newStoreId", "fedcba9876543210"})
        EXPECT_FALSE(xml.contains(runtime)) << runtime;

    ListFile::Context portable{ListFile::Kind::Portable, QStringLiteral("Stick/V.omb"), QString(),
                               QStringLiteral("Stick")};
    auto asSystem = ListFile::decode(xml, systemContext());
    ASSERT_TRUE(asSystem.ok()) << asSystem.error().toStdString();
    const GroupList& groups = asSystem.value();
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0]->name, QStringLiteral("FILES"));
    EXPECT_TRUE(groups[0]->isHeader && groups[0]->isGroupDir && !groups[0]->isAddItem && !groups[0]->isNotes);
    // Together with the portable decode below, this shows that the header's password and MAC
    // address are read back only for Kind::Portable.
    EXPECT_EQ(groups[0]->password, QString()) << "the system list does not read passwords";
    EXPECT_EQ(groups[1]->name, QStringLiteral("Photos & <Docs> \"2026\" — 照片 🙂"));
    EXPECT_EQ(groups[1]->path, QStringLiteral("123456789-1765000000"));
    EXPECT_EQ(groups[1]->groupName, kSystemOwner);
    EXPECT_TRUE(groups[2]->isAddItem);

    ASSERT_EQ(groups[1]->fileModels.size(), 2);
    const FileModel& a = *groups[1]->fileModels[0];
    EXPECT_EQ(a.name, QStringLiteral("a&b<c>.txt"));
    EXPECT_EQ(a.path, QStringLiteral("/home/u/a&b<c>.txt"));
    EXPECT_EQ(a.encryptedPath, QStringLiteral("123456789-1765000000/42"));
    EXPECT_EQ(a.macAddress, QStringLiteral("11:22:33:44:55:66"));
    EXPECT_EQ(a.createDate, 1700000000);
    EXPECT_EQ(a.addDate, 1765000000);
    EXPECT_EQ(a.fileSize, 5LL * 1024 * 1024 * 1024);
    EXPECT_TRUE(a.isHidden);
    // fileIndex comes from the item's position (0, then 1) and groupName from the context's owner
    // tag, not from the file.
    EXPECT_EQ(a.fileIndex, 0);
    EXPECT_EQ(a.groupIndex, 1);
    EXPECT_EQ(a.groupName, kSystemOwner);
    EXPECT_EQ(a.currentEncryptSize, 0);
    EXPECT_FALSE(a.isCancel);
    EXPECT_EQ(a.storeId.get(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    // newStoreId is not written, so it reads back empty even though the sample set it.
    EXPECT_EQ(a.newStoreId.get(), QString());
    const FileModel& b = *groups[1]->fileModels[1];
    EXPECT_EQ(b.fileIndex, 1);
    EXPECT_EQ(b.createDate, -5);
    EXPECT_FALSE(b.isHidden);
    EXPECT_EQ(b.encryptedPath, QString());
    EXPECT_EQ(b.storeId.get(), QString()) << "a record that names no store identity";
    EXPECT_EQ(b.macAddress, QString()) << "an empty address written stays empty";

    auto asPortable = ListFile::decode(xml, portable);
    ASSERT_TRUE(asPortable.ok());
    EXPECT_EQ(asPortable.value()[0]->password, QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ(asPortable.value()[0]->macAddress, QStringLiteral("aa:aa:aa:aa:aa:aa"));
}

// Skipped when python3 is not on the PATH. The script prints the top-level type and then, for each
// group followed by its items, a map from key to the type plistlib found. The expected order is
// header, group, hidden item, visible item and add row. Only the header carries password and
// macAddress, only the group carries path, and only the item with a store carries encryptedPath
// and storeId. Every item carries macAddress, even an empty one, and isHidden is written under the
// key isEncrtypt.
TEST(ListFile, AStandardPropertyListReaderSeesExactlyTheKeysAndTypes)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "no python3";
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/GroupDirlist.plist");
    ASSERT_TRUE(ListFile::save(path, sampleList()).ok());

    // Prints each dictionary's keys with the type the reader found.
    const char* script = R"(
import json, plistlib, sys
def kind(v):
    return {bool: 'bool', int: 'int', str: 'str', list: 'list'}.get(type(v), type(v).__name__)
with open(sys.argv[1], 'rb') as f:
    top = plistlib.load(f)
out = []
for g in top:
    out.append({k: kind(v) for k, v in g.items()})
    for i in g['FileModel']:
        out.append({k: kind(v) for k, v in i.items()})
print(json.dumps([type(top).__name__, out]))
)";
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), path});
    // Waits up to 30 seconds for the script to finish.
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QJsonArray seen = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    // The script prints a two-entry array: the top-level type name, then the list of key maps.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].toString(), QStringLiteral("list"));

    auto group = [](bool path, bool password, bool mac) {
        QJsonObject o{{"name", "str"},    {"index", "int"},      {"isHeader", "bool"}, {"isAddItem", "bool"},
                      {"isNotes", "bool"}, {"isGroupDir", "bool"}, {"FileModel", "list"}};
        if (path)
            o.insert("path", "str");
        if (password)
            o.insert("password", "str");
        if (mac)
            o.insert("macAddress", "str");
        return o;
    };
    auto item = [](bool store) {
        QJsonObject o{{"path", "str"},     {"name", "str"},       {"macAddress", "str"}, {"createDate", "int"},
                      {"addDate", "int"}, {"groupIndex", "int"}, {"fileSize", "int"},   {"isEncrtypt", "bool"}};
        if (store) {
            o.insert("encryptedPath", "str");
            o.insert("storeId", "str");
        }
        return o;
    };
    const QJsonArray expected{group(false, true, true), group(true, false, false), item(true), item(false),
                              group(false, false, false)};
    EXPECT_EQ(seen[1].toArray(), expected) << QJsonDocument(seen[1].toArray()).toJson().toStdString();
}

// A password passed to encode is written into every group, the add row included, while the list in
// memory keeps the header's own value.
TEST(ListFile, PasswordGivenOnSavingGoesIntoEveryGroup)
{
    const QString digest = QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    GroupList list = sampleList();
    const QByteArray xml = ListFile::encode(list, digest);
    ListFile::Context portable{ListFile::Kind::Portable, QStringLiteral("Stick/V.omb"), QString(),
                               QStringLiteral("Stick")};
    auto loaded = ListFile::decode(xml, portable);
    ASSERT_TRUE(loaded.ok());
    for (const GroupModelPtr& group : loaded.value())
        EXPECT_EQ(group->password, digest) << group->name.toStdString();
    EXPECT_EQ(list[0]->password, QStringLiteral("0123456789ABCDEF0123456789ABCDEF")) << "memory keeps its own";
}

// The string entry is not a group and is passed over, so the dict stored with index 7 becomes the
// third group. It gets index 2, and its item's groupIndex follows it to 2.
TEST(ListFile, PositionsNotStoredIndexesNumberGroupsAndItems)
{
    const QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>"
                           "<dict><key>index</key><integer>5</integer></dict>"
                           "<string>not a group</string>"
                           "<dict><key>index</key><integer>9</integer></dict>"
                           "<dict><key>index</key><integer>7</integer><key>FileModel</key><array>"
                           "<dict><key>groupIndex</key><integer>7</integer><key>name</key><string>x</string></dict>"
                           "</array></dict></array></plist>";
    auto loaded = ListFile::decode(xml, systemContext());
    ASSERT_TRUE(loaded.ok());
    ASSERT_EQ(loaded.value().size(), 3);
    EXPECT_EQ(loaded.value()[2]->index, 2);
    ASSERT_EQ(loaded.value()[2]->fileModels.size(), 1);
    EXPECT_EQ(loaded.value()[2]->fileModels[0]->groupIndex, 2);
}

// A missing macAddress key takes the context's address, while a key present with an empty string
// stays empty.
TEST(ListFile, MissingMacAddressIsThisMachinesOnLocalLists)
{
    const QByteArray xml = plistWith("", "<dict><key>name</key><string>x</string></dict>"
                                         "<dict><key>name</key><string>y</string><key>macAddress</key><string></string></dict>");
    auto loaded = ListFile::decode(xml, systemContext());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded.value()[0]->fileModels[0]->macAddress, QStringLiteral("de:ad:be:ef:00:01"));
    EXPECT_EQ(loaded.value()[0]->fileModels[1]->macAddress, QString());
}

// Each value here has the wrong type for its key, so it reads as if missing: strings come back
// empty, numbers zero and flags false.
TEST(ListFile, ValuesOfTheWrongTypeReadAsMissing)
{
    const QByteArray xml = plistWith(
        "<key>path</key><integer>3</integer><key>isHeader</key><string>true</string>"
        "<key>index</key><true/><key>isNotes</key><integer>1</integer>",
        "<dict><key>name</key><array/><key>path</key><dict/><key>createDate</key><string>12</string>"
        "<key>fileSize</key><real>3.5</real><key>isEncrtypt</key><integer>1</integer>"
        "<key>encryptedPath</key><false/></dict>"
        "<integer>4</integer>");
    auto loaded = ListFile::decode(xml, systemContext());
    ASSERT_TRUE(loaded.ok());
    const GroupModel& g = *loaded.value()[0];
    EXPECT_EQ(g.path, QString());
    EXPECT_FALSE(g.isHeader);
    EXPECT_FALSE(g.isNotes);
    ASSERT_EQ(g.fileModels.size(), 1) << "an entry that is not a dictionary is passed over";
    const FileModel& item = *g.fileModels[0];
    EXPECT_EQ(item.name, QString());
    EXPECT_EQ(item.path, QString());
    EXPECT_EQ(item.createDate, 0);
    EXPECT_EQ(item.fileSize, 0);
    EXPECT_FALSE(item.isHidden);
    EXPECT_EQ(item.encryptedPath, QString());

    // The replace turns the FileModel array into a string, which gives a group with no items
    // rather than an error.
    auto noItems = ListFile::decode(plistWith("", "").replace("<array></array>", "<string>x</string>"),
                                    systemContext());
    ASSERT_TRUE(noItems.ok());
    EXPECT_TRUE(noItems.value()[0]->fileModels.isEmpty());
}

// A NUL inside the group name still lets the name be read, and only its first character is
// checked; a NUL inside the store path drops the item but keeps the group.
TEST(ListFile, NulCharactersInsideStringsAreReadNotTrusted)
{
    QByteArray xml = plistWith("<key>path</key><string>g</string>", itemWith("/home/u/a", "g/1"));
    xml.replace("<string>G</string>", QByteArray("<string>G") + '\0' + "x</string>");
    xml.replace("g/1", QByteArray("g/1") + '\0' + "/x");
    auto loaded = ListFile::decode(xml, systemContext());
    ASSERT_TRUE(loaded.ok());
    ASSERT_EQ(loaded.value().size(), 1);
    EXPECT_TRUE(loaded.value()[0]->name.startsWith(QLatin1Char('G')));
    EXPECT_TRUE(loaded.value()[0]->fileModels.isEmpty()) << "a store path with a NUL is not followed";
}

TEST(ListFile, DeepNestingIsRefusedBeforeParsing)
{
    // Builds levels nested arrays inside the top array, with between put inside each one.
    auto nested = [](int levels, const QByteArray& between) {
        QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>";
        for (int i = 0; i < levels; ++i)
            xml += "<array>" + between;
        for (int i = 0; i < levels; ++i)
            xml += "</array>";
        return xml + "</array></plist>";
    };
    // Deep enough to overflow the stack of a recursive parser.
    EXPECT_FALSE(ListFile::decode(nested(200000, ""), systemContext()).ok());
    // Closing tags hidden in comments or CDATA do not hide the depth.
    EXPECT_FALSE(ListFile::decode(nested(100000, "<!--</array>-->"), systemContext()).ok());
    // The depth check counts only real tags: closing tags inside a comment or CDATA don't lower
    // the count, so these are still refused.
    EXPECT_FALSE(ListFile::decode(nested(100000, "<string><![CDATA[</array>]]></string>"), systemContext()).ok());
    // Shallow nesting and empty containers are fine.
    EXPECT_TRUE(ListFile::decode(nested(10, "<array/><dict/>"), systemContext()).ok());
}

TEST(ListFile, UnreadableBytesAreErrorsNotLists)
{
    // Empty input, non-XML text, a plist whose root is a dict, a truncated file, a binary plist
    // header and a run of NUL bytes must all fail, while an empty root array decodes to an empty
    // list.
    const QByteArray cases[] = {
        QByteArray(),
        "garbage",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict>",
        "bplist00",
        QByteArray(1000, '\0'),
    };
    for (const QByteArray& bytes : cases)
        EXPECT_FALSE(ListFile::decode(bytes, systemContext()).ok()) << bytes.left(60).toStdString();

    auto empty = ListFile::decode("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", systemContext());
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().isEmpty());
}

TEST(ListFile, LoadTellsMissingFromUnreadable)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/list.plist");
    // load returns Missing for an absent file, Unreadable with the path in its error for damaged
    // bytes, and Loaded once a save has written a good file. A save to an empty path fails.
    EXPECT_EQ(ListFile::load(path, systemContext()).status, ListFile::Status::Missing);
    TestFiles::write(path, "damaged");
    const ListFile::Loaded damaged = ListFile::load(path, systemContext());
    EXPECT_EQ(damaged.status, ListFile::Status::Unreadable);
    EXPECT_EQ(damaged.error.path, path);
    ASSERT_TRUE(ListFile::save(path, sampleList()).ok());
    const ListFile::Loaded good = ListFile::load(path, systemContext());
    EXPECT_EQ(good.status, ListFile::Status::Loaded);
    EXPECT_EQ(good.groups.size(), 3);
    EXPECT_FALSE(ListFile::save(QString(), sampleList()).ok());
}

// A list read ahead (at login, off the window's thread) is taken by the next
// load only while the file on disk is still the one that was read.
TEST(ListFile, AListReadAheadIsTakenOnlyWhileTheFileIsTheSame)
{
    // Each case saves a list named "read", reads it ahead under the system context, runs
    // meanwhile, then loads under its own context and checks which name it sees.
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/list.plist");
    const struct
    {
        const char* what;
        std::function<void()> meanwhile;
        ListFile::Context context;
        QString expectedName;
    } cases[] = {
        {"nothing changed", [] {}, systemContext(), QStringLiteral("read")},
        {"saved again", [&] { ASSERT_TRUE(ListFile::save(path, sampleListNamed(QStringLiteral("saved"))).ok()); },
         systemContext(), QStringLiteral("saved")},
        {"written over in place, same size",
         [&] {
             QByteArray bytes = TestFiles::read(path);
             const qsizetype at = bytes.indexOf("<string>read</string>");
             ASSERT_GE(at, 0);
             // 21 is the length of "<string>read</string>"; the new text has the same length, so
             // the file keeps its size yet the load still sees "rean".
             bytes.replace(at, 21, "<string>rean</string>");
             QFile file(path);
             // ReadWrite opens the file without truncating it, so the write overwrites the bytes
             // in place.
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_EQ(file.write(bytes), bytes.size());
         },
         systemContext(), QStringLiteral("rean")},
        {"loaded as another list", [] {},
         {ListFile::Kind::Notes, kNotesOwner, QStringLiteral("de:ad:be:ef:00:01"), QString()},
         QStringLiteral("read")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ListFile::save(path, sampleListNamed(QStringLiteral("read"))).ok());
        ListFile::readAhead(path, systemContext());
        c.meanwhile();
        const ListFile::Loaded loaded = ListFile::load(path, c.context);
        ASSERT_EQ(loaded.status, ListFile::Status::Loaded);
        ASSERT_EQ(loaded.groups.size(), 3);
        EXPECT_EQ(loaded.groups[1]->name, c.expectedName);
        // Under the Notes context, groupName carries the notes owner tag even though the
        // read-ahead used the system context.
        EXPECT_EQ(loaded.groups[1]->groupName, c.context.ownerTag) << "decoded for the load that asked";
        // Clears the read-ahead between cases so one case's read can't be taken by the next.
        ListFile::forgetReadAhead();
    }

    // A damaged file is not read ahead: the load finds it damaged itself.
    TestFiles::write(path, "damaged");
    ListFile::readAhead(path, systemContext());
    // The load reports the damaged file as Unreadable instead of using a read-ahead result.
    EXPECT_EQ(ListFile::load(path, systemContext()).status, ListFile::Status::Unreadable);
}

// Saves taken in one order may be written in another (on the window's thread
// and on a writer thread): an older one written after a newer one is left
// out, since the file holds all it held.
TEST(ListFile, ASaveTakenBeforeTheOneOnDiskIsLeftOut)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/list.plist");
    // Numbers from nextSaveNumber rise with each call for a path.
    const quint64 older = ListFile::nextSaveNumber(path);
    const quint64 newer = ListFile::nextSaveNumber(path);
    ASSERT_LT(older, newer);
    ASSERT_TRUE(ListFile::saveNumbered(path, newer, sampleListNamed(QStringLiteral("newer"))).ok());
    // The older numbered save still reports success, although the file keeps "newer".
    ASSERT_TRUE(ListFile::saveNumbered(path, older, sampleListNamed(QStringLiteral("older"))).ok());
    EXPECT_EQ(ListFile::load(path, systemContext()).groups.value(1)->name, QStringLiteral("newer"));
    // No previous-generation file exists, so the older save replaced nothing.
    EXPECT_FALSE(QFileInfo::exists(ListFile::previousGenerationOf(path))) << "nothing was written over it";

    // A plain save is the newest of all.
    ASSERT_TRUE(ListFile::save(path, sampleListNamed(QStringLiteral("plain"))).ok());
    EXPECT_EQ(ListFile::load(path, systemContext()).groups.value(1)->name, QStringLiteral("plain"));

    // The copy to write stays as it was while the list goes on changing.
    GroupList live = sampleListNamed(QStringLiteral("live"));
    // snapshotOf copies the groups and their items, so later changes to the live name and to an
    // item's isHidden leave the copy as it was, and it encodes the same as a fresh list named
    // "live".
    const GroupList copy = ListFile::snapshotOf(live);
    live[1]->name = QStringLiteral("changed");
    live[1]->fileModels[0]->isHidden = false;
    ASSERT_EQ(copy.size(), live.size());
    EXPECT_EQ(copy[1]->name, QStringLiteral("live"));
    EXPECT_TRUE(copy[1]->fileModels[0]->isHidden);
    EXPECT_EQ(ListFile::encode(copy), ListFile::encode(sampleListNamed(QStringLiteral("live"))));
}

// One hostile record: the group's path, the item's path and its store path, and whether the group
// and the item should survive decoding.
struct HostileCase
{
    const char* groupPath;
    const char* itemPath;
    const char* store;
    bool groupKept;
    bool itemKept;
};

// Gives gtest a readable description of each case in its failure messages.
void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << "group " << c.groupPath << ", item " << c.itemPath << ", store " << c.store;
}

class HostileList : public ::testing::TestWithParam<HostileCase>
{
};

// Decoded as a portable list. A group whose path is absolute, is "." or "..", or climbs out
// through ".." is dropped and logs "Skipping the group". An item whose store is absolute, escapes,
// or is "." or "./" is dropped and logs "Skipping the item", as is an item whose path is outside
// /Volumes or climbs out of it. A kept item's path is moved under the test volumes root and the
// context's volume name, Stick.
TEST_P(HostileList, RecordsThatWouldLeaveTheVaultAreSkippedWithALogLine)
{
    TestEnvironment env;
    const HostileCase& c = GetParam();
    const QByteArray xml = plistWith("<key>path</key><string>" + QByteArray(c.groupPath) + "</string>",
                                     itemWith(c.itemPath, c.store));
    ListFile::Context portable{ListFile::Kind::Portable, QStringLiteral("Stick/V.omb"), QString(),
                               QStringLiteral("Stick")};
    LogCapture log;
    auto loaded = ListFile::decode(xml, portable);
    ASSERT_TRUE(loaded.ok());
    ASSERT_EQ(loaded.value().size(), c.groupKept ? 1 : 0);
    if (!c.groupKept) {
        EXPECT_TRUE(log.contains(QStringLiteral("Skipping the group")));
        return;
    }
    EXPECT_EQ(loaded.value()[0]->fileModels.size(), c.itemKept ? 1 : 0);
    if (!c.itemKept)
        EXPECT_TRUE(log.contains(QStringLiteral("Skipping the item")));
    else
        EXPECT_TRUE(loaded.value()[0]->fileModels[0]->path.startsWith(env.volumes() + QStringLiteral("/Stick/")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileList,
    ::testing::Values(
        HostileCase{"g-1", "/Volumes/Old/a.txt", "g-1/42", true, true},
        HostileCase{"g-1", "/Volumes/Old/a.txt", "./g-1/42", true, true},
        HostileCase{"/etc", "/Volumes/Old/a.txt", "g-1/42", false, false},
        HostileCase{"..", "/Volumes/Old/a.txt", "g-1/42", false, false},
        HostileCase{"g-1/../..", "/Volumes/Old/a.txt", "g-1/42", false, false},
        HostileCase{".", "/Volumes/Old/a.txt", "g-1/42", false, false},
        HostileCase{"g-1", "/Volumes/Old/a.txt", "/home/user", true, false},
        HostileCase{"g-1", "/Volumes/Old/a.txt", "../../home/user", true, false},
        HostileCase{"g-1", "/Volumes/Old/a.txt", "g-1/../../../x", true, false},
        HostileCase{"g-1", "/Volumes/Old/a.txt", ".", true, false},
        HostileCase{"g-1", "/Volumes/Old/a.txt", "./", true, false},
        HostileCase{"g-1", "/Volumes/Old/../../home/user/a.txt", "g-1/42", true, false},
        HostileCase{"g-1", "/home/user/a.txt", "g-1/42", true, false}));

// "..hidden" is a name, not a parent reference, so it passes; an empty path, a path containing a
// NUL and a path that climbs out after its "." and ".." steps are all refused.
TEST(ListFile, ContainedRelativePaths)
{
    EXPECT_TRUE(ListFile::isContainedRelativePath(QStringLiteral("g/42")));
    EXPECT_TRUE(ListFile::isContainedRelativePath(QStringLiteral("..hidden")));
    EXPECT_FALSE(ListFile::isContainedRelativePath(QString()));
    EXPECT_FALSE(ListFile::isContainedRelativePath(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
    EXPECT_FALSE(ListFile::isContainedRelativePath(QStringLiteral("a/./../..")));
}
