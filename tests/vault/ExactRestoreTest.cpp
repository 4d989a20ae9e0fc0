#include "app/AppDelegate.h"
#include "core/FileIO.h"
#include "format/HiddenFormat.h"
#include "engine/HidingEngine.h"
#include "model/GroupLists.h"
#include "engine/Manifest.h"
#include "support/TestEnvironment.h"
#include "vault/ItemJobs.h"
#include "cli/WaitForJobs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// What comes back from an unhide is what was hidden: content, kind,
// permission bits, times and links; and a hidden copy damaged on disk is
// found and never put back as if it were the original.

namespace {

constexpr qint64 k2001 = 978'307'200; // 2001-01-01

void chmodOrFail(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

void link(const QString& target, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0)
        << at.toStdString();
}

// Restores the process umask when it goes.
struct Umask
{
    explicit Umask(mode_t mask) : saved(::umask(mask)) {}
    ~Umask() { ::umask(saved); }
    mode_t saved;
};

class ExactRestore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        lists = std::make_unique<GroupLists>(app);
        EXPECT_EQ(lists->setUp(), QList<Error>());
        jobs = std::make_unique<ItemJobs>(app, *lists);
        QObject::connect(jobs.get(), &ItemJobs::itemFinished, jobs.get(),
                         [this](const FileModelPtr&, bool reached, const QList<Error>& problems) {
                             finished.append({reached, Error::messages(problems).join(QLatin1Char('\n'))});
                         });
    }

    QString home(const QString& relative) const { return env.home() + QLatin1Char('/') + relative; }

    FileModelPtr add(const QString& path)
    {
        finished.clear();
        auto added = jobs->AddFileActionForPaths({path});
        EXPECT_TRUE(added.ok()) << added.error().toStdString();
        waitForJobs(*jobs);
        return added.ok() && !added.value().isEmpty() ? added.value().first() : nullptr;
    }

    // Unhides and returns the job's message (empty on success).
    QString unhide(const FileModelPtr& item)
    {
        finished.clear();
        auto started = jobs->unhideItem(item);
        EXPECT_TRUE(started.ok()) << started.error().toStdString();
        waitForJobs(*jobs);
        EXPECT_EQ(finished.size(), 1);
        return finished.isEmpty() || finished.first().first ? QString() : finished.first().second;
    }

    TestEnvironment env;
    QString root;
    AppDelegate app;
    std::unique_ptr<GroupLists> lists;
    std::unique_ptr<ItemJobs> jobs;
    QList<QPair<bool, QString>> finished;
};

// A project folder with every kind of entry and the metadata people rely on.
void makeProject(const QString& top, const QString& outside)
{
    TestFiles::write(top + QStringLiteral("/build.sh"), "#!/bin/sh\necho build\n");
    chmodOrFail(top + QStringLiteral("/build.sh"), 0755);
    TestFiles::write(top + QStringLiteral("/keys/id_ed25519"), "-----BEGIN PRIVATE KEY-----\n");
    chmodOrFail(top + QStringLiteral("/keys/id_ed25519"), 0600);
    chmodOrFail(top + QStringLiteral("/keys"), 0700);
    TestFiles::write(top + QStringLiteral("/tools/run"), TestFiles::noise(700'000, 3)); // two chunks
    chmodOrFail(top + QStringLiteral("/tools/run"), 0700);
    TestFiles::write(top + QStringLiteral("/README read me.txt"), "read-only text\n");
    chmodOrFail(top + QStringLiteral("/README read me.txt"), 0444);
    TestFiles::write(top + QStringLiteral("/shared/Ünïcødé 名前.bin"), TestFiles::noise(1000, 4));
    chmodOrFail(top + QStringLiteral("/shared"), 0750);
    TestFiles::write(top + QStringLiteral("/frozen/inside"), "in a read-only folder");
    chmodOrFail(top + QStringLiteral("/frozen"), 0555);
    QDir().mkpath(top + QStringLiteral("/empty/nested"));
    TestFiles::write(top + QStringLiteral("/empty.bin"), QByteArray());

    TestFiles::write(outside + QStringLiteral("/data.txt"), "outside the item");
    link(QStringLiteral("build.sh"), top + QStringLiteral("/relative-to-file"));
    link(QStringLiteral("../shared"), top + QStringLiteral("/tools/relative-to-folder"));
    link(outside, top + QStringLiteral("/absolute-to-folder"));
    link(outside + QStringLiteral("/data.txt"), top + QStringLiteral("/absolute-to-file"));
    link(QStringLiteral("nowhere/at/all"), top + QStringLiteral("/dangling"));

    // Times last, deepest first, so that nothing written later moves them.
    const QString timed[] = {QStringLiteral("/build.sh"), QStringLiteral("/keys/id_ed25519"),
                             QStringLiteral("/tools/run"), QStringLiteral("/README read me.txt"),
                             QStringLiteral("/shared/Ünïcødé 名前.bin"), QStringLiteral("/frozen/inside"),
                             QStringLiteral("/dangling"), QStringLiteral("/relative-to-file"),
                             QStringLiteral("/empty/nested"), QStringLiteral("/empty"), QStringLiteral("/keys"),
                             QStringLiteral("/tools"), QStringLiteral("/shared"), QStringLiteral("/frozen"),
                             QString()};
    long nanoseconds = 123'456'789;
    for (const QString& relative : timed) {
        TestFiles::setTime(top + relative, k2001 + (nanoseconds % 1000), nanoseconds);
        ++nanoseconds;
    }
}

} // namespace

TEST_F(ExactRestore, EveryKindOfEntryComesBackWithItsModeTimesAndTarget)
{
    const QString outside = home(QStringLiteral("Elsewhere"));
    const QString project = home(QStringLiteral("Project"));
    makeProject(project, outside);

    const QString single = home(QStringLiteral("secret.key"));
    TestFiles::write(single, "a private file");
    chmodOrFail(single, 0600);
    TestFiles::setTime(single, k2001, 999'999'999);

    const QString textFolder = home(QStringLiteral("Letters.txt")); // every file in it has an encrypted body
    TestFiles::write(textFolder + QStringLiteral("/one"), "first letter");
    chmodOrFail(textFolder + QStringLiteral("/one"), 0640);
    TestFiles::setTime(textFolder + QStringLiteral("/one"), k2001 + 5, 5);
    TestFiles::setTime(textFolder, k2001 + 6, 6);

    const QString topLinkToFolder = home(QStringLiteral("shortcut"));
    link(outside, topLinkToFolder);
    TestFiles::setTime(topLinkToFolder, k2001 + 7, 7);
    const QString topDangling = home(QStringLiteral("broken"));
    link(QStringLiteral("../gone"), topDangling);

    const QString items[] = {project, single, textFolder, topLinkToFolder, topDangling};
    const auto outsideBefore = TestFiles::treeState(outside);
    for (const QString& path : items) {
        SCOPED_TRACE(path.toStdString());
        const auto before = TestFiles::treeState(path);
        const FileModelPtr item = add(path);
        ASSERT_TRUE(item);
        ASSERT_EQ(finished, (QList<QPair<bool, QString>>{{true, QString()}}));
        EXPECT_FALSE(FileIO::existsNoFollow(path)) << "the original is gone";
        EXPECT_EQ(TestFiles::treeState(outside), outsideBefore) << "a link is never followed";
        EXPECT_TRUE(jobs->engine().verifyItem(*item).ok());

        // A umask of 0 must not open anything up: the bits come from the record.
        Umask noMask(0);
        EXPECT_EQ(unhide(item), QString());
        EXPECT_EQ(TestFiles::treeState(path), before);
        EXPECT_FALSE(FileIO::existsNoFollow(jobs->engine().itemStore(*item)));
    }
    EXPECT_EQ(TestFiles::treeState(outside), outsideBefore);
    chmodOrFail(project + QStringLiteral("/frozen"), 0755); // so the test's folder can be removed
}

TEST_F(ExactRestore, SizesCountFileContentOnly)
{
    const QString folder = home(QStringLiteral("Sized"));
    TestFiles::write(folder + QStringLiteral("/a"), QByteArray(1000, 'a'));
    link(folder + QStringLiteral("/a"), folder + QStringLiteral("/to-a"));
    link(env.home(), folder + QStringLiteral("/to-home"));
    const FileModelPtr item = add(folder);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->fileSize, 1000);
}

TEST_F(ExactRestore, AGitRepositoryComesBackClean)
{
    const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
    if (git.isEmpty())
        GTEST_SKIP() << "git is not installed";
    const QString repo = home(QStringLiteral("repo"));
    QDir().mkpath(repo);
    auto run = [&](const QStringList& args) {
        QProcess process;
        process.setWorkingDirectory(repo);
        process.start(git, QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Test"), QStringLiteral("-c"),
                                       QStringLiteral("user.email=test@example.org")}
                               + args);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << args.join(QLatin1Char(' ')).toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    };
    run({QStringLiteral("init"), QStringLiteral("-q")});
    TestFiles::write(repo + QStringLiteral("/configure"), "#!/bin/sh\n");
    chmodOrFail(repo + QStringLiteral("/configure"), 0755);
    TestFiles::write(repo + QStringLiteral("/src/main.c"), "int main(void) { return 0; }\n");
    link(QStringLiteral("src/main.c"), repo + QStringLiteral("/main-link.c"));
    run({QStringLiteral("add"), QStringLiteral("-A")});
    run({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")});
    ASSERT_EQ(run({QStringLiteral("status"), QStringLiteral("--porcelain")}), QByteArray());
    const auto before = TestFiles::treeState(repo);

    const FileModelPtr item = add(repo);
    ASSERT_TRUE(item);
    ASSERT_FALSE(QFileInfo::exists(repo));
    ASSERT_EQ(unhide(item), QString());
    EXPECT_EQ(TestFiles::treeState(repo), before);
    EXPECT_EQ(run({QStringLiteral("status"), QStringLiteral("--porcelain")}), QByteArray());
    run({QStringLiteral("fsck"), QStringLiteral("--strict")});
}

TEST_F(ExactRestore, ASpecialFileRefusesTheHideBeforeAnythingIsCopied)
{
    const QString folder = home(QStringLiteral("WithPipe"));
    TestFiles::write(folder + QStringLiteral("/a.bin"), TestFiles::noise(5000));
    QDir().mkpath(folder + QStringLiteral("/sub"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/sub/pipe")).constData(), 0600), 0);
    const auto before = TestFiles::treeState(folder);

    const FileModelPtr item = add(folder);
    ASSERT_TRUE(item);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0].first);
    EXPECT_TRUE(finished[0].second.contains(folder + QStringLiteral("/sub/pipe"))) << finished[0].second.toStdString();
    EXPECT_FALSE(item->isHidden);
    EXPECT_EQ(TestFiles::treeState(folder), before);
    EXPECT_FALSE(FileIO::existsNoFollow(jobs->engine().itemStore(*item)));
}

namespace {

struct Damage
{
    const char* name;
    bool textItem;      // the folder's name makes every body encrypted
    bool dropManifest;  // as an item hidden before manifests were written
    const char* victim; // the file whose hidden copy is harmed
    std::function<void(const QString& stored, const QString& manifest)> harm;
};

QByteArray readAll(const QString& path)
{
    return TestFiles::read(path);
}

void flipByte(const QString& path, qint64 at)
{
    QByteArray bytes = readAll(path);
    bytes[at] = char(bytes[at] ^ 0x01);
    TestFiles::write(path, bytes);
}

// Takes six bytes out of the body, keeping header and footer whole.
void cutBody(const QString& path)
{
    QByteArray bytes = readAll(path);
    bytes.remove(100, 6);
    TestFiles::write(path, bytes);
}

} // namespace

TEST_F(ExactRestore, DamageIsFoundAndNeverRestoredAsSound)
{
    const Damage cases[] = {
        {"byte flipped in a verbatim body", false, false, "big.bin",
         [](const QString& stored, const QString&) { flipByte(stored, 300'000); }},
        {"byte flipped in a text body", true, false, "big.bin",
         [](const QString& stored, const QString&) { flipByte(stored, 300'000); }},
        {"six bytes cut from a verbatim body", false, false, "big.bin",
         [](const QString& stored, const QString&) { cutBody(stored); }},
        {"hidden copy missing", false, false, "big.bin",
         [](const QString& stored, const QString&) { ASSERT_TRUE(QFile::remove(stored)); }},
        {"manifest garbled", false, false, nullptr,
         [](const QString&, const QString& manifest) { flipByte(manifest, 70); }},
        {"six bytes cut, no manifest", false, true, "big.bin",
         [](const QString& stored, const QString&) { cutBody(stored); }},
    };
    int round = 0;
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.name);
        const QString folder =
            home(QStringLiteral("Case%1%2").arg(++round).arg(damage.textItem ? QStringLiteral(".txt") : QString()));
        TestFiles::write(folder + QStringLiteral("/big.bin"), TestFiles::noise(600'000, round));
        TestFiles::write(folder + QStringLiteral("/sub/small.bin"), "sound and small");
        const auto before = TestFiles::treeState(folder);
        const FileModelPtr item = add(folder);
        ASSERT_TRUE(item);
        const HidingEngine engine = jobs->engine();
        if (damage.dropManifest) {
            ASSERT_TRUE(QFile::remove(engine.manifestPath(*item)));
        }
        const QString stored = engine.storedItemPath(*item) + QLatin1Char('/')
            + HiddenFormat::AESPath(QString::fromLatin1(damage.victim ? damage.victim : ""));
        damage.harm(stored, engine.manifestPath(*item));

        // Without a manifest only the item as a whole can be named.
        const QString named = damage.victim && !damage.dropManifest
            ? folder + QLatin1Char('/') + QLatin1String(damage.victim)
            : folder;
        const HidingEngine::VerifyReport report = engine.verify(*item);
        ASSERT_EQ(report.problems.size(), 1) << Error::messages(report.problems).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(report.problems[0].code, Error::Code::Damaged);
        EXPECT_TRUE(report.problems[0].message().contains(named)) << report.problems[0].message().toStdString();

        const QString message = unhide(item);
        EXPECT_TRUE(message.contains(named)) << message.toStdString();
        EXPECT_TRUE(item->isHidden) << "the item stays listed as not restored";
        EXPECT_FALSE(item->damage.isEmpty());
        EXPECT_TRUE(FileIO::existsNoFollow(engine.itemStore(*item))) << "the hidden copies are kept";
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/big.bin"))) << "damaged content is not put in place";
        if (damage.victim && !damage.dropManifest) {
            // With a record of every file, the sound ones come back, with their metadata.
            EXPECT_EQ(TestFiles::treeState(folder + QStringLiteral("/sub")).value(QString()),
                      before.value(QStringLiteral("/sub")));
            EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/sub/small.bin")), QByteArray("sound and small"));
            // Asking again finds the same damage, not the sound files in the way.
            const QString again = unhide(item);
            EXPECT_TRUE(again.contains(named)) << again.toStdString();
            EXPECT_FALSE(again.contains(QLatin1String("Something is already"))) << again.toStdString();
        } else {
            EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing is put back when nothing can be checked";
        }
    }
}

TEST_F(ExactRestore, ItemsHiddenWithoutAManifestStillUnhide)
{
    const QString folder = home(QStringLiteral("Old"));
    TestFiles::write(folder + QStringLiteral("/a.bin"), TestFiles::noise(3000));
    TestFiles::write(folder + QStringLiteral("/b/c.bin"), "c");
    const FileModelPtr item = add(folder);
    ASSERT_TRUE(item);
    ASSERT_TRUE(QFile::remove(jobs->engine().manifestPath(*item)));
    // Hidden before stores had a manifest, its record names no store identity either.
    item->storeId.set(QString());
    EXPECT_TRUE(jobs->engine().verifyItem(*item).ok());
    EXPECT_EQ(unhide(item), QString());
    EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/a.bin")), TestFiles::noise(3000));
    EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/b/c.bin")), QByteArray("c"));
}

TEST_F(ExactRestore, ItemsWhoseManifestHashesWithBlake2bStillCheckAndUnhide)
{
    // Stores hidden before the manifest's second version carry BLAKE2b-256
    // hashes: they are checked with that algorithm, damage included.
    const QString folder = home(QStringLiteral("Older"));
    const QByteArray a = TestFiles::noise(700'000, 9); // two chunks
    TestFiles::write(folder + QStringLiteral("/a.bin"), a);
    TestFiles::write(folder + QStringLiteral("/b/c.bin"), "c");
    const FileModelPtr item = add(folder);
    ASSERT_TRUE(item);
    auto read = jobs->engine().readManifest(*item);
    ASSERT_TRUE(read.ok() && read.value().has_value());
    Manifest manifest = *read.value();
    const QString key = HiddenFormat::keyString(QStringLiteral("master"), QString::fromLatin1(TestEnvironment::kMacAddress));
    auto rewrite = [&](const QByteArray& aContent) {
        for (Manifest::Entry& entry : manifest.entries) {
            if (entry.kind != Manifest::Kind::File)
                continue;
            ContentHash hash(Manifest::HashAlgorithm::Blake2b);
            const QByteArray content = entry.path == QLatin1String("a.bin") ? aContent : QByteArray("c");
            hash.add(content.constData(), content.size());
            entry.contentHash = hash.result();
            entry.hashAlgorithm = Manifest::HashAlgorithm::Blake2b;
        }
        TestFiles::write(jobs->engine().manifestPath(*item), manifest.seal(key));
    };

    QByteArray other = a;
    other[1000] = char(other[1000] ^ 1);
    rewrite(other);
    EXPECT_FALSE(jobs->engine().verifyItem(*item).ok()) << "a hash that does not match is damage";

    rewrite(a);
    auto verified = jobs->engine().verifyItem(*item);
    EXPECT_TRUE(verified.ok()) << verified.error().toStdString();
    EXPECT_EQ(unhide(item), QString());
    EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/a.bin")), a);
    EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/b/c.bin")), QByteArray("c"));
}

TEST_F(ExactRestore, VerifyingFromTheWindowMarksTheItem)
{
    const QString file = home(QStringLiteral("photo.jpg"));
    TestFiles::write(file, TestFiles::noise(2000));
    const FileModelPtr item = add(file);
    ASSERT_TRUE(item);
    QList<QList<Error>> reports;
    QObject::connect(jobs.get(), &ItemJobs::itemVerified, jobs.get(),
                     [&](const FileModelPtr&, const QList<Error>& problems) { reports.append(problems); });
    jobs->verifyItem(item);
    waitForJobs(*jobs);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].isEmpty());
    EXPECT_TRUE(item->damage.isEmpty());

    flipByte(jobs->engine().storedItemPath(*item), 1000);
    jobs->verifyItem(item);
    waitForJobs(*jobs);
    ASSERT_EQ(reports.size(), 2);
    ASSERT_EQ(reports[1].size(), 1);
    EXPECT_EQ(reports[1][0].code, Error::Code::Damaged);
    EXPECT_TRUE(reports[1][0].message().contains(file));
    EXPECT_EQ(item->damage, reports[1][0].message());
}
