#include "format/HiddenFormat.h"
#include "format/VaultKeys.h"
#include "model/GroupFolders.h"
#include "support/TestEnvironment.h"
#include "vault/VaultConversion.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <iostream>

// Kills real ombrel-cli processes at many points of hiding and of unhiding a
// folder of many files ($OMBREL_CRASH_AT makes the process SIGKILL itself at
// its N-th step: nothing is cleaned up, as after a power loss), lets the next
// start put the vault right, and checks that every byte is still there.

namespace {

struct Outcome
{
    bool killed = false;
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Outcome run(const QStringList& args, int crashAt = 0, const QByteArray& input = "pw\n")
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (crashAt > 0)
        environment.insert(QStringLiteral("OMBREL_CRASH_AT"), QString::number(crashAt));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(OMBREL_CLI_PATH), args);
    EXPECT_TRUE(process.waitForStarted(10000));
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    const bool killed = process.exitStatus() == QProcess::CrashExit;
    return {killed, killed ? -1 : process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// Sets up the vault of the test's home in the format, password "pw".
bool initVault(const TestEnvironment& env, const QString& format)
{
    QProcess init;
    init.start(QStringLiteral(OMBREL_CLI_PATH),
               {QStringLiteral("init"), env.home() + QStringLiteral("/V"), QStringLiteral("--format"), format});
    init.write("pw\npw\n");
    init.closeWriteChannel();
    return init.waitForFinished(30000) && init.exitStatus() == QProcess::NormalExit && init.exitCode() == 0;
}

QByteArray content(int file, int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + file * 13 + i / 97) & 0xFF);
    return data;
}

// A folder of many files in sub-folders, text and not, one of several chunks.
void makeFolder(const QString& root)
{
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("%1/part%2/file%3.%4")
                                 .arg(root)
                                 .arg(i % 4)
                                 .arg(i)
                                 .arg(i % 3 == 0 ? QStringLiteral("txt") : QStringLiteral("bin"));
        TestFiles::write(name, content(i, 100 + (i * 1013) % 30000));
    }
    TestFiles::write(root + QStringLiteral("/large.bin"), content(999, 1800000));
    TestFiles::write(root + QStringLiteral("/large.txt"), content(998, 1100000));
    QDir().mkpath(root + QStringLiteral("/empty/nested"));
    // What must come back besides the bytes: links, permissions and times.
    ASSERT_TRUE(QFile::link(QStringLiteral("part1/file1.bin"), root + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(QStringLiteral("gone"), root + QStringLiteral("/part2/dangling")));
    ASSERT_TRUE(QFile::setPermissions(root + QStringLiteral("/part3/file3.txt"), QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(root + QStringLiteral("/part0"), QFile::ReadOwner | QFile::WriteOwner
                                          | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup));
    const QString timed[] = {QStringLiteral("/large.bin"), QStringLiteral("/link"), QStringLiteral("/empty/nested"),
                             QStringLiteral("/part0"), QString()};
    for (const QString& path : timed)
        TestFiles::setTime(root + path, 978'307'200, 123'456'789);
}

QMap<QString, QString> snapshot(const QString& root)
{
    return TestFiles::treeState(root);
}

struct Listed
{
    QString itemRef; // group/item
    bool hidden = false;
};

// The item as the lists show it after a start (which puts right what an
// interrupted job left); an item of a vault on a drive as VAULT:group/item.
std::optional<Listed> listed(const QString& path)
{
    const Outcome list = run({QStringLiteral("list"), QStringLiteral("--json")});
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    const QJsonArray lists = QJsonDocument::fromJson(list.out).object().value(QStringLiteral("lists")).toArray();
    for (const QJsonValue& named : lists) {
        const bool portable = named.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("portable");
        const QString prefix =
            portable ? named.toObject().value(QStringLiteral("owner")).toString() + QLatin1Char(':') : QString();
        for (const QJsonValue& group : named.toObject().value(QStringLiteral("groups")).toArray()) {
            for (const QJsonValue& item : group.toObject().value(QStringLiteral("items")).toArray()) {
                if (item.toObject().value(QStringLiteral("path")).toString() == path) {
                    return Listed{prefix
                                      + QStringLiteral("%1/%2")
                                            .arg(group.toObject().value(QStringLiteral("index")).toInt())
                                            .arg(item.toObject().value(QStringLiteral("index")).toInt()),
                                  item.toObject().value(QStringLiteral("state")).toString()
                                      == QLatin1String("hidden")};
                }
            }
        }
    }
    return std::nullopt;
}

// Every item of the first list's groups by path, as a start (which puts
// right what an interrupted job left) lists it.
QMap<QString, Listed> listedByPath()
{
    QMap<QString, Listed> found;
    const Outcome list = run({QStringLiteral("list"), QStringLiteral("--json")});
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    const QJsonArray lists = QJsonDocument::fromJson(list.out).object().value(QStringLiteral("lists")).toArray();
    for (const QJsonValue& group : lists[0].toObject().value(QStringLiteral("groups")).toArray()) {
        for (const QJsonValue& item : group.toObject().value(QStringLiteral("items")).toArray()) {
            found.insert(item.toObject().value(QStringLiteral("path")).toString(),
                         Listed{QStringLiteral("%1/%2")
                                    .arg(group.toObject().value(QStringLiteral("index")).toInt())
                                    .arg(item.toObject().value(QStringLiteral("index")).toInt()),
                                item.toObject().value(QStringLiteral("state")).toString() == QLatin1String("hidden")});
        }
    }
    return found;
}

// Small files, half of them text, in folder: count of them, their content
// told apart by seed; their paths and contents are appended.
void writeSeparateFiles(const QString& folder, int count, int seed, QStringList& paths, QList<QByteArray>& contents)
{
    for (int i = 0; i < count; ++i) {
        paths.append(QStringLiteral("%1/item%2.%3").arg(folder).arg(i).arg(i % 2 ? QStringLiteral("txt")
                                                                               : QStringLiteral("bin")));
        contents.append(content(i + seed, 200 + (i * 701) % 5000));
        TestFiles::write(paths.last(), contents.last());
    }
}

// Copies everything below from into to, as it is (links, modes, times).
bool copyTree(const QString& from, const QString& to)
{
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to});
    return copy.waitForFinished(60000) && copy.exitCode() == 0;
}

// The points to kill at: every one of the first steps, then ever wider apart
// until a run gets through; then each of the last few steps before that.
class Schedule
{
public:
    int next()
    {
        if (m_end > 0)
            return m_tail > 0 ? m_end - m_tail-- : 0;
        m_current = m_current < 8 ? m_current + 1 : m_current + m_current / 2;
        return m_current;
    }
    void survived(int at)
    {
        if (m_end == 0) {
            m_end = at;
            m_tail = std::min(4, at - 1);
        }
    }
    bool done() const { return m_end > 0 && m_tail == 0; }

private:
    int m_current = 0;
    int m_end = 0;
    int m_tail = 0;
};

} // namespace

// Both stored formats: a vault's format changes every file a job writes.
class Crash : public ::testing::TestWithParam<const char*>
{
};

TEST_P(Crash, KillingHideAndUnhideAtManyPointsLosesNothing)
{
    TestEnvironment env;
    ASSERT_TRUE(initVault(env, QString::fromLatin1(GetParam())));

    int kills = 0;
    int runs = 0;
    Schedule hideSchedule;
    Schedule unhideSchedule;
    while (!hideSchedule.done() || !unhideSchedule.done()) {
        ASSERT_LT(++runs, 200) << "the schedule does not end";
        const QString folder = env.home() + QStringLiteral("/data%1").arg(runs);
        SCOPED_TRACE(folder.toStdString());
        makeFolder(folder);
        const auto before = snapshot(folder);

        // Hide, killed at a point of the schedule.
        const int hideAt = hideSchedule.done() ? 0 : hideSchedule.next();
        const Outcome hide = run({QStringLiteral("add"), folder}, hideAt);
        if (hide.killed)
            ++kills;
        else if (hideAt > 0)
            hideSchedule.survived(hideAt);
        auto item = listed(folder);
        if (!item) {
            EXPECT_EQ(snapshot(folder), before) << "killed before the item was listed";
            ASSERT_TRUE(QDir(folder).removeRecursively());
            continue;
        }
        if (item->hidden) {
            EXPECT_FALSE(QFileInfo::exists(folder));
            const Outcome verify = run({QStringLiteral("verify")});
            EXPECT_EQ(verify.status, 0) << verify.out.toStdString();
        } else {
            EXPECT_EQ(snapshot(folder), before);
            ASSERT_EQ(run({QStringLiteral("hide"), item->itemRef}).status, 0);
        }

        // Unhide, killed at a point of the schedule.
        const int unhideAt = unhideSchedule.done() ? 0 : unhideSchedule.next();
        const Outcome unhide = run({QStringLiteral("unhide"), item->itemRef}, unhideAt);
        if (unhide.killed)
            ++kills;
        else if (unhideAt > 0)
            unhideSchedule.survived(unhideAt);
        item = listed(folder);
        ASSERT_TRUE(item);
        if (item->hidden) {
            const Outcome again = run({QStringLiteral("unhide"), item->itemRef});
            ASSERT_EQ(again.status, 0) << again.err.toStdString();
        }
        EXPECT_EQ(snapshot(folder), before) << "every byte is back";
        ASSERT_EQ(run({QStringLiteral("remove"), item->itemRef}).status, 0);
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
    std::cout << kills << " processes killed in " << runs << " rounds" << std::endl;
    EXPECT_GE(kills, 20);
}

// An add of many separate items writes its list now and then, not after every
// item: job records alone say where the items finished since the last write
// are. Killed at many points of such an add, every original is either in its
// place and whole, or listed hidden with a sound hidden copy, and every byte
// comes back.
TEST_P(Crash, KillingAnAddOfManySeparateItemsLosesNothing)
{
    TestEnvironment env;
    ASSERT_TRUE(initVault(env, QString::fromLatin1(GetParam())));
    constexpr int kItems = 24;
    int kills = 0;
    int rounds = 0;
    Schedule schedule;
    while (!schedule.done()) {
        ASSERT_LT(++rounds, 200) << "the schedule does not end";
        const QString folder = env.home() + QStringLiteral("/many%1").arg(rounds);
        SCOPED_TRACE(folder.toStdString());
        QStringList paths;
        QList<QByteArray> contents;
        writeSeparateFiles(folder, kItems, rounds * 100, paths, contents);

        const int at = schedule.next();
        const Outcome add = run(QStringList{QStringLiteral("add")} + paths, at);
        if (add.killed) {
            ++kills;
        } else {
            ASSERT_EQ(add.status, 0) << add.err.toStdString();
            if (at > 0)
                schedule.survived(at);
        }

        const QMap<QString, Listed> items = listedByPath();
        QStringList refs;
        for (int i = 0; i < kItems; ++i) {
            const auto item = items.constFind(paths.at(i));
            if (item != items.constEnd() && item->hidden)
                EXPECT_FALSE(QFileInfo::exists(paths.at(i))) << "listed hidden, yet still there: " << i;
            else
                EXPECT_EQ(TestFiles::read(paths.at(i)), contents.at(i)) << "not hidden, and changed: " << i;
            if (item != items.constEnd())
                refs.append(item->itemRef);
        }
        if (!add.killed) {
            EXPECT_EQ(refs.size(), kItems) << "a whole add lists every item";
        }
        const Outcome verify = run({QStringLiteral("verify")});
        EXPECT_EQ(verify.status, 0) << verify.out.toStdString();

        if (!refs.isEmpty()) {
            const Outcome removed = run(QStringList{QStringLiteral("remove")} + refs);
            ASSERT_EQ(removed.status, 0) << removed.err.toStdString();
        }
        for (int i = 0; i < kItems; ++i)
            EXPECT_EQ(TestFiles::read(paths.at(i)), contents.at(i)) << "every byte is back: " << i;
        EXPECT_TRUE(listedByPath().isEmpty()) << "every item was removed";
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
    std::cout << kills << " processes killed in " << rounds << " rounds" << std::endl;
    EXPECT_GE(kills, 10);
}

// An unhide of many separate items goes in batches that share their syncs.
// Killed at many points of it, every item is either back in its place and
// whole, or still listed hidden with a sound hidden copy; never both gone.
TEST_P(Crash, KillingAnUnhideOfManySeparateItemsLosesNothing)
{
    TestEnvironment env;
    ASSERT_TRUE(initVault(env, QString::fromLatin1(GetParam())));
    constexpr int kItems = 24;
    int kills = 0;
    int rounds = 0;
    Schedule schedule;
    while (!schedule.done()) {
        ASSERT_LT(++rounds, 200) << "the schedule does not end";
        const QString folder = env.home() + QStringLiteral("/back%1").arg(rounds);
        SCOPED_TRACE(folder.toStdString());
        QStringList paths;
        QList<QByteArray> contents;
        writeSeparateFiles(folder, kItems, rounds * 100, paths, contents);
        const Outcome add = run(QStringList{QStringLiteral("add")} + paths);
        ASSERT_EQ(add.status, 0) << add.err.toStdString();
        QStringList refs;
        {
            const QMap<QString, Listed> items = listedByPath();
            for (const QString& path : std::as_const(paths)) {
                ASSERT_TRUE(items.contains(path) && items.value(path).hidden) << path.toStdString();
                refs.append(items.value(path).itemRef);
            }
        }

        const int at = schedule.next();
        const Outcome unhide = run(QStringList{QStringLiteral("unhide")} + refs, at);
        if (unhide.killed) {
            ++kills;
        } else {
            ASSERT_EQ(unhide.status, 0) << unhide.err.toStdString();
            if (at > 0)
                schedule.survived(at);
        }

        const QMap<QString, Listed> items = listedByPath();
        QStringList stillHidden;
        for (int i = 0; i < kItems; ++i) {
            const auto item = items.constFind(paths.at(i));
            ASSERT_NE(item, items.constEnd()) << "every item stays listed: " << i;
            if (item->hidden) {
                EXPECT_FALSE(QFileInfo::exists(paths.at(i))) << "listed hidden, yet back: " << i;
                stillHidden.append(item->itemRef);
            } else {
                EXPECT_EQ(TestFiles::read(paths.at(i)), contents.at(i)) << "listed back, and changed: " << i;
            }
        }
        if (!unhide.killed) {
            EXPECT_TRUE(stillHidden.isEmpty()) << "a whole unhide brings every item back";
        }
        const Outcome verify = run({QStringLiteral("verify")});
        EXPECT_EQ(verify.status, 0) << verify.out.toStdString();

        const Outcome removed = run(QStringList{QStringLiteral("remove")} + refs);
        ASSERT_EQ(removed.status, 0) << removed.err.toStdString();
        for (int i = 0; i < kItems; ++i)
            EXPECT_EQ(TestFiles::read(paths.at(i)), contents.at(i)) << "every byte is back: " << i;
        EXPECT_TRUE(listedByPath().isEmpty()) << "every item was removed";
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
    std::cout << kills << " processes killed in " << rounds << " rounds" << std::endl;
    EXPECT_GE(kills, 10);
}

// A store whose list was lost, restored into a folder ('recover --to DIR'):
// the run is killed at each of its steps in turn (writing the item back,
// then removing the store file by file), and run again. The second run
// finishes what the first began: the item is in the folder once and whole,
// no store or record of the restore is left, and the vault verifies.
TEST_P(Crash, KillingARestoreOfALostStoreAtEachStepLeavesOneWholeCopy)
{
    TestEnvironment env;
    ASSERT_TRUE(initVault(env, QString::fromLatin1(GetParam())));
    const QString vault = env.home() + QStringLiteral("/V.omb");
    const QString folder = env.home() + QStringLiteral("/item");
    TestFiles::write(folder + QStringLiteral("/a.txt"), content(1, 3000));
    TestFiles::write(folder + QStringLiteral("/b/c.bin"), content(2, 70000));
    TestFiles::write(folder + QStringLiteral("/b/d.txt"), content(3, 500));
    TestFiles::write(folder + QStringLiteral("/e.bin"), content(4, 9000));
    const auto before = snapshot(folder);
    ASSERT_EQ(run({QStringLiteral("add"), folder}).status, 0);
    // Both generations of the list lost: the item's store is an orphan.
    ASSERT_TRUE(QFile::remove(vault + QStringLiteral("/GroupDirlist.plist")));
    ASSERT_TRUE(QFile::remove(vault + QStringLiteral("/GroupDirlist.plist.previous")));
    EXPECT_EQ(run({QStringLiteral("list")}).status, 1) << "the list is made anew, and the user told";
    ASSERT_TRUE(run({QStringLiteral("recover")}).out.contains("orphan: "));
    QTemporaryDir saved;
    ASSERT_TRUE(copyTree(env.root(), saved.path()));

    const QString back = env.home() + QStringLiteral("/Back");
    const QStringList restore{QStringLiteral("recover"), QStringLiteral("--to"), back};
    auto restoredOnce = [&] {
        EXPECT_EQ(QDir(back).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("item")})
            << "one copy, and nothing beside it";
        EXPECT_EQ(snapshot(back + QStringLiteral("/item")), before) << "every byte is back";
        EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/.ombrel-restore")));
        const Outcome verify = run({QStringLiteral("verify")});
        EXPECT_EQ(verify.status, 0) << verify.out.toStdString();
        EXPECT_FALSE(verify.out.contains("no item points to")) << "no store is left behind";
    };
    int kills = 0;
    for (int at = 1;; ++at) {
        ASSERT_LT(at, 1000) << "the restore never ends";
        SCOPED_TRACE(at);
        ASSERT_TRUE(QDir(env.root()).removeRecursively() && QDir().mkpath(env.root()));
        ASSERT_TRUE(copyTree(saved.path(), env.root()));
        const Outcome first = run(restore, at);
        if (!first.killed) {
            ASSERT_EQ(first.status, 0) << first.err.toStdString();
            restoredOnce();
            break;
        }
        ++kills;
        const Outcome again = run(restore);
        ASSERT_EQ(again.status, 0) << again.err.toStdString() << again.out.toStdString();
        EXPECT_TRUE(again.out.contains("restored: " + back.toUtf8() + "/item\n")) << again.out.toStdString();
        restoredOnce();
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GE(kills, 10);
}

// The first add onto a drive makes the drive's vault. Killed at each of its
// steps in turn, it leaves the vault folder, whenever the folder is there,
// with the lock file of the process that made it (a kill leaves it behind):
// from its first moment no other Ombrel could have written there. A run that
// is not killed lets go of it.
TEST_P(Crash, AVaultMadeOnADriveIsLockedFromItsFirstMoment)
{
    TestEnvironment env;
    ASSERT_TRUE(initVault(env, QString::fromLatin1(GetParam())));
    const QString stick = env.addVolume(QStringLiteral("Stick"));
    const QString vault = stick + QStringLiteral("/Vault.omb");
    TestFiles::write(stick + QStringLiteral("/trip.bin"), content(5, 20000));
    QTemporaryDir saved;
    ASSERT_TRUE(copyTree(env.root(), saved.path()));

    int kills = 0;
    for (int at = 1;; ++at) {
        ASSERT_LT(at, 1000) << "the add never ends";
        SCOPED_TRACE(at);
        ASSERT_TRUE(QDir(env.root()).removeRecursively() && QDir().mkpath(env.root()));
        ASSERT_TRUE(copyTree(saved.path(), env.root()));
        const Outcome add = run({QStringLiteral("add"), stick + QStringLiteral("/trip.bin")}, at);
        if (!add.killed) {
            ASSERT_EQ(add.status, 0) << add.err.toStdString();
            EXPECT_TRUE(add.err.isEmpty()) << add.err.toStdString();
            EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/.ombrel-lock"))) << "let go at the end";
            break;
        }
        ++kills;
        if (QFileInfo::exists(vault)) {
            EXPECT_TRUE(QFileInfo(vault + QStringLiteral("/.ombrel-lock")).isFile())
                << "a vault folder without its maker's lock";
        }
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GE(kills, 5);
}

INSTANTIATE_TEST_SUITE_P(Formats, Crash, ::testing::Values("sealed", "compatible"));

// A conversion killed at every step of it, then started again, converts the
// whole vault; at no point is the vault unusable, and every item comes back.
TEST_P(Crash, KillingAConversionAtEveryStepLosesNothing)
{
    const QString from = QString::fromLatin1(GetParam());
    const QString to = from == QLatin1String("sealed") ? QStringLiteral("compatible") : QStringLiteral("sealed");
    TestEnvironment env;
    ASSERT_TRUE(initVault(env, from));
    QStringList folders;
    QList<QMap<QString, QString>> before;
    for (int i = 0; i < 3; ++i) {
        folders.append(env.home() + QStringLiteral("/item%1").arg(i));
        makeFolder(folders.last());
        before.append(snapshot(folders.last()));
        ASSERT_EQ(run({QStringLiteral("add"), folders.last()}).status, 0);
    }

    // Every one of the first steps, then ever wider apart until a run gets through.
    int kills = 0;
    for (int at = 1;; at = at < 8 ? at + 1 : at + at / 2) {
        ASSERT_LT(at, 100000) << "the conversion never ends";
        const Outcome converted = run({QStringLiteral("convert"), QStringLiteral("--to"), to}, at);
        // Whatever the step, the vault opens and its items are listed.
        for (const QString& folder : std::as_const(folders)) {
            const auto item = listed(folder);
            ASSERT_TRUE(item) << "killed at " << at;
            EXPECT_TRUE(item->hidden);
        }
        if (!converted.killed) {
            ASSERT_EQ(converted.status, 0) << converted.err.toStdString();
            break;
        }
        ++kills;
    }
    EXPECT_GE(kills, 6);
    EXPECT_TRUE(run({QStringLiteral("info")}).out.contains("format: " + to.toUtf8()));
    const Outcome verify = run({QStringLiteral("verify")});
    EXPECT_EQ(verify.status, 0) << verify.out.toStdString();
    EXPECT_FALSE(verify.out.contains("no item points to")) << "no store is left behind";
    for (int i = 0; i < folders.size(); ++i) {
        const auto item = listed(folders.at(i));
        ASSERT_TRUE(item);
        const Outcome unhide = run({QStringLiteral("unhide"), item->itemRef});
        ASSERT_EQ(unhide.status, 0) << unhide.err.toStdString();
        EXPECT_EQ(snapshot(folders.at(i)), before.at(i)) << "every byte is back";
    }
}

// A sealed vault whose group folders still have the compatible format's names
// (a conversion keeps them) renames them at its next save. Killed at each
// step of that save, started again from the same vault each time: every item
// is found and whole at the next start, and no store is left unlisted.
TEST(GroupFolderCrash, KillingTheRenameOfGroupFoldersAtEachStepLosesNothing)
{
    TestEnvironment env;
    ASSERT_TRUE(initVault(env, QStringLiteral("compatible")));
    ASSERT_EQ(run({QStringLiteral("group"), QStringLiteral("add"), QStringLiteral("Taxes")}).status, 0);
    const QString folder = env.home() + QStringLiteral("/trip");
    makeFolder(folder);
    const QMap<QString, QString> folderBefore = snapshot(folder);
    const QString a = env.home() + QStringLiteral("/a.bin");
    const QString b = env.home() + QStringLiteral("/b.txt");
    TestFiles::write(a, content(1, 70000));
    TestFiles::write(b, content(2, 3000));
    ASSERT_EQ(run({QStringLiteral("add"), folder}).status, 0);
    ASSERT_EQ(run({QStringLiteral("add"), QStringLiteral("--group"), QStringLiteral("2"), a, b}).status, 0);
    ASSERT_EQ(run({QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("sealed")}).status, 0);

    const QString vault = env.home() + QStringLiteral("/V.omb");
    auto groupFolders = [&vault](bool hashNamed) {
        QStringList found;
        for (const QString& name : QDir(vault).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (hashNamed ? GroupFolders::isHashNamed(name) : GroupFolders::isRandomName(name))
                found.append(name);
        }
        return found;
    };
    ASSERT_EQ(groupFolders(true).size(), 2) << "the conversion kept the group folders";

    QTemporaryDir saved;
    const QStringList places{QStringLiteral("home"), QStringLiteral("data"), QStringLiteral("config")};
    for (const QString& place : places) {
        ASSERT_TRUE(QDir().mkpath(saved.path() + QLatin1Char('/') + place));
        ASSERT_TRUE(copyTree(env.root() + QLatin1Char('/') + place, saved.path() + QLatin1Char('/') + place));
    }
    int kills = 0;
    for (int at = 1;; ++at) {
        ASSERT_LT(at, 1000) << "the save never ends";
        for (const QString& place : places) {
            const QString here = env.root() + QLatin1Char('/') + place;
            ASSERT_TRUE(QDir(here).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(here));
            ASSERT_TRUE(copyTree(saved.path() + QLatin1Char('/') + place, here));
        }
        const Outcome renamed = run({QStringLiteral("group"), QStringLiteral("rename"), QStringLiteral("2"),
                                     QStringLiteral("Money")},
                                    at);
        // Whatever the step, the next start finds every item and reads every file whole.
        const Outcome verify = run({QStringLiteral("verify")});
        EXPECT_EQ(verify.status, 0) << "killed at " << at << ": " << verify.out.toStdString() << verify.err.toStdString();
        const QMap<QString, Listed> items = listedByPath();
        EXPECT_EQ(items.size(), 3) << "killed at " << at;
        if (!renamed.killed) {
            ASSERT_EQ(renamed.status, 0) << renamed.err.toStdString();
            break;
        }
        ++kills;
    }
    EXPECT_GE(kills, 2) << "a kill after each folder's rename";
    EXPECT_TRUE(groupFolders(true).isEmpty());
    EXPECT_EQ(groupFolders(false).size(), 2);
    const QMap<QString, Listed> items = listedByPath();
    for (const QString& path : {folder, a, b}) {
        ASSERT_TRUE(items.contains(path)) << path.toStdString();
        const Outcome unhide = run({QStringLiteral("unhide"), items.value(path).itemRef});
        ASSERT_EQ(unhide.status, 0) << unhide.err.toStdString();
    }
    EXPECT_EQ(snapshot(folder), folderBefore);
    EXPECT_EQ(TestFiles::read(a), content(1, 70000));
    EXPECT_EQ(TestFiles::read(b), content(2, 3000));
}

// A change of the master password killed at each of its steps: the vault
// opens afterwards with the old password or the new one, never with neither,
// and its items come back whole.
TEST_P(Crash, KillingAPasswordChangeLeavesAVaultOnePasswordOpens)
{
    TestEnvironment env;
    ASSERT_TRUE(initVault(env, QString::fromLatin1(GetParam())));
    const QString folder = env.home() + QStringLiteral("/item");
    makeFolder(folder);
    const QMap<QString, QString> before = snapshot(folder);
    ASSERT_EQ(run({QStringLiteral("add"), folder}).status, 0);

    const QByteArray change = "pw\nNew pass 7!\nNew pass 7!\n";
    int kills = 0;
    for (int at = 1;; ++at) {
        ASSERT_LT(at, 200) << "the change never ends";
        const Outcome changed = run({QStringLiteral("passwd"), QStringLiteral("--hint"), QStringLiteral("h")}, at, change);
        const bool oldOpens = run({QStringLiteral("list")}, 0, "pw\n").status == 0;
        const bool newOpens = run({QStringLiteral("list")}, 0, "New pass 7!\n").status == 0;
        EXPECT_NE(oldOpens, newOpens) << "killed at " << at << ": exactly one password opens the vault";
        if (!changed.killed) {
            ASSERT_EQ(changed.status, 0) << changed.err.toStdString();
            ASSERT_TRUE(newOpens);
            break;
        }
        ++kills;
        // Back to the old password for the next step, when the change went through.
        if (newOpens) {
            ASSERT_EQ(run({QStringLiteral("passwd"), QStringLiteral("--hint"), QStringLiteral("h")}, 0,
                          "New pass 7!\npw\npw\n")
                          .status,
                      0);
        }
    }
    EXPECT_GE(kills, 2);
    // Nothing the old password opens is left once the change went through.
    EXPECT_FALSE(QFileInfo::exists(VaultKeys::previousKeyFilePath(env.home() + QStringLiteral("/V"))));
    ASSERT_EQ(run({QStringLiteral("passwd"), QStringLiteral("--hint"), QStringLiteral("h")}, 0, "New pass 7!\npw\npw\n")
                  .status,
              0);
    const auto item = listed(folder);
    ASSERT_TRUE(item);
    const Outcome unhide = run({QStringLiteral("unhide"), item->itemRef});
    ASSERT_EQ(unhide.status, 0) << unhide.err.toStdString();
    EXPECT_EQ(snapshot(folder), before) << "every byte is back";
}

namespace {

// The vault a conversion is killed in: this computer's, or the one a drive
// holds (converted with --vault), in either format to start from.
struct ConversionCase
{
    const char* from;
    bool drive;
};

void PrintTo(const ConversionCase& c, std::ostream* out)
{
    *out << c.from << (c.drive ? " on a drive" : " here");
}

class ConversionCrash : public ::testing::TestWithParam<ConversionCase>
{
};

// Whether a file is one the compatible format keeps plain things in: a list
// (an XML property list, or one half written), or a stored file in the
// hidden-file frame, whose body is the plain content unless the item is a
// text file.
bool compatibleFile(const QString& relative, const QByteArray& content)
{
    const QString name = QFileInfo(relative).fileName();
    if (QRegularExpression(QStringLiteral("^\\.?Group\\w+\\.plist")).match(name).hasMatch())
        return !content.startsWith("OMBS");
    return HiddenFormat::readFrame(content.left(HiddenFormat::kMaxHeaderLength)).has_value();
}

// Every place below the vault folder where a piece of a hidden item's
// content or one of its names shows in the clear. Nothing plain is written
// but the compatible format's own files: those count only when the vault is
// sealed with no conversion in progress. Plain copies of a conversion (its
// old work folder) count always.
QStringList exposed(const QString& vault, const QList<QByteArray>& needles, const QStringList& names)
{
    const bool sealedAndSettled = QFileInfo::exists(vault + QStringLiteral("/.ombrel-key"))
        && !QFileInfo::exists(vault + QStringLiteral("/.ombrel-convert.json"));
    QStringList found;
    QDirIterator it(vault, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(vault).relativeFilePath(it.next());
        if (relative.contains(QLatin1String(".ombrel-convert-work")))
            found.append(relative + QStringLiteral(" (a conversion's work folder)"));
        for (const QString& name : names) {
            if (relative.contains(name))
                found.append(relative + QStringLiteral(" is named after ") + name);
        }
        if (!it.fileInfo().isFile() || it.fileInfo().isSymLink())
            continue;
        const QByteArray content = TestFiles::read(it.filePath());
        for (const QByteArray& needle : needles) {
            if (content.contains(needle) && (sealedAndSettled || !compatibleFile(relative, content)))
                found.append(relative + QStringLiteral(" holds ") + QString::fromLatin1(needle.left(12).toHex()));
        }
    }
    return found;
}

} // namespace

// A small vault's first conversion, killed at each of its steps in turn (the
// switch of its lists and key file among them) and then started again: the
// vault opens at every point, and the second run leaves it whole.
TEST_P(ConversionCrash, KillingASmallConversionAtEachStepLosesNothing)
{
    const QString from = QString::fromLatin1(GetParam().from);
    const QString to = from == QLatin1String("sealed") ? QStringLiteral("compatible") : QStringLiteral("sealed");
    TestEnvironment env;
    ASSERT_TRUE(initVault(env, from));
    // On a drive, the item goes into the drive's own vault, made in the format
    // of this computer's.
    const QString place = GetParam().drive ? env.addVolume(QStringLiteral("Stick")) : env.home();
    const QString vault = GetParam().drive ? place + QStringLiteral("/Vault.omb") : env.home() + QStringLiteral("/V.omb");
    QStringList convert{QStringLiteral("convert"), QStringLiteral("--to"), to};
    if (GetParam().drive)
        convert << QStringLiteral("--vault") << QStringLiteral("Stick/Vault.omb");
    const QString folder = place + QStringLiteral("/small");
    TestFiles::write(folder + QStringLiteral("/a.txt"), content(1, 3000));
    TestFiles::write(folder + QStringLiteral("/b/c.bin"), content(2, 70000));
    const auto before = snapshot(folder);
    // What must never show in the clear where the vault does not keep it so.
    const QList<QByteArray> needles{content(1, 3000).mid(1000, 48), content(2, 70000).mid(30000, 48),
                                    content(2, 70000).mid(69900, 48), "small", "a.txt", "c.bin"};
    const QStringList names{QStringLiteral("small"), QStringLiteral("a.txt"), QStringLiteral("c.bin")};
    ASSERT_EQ(run({QStringLiteral("add"), folder}).status, 0);
    ASSERT_TRUE(QFileInfo::exists(vault + QStringLiteral("/.ombrel-key")) == (from == QLatin1String("sealed")));
    // Everything the test's processes keep, to start each round from.
    QTemporaryDir saved;
    ASSERT_TRUE(copyTree(env.root(), saved.path()));

    int kills = 0;
    for (int at = 1;; ++at) {
        ASSERT_LT(at, 2000) << "the conversion never ends";
        SCOPED_TRACE(at);
        ASSERT_TRUE(QDir(env.root()).removeRecursively() && QDir().mkpath(env.root()));
        ASSERT_TRUE(copyTree(saved.path(), env.root()));
        const Outcome killed = run(convert, at);
        if (!killed.killed) {
            ASSERT_EQ(killed.status, 0) << killed.err.toStdString();
            break;
        }
        ++kills;
        EXPECT_EQ(exposed(vault, needles, names), QStringList()) << "after the kill";
        ASSERT_TRUE(listed(folder)) << "the vault opens after the kill";
        // The next opening finished what the switch left to clean up.
        EXPECT_EQ(exposed(vault, needles, names), QStringList()) << "after the next opening";
        if (VaultKeys::isSealed(vault) == (to == QLatin1String("sealed"))) {
            EXPECT_FALSE(VaultConversion::pendingConversion(vault)) << "nothing is left of a switched conversion";
        }
        const Outcome again = run(convert);
        ASSERT_EQ(again.status, 0) << again.err.toStdString();
        ASSERT_EQ(QFileInfo::exists(vault + QStringLiteral("/.ombrel-key")), to == QLatin1String("sealed"));
        ASSERT_FALSE(QFileInfo::exists(vault + QStringLiteral("/.ombrel-convert.json")));
        const Outcome verify = run({QStringLiteral("verify")});
        ASSERT_EQ(verify.status, 0) << verify.out.toStdString();
        ASSERT_FALSE(verify.out.contains("no item points to")) << "no store is left behind";
        EXPECT_EQ(exposed(vault, needles, names), QStringList()) << "converted";
        const auto item = listed(folder);
        ASSERT_TRUE(item);
        ASSERT_EQ(run({QStringLiteral("unhide"), item->itemRef}).status, 0);
        ASSERT_EQ(snapshot(folder), before);
    }
    EXPECT_GE(kills, 10);
}

INSTANTIATE_TEST_SUITE_P(Vaults, ConversionCrash,
                         ::testing::Values(ConversionCase{"sealed", false}, ConversionCase{"compatible", false},
                                           ConversionCase{"sealed", true}, ConversionCase{"compatible", true}));
