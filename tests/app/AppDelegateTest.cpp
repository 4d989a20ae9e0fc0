/*
 * Tests how AppDelegate loads, migrates and saves its encrypted settings file and prepares the
 * vault when it starts. Each test builds a TestEnvironment first and then constructs AppDelegate,
 * whose constructor already loads or creates the settings file. startUp(), loadProblems() and
 * unreadableSettings() then report what that load found. Results are checked on disk by decrypting
 * the file with the key built in decryptedSettingsFile, and against DefaultsStore, which holds a
 * fallback copy of values such as the vault path. Tests that plant a prepared file write it
 * through Settings::encode, so it reads back as a valid settings file.
 */
#include "access/Credential.h"
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "format/Aes.h"
#include "platform/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the settings file's plain bytes, or an empty array when decryption fails. A file that
// cannot be decrypted therefore never equals the "{}" of a fresh one.
QByteArray decryptedSettingsFile(const TestEnvironment& env)
{
    auto plain = Aes::decrypt(Aes::keyFromString(QStringLiteral("Kesh_Wol_Dran")), TestFiles::read(env.settingsFile()));
    return plain.ok() ? plain.value() : QByteArray();
}

} // namespace

// Constructing the delegate alone, with no startUp() call, writes the file. The file decrypts to
// an empty JSON object, the static isFirstRun() reports true, and the new instance becomes the
// shared one.
TEST(AppDelegate, FirstStartWritesAnEmptySettingsFileAtOnce)
{
    TestEnvironment env;
    AppDelegate app;
    EXPECT_TRUE(app.settings().values().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(env.settingsFile()));
    EXPECT_EQ(decryptedSettingsFile(env), QByteArray("{}"));
    EXPECT_TRUE(AppDelegate::isFirstRun());
    EXPECT_EQ(AppDelegate::sharedAppDelegate(), &app);
}

// A file holding the password in clear is written before any AppDelegate exists. Constructing one
// must turn that password into a verifier that Credential::checkPassword accepts, and the file it
// then saves must hold neither the password nor its key.
TEST(AppDelegate, ClearPasswordOfAnOldSettingsFileBecomesAVerifierBeforeTheFirstSave)
{
    TestEnvironment env;
    {
        Settings old(env.settingsFile());
        old.setValue(SettingsKeys::FirstRun, true);
        old.setValue(SettingsKeys::ClearPassword, QStringLiteral("Tr0ub4dor&3"));
        TestFiles::write(env.settingsFile(), Settings::encode(old.values(), Settings::keyString()));
    }
    AppDelegate app;
    EXPECT_FALSE(app.settings().contains(SettingsKeys::ClearPassword));
    EXPECT_TRUE(Credential::checkPassword(app.settings(), QStringLiteral("Tr0ub4dor&3")));
    const QByteArray onDisk = decryptedSettingsFile(env);
    EXPECT_FALSE(onDisk.contains("Tr0ub4dor")) << onDisk.toStdString();
    // The closing quote limits the match to the clear-password key as a whole JSON key name,
    // because the hash key that must be present starts with the same letters.
    EXPECT_FALSE(onDisk.contains("kSOUREPASSWORD\""));
    EXPECT_TRUE(onDisk.contains("kSOUREPASSWORDHASH"));
    // The stored FirstRun value of true is what makes firstRun() report false here, as in the
    // other tests that store it.
    EXPECT_FALSE(app.firstRun());
}

TEST(AppDelegate, AStartWithSettingsReadFromTheirFileWritesNothing)
{
    TestEnvironment env;
    {
        Settings stored(env.settingsFile());
        stored.setValue(SettingsKeys::FirstRun, true);
        TestFiles::write(env.settingsFile(), Settings::encode(stored.values(), Settings::keyString()));
    }
    // The bytes and the inode are taken before the delegate exists. A file replaced by another
    // gets a new inode number, so an equal inode with equal bytes shows the start neither replaced
    // the file nor rewrote it.
    const QByteArray before = TestFiles::read(env.settingsFile());
    struct stat was;
    ASSERT_EQ(::stat(QFile::encodeName(env.settingsFile()).constData(), &was), 0);
    AppDelegate app;
    const AppDelegate::Startup startup = app.startUp();
    EXPECT_TRUE(startup.problems.isEmpty()) << startup.problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(app.firstRun());
    struct stat now;
    ASSERT_EQ(::stat(QFile::encodeName(env.settingsFile()).constData(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino) << "the file was not replaced";
    EXPECT_EQ(TestFiles::read(env.settingsFile()), before);
}

// Values go into the DefaultsStore under their old key names while no settings file exists yet.
// The load must move the password into the settings file as a verifier and remove it, along with
// the older "password" entry, from the defaults store.
TEST(AppDelegate, MigrationFromTheDefaultsStoreLeavesNoClearPasswordAnywhere)
{
    TestEnvironment env;
    {
        DefaultsStore defaults;
        defaults.setValue(QStringLiteral("FirstRun"), true);
        defaults.setValue(QStringLiteral("kSOUREPASSWORD"), QStringLiteral(" secret with blanks "));
        defaults.setValue(QStringLiteral("password"), QStringLiteral("older secret"));
        defaults.setValue(QStringLiteral("kPASSWORDHINTCONTENT"), QStringLiteral("blanks"));
        ASSERT_TRUE(defaults.sync().ok());
    }
    AppDelegate app;
    Settings& settings = app.settings();
    EXPECT_TRUE(Credential::checkPassword(settings, QStringLiteral(" secret with blanks ")));
    // The blanks around the password are part of it, so the trimmed text must be refused; this
    // shows the migration stores the value untrimmed.
    EXPECT_FALSE(Credential::checkPassword(settings, QStringLiteral("secret with blanks")));
    EXPECT_EQ(Credential::hint(settings), QStringLiteral("blanks"));

    const QByteArray onDisk = decryptedSettingsFile(env);
    // "secret" appears in both old passwords, so one search covers both, in the settings file and
    // again in the defaults file.
    EXPECT_FALSE(onDisk.contains("secret")) << onDisk.toStdString();
    const QByteArray defaultsFile = TestFiles::read(DefaultsStore::filePath());
    EXPECT_FALSE(defaultsFile.contains("secret")) << defaultsFile.toStdString();
    // The hint stays in the defaults store, showing that the migration removes only the password
    // entries.
    EXPECT_TRUE(defaultsFile.contains("blanks")) << "other values stay";
}

// Three starts run in turn. The first has no vault set, the second finds the saved path but no
// folder there, and the third finds the folder and must make Notes inside it.
TEST(AppDelegate, StartUpMakesTheNotesFolderOfAVaultThatIsThereButNeverTheVaultItself)
{
    TestEnvironment env;
    const QString root = env.home() + QStringLiteral("/Videos/V.omb");
    {
        AppDelegate first;
        const AppDelegate::Startup startup = first.startUp();
        // With no settings yet, startUp reports a first run, an empty rootDir and no problems.
        EXPECT_TRUE(startup.firstRun);
        EXPECT_TRUE(startup.rootDir.isEmpty());
        EXPECT_TRUE(startup.problems.isEmpty());
        first.settings().setValue(SettingsKeys::RootDir, root);
        first.settings().setValue(SettingsKeys::FirstRun, true);
        ASSERT_TRUE(first.updateSettings().ok());
    }
    {
        // Not there (a disk not mounted yet): nothing is made in its place;
        // opening the vault says so.
        AppDelegate app;
        const AppDelegate::Startup startup = app.startUp();
        EXPECT_FALSE(startup.firstRun);
        EXPECT_EQ(startup.rootDir, root);
        EXPECT_FALSE(QFileInfo::exists(root));
        // Not even the parent folder is made; the saved path is only reported back in rootDir.
        EXPECT_FALSE(QFileInfo::exists(env.home() + QStringLiteral("/Videos")));
    }
    ASSERT_TRUE(QDir().mkpath(root));
    AppDelegate app;
    const AppDelegate::Startup startup = app.startUp();
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Notes")).isDir());
    EXPECT_TRUE(startup.problems.isEmpty());
}

TEST(AppDelegate, StartUpReportsANotesFolderThatCannotBeMade)
{
    TestEnvironment env;
    const QString root = env.root() + QStringLiteral("/V.omb");
    // A plain file already holds the Notes name inside the vault, so the folder cannot be made.
    // The first problem must name Notes, and the file must keep its content.
    TestFiles::write(root + QStringLiteral("/Notes"), "a file in the way");
    {
        AppDelegate first;
        first.settings().setValue(SettingsKeys::RootDir, root);
        first.settings().setValue(SettingsKeys::FirstRun, true);
        ASSERT_TRUE(first.updateSettings().ok());
    }
    AppDelegate app;
    const AppDelegate::Startup startup = app.startUp();
    ASSERT_FALSE(startup.problems.isEmpty());
    EXPECT_TRUE(startup.problems.first().contains(QStringLiteral("Notes")));
    EXPECT_EQ(TestFiles::read(root + QStringLiteral("/Notes")), QByteArray("a file in the way"));
}

TEST(AppDelegate, MasterPasswordLivesOnlyInMemory)
{
    TestEnvironment env;
    AppDelegate app;
    // The master password starts empty and is held by setMasterPassword. A save made while it is
    // set still writes nothing of it to the file.
    EXPECT_EQ(app.masterPassword(), QString());
    app.setMasterPassword(QStringLiteral("in memory"));
    EXPECT_EQ(app.masterPassword(), QStringLiteral("in memory"));
    ASSERT_TRUE(app.updateSettings().ok());
    EXPECT_FALSE(decryptedSettingsFile(env).contains("in memory"));
}

TEST(AppDelegate, ADamagedOrEmptySettingsFileIsKeptAsideAndTold)
{
    // The explicit size of 24 keeps every byte of the literal, its final zero byte included,
    // instead of stopping at a zero. The second case is a file of no bytes at all.
    const struct
    {
        const char* file;
        QByteArray content;
    } cases[] = {{"damaged", QByteArray("\x13\x37 not what was written", 24)}, {"empty", QByteArray()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TestEnvironment env;
        TestFiles::write(env.settingsFile(), c.content);
        AppDelegate app;
        const QStringList problems = app.loadProblems();
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems[0].contains(QStringLiteral("settings file is damaged"))) << problems[0].toStdString();
        // The damaged file is kept aside in the support folder under a name starting
        // "OMBSettings.damaged-". Exactly one such copy, named in full in the problem text, must
        // hold the original bytes, while a fresh "{}" file takes its place and the start counts as
        // a first run.
        const QStringList aside = QDir(env.supportDir()).entryList({QStringLiteral("OMBSettings.damaged-*")});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(problems[0].contains(env.supportDir() + QLatin1Char('/') + aside[0]));
        EXPECT_EQ(TestFiles::read(env.supportDir() + QLatin1Char('/') + aside[0]), c.content) << "kept as it was";
        EXPECT_EQ(decryptedSettingsFile(env), QByteArray("{}")) << "a fresh file beside it";
        EXPECT_TRUE(app.firstRun());
    }
}

TEST(AppDelegate, AMissingSettingsFileBesideAVaultIsTold)
{
    TestEnvironment env;
    const QString vault = env.home() + QStringLiteral("/V.omb");
    // The vault folder holds a list file and the defaults store remembers its path, so a missing
    // settings file cannot be a first start. The single problem must say so and name the vault.
    TestFiles::write(vault + QStringLiteral("/GroupDirlist.plist"), "a list");
    {
        DefaultsStore defaults; // the fallback copy of the vault's path
        defaults.setValue(SettingsKeys::RootDir, vault);
        ASSERT_TRUE(defaults.sync().ok());
    }
    AppDelegate app;
    const QStringList problems = app.loadProblems();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("settings file is missing")));
    EXPECT_TRUE(problems[0].contains(vault));

    // This second environment has neither a vault nor a remembered path, so the same missing file
    // is an ordinary first start and gives no problems.
    TestEnvironment fresh;
    AppDelegate first;
    EXPECT_EQ(first.loadProblems(), QStringList()) << "a first start is no problem";
}

// A settings file that is there but cannot be read is not taken for a
// damaged one: it is left exactly as it is (nothing kept aside, nothing
// written over it), and the error names it with the system's reason. The
// start does nothing more: not even the vault folder the defaults store
// remembers is made.
TEST(AppDelegate, AnUnreadableSettingsFileIsToldAndLeftAsItIs)
{
    // Each case puts a different kind of unreadable entry where the settings file belongs. It
    // carries the Error code expected and the system reason text the message must contain.
    const struct
    {
        const char* what;
        // Puts what cannot be read in the settings file's place.
        std::function<void(const TestEnvironment&)> make;
        Error::Code code;
        const char* reason;
        bool asAnotherUser; // read by a user the file's permissions keep out
    } cases[] = {
        {"no permission to read it",
         [](const TestEnvironment& env) {
             // Only the file is out of reach: its folder could take a copy kept aside.
             for (const QString& folder : {env.root(), env.dataHome()})
                 ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0711), 0);
             // Mode 0711 on the outer folders lets other users pass through them but not list
             // them. Mode 0777 on the support folder would let the load write a kept-aside copy
             // there, and mode 0 takes every permission from the file. Only the file's own
             // permissions then keep the reader out.
             ASSERT_EQ(::chmod(QFile::encodeName(env.supportDir()).constData(), 0777), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(env.settingsFile()).constData(), 0), 0);
         },
         Error::Code::NotAllowed, "Permission denied", true},
        {"a link to a drive that is not connected",
         [](const TestEnvironment& env) {
             ASSERT_TRUE(QFile::remove(env.settingsFile()));
             // The link's target lies under an "unplugged" folder that is never made, so following
             // it fails as not found.
             ASSERT_TRUE(QFile::link(env.root() + QStringLiteral("/unplugged/OMBSettings"), env.settingsFile()));
         },
         Error::Code::NotFound, "No such file or directory", false},
        {"a link that leads back to itself",
         [](const TestEnvironment& env) {
             ASSERT_TRUE(QFile::remove(env.settingsFile()));
             // A relative link named after itself keeps resolving to itself until the system gives
             // up with the too-many-links error.
             ASSERT_EQ(::symlink("OMBSettings", QFile::encodeName(env.settingsFile()).constData()), 0);
         },
         Error::Code::ReadFailed, "Too many levels of symbolic links", false},
        {"a folder in its place",
         [](const TestEnvironment& env) {
             ASSERT_TRUE(QFile::remove(env.settingsFile()));
             // mkpath turns the settings path into a folder and gives it a child, so the folder is
             // not empty.
             ASSERT_TRUE(QDir().mkpath(env.settingsFile() + QStringLiteral("/inside")));
         },
         Error::Code::Unsupported, "not a regular file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestEnvironment env;
        const QString fallback = env.home() + QStringLiteral("/Fallback.omb");
        {
            AppDelegate first;
            // The first delegate and the defaults store set up a readable file and a fallback
            // vault path that does not exist yet, before the file is made unreadable.
            setUpVault(env, first);
            DefaultsStore defaults;
            defaults.setValue(SettingsKeys::RootDir, fallback);
            ASSERT_TRUE(defaults.sync().ok());
        }
        c.make(env);
        // An ASSERT inside the lambda only returns from the lambda, so a fatal failure there is
        // checked here, and the return ends the whole test.
        if (::testing::Test::HasFatalFailure())
            return;
        // The support folder's state is taken after the damage and compared at the end. This shows
        // that the load, the refused save and startUp all left it as it was.
        const QMap<QString, QString> before = TestFiles::treeState(env.supportDir());

        AppDelegate app;
        // Root reads every file: the load runs as another user, whom the
        // permissions keep out (ordinary users are kept out by them as they are).
        const bool switchUser = c.asAnotherUser && ::geteuid() == 0;
        // setfsuid changes only the user id used for file permission checks, so the process can
        // return to 0 right after the read.
        if (switchUser)
            ::setfsuid(65534);
        const std::optional<Error> unreadable = app.unreadableSettings();
        if (switchUser)
            ::setfsuid(0);
        ASSERT_TRUE(unreadable);
        EXPECT_EQ(unreadable->code, c.code) << unreadable->message().toStdString();
        EXPECT_EQ(unreadable->path, env.settingsFile());
        EXPECT_TRUE(unreadable->message().contains(QString::fromLatin1(c.reason))) << unreadable->message().toStdString();
        EXPECT_EQ(app.loadProblems(), QStringList()) << "not damaged, not missing";

        // The save must fail with the same Error as the load, rather than write over the file.
        EXPECT_EQ(app.updateSettings().failure(), *unreadable) << "never written over";
        const AppDelegate::Startup startup = app.startUp();
        ASSERT_TRUE(startup.unreadableSettings);
        EXPECT_EQ(*startup.unreadableSettings, *unreadable);
        EXPECT_FALSE(QFileInfo::exists(fallback)) << "no vault folder made";
        EXPECT_EQ(TestFiles::treeState(env.supportDir()), before) << "the file and its folder are as they were";
    }
}
