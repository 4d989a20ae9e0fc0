/*
 * Checks that jobs on a vault item from a removable drive never read, write or remove anything
 * outside the drive when a symbolic link on the drive leads elsewhere. The HostileDrive fixture
 * makes a vault, adds a drive named Stick, hides two folders from Stick/Top/Docs and unhides one,
 * so one item is hidden and one visible. It also fills two home folders with user files at the
 * names a misled job would land on. HostileLinks runs one Planted case at a time: it plants a
 * link, runs the hides, unhides and verifies the case calls for, and requires each to be refused
 * with BadPlace naming the link while both homes stay as they were. Further cases cover
 * set-user-ID and set-group-ID bits on restore, links the user made, and a vault folder that is
 * itself a link.
 */
#include "app/AppDelegate.h"
#include "cli/WaitForJobs.h"
#include "model/GroupLists.h"
#include "support/TestEnvironment.h"
#include "vault/ItemJobs.h"
#include "vault/PortableVaults.h"
#include "vault/VaultQuestions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "support/CreatingQuestions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A failed ASSERT here returns from this helper only; the calling test goes on, and gtest still
// marks it failed.
void link(const QString& target, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0)
        << at.toStdString();
}

// Uses lstat, so a link reports its own mode and not its target's; the mask keeps the permission,
// set-user-ID, set-group-ID and sticky bits, and a path that cannot be read gives 0.
mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A vault on a drive with a hidden folder item and a visible one, both in
// <drive>/Top/Docs; and what a drive must never reach: two homes (this
// user's and another one), each holding folders named as the items and
// their folders are, with the user's files in them.
class HostileDrive : public ::testing::Test
{
public:
    // Public: the cases below plant their links with these.
    void SetUp() override
    {
        setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        stick = env.addVolume(QStringLiteral("Stick"));
        lists = std::make_unique<GroupLists>(app);
        ASSERT_EQ(lists->setUp(), QList<Error>());
        jobs = std::make_unique<ItemJobs>(app, *lists);
        // Jobs put their questions to this object rather than to a window.
        jobs->setQuestions(&questions);
        // Both signals file the item's problems under its address, so expectRefused finds what
        // each operation reported, whether a job finished or a verify did.
        QObject::connect(jobs.get(), &ItemJobs::itemFinished, jobs.get(),
                         [this](const FileModelPtr& item, bool, const QList<Error>& problems) { told[item.get()] = problems; });
        QObject::connect(jobs.get(), &ItemJobs::itemVerified, jobs.get(),
                         [this](const FileModelPtr& item, const QList<Error>& problems) { told[item.get()] = problems; });

        TestFiles::write(docs() + QStringLiteral("/Secret/diary.txt"), "private");
        TestFiles::write(docs() + QStringLiteral("/Secret/keys/id"), "a key");
        TestFiles::write(docs() + QStringLiteral("/Plain/list.txt"), "groceries");
        // The paths are added in this order, so the first record is Secret and the second Plain.
        auto added = jobs->AddFileActionForPaths({docs() + QStringLiteral("/Secret"), docs() + QStringLiteral("/Plain")});
        ASSERT_TRUE(added.ok()) << added.error().toStdString();
        ASSERT_EQ(added.value().size(), 2);
        waitForJobs(*jobs);
        secret = added.value()[0];
        plain = added.value()[1];
        // Plain is brought back so that the fixture has one visible item for the hide cases.
        ASSERT_TRUE(jobs->unhideItem(plain).ok());
        waitForJobs(*jobs);
        ASSERT_TRUE(secret->isHidden);
        ASSERT_FALSE(plain->isHidden);
        // Whatever setup reported is dropped, so each case starts with nothing told.
        told.clear();

        // Both homes get the folders a link on the drive could lead into, each holding a file of
        // the user's, and an empty Stash to serve as a link target; any change to them shows in
        // homes().
        for (const QString& home : {env.home(), otherHome()}) {
            for (const char* folder : {"/Plain", "/Docs/Plain", "/Top/Docs/Plain", "/Secret/keys"})
                TestFiles::write(home + QString::fromLatin1(folder) + QStringLiteral("/mine.txt"), "the user's");
            QDir().mkpath(home + QStringLiteral("/Stash"));
        }
    }

    QString docs() const { return stick + QStringLiteral("/Top/Docs"); }
    QString otherHome() const { return env.root() + QStringLiteral("/home2"); }
    // Where the engine keeps an item's hidden copy; for the visible item this is where hiding
    // would make one.
    QString store(const FileModelPtr& item) const { return jobs->engine().itemStore(*item); }

    // Flattens both homes into one map keyed by full path, so one comparison catches a change in
    // either.
    QMap<QString, QString> homes() const
    {
        QMap<QString, QString> both;
        for (const QString& home : {env.home(), otherHome()}) {
            const auto state = TestFiles::treeState(home);
            for (auto it = state.cbegin(); it != state.cend(); ++it)
                both.insert(home + QLatin1Char('/') + it.key(), it.value());
        }
        return both;
    }

    TestEnvironment env;
    AppDelegate app;
    CreatingQuestions questions;
    QString stick;
    std::unique_ptr<GroupLists> lists;
    std::unique_ptr<ItemJobs> jobs;
    FileModelPtr secret; // hidden
    FileModelPtr plain;  // visible
    // Keyed by the record's address and filled by the signal handlers connected in SetUp.
    QHash<const FileModel*, QList<Error>> told;
};

// One planted link: how to make it, where it is, and which operations must be refused because of
// it.
struct Planted
{
    const char* name; // the test's name
    const char* what;
    std::function<void(HostileDrive&)> plant;
    const char* link; // where it is (STICK: the drive; the stores by name); named by each refusal
    bool hide;        // it reaches the visible item (hides are refused)
    bool unhide;      // it reaches the hidden item (unhides and verifies are refused)
};

// gtest prints a parameter through PrintTo in its failure messages, so a failing case shows its
// description.
void PrintTo(const Planted& planted, std::ostream* os)
{
    *os << planted.what;
}

class HostileLinks : public HostileDrive, public ::testing::WithParamInterface<Planted>
{
protected:
    // Where the case's link is, as a path.
    QString linkPath() const
    {
        // The placeholders in link are replaced with real paths; GROUP becomes the folder that
        // holds the hidden item's store.
        QString at = QString::fromUtf8(GetParam().link);
        at.replace(QStringLiteral("STICK"), stick);
        at.replace(QStringLiteral("SECRET_STORE"), store(secret));
        at.replace(QStringLiteral("PLAIN_STORE"), store(plain));
        at.replace(QStringLiteral("GROUP"), QFileInfo(store(secret)).path());
        return at;
    }

    void expectRefused(const FileModelPtr& item, const char* operation)
    {
        // take removes the entry, so the next operation of the same case passes only if it reports
        // anew.
        const QList<Error> problems = told.take(item.get());
        ASSERT_FALSE(problems.isEmpty()) << operation << ": nothing was reported";
        // Only the first problem is checked: it must be a BadPlace error whose message names the
        // link.
        EXPECT_EQ(problems.first().code, Error::Code::BadPlace) << operation << ": " << problems.first().message().toStdString();
        EXPECT_TRUE(problems.first().message().contains(linkPath()))
            << operation << ": the link is not named in " << problems.first().message().toStdString();
    }
};

} // namespace

TEST_P(HostileLinks, NothingOutsideTheDriveIsReadWrittenOrRemoved)
{
    const Planted& c = GetParam();
    SCOPED_TRACE(c.what);
    // The link is planted while the drive's vault is open, as someone with
    // the drive in hand (or another program writing on it) would.
    c.plant(*this);
    // Taken after the link is planted, so the comparison counts only what the jobs did.
    const auto before = homes();

    // Only links that reach the visible item are tried with a hide; the flags of Planted choose
    // the operations.
    if (c.hide) {
        ASSERT_TRUE(jobs->hideItem(plain).ok());
        waitForJobs(*jobs);
        expectRefused(plain, "hide");
        // The refused hide leaves the record visible.
        EXPECT_FALSE(plain->isHidden);
        EXPECT_EQ(homes(), before) << "hide";

        // Every list at once, as the tray and the quit do.
        jobs->hideEveryList();
        waitForJobs(*jobs);
        expectRefused(plain, "hide every list");
        EXPECT_FALSE(plain->isHidden);
        EXPECT_EQ(homes(), before) << "hide every list";
    }
    // Links that reach the hidden item are tried with an unhide and then with a verify.
    if (c.unhide) {
        ASSERT_TRUE(jobs->unhideItem(secret).ok());
        waitForJobs(*jobs);
        expectRefused(secret, "unhide");
        // The refused unhide leaves the item hidden, so the verify that follows still has a store
        // to check.
        EXPECT_TRUE(secret->isHidden);
        EXPECT_EQ(homes(), before) << "unhide";

        jobs->verifyItem(secret);
        waitForJobs(*jobs);
        expectRefused(secret, "verify");
        EXPECT_EQ(homes(), before) << "verify";
    }
}

// Each Planted case becomes one test, named by its name field through the last argument.
INSTANTIATE_TEST_SUITE_P(
    EveryPlace, HostileLinks,
    ::testing::Values(
        Planted{"ItemPlaceToHome", "the hidden folder item's place, to a folder in the home",
                [](HostileDrive& t) { link(t.env.home() + QStringLiteral("/Secret"), t.docs() + QStringLiteral("/Secret")); },
                "STICK/Top/Docs/Secret", false, true},
        Planted{"ItemPlaceToOtherHomeRelative", "the hidden folder item's place, relative, to the other home",
                [](HostileDrive& t) { link(QStringLiteral("../../../../home2/Secret"), t.docs() + QStringLiteral("/Secret")); },
                "STICK/Top/Docs/Secret", false, true},
        Planted{"ParentToHome", "the items' folder, to the home",
                [](HostileDrive& t) {
                    // The real Docs folder must go before a link can take its name.
                    ASSERT_TRUE(QDir(t.docs()).removeRecursively());
                    link(t.env.home(), t.docs());
                },
                "STICK/Top/Docs", true, true},
        Planted{"ParentToOtherHomeRelative", "the items' folder, relative, to the other home",
                [](HostileDrive& t) {
                    ASSERT_TRUE(QDir(t.docs()).removeRecursively());
                    link(QStringLiteral("../../../home2"), t.docs());
                },
                "STICK/Top/Docs", true, true},
        Planted{"TopFolderToHome", "the drive's top folder, to the home",
                [](HostileDrive& t) {
                    // The same for the top folder, whose link leads straight to the home.
                    ASSERT_TRUE(QDir(t.stick + QStringLiteral("/Top")).removeRecursively());
                    link(t.env.home(), t.stick + QStringLiteral("/Top"));
                },
                "STICK/Top", true, true},
        Planted{"TopFolderToOtherHomeRelative", "the drive's top folder, relative, to the other home",
                [](HostileDrive& t) {
                    ASSERT_TRUE(QDir(t.stick + QStringLiteral("/Top")).removeRecursively());
                    link(QStringLiteral("../../home2/Top"), t.stick + QStringLiteral("/Top"));
                },
                "STICK/Top", true, true},
        Planted{"StoreMovedIntoHome", "the hidden item's store, moved into the home",
                [](HostileDrive& t) {
                    const QString moved = t.env.home() + QStringLiteral("/Stash/store");
                    // The store itself is moved into the home and a link left where it was, so the
                    // hidden item's copy now lies outside the drive.
                    ASSERT_TRUE(QDir().rename(t.store(t.secret), moved));
                    link(moved, t.store(t.secret));
                },
                "SECRET_STORE", false, true},
        Planted{"StoreToBeToOtherHome", "the visible item's store-to-be, to a folder in the other home",
                [](HostileDrive& t) { link(t.otherHome() + QStringLiteral("/Stash"), t.store(t.plain)); },
                "PLAIN_STORE", true, false},
        Planted{"GroupMovedIntoOtherHomeRelative", "the stores' group folder, moved into the other home, relative",
                [](HostileDrive& t) {
                    // The whole folder of stores moves into the other home, and a relative link
                    // takes its place.
                    const QString group = QFileInfo(t.store(t.secret)).path();
                    ASSERT_TRUE(QDir().rename(group, t.otherHome() + QStringLiteral("/Stash/group")));
                    link(QStringLiteral("../../../home2/Stash/group"), group);
                },
                "GROUP", true, true}),
    [](const ::testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

// Anyone may have written a store on a drive: what comes back from one never
// carries the set-user-ID or set-group-ID bit, on files or folders. From
// this computer's vault everything comes back as it was.
TEST_F(HostileDrive, ARestoreFromADriveDropsSetUserAndSetGroupBits)
{
    // Captures log lines so the case can check what was reported about the dropped bits.
    LogCapture log;
    // S_IFDIR only marks shared as a folder to make; the mode given to chmod keeps just the low
    // twelve bits.
    const struct
    {
        const char* file;
        mode_t mode;
    } entries[] = {{"tool", 04755}, {"group-tool", 02750}, {"shared", 02775 | S_IFDIR}, {"notes.txt", 0640}};
    const QString onDrive = stick + QStringLiteral("/Tools");
    const QString local = env.home() + QStringLiteral("/Tools");
    for (const QString& top : {onDrive, local}) {
        for (const auto& e : entries) {
            const QString path = top + QLatin1Char('/') + QString::fromLatin1(e.file);
            // Folders are made, and files are written with a one-line shell script.
            if (S_ISDIR(e.mode))
                ASSERT_TRUE(QDir().mkpath(path));
            else
                TestFiles::write(path, "#!/bin/sh\n");
            // chmod after creation sets the bits exactly, whatever the process umask did to them.
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), e.mode & 07777), 0);
        }
    }
    for (const QString& top : {onDrive, local}) {
        SCOPED_TRACE(top.toStdString());
        // The same tree is hidden and brought back twice: once from the drive and once from the
        // home.
        auto added = jobs->AddFileActionForPaths({top});
        ASSERT_TRUE(added.ok()) << added.error().toStdString();
        waitForJobs(*jobs);
        ASSERT_FALSE(QFileInfo::exists(top)) << "hidden";
        ASSERT_TRUE(jobs->unhideItem(added.value().first()).ok());
        waitForJobs(*jobs);
        ASSERT_TRUE(QFileInfo(top).isDir()) << "unhidden";
        for (const auto& e : entries) {
            // From the drive both bits are cleared: 04755 comes back as 0755, 02750 as 0750, 02775
            // as 0775, and 0640 as it was; from the home every mode is kept.
            const mode_t kept = top == onDrive ? (e.mode & 07777 & ~mode_t(S_ISUID | S_ISGID)) : (e.mode & 07777);
            EXPECT_EQ(modeOf(top + QLatin1Char('/') + QString::fromLatin1(e.file)), kept) << e.file;
        }
    }
    // One log line names the drive's tool; the home's tool must get no such line.
    EXPECT_TRUE(log.contains(onDrive + QStringLiteral("/tool comes back without its set-user-ID and set-group-ID bits")));
    EXPECT_FALSE(log.contains(local + QStringLiteral("/tool comes back without")));
}

// Links the user made are theirs: a vault folder reached through one, an
// item in a folder of the home reached through one, and on a drive an item
// that is itself a link (hidden as a link, never followed) and a folder item
// holding links all hide and unhide as ever.
TEST(ContainedPlaces, LinksTheUserMadeAreNoObstacle)
{
    TestEnvironment env;
    AppDelegate app;
    // The vault folder lives outside the home, and the home's Vault.omb only links to it; the link
    // is made before setUpVault uses the path.
    const QString realVault = env.root() + QStringLiteral("/disk/Vault.omb");
    ASSERT_TRUE(QDir().mkpath(realVault));
    link(realVault, env.home() + QStringLiteral("/Vault.omb"));
    setUpVault(env, app);
    app.setMasterPassword(QStringLiteral("master"));
    const QString stick = env.addVolume(QStringLiteral("Stick"));
    GroupLists lists(app);
    ASSERT_EQ(lists.setUp(), QList<Error>());
    ItemJobs jobs(app, lists);
    CreatingQuestions questions;
    jobs.setQuestions(&questions);

    TestFiles::write(env.root() + QStringLiteral("/data/Projects/report/summary.txt"), "the summary");
    // Work in the home links to a data folder outside it, so the report folder is reached only
    // through that link.
    link(env.root() + QStringLiteral("/data"), env.home() + QStringLiteral("/Work"));
    const QString inLinkedFolder = env.home() + QStringLiteral("/Work/Projects/report");
    TestFiles::write(stick + QStringLiteral("/Album/a.jpg"), "a picture");
    // latest is a relative link inside the album that points to the album's own picture.
    link(QStringLiteral("a.jpg"), stick + QStringLiteral("/Album/latest"));
    // shortcut leads to a place that does not exist, so it is a dangling link.
    link(QStringLiteral("../elsewhere"), stick + QStringLiteral("/shortcut"));

    // Three items: a folder reached through the user's link, a drive folder holding a link, and a
    // drive item that is itself a link.
    for (const QString& path : {inLinkedFolder, stick + QStringLiteral("/Album"), stick + QStringLiteral("/shortcut")}) {
        SCOPED_TRACE(path.toStdString());
        const auto before = TestFiles::treeState(path);
        QList<Error> problems;
        // Collects every problem the jobs report for this path; the connection is dropped at the
        // end of the pass, so the next path is counted alone.
        auto connection = QObject::connect(&jobs, &ItemJobs::itemFinished, &jobs,
                                           [&](const FileModelPtr&, bool, const QList<Error>& told) { problems += told; });
        auto added = jobs.AddFileActionForPaths({path});
        ASSERT_TRUE(added.ok()) << added.error().toStdString();
        waitForJobs(jobs);
        ASSERT_TRUE(added.value().first()->isHidden) << Error::messages(problems).join(QLatin1Char('\n')).toStdString();
        // exists() follows links and is false for a dangling one, so isSymLink is checked too.
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        ASSERT_TRUE(jobs.unhideItem(added.value().first()).ok());
        waitForJobs(jobs);
        EXPECT_EQ(problems, QList<Error>());
        // The tree comes back exactly as it was, links included.
        EXPECT_EQ(TestFiles::treeState(path), before);
        QObject::disconnect(connection);
    }
    EXPECT_FALSE(QDir(realVault).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        << "the stores went into the vault folder the link leads to";
}

// A drive whose vault folder is a link: opening it, or adding onto it, would
// have its lock, list and records written wherever the link leads.
TEST(HostileDriveVaultFolder, ALinkInPlaceOfTheVaultFolderIsNeverOpenedNorWrittenThrough)
{
    TestEnvironment env;
    AppDelegate app;
    setUpVault(env, app);
    app.setMasterPassword(QStringLiteral("master"));
    GroupLists lists(app);
    ASSERT_EQ(lists.setUp(), QList<Error>());
    ItemJobs jobs(app, lists);
    CreatingQuestions questions;
    jobs.setQuestions(&questions);

    const QString stick = env.addVolume(QStringLiteral("Stick"));
    const QString elsewhere = env.home() + QStringLiteral("/Projects");
    // The link's target holds a file with the list's name, so a vault opened through the link
    // would find something to read.
    TestFiles::write(elsewhere + QStringLiteral("/GroupMoveUPlist.plist"), "not a list of this drive");
    TestFiles::write(elsewhere + QStringLiteral("/plan.txt"), "mine");
    // The drive's Vault.omb is a link into the home.
    link(elsewhere, stick + QStringLiteral("/Vault.omb"));
    TestFiles::write(stick + QStringLiteral("/photo.jpg"), "jpeg");
    const auto before = TestFiles::treeState(elsewhere);

    const PortableVaults::OpenResult opened =
        PortableVaults::openWith(lists, app, stick + QStringLiteral("/Vault.omb"), QStringLiteral("master"));
    // Exactly one problem is reported, and it must be BadPlace.
    ASSERT_EQ(opened.problems.size(), 1);
    EXPECT_EQ(opened.problems[0].code, Error::Code::BadPlace) << opened.problems[0].message().toStdString();
    // portableLists may be null; either way, the drive must not be listed.
    EXPECT_FALSE(lists.portableLists && lists.portableLists->contains(QStringLiteral("Stick/Vault.omb")));

    auto added = jobs.AddFileActionForPaths({stick + QStringLiteral("/photo.jpg")});
    waitForJobs(jobs);
    // Adding a file from the drive is refused too, and neither the photo nor the link's target
    // changes.
    EXPECT_FALSE(added.ok());
    EXPECT_EQ(TestFiles::read(stick + QStringLiteral("/photo.jpg")), QByteArray("jpeg"));
    EXPECT_EQ(TestFiles::treeState(elsewhere), before);
}
