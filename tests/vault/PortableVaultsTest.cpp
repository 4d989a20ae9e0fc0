/*
 * Exercises vaults kept on removable drives: making one when a file on a drive is added, opening
 * it again with or without a password, following drives as they appear and vanish, refusing vaults
 * another process holds, and recovering stores whose list was lost. The Portable fixture sets up a
 * local vault under the master password "master" and a volume named Stick. restart() then rebuilds
 * GroupLists and ItemJobs from disk as a fresh start would, wiring in ScriptedQuestions so that
 * every prompt is answered from fields the test sets and is counted. Tests often clear the
 * PortableVaults setting or change the environment's MAC address before restarting, so that
 * opening has to decide again whether to ask. LostDriveList runs one flow for each LostStoreCase
 * through Orphans::find, plan, and then attach or restore.
 */
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "format/StringDigest.h"
#include "model/GroupLists.h"
#include "support/TestEnvironment.h"
#include "vault/ItemJobs.h"
#include "vault/PortableVaultMonitor.h"
#include "vault/Orphans.h"
#include "vault/PortableVaults.h"
#include "vault/VaultQuestions.h"
#include "app/VaultPaths.h"
#include "platform/MacAddress.h"
#include "cli/WaitForJobs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace {

// Answers as set, and counts what was asked.
class ScriptedQuestions : public VaultQuestions
{
public:
    // With these defaults an add on the stick makes Stick/Vault.omb without prompting for a name;
    // a name of nullopt acts as a cancel.
    VaultChoice choice = VaultChoice::Create;
    std::optional<QString> name = QString();
    std::optional<QString> existing;
    // A password left at nullopt answers the prompt as cancelled, which open reports as Cancelled.
    std::optional<QString> password;
    // passwordAsked counts vaultPassword calls and wrong counts wrongPassword calls, so tests can
    // check that opening asked nobody.
    int passwordAsked = 0;
    int wrong = 0;

    VaultChoice createOrSelect(const QString&) override { return choice; }
    std::optional<QString> vaultName(const QString&) override { return name; }
    std::optional<QString> selectExistingVault() override { return existing; }
    std::optional<QString> vaultPassword(const QString&) override
    {
        ++passwordAsked;
        return password;
    }
    void wrongPassword(const QString&) override { ++wrong; }
};

class Portable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        stick = env.addVolume(QStringLiteral("Stick"));
        restart();
    }

    // jobs is built over *lists, so it is dropped before lists is replaced and made again
    // afterwards over the new lists.
    void restart()
    {
        jobs.reset();
        lists = std::make_unique<GroupLists>(app);
        // setUp reads the local and known portable lists from disk, and any reported error fails
        // the test at once.
        ASSERT_EQ(lists->setUp(), QList<Error>());
        jobs = std::make_unique<ItemJobs>(app, *lists);
        jobs->setQuestions(&questions);
    }

    // Adds a file on the stick and waits for it to be hidden.
    FileModelPtr addOnStick(const QString& name, const QByteArray& content)
    {
        TestFiles::write(stick + QLatin1Char('/') + name, content);
        auto added = jobs->AddFileActionForPaths({stick + QLatin1Char('/') + name});
        EXPECT_TRUE(added.ok()) << added.error().toStdString();
        waitForJobs(*jobs);
        return added.ok() && !added.value().isEmpty() ? added.value().first() : nullptr;
    }

    TestEnvironment env;
    QString root;
    QString stick;
    AppDelegate app;
    ScriptedQuestions questions;
    std::unique_ptr<GroupLists> lists;
    std::unique_ptr<ItemJobs> jobs;
};

} // namespace

TEST_F(Portable, AddingOnADriveMakesAVaultThereAndHidesIntoIt)
{
    const FileModelPtr item = addOnStick(QStringLiteral("photo.raw"), "raw bytes");
    ASSERT_TRUE(item);
    // The group name is the volume's name joined to the vault folder, and it also serves as the
    // key in the settings and in portableLists.
    EXPECT_EQ(item->groupName, QStringLiteral("Stick/Vault.omb"));
    EXPECT_TRUE(item->isHidden);
    EXPECT_FALSE(QFileInfo::exists(stick + QStringLiteral("/photo.raw")));
    EXPECT_TRUE(jobs->engine().itemStore(*item).startsWith(stick + QStringLiteral("/Vault.omb/")));
    EXPECT_TRUE(jobs->engine().verifyItem(*item).ok());
    // The list is loaded straight from the stick as a portable list keyed Stick/Vault.omb on
    // volume Stick, bypassing the in-memory lists.
    const ListFile::Loaded onStick =
        ListFile::load(stick + QStringLiteral("/Vault.omb/GroupMoveUPlist.plist"),
                       {ListFile::Kind::Portable, QStringLiteral("Stick/Vault.omb"), QString(), QStringLiteral("Stick")});
    ASSERT_EQ(onStick.status, ListFile::Status::Loaded);
    // Group 0 carries the uppercase MD5 digest of the master password the vault was made under.
    EXPECT_EQ(onStick.groups[0]->password, StringDigest::MD5_32BitUpper(QStringLiteral("master")));
    EXPECT_EQ(onStick.groups[1]->fileModels.size(), 1);
    EXPECT_TRUE(app.settings().stringList(SettingsKeys::PortableVaults).contains(QStringLiteral("Stick/Vault.omb")));
    // A vault made during this run under the current password opens without asking for one.
    EXPECT_EQ(questions.passwordAsked, 0);

    ASSERT_TRUE(jobs->unhideItem(item).ok());
    waitForJobs(*jobs);
    EXPECT_EQ(TestFiles::read(stick + QStringLiteral("/photo.raw")), QByteArray("raw bytes"));
}

TEST_F(Portable, AVaultOpensAgainOnARenamedDriveAndAsksWhenItIsNotOurs)
{
    const FileModelPtr item = addOnStick(QStringLiteral("doc.txt"), "some text");
    ASSERT_TRUE(item);
    // The volume is renamed and the setting cleared, so after the restart nothing remembers the
    // vault and it must be opened by path.
    ASSERT_TRUE(QDir().rename(stick, env.volumes() + QStringLiteral("/Renamed")));
    app.settings().setValue(SettingsKeys::PortableVaults, QJsonArray());
    ASSERT_TRUE(app.updateSettings().ok());
    restart();
    const QString vault = env.volumes() + QStringLiteral("/Renamed/Vault.omb");

    auto opened = PortableVaults::open(*lists, app, questions, vault);
    ASSERT_EQ(opened.outcome, PortableVaults::Opened::Yes) << Error::messages(opened.problems).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(questions.passwordAsked, 0) << "made here under the current password";
    // The key follows the volume's new name, and the item's path moves onto the renamed volume
    // with it.
    const FileModelPtr reopened = lists->portableLists->value(QStringLiteral("Renamed/Vault.omb"))[1]->fileModels[0];
    EXPECT_EQ(reopened->path, env.volumes() + QStringLiteral("/Renamed/doc.txt"));
    ASSERT_TRUE(jobs->unhideItem(reopened).ok());
    waitForJobs(*jobs);
    EXPECT_EQ(TestFiles::read(env.volumes() + QStringLiteral("/Renamed/doc.txt")), QByteArray("some text"));

    // Another machine: the password is asked.
    env.set("OMBREL_MAC_ADDRESS", QStringLiteral("ff:ff:ff:ff:ff:ff"));
    const struct
    {
        std::optional<QString> typed;
        PortableVaults::Opened outcome;
    } cases[] = {{std::nullopt, PortableVaults::Opened::Cancelled},
                 {QStringLiteral("wrong"), PortableVaults::Opened::WrongPassword},
                 {QStringLiteral("master"), PortableVaults::Opened::Yes}};
    // Each case starts from a restart with the vault forgotten, so every open asks afresh.
    for (const auto& c : cases) {
        // The unhide above saved the vault's list, so the settings remember it
        // (and a start would open it without asking): forgotten, it is opened by hand.
        app.settings().setValue(SettingsKeys::PortableVaults, QJsonArray());
        ASSERT_TRUE(app.updateSettings().ok());
        restart();
        questions.password = c.typed;
        EXPECT_EQ(PortableVaults::open(*lists, app, questions, vault).outcome, c.outcome);
        EXPECT_EQ(lists->portableLists->contains(QStringLiteral("Renamed/Vault.omb")), c.outcome == PortableVaults::Opened::Yes);
    }
    // Of the three cases, only the wrong password calls wrongPassword.
    EXPECT_EQ(questions.wrong, 1);
}

// The question-free opening the window uses: without a password a vault
// that needs its own says so and stays closed (and unlocked, so that the
// next attempt can open it); with one it opens or is refused, asking nobody.
TEST_F(Portable, OpeningWithoutQuestionsSaysWhenAPasswordIsNeeded)
{
    ASSERT_TRUE(addOnStick(QStringLiteral("doc.txt"), "some text"));
    const QString vault = stick + QStringLiteral("/Vault.omb");
    const QString key = QStringLiteral("Stick/Vault.omb");
    // Another machine: the vault is not ours.
    env.set("OMBREL_MAC_ADDRESS", QStringLiteral("ff:ff:ff:ff:ff:ff"));
    const struct
    {
        std::optional<QString> password;
        PortableVaults::Opened outcome;
    } cases[] = {{std::nullopt, PortableVaults::Opened::NeedsPassword},
                 {QStringLiteral("wrong"), PortableVaults::Opened::WrongPassword},
                 {QStringLiteral("master"), PortableVaults::Opened::Yes}};
    for (const auto& c : cases) {
        app.settings().setValue(SettingsKeys::PortableVaults, QJsonArray());
        ASSERT_TRUE(app.updateSettings().ok());
        restart();
        // portableLists may be absent, so it is checked before it is used.
        ASSERT_FALSE(lists->portableLists && lists->portableLists->contains(key));
        const auto opened = PortableVaults::openWith(*lists, app, vault, c.password);
        EXPECT_EQ(opened.outcome, c.outcome) << Error::messages(opened.problems).join(QLatin1Char(' ')).toStdString();
        // vaultKey is reported in every outcome, including a refusal, so the caller knows which
        // vault still needs a password.
        EXPECT_EQ(opened.vaultKey, key);
        EXPECT_EQ(lists->portableLists && lists->portableLists->contains(key),
                  c.outcome == PortableVaults::Opened::Yes);
    }
    EXPECT_EQ(questions.passwordAsked, 0);
    EXPECT_EQ(questions.wrong, 0);
}

// What an add on a drive must ask, as the window reads it before it asks:
// a drive without a vault needs the choice, a vault that is there but not
// open needs opening, an open one nothing; the add then asks nobody.
TEST_F(Portable, TheDriveQuestionSaysWhatAnAddThereMustAsk)
{
    const QString file = stick + QStringLiteral("/a.bin");
    TestFiles::write(file, "a");
    using Ask = ItemJobs::DriveQuestion::Ask;
    // A file on a drive with no vault asks for the create-or-select choice and proposes the folder
    // Vault.omb on volume Stick.
    auto first = jobs->driveQuestion({file});
    EXPECT_EQ(first.ask, Ask::CreateOrSelect);
    EXPECT_EQ(first.volume, QStringLiteral("Stick"));
    EXPECT_EQ(first.proposedFolder, QStringLiteral("Vault.omb"));
    TestFiles::write(env.home() + QStringLiteral("/here.txt"), "here");
    // A file outside any drive has an empty volume name.
    EXPECT_EQ(jobs->driveQuestion({env.home() + QStringLiteral("/here.txt")}).volume, QString())
        << "not on a drive";

    ASSERT_TRUE(addOnStick(QStringLiteral("b.bin"), "b"));
    EXPECT_EQ(jobs->driveQuestion({file}).ask, Ask::Nothing) << "its vault is open";

    app.settings().setValue(SettingsKeys::PortableVaults, QJsonArray());
    ASSERT_TRUE(app.updateSettings().ok());
    restart();
    // With no questions set, the add has nobody to ask.
    jobs->setQuestions(nullptr);
    const auto again = jobs->driveQuestion({file});
    EXPECT_EQ(again.ask, Ask::Open);
    EXPECT_EQ(again.vaultKey, QStringLiteral("Stick/Vault.omb"));
    // Not answered: the add refuses rather than ask or write.
    Result<QList<FileModelPtr>> refused = QList<FileModelPtr>();
    jobs->addPathsInBackground(
        {file}, [&](const Result<QList<FileModelPtr>>& added, const QList<Error>&) { refused = added; });
    EXPECT_FALSE(refused.ok());
    // Answered (the vault opened by whoever asked): the add goes into it.
    ASSERT_EQ(
        PortableVaults::openWith(*lists, app, stick + QStringLiteral("/Vault.omb"), std::nullopt).outcome,
        PortableVaults::Opened::Yes);
    // added starts as an error, so only a success delivered by the callback passes the check.
    Result<QList<FileModelPtr>> added = Error();
    // This overload names the vault key that driveQuestion reported, and the add goes into that
    // vault without asking.
    jobs->addPathsInBackground(
        {file}, again.vaultKey,
        [&](const Result<QList<FileModelPtr>>& result, const QList<Error>&) { added = result; });
    waitForJobs(*jobs);
    ASSERT_TRUE(added.ok()) << added.error().toStdString();
    ASSERT_EQ(added.value().size(), 1);
    EXPECT_EQ(added.value().first()->groupName, again.vaultKey);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(questions.passwordAsked, 0);
}

TEST_F(Portable, ChangingAVaultsPasswordWritesTheNewDigestEverywhere)
{
    ASSERT_TRUE(addOnStick(QStringLiteral("a.bin"), "a"));
    // Every group of the vault's list takes the digest of the new password.
    ASSERT_TRUE(PortableVaults::changeVaultPassword(*lists, QStringLiteral("Stick/Vault.omb"), QStringLiteral("new")).ok());
    for (const GroupModelPtr& group : lists->portableLists->value(QStringLiteral("Stick/Vault.omb")))
        EXPECT_EQ(group->password, StringDigest::MD5_32BitUpper(QStringLiteral("new")));
    restart();
    lists->portableLists->clear();
    // After the restart the master password no longer matches the stored digest, so opening asks
    // exactly once and accepts "new".
    questions.password = QStringLiteral("new");
    EXPECT_EQ(PortableVaults::open(*lists, app, questions, stick + QStringLiteral("/Vault.omb")).outcome,
              PortableVaults::Opened::Yes);
    EXPECT_EQ(questions.passwordAsked, 1) << "the master password no longer opens it without asking";
}

TEST_F(Portable, MountingOpensTheVaultsOfEveryDriveAndUnmountingDropsThem)
{
    ASSERT_TRUE(addOnStick(QStringLiteral("a.bin"), "a"));
    const QString second = env.addVolume(QStringLiteral("Second"));
    QDir().mkpath(second + QStringLiteral("/Other.omb"));
    // A second vault is made by hand with this environment's MAC address and the master digest, so
    // it opens without asking.
    ASSERT_TRUE(ListFile::save(second + QStringLiteral("/Other.omb/GroupMoveUPlist.plist"),
                               GroupLists::defaultPortableList(QStringLiteral("Second/Other.omb"), QStringLiteral("Second"), 3,
                                                               StringDigest::MD5_32BitUpper(QStringLiteral("master")),
                                                               QString::fromLatin1(TestEnvironment::kMacAddress)))
                    .ok());
    lists->portableLists->clear();
    const auto results = PortableVaults::volumeMounted(*lists, app, questions);
    // One result for each vault found on the mounted drives.
    ASSERT_EQ(results.size(), 2);
    EXPECT_TRUE(lists->portableLists->contains(QStringLiteral("Stick/Vault.omb")));
    EXPECT_TRUE(lists->portableLists->contains(QStringLiteral("Second/Other.omb")));
    // A second call finds both vaults loaded already and returns nothing.
    EXPECT_TRUE(PortableVaults::volumeMounted(*lists, app, questions).isEmpty()) << "already loaded";

    ASSERT_TRUE(QDir(second).removeRecursively());
    // Only the vault whose drive is gone is dropped, and its key is returned.
    EXPECT_EQ(PortableVaults::dropVaultsWithoutDrive(*lists), QStringList{QStringLiteral("Second/Other.omb")});
    EXPECT_FALSE(lists->portableLists->contains(QStringLiteral("Second/Other.omb")));
    EXPECT_TRUE(lists->portableLists->contains(QStringLiteral("Stick/Vault.omb")));
}

TEST_F(Portable, SomeoneElsesVaultOnADriveIsNotOpenedWithoutItsPassword)
{
    QDir().mkpath(stick + QStringLiteral("/Vault.omb"));
    // The list is saved with another password's digest and another MAC address, so the vault
    // belongs to neither this machine nor this password.
    GroupList theirs = GroupLists::defaultPortableList(QStringLiteral("Stick/Vault.omb"), QStringLiteral("Stick"), 3,
                                                       StringDigest::MD5_32BitUpper(QStringLiteral("theirs")),
                                                       QStringLiteral("12:34:56:78:9a:bc"));
    ASSERT_TRUE(ListFile::save(stick + QStringLiteral("/Vault.omb/GroupMoveUPlist.plist"), theirs).ok());
    const QByteArray before = TestFiles::read(stick + QStringLiteral("/Vault.omb/GroupMoveUPlist.plist"));
    TestFiles::write(stick + QStringLiteral("/mine.bin"), "mine");
    questions.password = QStringLiteral("guess");
    // The guessed password is refused, so the add fails and neither the vault's list nor the file
    // is touched.
    auto added = jobs->AddFileActionForPaths({stick + QStringLiteral("/mine.bin")});
    EXPECT_FALSE(added.ok());
    EXPECT_EQ(questions.wrong, 1);
    EXPECT_EQ(TestFiles::read(stick + QStringLiteral("/Vault.omb/GroupMoveUPlist.plist")), before);
    EXPECT_EQ(TestFiles::read(stick + QStringLiteral("/mine.bin")), QByteArray("mine"));
}

TEST_F(Portable, CancellingTheVaultQuestionsAddsNothing)
{
    TestFiles::write(stick + QStringLiteral("/a.bin"), "a");
    // The two ways to cancel: choosing Cancel, or choosing Create and then giving no name.
    for (auto setup : {std::function<void()>([this] { questions.choice = VaultQuestions::VaultChoice::Cancel; }),
                       std::function<void()>([this] {
                           questions.choice = VaultQuestions::VaultChoice::Create;
                           questions.name = std::nullopt;
                       })}) {
        setup();
        auto added = jobs->AddFileActionForPaths({stick + QStringLiteral("/a.bin")});
        // A cancel is not an error: the add succeeds with an empty list and makes no vault folder.
        ASSERT_TRUE(added.ok());
        EXPECT_TRUE(added.value().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(stick + QStringLiteral("/Vault.omb")));
    }
    questions.choice = VaultQuestions::VaultChoice::Create;
    questions.name = QStringLiteral("Photos");
    auto added = jobs->AddFileActionForPaths({stick + QStringLiteral("/a.bin")});
    ASSERT_TRUE(added.ok());
    waitForJobs(*jobs);
    EXPECT_TRUE(QFileInfo(stick + QStringLiteral("/Photos.omb")).isDir()) << "the name gets .omb";
}

TEST_F(Portable, ADrivePulledOutDuringAHideLosesNothing)
{
    // A 64 MiB file; the drive's rename may land before, during or after the hide, and the checks
    // below accept either end state.
    const QByteArray content = TestFiles::noise(64 * 1024 * 1024, 3);
    TestFiles::write(stick + QStringLiteral("/big.bin"), content);
    auto added = jobs->AddFileActionForPaths({stick + QStringLiteral("/big.bin")});
    ASSERT_TRUE(added.ok()) << added.error().toStdString();
    // The drive goes away while the job runs (its paths vanish, as on unplugging)...
    const QString away = env.root() + QStringLiteral("/away");
    ASSERT_TRUE(QDir().rename(stick, away));
    waitForJobs(*jobs);
    // ...and comes back; the next start puts the vault right.
    ASSERT_TRUE(QDir().rename(away, stick));
    restart();
    // recoverInterruptedJobs uses what the journal recorded to bring the item back to a settled
    // state, and the list must still hold exactly one item.
    QStringList told = Error::messages(jobs->recoverInterruptedJobs());
    const GroupList& list = lists->portableLists->value(QStringLiteral("Stick/Vault.omb"));
    ASSERT_GE(list.size(), 2);
    ASSERT_EQ(list[1]->fileModels.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
    const FileModelPtr item = list[1]->fileModels[0];
    // If the recovered item is still hidden it is unhidden here, so either way the original bytes
    // must end up back on the stick.
    if (item->isHidden) {
        ASSERT_TRUE(jobs->unhideItem(item).ok());
        waitForJobs(*jobs);
    }
    EXPECT_FALSE(item->isHidden);
    EXPECT_EQ(TestFiles::read(stick + QStringLiteral("/big.bin")), content);
}

TEST_F(Portable, TheMonitorOpensAndDropsVaultsAsDrivesComeAndGo)
{
    ASSERT_TRUE(addOnStick(QStringLiteral("a.bin"), "a"));
    const QString away = env.root() + QStringLiteral("/away");
    lists->portableLists->clear();
    ASSERT_TRUE(QDir().rename(stick, away));
    // The vault is dropped and its drive moved away before the monitor starts, so only the coming
    // and going below can open or drop it.
    PortableVaultMonitor monitor(*lists, app);
    int changes = 0;
    QObject::connect(&monitor, &PortableVaultMonitor::vaultsChanged, [&](const QList<Error>&) { ++changes; });
    // waitFor processes events in waits of up to 50 ms until the condition holds or 2000 ms pass,
    // and returns the final value of the condition.
    auto waitFor = [](const std::function<bool()>& condition) {
        QDeadlineTimer deadline(2000);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return condition();
    };
    ASSERT_TRUE(QDir().rename(away, stick)); // plugged in
    ASSERT_TRUE(waitFor([&] { return lists->portableLists->contains(QStringLiteral("Stick/Vault.omb")); }));
    // Each arrival and each departure of the drive emits vaultsChanged exactly once.
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(QDir().rename(stick, away)); // pulled out
    ASSERT_TRUE(waitFor([&] { return !lists->portableLists->contains(QStringLiteral("Stick/Vault.omb")); }));
    EXPECT_EQ(changes, 2);
}

TEST_F(Portable, ChosenVaultFoldersOpenAndAnythingElseIsRefused)
{
    ASSERT_TRUE(addOnStick(QStringLiteral("a.bin"), "a"));
    const FileModelPtr loaded = lists->portableLists->value(QStringLiteral("Stick/Vault.omb"))[1]->fileModels[0];
    TestFiles::write(stick + QStringLiteral("/plain.txt"), "plain");
    QDir().mkpath(stick + QStringLiteral("/Folder"));
    QDir().mkpath(env.home() + QStringLiteral("/Local.omb"));
    const struct
    {
        QString path;
        bool opened;
    } cases[] = {
        {stick + QStringLiteral("/plain.txt"), false},
        {stick + QStringLiteral("/Folder"), false},
        {env.home() + QStringLiteral("/Local.omb"), false}, // not on a drive
        {stick + QStringLiteral("/Missing.omb"), false},
        {stick + QStringLiteral("/Vault.omb"), true},
    };
    QStringList paths;
    for (const auto& c : cases)
        paths.append(c.path);
    // One result comes back for each path, in order, and problems are empty exactly when the path
    // opened.
    const auto results = PortableVaults::openChosen(*lists, app, questions, paths);
    ASSERT_EQ(results.size(), std::size(cases));
    for (qsizetype i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].outcome == PortableVaults::Opened::Yes, cases[i].opened) << cases[i].path.toStdString();
        EXPECT_EQ(results[i].problems.isEmpty(), cases[i].opened) << cases[i].path.toStdString();
    }
    // The same FileModelPtr is still in the list, so opening a vault that is already loaded did
    // not reload it.
    EXPECT_EQ(lists->portableLists->value(QStringLiteral("Stick/Vault.omb"))[1]->fileModels[0], loaded)
        << "an open vault is not read again over the records in memory";
    // A refused path is left as it was: no list is written into the folder, and the missing vault
    // is not created.
    EXPECT_FALSE(QFileInfo::exists(stick + QStringLiteral("/Folder/GroupMoveUPlist.plist")));
    EXPECT_FALSE(QFileInfo::exists(stick + QStringLiteral("/Missing.omb")));

    // Once cleared from memory, the vault loads again from the stick with its one item.
    lists->portableLists->clear();
    const auto again = PortableVaults::openChosen(*lists, app, questions, {stick + QStringLiteral("/Vault.omb")});
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].outcome, PortableVaults::Opened::Yes);
    EXPECT_EQ(lists->portableLists->value(QStringLiteral("Stick/Vault.omb"))[1]->fileModels.size(), 1);
}

TEST_F(Portable, NothingIsWrittenWhereADriveWasOnceItHasGone)
{
    const FileModelPtr item = addOnStick(QStringLiteral("photo.png"), "not really a picture");
    ASSERT_TRUE(item);
    const QString key = QStringLiteral("Stick/Vault.omb");
    const QString pulled = env.volumes() + QStringLiteral("/Stick-pulled");

    // The drive is pulled out between two steps: its mount point stays as an
    // empty folder (or goes altogether), and every write must miss it.
    const struct
    {
        const char* left;
        bool emptyFolder;
    } cases[] = {{"an empty mount point", true}, {"no mount point", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        // The hook runs before a job step and moves the drive away, optionally leaving an empty
        // folder where it was mounted.
        jobs->setBeforeStepForTesting([&](const FileModelPtr&) {
            ASSERT_TRUE(QDir().rename(stick, pulled));
            if (c.emptyFolder) {
                ASSERT_TRUE(QDir().mkdir(stick));
            }
        });
        ASSERT_TRUE(jobs->unhideItem(item).ok());
        waitForJobs(*jobs);
        // The unhide cannot reach the drive, so the item stays hidden and nothing is written to
        // the local disk in its place.
        EXPECT_TRUE(item->isHidden) << "the item stays as it was";
        // Saving the vault's own list fails, while saving the settings' list of portable vaults
        // still works.
        EXPECT_FALSE(lists->saveUpListForName(key).ok());
        EXPECT_TRUE(lists->SaveGroupList(GroupLists::kPortableList).ok()) << "the settings are still saved";
        (void)VaultPaths::thumbnailPath(stick + QStringLiteral("/photo.png"), QStringLiteral("Vault.omb"));
        if (c.emptyFolder)
            EXPECT_TRUE(QDir(stick).isEmpty()) << "nothing appeared on the local disk";
        else
            EXPECT_FALSE(QFileInfo::exists(stick)) << "the drive's folder is never made";

        // Plugged in again: the same drive, everything where it was.
        jobs->setBeforeStepForTesting({});
        if (c.emptyFolder) {
            ASSERT_TRUE(QDir().rmdir(stick));
        }
        ASSERT_TRUE(QDir().rename(pulled, stick));
        // The item's store and the vault's list are intact once the drive is back.
        EXPECT_TRUE(jobs->engine().verifyItem(*item).ok());
        EXPECT_TRUE(lists->saveUpListForName(key).ok());
    }
    ASSERT_TRUE(jobs->unhideItem(item).ok());
    waitForJobs(*jobs);
    EXPECT_EQ(TestFiles::read(stick + QStringLiteral("/photo.png")), QByteArray("not really a picture"));
}

namespace {

// A lock record of another process that is running on this computer.
QByteArray heldByInit()
{
    // The boot id is read on Linux from /proc; together with the host name it places the lock on
    // this machine and this boot.
    QFile boot(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    const QString bootId = boot.open(QIODevice::ReadOnly) ? QString::fromLatin1(boot.readAll()).trimmed() : QString();
    // The record names process 1, which exists on any running Linux system, so the lock looks held
    // by a live process, with the owner "someone".
    return QStringLiteral("1\n%1\n%2\nsomeone\n").arg(QSysInfo::machineHostName(), bootId).toUtf8();
}

} // namespace

TEST_F(Portable, AVaultAnotherProcessWritesIsNeitherOpenedNorWritten)
{
    const FileModelPtr item = addOnStick(QStringLiteral("doc.txt"), "some text");
    ASSERT_TRUE(item);
    const QString vault = stick + QStringLiteral("/Vault.omb");
    // Dropping jobs and lists releases both vaults' locks, so no lock file is left behind.
    jobs.reset();
    lists.reset(); // this process lets go of both vaults
    EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/.ombrel-lock")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/.ombrel-lock")));

    // Another home's Ombrel has the drive's vault open.
    TestFiles::write(vault + QStringLiteral("/.ombrel-lock"), heldByInit());
    const QByteArray listBefore = TestFiles::read(vault + QStringLiteral("/GroupMoveUPlist.plist"));
    lists = std::make_unique<GroupLists>(app);
    // setUp reports a single InUse error for the drive's vault, naming the holding process and its
    // owner, and does not load that vault.
    const QList<Error> told = lists->setUp();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].code, Error::Code::InUse);
    EXPECT_TRUE(told[0].detail.contains(QStringLiteral("another Ombrel (process 1 of someone"))) << told[0].detail.toStdString();
    EXPECT_FALSE(lists->portableLists->contains(QStringLiteral("Stick/Vault.omb")));
    // Opening by path is refused the same way, and neither the list nor the foreign lock file
    // changes.
    const auto opened = PortableVaults::open(*lists, app, questions, vault);
    EXPECT_NE(opened.outcome, PortableVaults::Opened::Yes);
    ASSERT_EQ(opened.problems.size(), 1);
    EXPECT_EQ(opened.problems[0].code, Error::Code::InUse);
    EXPECT_TRUE(opened.problems[0].detail.contains(QStringLiteral("process 1"))) << opened.problems[0].detail.toStdString();
    EXPECT_EQ(TestFiles::read(vault + QStringLiteral("/GroupMoveUPlist.plist")), listBefore);
    EXPECT_EQ(TestFiles::read(vault + QStringLiteral("/.ombrel-lock")), heldByInit());
    lists.reset();

    // And the local vault the same way: nothing loaded, nothing written.
    TestFiles::write(root + QStringLiteral("/.ombrel-lock"), heldByInit());
    const QByteArray localBefore = TestFiles::read(root + QStringLiteral("/GroupDirlist.plist"));
    lists = std::make_unique<GroupLists>(app);
    // When the local vault is held, the first error names root, nothing is loaded, and saving the
    // local list fails rather than overwrite it.
    const QList<Error> refused = lists->setUp();
    ASSERT_FALSE(refused.isEmpty());
    EXPECT_EQ(refused[0].code, Error::Code::InUse);
    EXPECT_EQ(refused[0].path, root);
    EXPECT_TRUE(lists->localVaultRefused());
    EXPECT_TRUE(lists->groupDirList.isEmpty());
    EXPECT_FALSE(lists->SaveGroupList(GroupLists::kSystemList).ok());
    EXPECT_EQ(TestFiles::read(root + QStringLiteral("/GroupDirlist.plist")), localBefore);
}

namespace {

// Where a drive vault's lost store goes, by use and folder.
struct LostStoreCase
{
    const char* name;
    Orphans::Use use;
    const char* folder;   // "" for the vault's own place; "stick:…" or "home:…"
    const char* arrives;  // where the file comes back, or "" when it is left out
    bool inTheWay = false; // a file of that name is already where it would go
};

// Lets GoogleTest print a case by its name instead of its bytes.
void PrintTo(const LostStoreCase& lost, std::ostream* out)
{
    *out << lost.name;
}

class LostDriveList : public Portable, public ::testing::WithParamInterface<LostStoreCase>
{
protected:
    // "stick:Back" maps to the stick's Back folder; any other prefix, such as "home:", maps into
    // the home folder; an empty string stays empty.
    QString place(const QString& where) const
    {
        if (where.isEmpty())
            return {};
        return (where.startsWith(QLatin1String("stick:")) ? stick : env.home()) + QLatin1Char('/')
            + where.section(QLatin1Char(':'), 1);
    }
};

} // namespace

TEST_P(LostDriveList, StoresAreAttachedIntoTheVaultsOwnListOrRestoredWhereAsked)
{
    const LostStoreCase& param = GetParam();
    const FileModelPtr item = addOnStick(QStringLiteral("trip.pdf"), "boarding pass");
    ASSERT_TRUE(item);
    const QString vault = stick + QStringLiteral("/Vault.omb");
    const QString key = QStringLiteral("Stick/Vault.omb");
    const QString store = vault + QLatin1Char('/') + item->encryptedPath;
    jobs.reset();
    lists.reset();
    // The list and its .previous copy are both garbled, so setUp gives the vault an empty list and
    // its store becomes an orphan.
    TestFiles::write(vault + QStringLiteral("/GroupMoveUPlist.plist"), "garbled");
    TestFiles::write(vault + QStringLiteral("/GroupMoveUPlist.plist.previous"), "garbled too");
    lists = std::make_unique<GroupLists>(app);
    (void)lists->setUp(); // tells of the damaged list; the vault gets an empty one
    jobs = std::make_unique<ItemJobs>(app, *lists);
    jobs->setQuestions(&questions);
    ASSERT_TRUE(lists->portableLists->contains(key));

    const QList<Orphans::Store> orphans = Orphans::find(*lists);
    ASSERT_EQ(orphans.size(), 1);
    EXPECT_EQ(orphans[0].owner, key);
    const QString arrives = place(QString::fromUtf8(param.arrives));
    // The same name two folders up from where the file lands: for "stick:Recovered/2/trip.pdf"
    // this is stick/Recovered/trip.pdf, so a file there pushes the result into the subfolder 2.
    const QString inTheWay = QDir::cleanPath(QFileInfo(arrives).path() + QStringLiteral("/../trip.pdf"));
    if (param.inTheWay)
        TestFiles::write(inTheWay, "someone else's");

    // Never into a vault, whatever the use.
    EXPECT_FALSE(Orphans::plan(orphans, vault + QStringLiteral("/In"), param.use, {}).ok());
    EXPECT_FALSE(Orphans::plan(orphans, root + QStringLiteral("/In"), param.use, {}).ok());

    const QString folder = place(QString::fromUtf8(param.folder));
    qsizetype told = 0;
    // listedPaths passes the paths the lists already hold, and the progress callback must report 1
    // of 1 for the single store.
    auto planned = Orphans::plan(orphans, folder, param.use, Orphans::listedPaths(*lists),
                                 [&told](qsizetype done, qsizetype total) {
                                     EXPECT_EQ(total, 1);
                                     told = done;
                                 });
    ASSERT_TRUE(planned.ok()) << planned.error().toStdString();
    EXPECT_EQ(told, 1) << "progress is told for every store";
    // When the case expects nothing to land, the store is skipped with BadPlace and a message
    // asking for a folder on drive Stick, and it stays where it is.
    if (arrives.isEmpty()) {
        EXPECT_TRUE(planned.value().placements.isEmpty());
        ASSERT_EQ(planned.value().skipped.size(), 1);
        EXPECT_EQ(planned.value().skipped[0].code, Error::Code::BadPlace);
        EXPECT_TRUE(planned.value().skipped[0].detail.contains(QStringLiteral("give a folder on the drive Stick")))
            << planned.value().skipped[0].detail.toStdString();
        EXPECT_TRUE(QFileInfo::exists(store));
        return;
    }
    ASSERT_EQ(planned.value().placements.size(), 1);
    EXPECT_TRUE(planned.value().skipped.isEmpty());
    EXPECT_EQ(planned.value().placements[0].path, arrives);

    if (param.use == Orphans::Use::Attach) {
        auto attached = Orphans::attach(*lists, planned.value());
        ASSERT_TRUE(attached.ok()) << attached.error().toStdString();
        ASSERT_EQ(attached.value().size(), 1);
        // The vault's own list, in the shape every list has, saved on the stick.
        const GroupList& list = lists->portableLists->value(key);
        // The vault's list takes the usual shape of header, default group, Recovered and add-item
        // entry, and it is saved on the stick with the store in Recovered.
        ASSERT_EQ(list.size(), 4);
        EXPECT_TRUE(list[0]->isHeader);
        EXPECT_EQ(list[2]->name, QStringLiteral("Recovered"));
        EXPECT_TRUE(list[3]->isAddItem);
        // The Recovered group goes only into the drive's list, never into this computer's.
        EXPECT_TRUE(lists->groupDirList.value(2)->name != QStringLiteral("Recovered")) << "not into this computer's list";
        const ListFile::Loaded onStick = ListFile::load(vault + QStringLiteral("/GroupMoveUPlist.plist"),
                                                        {ListFile::Kind::Portable, key, QString(), QStringLiteral("Stick")});
        ASSERT_EQ(onStick.status, ListFile::Status::Loaded);
        EXPECT_EQ(onStick.groups.value(2)->fileModels.size(), 1);
        ASSERT_TRUE(jobs->unhideItem(attached.value()[0]).ok());
        waitForJobs(*jobs);
    } else {
        QList<Error> failed;
        const QStringList restored =
            Orphans::restore(planned.value(), {root, app.masterPassword(), MacAddress::current()}, &failed);
        EXPECT_EQ(restored, QStringList{arrives});
        EXPECT_EQ(failed, QList<Error>());
        EXPECT_FALSE(QFileInfo::exists(store)) << "its store goes once the file is back";
        // A restore changes no list, so the vault keeps the three-entry list that setUp made.
        EXPECT_EQ(lists->portableLists->value(key).size(), 3) << "no list is touched by a restore";
    }
    EXPECT_EQ(TestFiles::read(arrives), QByteArray("boarding pass"));
    if (param.inTheWay) {
        EXPECT_EQ(TestFiles::read(inTheWay), QByteArray("someone else's")) << "left as it was";
    }
    // After either attach and unhide, or a restore, no orphan remains.
    EXPECT_TRUE(Orphans::find(*lists).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostDriveList,
    ::testing::Values(LostStoreCase{"AttachToItsOwnPlace", Orphans::Use::Attach, "", "stick:Recovered/trip.pdf"},
                      LostStoreCase{"AttachOnTheDrive", Orphans::Use::Attach, "stick:Back", "stick:Back/trip.pdf"},
                      LostStoreCase{"AttachOffTheDriveIsSaid", Orphans::Use::Attach, "home:Back", ""},
                      LostStoreCase{"AttachBesideAFileInTheWay", Orphans::Use::Attach, "", "stick:Recovered/2/trip.pdf",
                                    true},
                      LostStoreCase{"RestoreOffTheDrive", Orphans::Use::Restore, "home:Back", "home:Back/trip.pdf"},
                      LostStoreCase{"RestoreOnTheDrive", Orphans::Use::Restore, "stick:Back", "stick:Back/trip.pdf"},
                      LostStoreCase{"RestoreBesideAFileInTheWay", Orphans::Use::Restore, "home:Back",
                                    "home:Back/2/trip.pdf", true}),
    [](const ::testing::TestParamInfo<LostStoreCase>& info) { return std::string(info.param.name); });

TEST_F(Portable, AnUnknownVaultWithEveryListLostOpensWithThePasswordItsFilesCarry)
{
    const FileModelPtr item = addOnStick(QStringLiteral("trip.pdf"), "boarding pass");
    ASSERT_TRUE(item);
    const QString vault = stick + QStringLiteral("/Vault.omb");
    const QString key = QStringLiteral("Stick/Vault.omb");
    // Both lists are garbled, and the settings and the master password below are changed so that
    // the vault is unknown and its digest cannot be checked against a list.
    TestFiles::write(vault + QStringLiteral("/GroupMoveUPlist.plist"), "garbled");
    TestFiles::write(vault + QStringLiteral("/GroupMoveUPlist.plist.previous"), "garbled too");
    // Another computer's settings: the vault is not known, the master password differs.
    app.settings().setValue(SettingsKeys::PortableVaults, QJsonArray());
    ASSERT_TRUE(app.updateSettings().ok());
    app.setMasterPassword(QStringLiteral("another"));
    restart();
    ASSERT_FALSE(lists->portableLists->contains(key));

    questions.password = QStringLiteral("guess");
    PortableVaults::OpenResult wrong = PortableVaults::open(*lists, app, questions, vault);
    EXPECT_EQ(wrong.outcome, PortableVaults::Opened::WrongPassword);
    EXPECT_EQ(questions.wrong, 1);
    EXPECT_FALSE(lists->portableLists->contains(key));
    // A wrong password leaves the vault closed, and the garbled list is moved aside rather than
    // overwritten.
    EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/GroupMoveUPlist.plist"))) << "kept aside, not written";

    // Its lists are kept aside now; the password its hidden files carry still opens it.
    questions.password = QStringLiteral("master");
    PortableVaults::OpenResult opened = PortableVaults::open(*lists, app, questions, vault);
    ASSERT_EQ(opened.outcome, PortableVaults::Opened::Yes) << Error::messages(opened.problems).join(QLatin1Char(' ')).toStdString();
    ASSERT_FALSE(opened.problems.isEmpty());
    // The last problem reports the open with an empty list as Rebuilt, naming the vault's key.
    EXPECT_EQ(opened.problems.last(), (Error{Error::Code::Rebuilt, key, QStringLiteral("it was opened with an empty list")}));
    ASSERT_TRUE(lists->portableLists->contains(key));
    const QList<Orphans::Store> orphans = Orphans::find(*lists);
    ASSERT_EQ(orphans.size(), 1);
    QList<Error> skipped;
    // An empty folder attaches into the vault's own Recovered place, which the unhide then fills
    // on the stick.
    auto attached = Orphans::attach(*lists, orphans, QString(), &skipped);
    ASSERT_TRUE(attached.ok()) << attached.error().toStdString();
    ASSERT_EQ(attached.value().size(), 1);
    ASSERT_TRUE(jobs->unhideItem(attached.value()[0]).ok());
    waitForJobs(*jobs);
    EXPECT_EQ(TestFiles::read(stick + QStringLiteral("/Recovered/trip.pdf")), QByteArray("boarding pass"));

    // A folder with lost lists and no hidden file to tell a password by stays closed.
    const QString empty = stick + QStringLiteral("/Empty.omb");
    // With no hidden file to test a password against, the folder is refused as NoVault and never
    // opened.
    TestFiles::write(empty + QStringLiteral("/GroupMoveUPlist.plist"), "garbled");
    PortableVaults::OpenResult refused = PortableVaults::open(*lists, app, questions, empty);
    EXPECT_NE(refused.outcome, PortableVaults::Opened::Yes);
    ASSERT_FALSE(refused.problems.isEmpty());
    EXPECT_EQ(refused.problems[0].code, Error::Code::NoVault);
    EXPECT_TRUE(refused.problems[0].detail.contains(QStringLiteral("no hidden file"))) << refused.problems[0].detail.toStdString();
    EXPECT_FALSE(lists->portableLists->contains(QStringLiteral("Stick/Empty.omb")));
}
