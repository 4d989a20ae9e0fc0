/*
 * Drives the command-line tool end to end. Each test builds a home of its own in TestEnvironment
 * and runs the tool through cli() with arguments and the text fed to standard input: passwords one
 * per line, then any further input. It then checks the status, standard output, standard error and
 * the files left on disk. Status 0 means success, 1 a refusal or a problem found while the command
 * ran, and 2 a usage error caught before any password is read. Helpers in the anonymous namespaces
 * make reproducible file contents, find a hidden file's store by its pair-swapped name, run
 * outside tools and snapshot folders, so a test can prove that nothing changed.
 */
#include "app/Settings.h"
#include "app/SettingsKeys.h"
#include "format/HiddenFormat.h"
#include "format/VaultKeys.h"
#include "platform/DefaultsStore.h"
#include "platform/InstanceLock.h"
#include "platform/VaultLock.h"
#include "support/CliRun.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLockFile>
#include <QThread>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>


TEST(Cli, InitSetsUpAVaultThatListShows)
{
    TestEnvironment env;
    const QString dir = env.home() + QStringLiteral("/Videos/Mine");
    // The password is typed twice, once to set it and once to confirm it. The spaces around it are
    // part of it, which is why the settings are searched for " pass word " itself.
    CliRun init = cli({QStringLiteral("init"), dir, QStringLiteral("--hint"), QStringLiteral("the usual")},
                   " pass word \n pass word \n");
    ASSERT_EQ(init.status, 0) << init.err.toStdString();
    // init appends .omb to the folder it is given, so Videos/Mine becomes Videos/Mine.omb, and
    // prints that path.
    const QString root = dir + QStringLiteral(".omb");
    EXPECT_TRUE(init.out.contains(root));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Notes")).isDir());
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/GroupDirlist.plist")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/GroupNoteslist.plist")));

    // The settings file records the vault folder, the first-run flag, the default window size of
    // 800 by 500 and the hint.
    auto settings = Settings::readFile(env.settingsFile());
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->value(SettingsKeys::RootDir).toString(), root);
    EXPECT_EQ(settings->value(SettingsKeys::FirstRun), QJsonValue(true));
    EXPECT_EQ(settings->value(SettingsKeys::WindowWidth).toDouble(), 800);
    EXPECT_EQ(settings->value(SettingsKeys::WindowHeight).toDouble(), 500);
    EXPECT_EQ(settings->value(SettingsKeys::PasswordHint).toString(), QStringLiteral("the usual"));
    // The password must not appear anywhere in the serialized settings.
    EXPECT_FALSE(QJsonDocument(*settings).toJson().contains("pass word"));

    CliRun list = cli({QStringLiteral("list"), QStringLiteral("--json")}, " pass word \n");
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    // With --json the output is one object. Here its lists array holds the system list first and,
    // second, the list whose owner is systemDevicNoteName.
    const QJsonArray lists = QJsonDocument::fromJson(list.out.toUtf8()).object().value(QStringLiteral("lists")).toArray();
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(lists[0].toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("system"));
    EXPECT_EQ(lists[1].toObject().value(QStringLiteral("owner")).toString(), QStringLiteral("systemDevicNoteName"));
    const QJsonArray groups = lists[0].toObject().value(QStringLiteral("groups")).toArray();
    // The system list starts with three groups, and index 1 is All Files; later tests refer to
    // items there as 1/n.
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[1].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("All Files"));

    // Without --json the same data is printed as text, still after the password.
    CliRun text = cli({QStringLiteral("list")}, " pass word \n");
    ASSERT_EQ(text.status, 0);
    EXPECT_TRUE(text.out.contains(QStringLiteral("All Files")));
}

TEST(Cli, ListShowsItemsWithStateAndSize)
{
    TestEnvironment env;
    // In the compatible format the list file is XML that this test can edit directly.
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V"), QStringLiteral("--format"), QStringLiteral("compatible")}, "pw\npw\n").status, 0);
    const QString listPath = env.home() + QStringLiteral("/V.omb/GroupDirlist.plist");
    QByteArray xml = TestFiles::read(listPath);
    const QByteArray item = "<dict><key>name</key><string>report.pdf</string><key>path</key>"
                            "<string>/home/u/report.pdf</string><key>fileSize</key><integer>2048</integer>"
                            "<key>isEncrtypt</key><true/><key>encryptedPath</key><string>g/1</string></dict>";
    // Finds the first empty array after the All Files name, which is that group's item list.
    const qsizetype at = xml.indexOf("<array/>", xml.indexOf("All Files"));
    ASSERT_GT(at, 0);
    // The 8 characters of "<array/>" are replaced by an array that holds one hand-written item.
    xml.replace(at, 8, "<array>" + item + "</array>");
    TestFiles::write(listPath, xml);

    CliRun list = cli({QStringLiteral("list")}, "pw\n");
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    // A row is index, name, path, state and size, separated by two spaces. The 2048 of fileSize is
    // shown as 2.00 KB, and isEncrtypt true reads as hidden.
    EXPECT_TRUE(list.out.contains(QStringLiteral("0  report.pdf  /home/u/report.pdf  hidden  2.00 KB")))
        << list.out.toStdString();
}

TEST(Cli, RefusalsAndTheirStatus)
{
    TestEnvironment env;
    // Every case runs before any vault exists, so list finds none, and an init that is refused
    // must leave no folder behind. Argument errors give 2. Refusals after reading input give 1: a
    // mismatch, an empty password, or a single line with no confirmation.
    const struct
    {
        QStringList args;
        QByteArray input;
        int status;
        const char* message;
    } before[] = {
        {{QStringLiteral("list")}, "pw\n", 1, "No vault is set up"},
        {{QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\nPW\n", 1, "do not match"},
        {{QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "\n\n", 1, "empty"},
        {{QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\n", 1, "not confirmed"},
        {{QStringLiteral("init")}, "", 2, "needs a folder"},
        {{QStringLiteral("init"), QStringLiteral("a"), QStringLiteral("b")}, "", 2, "only one folder"},
        {{QStringLiteral("init"), QStringLiteral("a"), QStringLiteral("--hint")}, "", 2, "needs a text"},
        {{QStringLiteral("list"), QStringLiteral("--xml")}, "", 2, "unknown argument"},
        {{QStringLiteral("frobnicate")}, "", 2, "unknown command"},
        {{}, "", 2, "Usage"},
    };
    // The status and the message fragment are both checked, with the arguments in the failure
    // output so the failing case can be identified.
    for (const auto& c : before) {
        CliRun run = cli(c.args, c.input);
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.message))) << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(env.home() + QStringLiteral("/V.omb"))) << "a refused init makes nothing";

    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\npw\n").status, 0);
    // The vault now exists, but the password line differs in case.
    CliRun wrong = cli({QStringLiteral("list")}, "PW\n");
    EXPECT_EQ(wrong.status, 1);
    // A wrong password gives exactly one prefixed line on standard error and nothing on standard
    // output.
    EXPECT_EQ(wrong.err.trimmed(), QStringLiteral("ombrel-cli: Wrong password")) << "one line";
    EXPECT_TRUE(wrong.out.isEmpty());
    // With a vault already set up, init on another folder is refused, and W.omb is never created.
    CliRun again = cli({QStringLiteral("init"), env.home() + QStringLiteral("/W")}, "pw\npw\n");
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("already set up")));
    EXPECT_FALSE(QFileInfo::exists(env.home() + QStringLiteral("/W.omb")));
}

TEST(Cli, StrengthPrintsScoreAndLevel)
{
    TestEnvironment env;
    // strength reads one line and prints a score and a level. For this input the test expects
    // score 8 and level 2, exactly and in that order.
    CliRun run = cli({QStringLiteral("strength")}, "Tr0ub4dor&3\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, QStringLiteral("score: 8\nlevel: 2\n"));
    // Empty input gives status 1, because there is no line to score.
    CliRun none = cli({QStringLiteral("strength")}, "");
    EXPECT_EQ(none.status, 1);
}

TEST(Cli, EveryCommandHasHelp)
{
    TestEnvironment env;
    // --help after a command needs no input. Its usage text begins with the tool's name and the
    // command.
    for (const QString& command : {QStringLiteral("init"), QStringLiteral("list"), QStringLiteral("strength")}) {
        CliRun run = cli({command, QStringLiteral("--help")});
        EXPECT_EQ(run.status, 0) << command.toStdString();
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: ombrel-cli ") + command)) << run.out.toStdString();
    }
    EXPECT_EQ(cli({QStringLiteral("--help")}).status, 0);
}

namespace {

// Returns size reproducible bytes for seed. Byte i is (i*31 + seed*7 + i/251) mod 256, so seed 1
// starts 7, 38, and its byte 251 is 109. Byte i and byte i+256 always differ, because the i/251
// term grows by one or two across any 256 bytes. Slices taken at different offsets therefore do
// not coincide, and a truncated or shifted copy shows up.
QByteArray pattern(qint64 size, char seed)
{
    // Leaving the array uninitialized is harmless, because the loop writes every byte.
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 31 + seed * 7 + i / 251) & 0xFF);
    return data;
}

// Runs a program with bytes on its standard input; its standard output.
QByteArray runTool(const QString& program, const QStringList& args, const QByteArray& input)
{
    QProcess process;
    process.start(program, args);
    // These are gtest expectations, not assertions, so a failure is recorded and the output read
    // so far is still returned.
    EXPECT_TRUE(process.waitForStarted(10000));
    process.write(input);
    // Closing the write side gives the tool end of input. A filter such as openssl enc would
    // otherwise wait for more until the 30-second limit ran out.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Finds the file under vault whose name is plainName with each pair of adjacent characters
// swapped, so b.txt is looked for as .bxtt. Returns the first match in iteration order, or an
// empty string when nothing matches.
QString storedFile(const QString& vault, const QString& plainName)
{
    // QDir::Hidden is needed because a swapped name can start with a dot, as .bxtt does.
    QDirIterator it(vault, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QString swapped;
    for (qsizetype i = 0; i + 1 < plainName.size(); i += 2)
        swapped += plainName.mid(i + 1, 1) + plainName.mid(i, 1);
    // With an odd length, the last character has no partner and stays at the end.
    if (plainName.size() % 2)
        swapped += plainName.right(1);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName() == swapped)
            return path;
    }
    return {};
}

} // namespace

TEST(Cli, AddHideUnhideRemoveAndVerify)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V"), QStringLiteral("--format"), QStringLiteral("compatible")}, "pw\npw\n").status, 0);
    const QString a = env.home() + QStringLiteral("/a.bin");
    const QString folder = env.home() + QStringLiteral("/Folder");
    // A file of 600000 bytes, plus a folder holding a 1000-byte file and an empty subfolder, cover
    // a large file, a tree and an empty directory in one add.
    TestFiles::write(a, pattern(600000, 1));
    TestFiles::write(folder + QStringLiteral("/b.txt"), pattern(1000, 2));
    QDir().mkpath(folder + QStringLiteral("/empty"));

    // One add takes both paths, and each original is gone from its place once it is hidden.
    CliRun add = cli({QStringLiteral("add"), a, folder}, "pw\n");
    ASSERT_EQ(add.status, 0) << add.err.toStdString();
    EXPECT_TRUE(add.out.contains(QStringLiteral("hidden: ") + a));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(folder));

    CliRun verify = cli({QStringLiteral("verify")}, "pw\n");
    ASSERT_EQ(verify.status, 0) << verify.out.toStdString();
    // Two items, the file and the folder, with two files inside them in all; the empty subfolder
    // adds no file.
    EXPECT_TRUE(verify.out.contains(QStringLiteral("2 hidden items, 2 hidden files checked")));

    // Refs are group/index: 1/1 is the folder, the second item added to group 1. Unhiding it must
    // bring back the empty subfolder as well.
    ASSERT_EQ(cli({QStringLiteral("unhide"), QStringLiteral("1/1")}, "pw\n").status, 0);
    EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/b.txt")), pattern(1000, 2));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/empty")).isDir());
    ASSERT_EQ(cli({QStringLiteral("hide"), QStringLiteral("1/1")}, "pw\n").status, 0);
    EXPECT_FALSE(QFileInfo::exists(folder));

    // The removed file is restored before it leaves the list, so it is readable again in its old
    // place.
    ASSERT_EQ(cli({QStringLiteral("remove"), QStringLiteral("1/0")}, "pw\n").status, 0);
    EXPECT_EQ(TestFiles::read(a), pattern(600000, 1)) << "a hidden item is unhidden before it leaves the list";
    CliRun list = cli({QStringLiteral("list")}, "pw\n");
    EXPECT_FALSE(list.out.contains(a));

    // Damage a hidden file: verify says so and fails.
    const QString stored = storedFile(env.home() + QStringLiteral("/V.omb"), QStringLiteral("b.txt"));
    ASSERT_FALSE(stored.isEmpty());
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Cutting five bytes off the end damages the store without removing it.
    ASSERT_TRUE(file.resize(file.size() - 5));
    file.close();
    CliRun damaged = cli({QStringLiteral("verify")}, "pw\n");
    EXPECT_EQ(damaged.status, 1);
    // verify names the ref, the original path and the word damaged, followed by a reason the test
    // does not pin down.
    const QString named = QStringLiteral("problem: 1/0 %1/Folder/b.txt is damaged: ").arg(env.home());
    EXPECT_TRUE(damaged.out.contains(named)) << damaged.out.toStdString();
    EXPECT_TRUE(damaged.out.contains(QStringLiteral("hidden files checked")));
    CliRun quiet = cli({QStringLiteral("verify"), QStringLiteral("--quiet")}, "pw\n");
    EXPECT_EQ(quiet.status, 1);
    EXPECT_TRUE(quiet.out.startsWith(named)) << quiet.out.toStdString();
    // With --quiet only problem lines are printed, and here there is exactly one.
    EXPECT_EQ(quiet.out.count(QLatin1Char('\n')), 1) << "only the problem";
    // Unhiding names the damaged file and puts the sound ones back.
    CliRun unhide = cli({QStringLiteral("unhide"), QStringLiteral("1/0")}, "pw\n");
    // The unhide of a damaged folder fails with 1 and names the file it could not restore.
    EXPECT_EQ(unhide.status, 1);
    EXPECT_TRUE(unhide.err.contains(env.home() + QStringLiteral("/Folder/b.txt"))) << unhide.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(env.home() + QStringLiteral("/Folder/b.txt")));

    // A ref to a group that does not exist is well formed and fails with 1. A malformed ref or a
    // missing argument is a usage error, 2.
    EXPECT_EQ(cli({QStringLiteral("unhide"), QStringLiteral("7/0")}, "pw\n").status, 1);
    EXPECT_EQ(cli({QStringLiteral("unhide"), QStringLiteral("x")}, "pw\n").status, 2);
    EXPECT_EQ(cli({QStringLiteral("unhide")}, "pw\n").status, 2);
    EXPECT_EQ(cli({QStringLiteral("add")}, "pw\n").status, 2);
}

TEST(Cli, VerifyTellsOfAVisibleItemWithNothingAtItsPlace)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\npw\n").status, 0);
    const QString a = env.home() + QStringLiteral("/a.txt");
    TestFiles::write(a, "a");
    ASSERT_EQ(cli({QStringLiteral("add"), a}, "pw\n").status, 0);
    // After the unhide the item stays listed, now as visible, and verify accepts that.
    ASSERT_EQ(cli({QStringLiteral("unhide"), QStringLiteral("1/0")}, "pw\n").status, 0);
    ASSERT_EQ(cli({QStringLiteral("verify")}, "pw\n").status, 0);

    // Deleting the visible file from outside leaves the record pointing at nothing.
    ASSERT_TRUE(QFile::remove(a));
    CliRun verify = cli({QStringLiteral("verify")}, "pw\n");
    EXPECT_EQ(verify.status, 1);
    EXPECT_TRUE(verify.out.contains(QStringLiteral("problem: 1/0 %1 is listed as visible, but nothing is at its place").arg(a)))
        << verify.out.toStdString();
}

TEST(Cli, VerifyReadsTheWholeVaultAndListShowsTheSizeHiddenLast)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\npw\n").status, 0);
    const QString vault = env.home() + QStringLiteral("/V.omb");
    const QString a = env.home() + QStringLiteral("/a.bin");
    TestFiles::write(a, pattern(1000, 1));
    ASSERT_EQ(cli({QStringLiteral("add"), a}, "pw\n").status, 0);
    ASSERT_EQ(cli({QStringLiteral("unhide"), QStringLiteral("1/0")}, "pw\n").status, 0);
    // The file is replaced while visible by one 300 times larger. Hiding it again must record the
    // new size, not the 1000 bytes it had at the add.
    TestFiles::write(a, pattern(300000, 2));
    ASSERT_EQ(cli({QStringLiteral("hide"), QStringLiteral("1/0")}, "pw\n").status, 0);

    CliRun list = cli({QStringLiteral("list"), QStringLiteral("--json")}, "pw\n");
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    // lists[0].groups[1].items[0] is the one item in All Files.
    const QJsonObject item = QJsonDocument::fromJson(list.out.toUtf8())
                                 .object()[QStringLiteral("lists")][0][QStringLiteral("groups")][1][QStringLiteral("items")][0]
                                 .toObject();
    EXPECT_EQ(item.value(QStringLiteral("fileSize")).toInteger(), 300000) << list.out.toStdString();
    ASSERT_EQ(cli({QStringLiteral("verify")}, "pw\n").status, 0);

    // Something put into the item's store from outside, and the list's
    // previous generation damaged.
    QString store;
    // The folder holding a .ombrel-manifest file is taken as the item's store. With a single item
    // in this vault, keeping the last match is enough.
    QDirIterator it(vault, {QStringLiteral(".ombrel-manifest")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        store = QFileInfo(it.next()).path();
    ASSERT_FALSE(store.isEmpty());
    // A file put into the store from outside must be reported, not silently dropped.
    TestFiles::write(store + QStringLiteral("/dropped.txt"), "dropped");
    const QString previous = vault + QStringLiteral("/GroupDirlist.plist.previous");
    QByteArray bytes = TestFiles::read(previous);
    ASSERT_FALSE(bytes.isEmpty());
    // Flipping the lowest bit of the middle byte damages the previous list generation without
    // changing its size.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
    TestFiles::write(previous, bytes);

    CliRun verify = cli({QStringLiteral("verify")}, "pw\n");
    EXPECT_EQ(verify.status, 1);
    // Each problem is one line on standard output. The stray file is named after the store's path,
    // and the previous list file after its own path.
    EXPECT_TRUE(verify.out.contains(QStringLiteral("problem: 1/0 %1 is damaged: it holds dropped.txt,").arg(store)))
        << verify.out.toStdString();
    EXPECT_TRUE(verify.out.contains(QStringLiteral("problem: %1 is damaged").arg(previous))) << verify.out.toStdString();
    // The count of problems goes to standard error.
    EXPECT_TRUE(verify.err.contains(QLatin1String("2 problems found"))) << verify.err.toStdString();

    // The unhide puts the item back, tells of what was put into its store
    // and keeps it in the vault.
    CliRun unhide = cli({QStringLiteral("unhide"), QStringLiteral("1/0")}, "pw\n");
    // The unhide restores the file but still fails with 1, because of the foreign file.
    EXPECT_EQ(unhide.status, 1);
    EXPECT_TRUE(unhide.err.contains(QLatin1String(".ombrel-foreign/"))) << unhide.err.toStdString();
    EXPECT_EQ(TestFiles::read(a), pattern(300000, 2));
    // The emptied store is gone. The foreign file was moved into a subfolder of .ombrel-foreign,
    // so a recursive search finds it with its content intact.
    EXPECT_FALSE(QFileInfo::exists(store));
    QDirIterator kept(vault + QStringLiteral("/.ombrel-foreign"), {QStringLiteral("dropped.txt")}, QDir::Files,
                      QDirIterator::Subdirectories);
    ASSERT_TRUE(kept.hasNext());
    EXPECT_EQ(TestFiles::read(kept.next()), QByteArray("dropped"));
}

TEST(Cli, HiddenFilesDecodeWithTheStandardOpensslTool)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    // Skipped where no openssl executable is on the search path.
    if (openssl.isEmpty())
        GTEST_SKIP() << "no openssl command";
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V"), QStringLiteral("--format"), QStringLiteral("compatible")}, "secret\nsecret\n").status, 0);
    const QByteArray text = pattern(100000, 3);
    const QByteArray binary = pattern(700001, 4);
    TestFiles::write(env.home() + QStringLiteral("/notes.txt"), text);
    TestFiles::write(env.home() + QStringLiteral("/photo.raw"), binary);
    ASSERT_EQ(cli({QStringLiteral("add"), env.home() + QStringLiteral("/notes.txt"), env.home() + QStringLiteral("/photo.raw")},
                  "secret\n")
                  .status,
              0);

    // Runs openssl enc to decrypt with AES-128 in ECB mode. The key text is padded with zero bytes
    // to at least 16 and passed in hex.
    auto decrypt = [&](const QByteArray& key, const QByteArray& data) {
        return runTool(openssl, {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-128-ecb"),
                                 QStringLiteral("-K"), QString::fromLatin1(key.leftJustified(16, '\0').toHex())},
                       data);
    };
    // The block at each end must decrypt to this string: a fixed prefix, the environment's MAC
    // address, the password behind a fixed marker, and 24 '0' characters.
    const QByteArray keyString = QByteArray("Omb1.0") + TestEnvironment::kMacAddress + "#~OM~#secret"
        + QByteArray(24, '0');
    for (const QString& name : {QStringLiteral("notes.txt"), QStringLiteral("photo.raw")}) {
        const QByteArray stored = TestFiles::read(storedFile(env.home() + QStringLiteral("/V.omb"), name));
        // A store is a 64-byte block, a body and another 64-byte block, so anything not longer
        // than 128 bytes has no body.
        ASSERT_GT(stored.size(), 128) << name.toStdString();
        // The leading and the trailing block each use their own fixed key.
        EXPECT_EQ(decrypt("aapohxlmpgeevuvov", stored.left(64)), keyString);
        EXPECT_EQ(decrypt("tkhqxojubpiofayvg", stored.right(64)), keyString);
        // The body is everything between the two 64-byte end blocks.
        const QByteArray body = stored.mid(64, stored.size() - 128);
        // The text file's body decrypts with the password padded with '0' to 16 characters,
        // "secret" plus ten zeros. The binary file's body must equal its plain bytes.
        if (name == QLatin1String("notes.txt"))
            EXPECT_EQ(decrypt("secret0000000000", body), text);
        else
            EXPECT_EQ(body, binary);
    }
}

TEST(Cli, ALostListLosesNothing)
{
    // Stores are found and named by what they hold in either format.
    for (const QString& format : {QStringLiteral("compatible"), QStringLiteral("sealed")}) {
        // Each format runs in an environment of its own, so the two passes share nothing.
        SCOPED_TRACE(format.toStdString());
        TestEnvironment env;
        ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V"), QStringLiteral("--format"), format}, "pw\npw\n").status, 0);
        const QString vault = env.home() + QStringLiteral("/V.omb");
        const QString first = env.home() + QStringLiteral("/First");
        const QString second = env.home() + QStringLiteral("/second.txt");
        TestFiles::write(first + QStringLiteral("/a.bin"), pattern(70000, 5));
        TestFiles::write(first + QStringLiteral("/sub/b.txt"), pattern(900, 6));
        TestFiles::write(second, pattern(5000, 7));
        ASSERT_EQ(cli({QStringLiteral("add"), first}, "pw\n").status, 0);
        ASSERT_EQ(cli({QStringLiteral("add"), second}, "pw\n").status, 0);

        // The current list disappears: its previous generation is loaded, and the user is told.
        const QString listFile = vault + QStringLiteral("/GroupDirlist.plist");
        // Status 1 signals the fallback even though the loaded list is printed in full.
        ASSERT_TRUE(QFile::remove(listFile));
        CliRun list = cli({QStringLiteral("list")}, "pw\n");
        EXPECT_EQ(list.status, 1);
        EXPECT_TRUE(list.err.contains(listFile + QStringLiteral(" is not there: its previous version was loaded")))
            << list.err.toStdString();
        EXPECT_TRUE(list.out.contains(first));
        EXPECT_TRUE(list.out.contains(second));

        // Both generations gone: the stores are orphans; verify says so, recover brings them back.
        ASSERT_TRUE(QFile::remove(listFile));
        ASSERT_TRUE(QFile::remove(listFile + QStringLiteral(".previous")));
        // With both generations gone, the vault opens with no record of either item.
        CliRun empty = cli({QStringLiteral("list")}, "pw\n");
        EXPECT_FALSE(empty.out.contains(second));
        CliRun verify = cli({QStringLiteral("verify")}, "pw\n");
        EXPECT_EQ(verify.status, 1);
        // verify names each orphan store by what it holds: a file by its name, a folder by its
        // folder name.
        EXPECT_TRUE(verify.out.contains(QStringLiteral("holds: second.txt"))) << verify.out.toStdString();
        EXPECT_TRUE(verify.out.contains(QStringLiteral("holds: First"))) << verify.out.toStdString();
        // A plain recover only reports the orphans and succeeds.
        CliRun found = cli({QStringLiteral("recover")}, "pw\n");
        EXPECT_EQ(found.status, 0) << found.err.toStdString();
        EXPECT_EQ(found.out.count(QStringLiteral("orphan: ")), 2);

        const QString rescue = env.home() + QStringLiteral("/Rescued");
        // --attach puts the orphans back into the list, and --to sets where they will be unhidden.
        CliRun attach = cli({QStringLiteral("recover"), QStringLiteral("--attach"), QStringLiteral("--to"), rescue}, "pw\n");
        ASSERT_EQ(attach.status, 0) << attach.err.toStdString();
        const QStringList attached = attach.out.split(QLatin1Char('\n')).filter(QStringLiteral("attached: "));
        ASSERT_EQ(attached.size(), 2) << attach.out.toStdString();
        EXPECT_TRUE(attached[0].contains(QStringLiteral(" First -> "))) << "in the order of their names";
        for (const QString& line : attached) {
            // The second space-separated field of an attached line is the item's new ref.
            const QString itemRef = line.section(QLatin1Char(' '), 1, 1);
            CliRun unhide = cli({QStringLiteral("unhide"), itemRef}, "pw\n");
            ASSERT_EQ(unhide.status, 0) << unhide.err.toStdString();
        }
        EXPECT_EQ(TestFiles::read(rescue + QStringLiteral("/second.txt")), pattern(5000, 7));
        EXPECT_EQ(TestFiles::read(rescue + QStringLiteral("/First/a.bin")), pattern(70000, 5));
        EXPECT_EQ(TestFiles::read(rescue + QStringLiteral("/First/sub/b.txt")), pattern(900, 6));
        EXPECT_EQ(cli({QStringLiteral("verify")}, "pw\n").status, 0);
        CliRun listed = cli({QStringLiteral("list")}, "pw\n");
        EXPECT_TRUE(listed.out.contains(QStringLiteral("Recovered")));

        // Hidden again, then a garbled list: it is kept aside, and its previous generation serves.
        const QString again = rescue + QStringLiteral("/First");
        // Ref 2/0 is the attached First, now under Rescued. Hiding it saves the list once more, so
        // the previous generation lags by exactly this save.
        ASSERT_EQ(cli({QStringLiteral("hide"), QStringLiteral("2/0")}, "pw\n").status, 0);
        // Garbage in the current list must be moved aside, not read or overwritten.
        TestFiles::write(vault + QStringLiteral("/GroupDirlist.plist"), "\x01\x02garbage");
        CliRun garbled = cli({QStringLiteral("list")}, "pw\n");
        // Status 1 tells of the fallback, and the error says where the garbled list was kept.
        EXPECT_EQ(garbled.status, 1);
        EXPECT_TRUE(garbled.err.contains(QStringLiteral("kept as")));
        EXPECT_TRUE(garbled.out.contains(again));
        // The previous generation still lists second.txt as at its rescued place, and it must show
        // as visible there.
        EXPECT_TRUE(garbled.out.contains(QStringLiteral("second.txt  ") + rescue + QStringLiteral("/second.txt  visible")))
            << "the previous generation lags one save; the files tell the right state";
        CliRun unhideAgain = cli({QStringLiteral("unhide"), QStringLiteral("2/0")}, "pw\n");
        ASSERT_EQ(unhideAgain.status, 0) << unhideAgain.err.toStdString() << garbled.out.toStdString();
        EXPECT_EQ(TestFiles::read(again + QStringLiteral("/a.bin")), pattern(70000, 5));
        EXPECT_EQ(TestFiles::read(again + QStringLiteral("/sub/b.txt")), pattern(900, 6));
    }
}

TEST(Cli, GroupCommands)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\npw\n").status, 0);
    // A new group is reported with its number, 2, which later commands take as the group argument.
    CliRun added = cli({QStringLiteral("group"), QStringLiteral("add"), QStringLiteral("Travel")}, "pw\n");
    ASSERT_EQ(added.status, 0) << added.err.toStdString();
    EXPECT_EQ(added.out.trimmed(), QStringLiteral("group 2: Travel"));
    TestFiles::write(env.home() + QStringLiteral("/ticket.pdf"), "ticket");
    // --group puts the added item into group 2 instead of the default All Files.
    ASSERT_EQ(cli({QStringLiteral("add"), QStringLiteral("--group"), QStringLiteral("2"), env.home() + QStringLiteral("/ticket.pdf")},
                  "pw\n")
                  .status,
              0);
    ASSERT_EQ(cli({QStringLiteral("group"), QStringLiteral("rename"), QStringLiteral("2"), QStringLiteral("Trips")}, "pw\n").status, 0);
    EXPECT_TRUE(cli({QStringLiteral("list")}, "pw\n").out.contains(QStringLiteral("[2] Trips")));
    // Deleting group 2 keeps its item: it becomes item 0 of group 1, which the unhide as 1/0 then
    // restores with its content.
    ASSERT_EQ(cli({QStringLiteral("group"), QStringLiteral("delete"), QStringLiteral("2")}, "pw\n").status, 0);
    const QString listed = cli({QStringLiteral("list")}, "pw\n").out;
    EXPECT_FALSE(listed.contains(QStringLiteral("Trips")));
    EXPECT_TRUE(listed.contains(QStringLiteral("0  ticket.pdf"))) << "the item moved to the first group";
    ASSERT_EQ(cli({QStringLiteral("unhide"), QStringLiteral("1/0")}, "pw\n").status, 0);
    EXPECT_EQ(TestFiles::read(env.home() + QStringLiteral("/ticket.pdf")), QByteArray("ticket"));

    // Group 1 cannot be deleted, which gives status 1. A non-numeric group or a bare group command
    // is a usage error, 2.
    EXPECT_EQ(cli({QStringLiteral("group"), QStringLiteral("delete"), QStringLiteral("1")}, "pw\n").status, 1);
    EXPECT_EQ(cli({QStringLiteral("group"), QStringLiteral("rename"), QStringLiteral("x"), QStringLiteral("y")}, "pw\n").status, 2);
    EXPECT_EQ(cli({QStringLiteral("group")}, "pw\n").status, 2);
}

TEST(Cli, VaultsOnRemovableDrives)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V"), QStringLiteral("--format"), QStringLiteral("compatible")}, "pw\npw\n").status, 0);
    // The file lives on the Stick volume. The add must hide it into a vault on that volume, not
    // into the home vault.
    const QString stick = env.addVolume(QStringLiteral("Stick"));
    TestFiles::write(stick + QStringLiteral("/travel.pdf"), pattern(3000, 8));
    CliRun add = cli({QStringLiteral("add"), stick + QStringLiteral("/travel.pdf")}, "pw\n");
    ASSERT_EQ(add.status, 0) << add.err.toStdString();
    // The drive's vault keeps its list in GroupMoveUPlist.plist.
    EXPECT_TRUE(QFileInfo(stick + QStringLiteral("/Vault.omb/GroupMoveUPlist.plist")).isFile());
    EXPECT_FALSE(QFileInfo::exists(stick + QStringLiteral("/travel.pdf")));
    CliRun list = cli({QStringLiteral("list")}, "pw\n");
    // list shows such a vault under its volume-relative name, Stick/Vault.omb.
    EXPECT_TRUE(list.out.contains(QStringLiteral("Portable vault Stick/Vault.omb"))) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains(QStringLiteral("travel.pdf")));
    ASSERT_EQ(cli({QStringLiteral("verify")}, "pw\n").status, 0);

    // On another computer (where the vault is not remembered) it asks for its
    // own password, read as the next line.
    {
        // Removing the PortableVaults entry leaves this settings file with no record of the
        // drive's vault.
        Settings settings(env.settingsFile());
        ASSERT_TRUE(settings.load(DefaultsStore()));
        settings.remove(SettingsKeys::PortableVaults);
        ASSERT_TRUE(settings.save().ok());
    }
    // With a different MAC address as well, the first input line opens the home vault and the
    // second is asked for the drive's vault. A wrong second line fails with 1, and the right one
    // unhides.
    env.set("OMBREL_MAC_ADDRESS", QStringLiteral("ee:ee:ee:ee:ee:ee"));
    // A ref prefixed with VOLUME/FOLDER: selects the drive's vault.
    EXPECT_EQ(cli({QStringLiteral("unhide"), QStringLiteral("Stick/Vault.omb:1/0")}, "pw\nnot it\n").status, 1);
    CliRun unhide = cli({QStringLiteral("unhide"), QStringLiteral("Stick/Vault.omb:1/0")}, "pw\npw\n");
    ASSERT_EQ(unhide.status, 0) << unhide.err.toStdString();
    EXPECT_EQ(TestFiles::read(stick + QStringLiteral("/travel.pdf")), pattern(3000, 8));
}

namespace {

// A vault on a drive whose two list generations are garbled, brought back by recover.
struct DriveRecoveryCase
{
    // Also the gtest name of the case and what PrintTo shows.
    const char* name;
    bool known;           // the settings file names the vault
    const char* to;       // "" for none; "stick:…" or "home:…" otherwise
    // Whether recover gets --attach, which relists the store instead of restoring the file at
    // once.
    bool attach;
    const char* arrives;  // where the file comes back
};

// gtest calls this to print a parameter, so failures show the case name instead of raw bytes.
void PrintTo(const DriveRecoveryCase& recovery, std::ostream* out)
{
    *out << recovery.name;
}

// Parameterized fixture; its cases are listed in INSTANTIATE_TEST_SUITE_P after the test.
class DriveRecovery : public ::testing::TestWithParam<DriveRecoveryCase>
{
};

} // namespace

TEST_P(DriveRecovery, StoresOfAVaultOnADriveComeBack)
{
    // Each instance runs with a fresh environment, so the cases do not share a vault or settings.
    const DriveRecoveryCase& param = GetParam();
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\npw\n").status, 0);
    const QString stick = env.addVolume(QStringLiteral("Stick"));
    // Turns "stick:Back" into the Stick volume's Back folder and "home:Back" into the home's. Any
    // text without the stick: prefix resolves under the home.
    const auto place = [&](const char* where) {
        const QString text = QString::fromUtf8(where);
        return (text.startsWith(QLatin1String("stick:")) ? stick : env.home()) + QLatin1Char('/')
            + text.section(QLatin1Char(':'), 1);
    };
    TestFiles::write(stick + QStringLiteral("/travel.pdf"), pattern(3000, 8));
    ASSERT_EQ(cli({QStringLiteral("add"), stick + QStringLiteral("/travel.pdf")}, "pw\n").status, 0);
    const QString vault = stick + QStringLiteral("/Vault.omb");
    // Both list generations of the drive's vault are garbled, so no list names the store any more.
    TestFiles::write(vault + QStringLiteral("/GroupMoveUPlist.plist"), "garbled");
    TestFiles::write(vault + QStringLiteral("/GroupMoveUPlist.plist.previous"), "garbled too");
    // For an unknown vault, the settings forget the drive's vault before it is opened.
    if (!param.known) {
        Settings settings(env.settingsFile());
        ASSERT_TRUE(settings.load(DefaultsStore()));
        settings.remove(SettingsKeys::PortableVaults);
        ASSERT_TRUE(settings.save().ok());
    }
    // The damage is told once; the vault opens with an empty list.
    CliRun list = cli({QStringLiteral("list")}, "pw\n");
    // The vault still opens, but with an empty list.
    EXPECT_EQ(list.status, 1);
    EXPECT_FALSE(list.out.contains(QStringLiteral("travel.pdf")));

    QStringList args{QStringLiteral("recover")};
    if (param.attach)
        args.append(QStringLiteral("--attach"));
    // An empty to string adds no --to.
    if (*param.to)
        args << QStringLiteral("--to") << place(param.to);
    CliRun recover = cli(args, "pw\n");
    ASSERT_EQ(recover.status, 0) << recover.err.toStdString() << recover.out.toStdString();
    // recover names the lost store by its content in every case.
    EXPECT_TRUE(recover.out.contains(QStringLiteral("holds: travel.pdf"))) << recover.out.toStdString();
    const QString arrives = place(param.arrives);
    if (param.attach) {
        const QStringList attached = recover.out.split(QLatin1Char('\n')).filter(QStringLiteral("attached: "));
        ASSERT_EQ(attached.size(), 1) << recover.out.toStdString();
        const QString itemRef = attached[0].section(QLatin1Char(' '), 1, 1);
        EXPECT_TRUE(itemRef.startsWith(QStringLiteral("Stick/Vault.omb:"))) << "in the vault's own list";
        EXPECT_TRUE(attached[0].endsWith(QStringLiteral(" -> ") + arrives)) << attached[0].toStdString();
        CliRun unhide = cli({QStringLiteral("unhide"), itemRef}, "pw\n");
        ASSERT_EQ(unhide.status, 0) << unhide.err.toStdString();
    } else {
        // Without --attach, recover restores the file straight to its destination and reports it
        // with restored:.
        EXPECT_TRUE(recover.out.contains(QStringLiteral("restored: ") + arrives)) << recover.out.toStdString();
    }
    EXPECT_EQ(TestFiles::read(arrives), pattern(3000, 8));
    CliRun verify = cli({QStringLiteral("verify")}, "pw\n");
    EXPECT_EQ(verify.status, 0) << verify.out.toStdString() << "nothing left unlisted";
}

// Without --to, an attached file is unhidden into a Recovered folder on the drive, whether or not
// the vault is known. With --to, the file goes where the option says, on the drive or off it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriveRecovery,
    ::testing::Values(DriveRecoveryCase{"AttachedAtItsOwnPlace", true, "", true, "stick:Recovered/travel.pdf"},
                      DriveRecoveryCase{"AttachedAtAFolderOnTheDrive", true, "stick:Back", true, "stick:Back/travel.pdf"},
                      DriveRecoveryCase{"RestoredOffTheDrive", true, "home:Back", false, "home:Back/travel.pdf"},
                      DriveRecoveryCase{"UnknownVaultRestoredOnTheDrive", false, "stick:Back", false,
                                        "stick:Back/travel.pdf"},
                      DriveRecoveryCase{"UnknownVaultAttached", false, "", true, "stick:Recovered/travel.pdf"}),
    [](const ::testing::TestParamInfo<DriveRecoveryCase>& info) { return std::string(info.param.name); });

TEST(Cli, NoteCommands)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V"), QStringLiteral("--format"), QStringLiteral("compatible")}, "pw\npw\n").status, 0);
    // After the password, the remaining input lines are the note's text, non-ASCII included.
    CliRun added = cli({QStringLiteral("note"), QStringLiteral("add"), QStringLiteral("Groceries")}, "pw\nmilk\neggs — ünïcode\n");
    ASSERT_EQ(added.status, 0) << added.err.toStdString();
    EXPECT_EQ(added.out.trimmed(), QStringLiteral("note 0: Groceries"));
    EXPECT_TRUE(cli({QStringLiteral("note"), QStringLiteral("list")}, "pw\n").out.startsWith(QStringLiteral("0  Groceries  ")));
    // show prints the text with each line ending in a newline, followed by an empty line.
    EXPECT_EQ(cli({QStringLiteral("note"), QStringLiteral("show"), QStringLiteral("0")}, "pw\n").out,
              QStringLiteral("milk\neggs — ünïcode\n\n"));
    ASSERT_EQ(cli({QStringLiteral("note"), QStringLiteral("rename"), QStringLiteral("0"), QStringLiteral("Shopping")}, "pw\n").status, 0);
    // Renaming moves the note's folder. Its name under Notes becomes Shopping, and the folder
    // holds TXT.rtf.
    EXPECT_TRUE(QFileInfo(env.home() + QStringLiteral("/V.omb/Notes/Shopping/TXT.rtf")).isFile());
    const QString exported = env.home() + QStringLiteral("/out.rtf");
    ASSERT_EQ(cli({QStringLiteral("note"), QStringLiteral("export"), QStringLiteral("0"), exported}, "pw\n").status, 0);
    // The exported file is RTF, so it starts with the RTF header.
    EXPECT_TRUE(TestFiles::read(exported).startsWith("{\\rtf1"));
    ASSERT_EQ(cli({QStringLiteral("note"), QStringLiteral("delete"), QStringLiteral("0")}, "pw\n").status, 0);
    // With no note left, note list prints nothing and show 0 fails with 1. An unknown note
    // subcommand is a usage error, 2.
    EXPECT_EQ(cli({QStringLiteral("note"), QStringLiteral("list")}, "pw\n").out, QString());
    EXPECT_EQ(cli({QStringLiteral("note"), QStringLiteral("show"), QStringLiteral("0")}, "pw\n").status, 1);
    EXPECT_EQ(cli({QStringLiteral("note"), QStringLiteral("frob")}, "pw\n").status, 2);
}

TEST(Cli, AVaultInUseIsRefusedAndALockLeftByADeadProcessIsTakenOver)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\npw\n").status, 0);

    // The application (here: this test) has the vault open.
    {
        // While this process holds the instance lock, the tool refuses to run and names this
        // process's id in its error.
        InstanceLock application;
        ASSERT_TRUE(application.tryLock());
        CliRun refused = cli({QStringLiteral("list")}, "pw\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(refused.err.contains(QString::number(QCoreApplication::applicationPid())))
            << refused.err.toStdString();
    }

    // A command waiting for its password holds the lock; killed, it leaves
    // the lock file behind, which the next one takes over.
    QProcess waiting;
    waiting.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // No input is written, so the tool sits at its password prompt while holding the lock.
    waiting.start(QStringLiteral(OMBREL_CLI_PATH), {QStringLiteral("list")});
    ASSERT_TRUE(waiting.waitForStarted(10000));
    // Polled, without taking the lock: the command takes it as it starts.
    const QDeadlineTimer deadline(20000);
    qint64 holder = 0;
    // getLockInfo reads the holder's pid without taking the lock. A failed read resets holder, so
    // polling goes on every 20 ms until the child's pid appears or 20 seconds pass.
    while (holder != waiting.processId() && !deadline.hasExpired()) {
        QString host, application;
        if (!QLockFile(InstanceLock::path()).getLockInfo(&holder, &host, &application))
            holder = 0;
        QThread::msleep(20);
    }
    // Asserting the pid makes sure the lock file that is left behind is the child's own.
    ASSERT_EQ(holder, waiting.processId());
    // kill gives the child no chance to delete its lock file.
    waiting.kill();
    ASSERT_TRUE(waiting.waitForFinished(10000));
    EXPECT_TRUE(QFileInfo::exists(InstanceLock::path())) << "the killed command left its lock";
    // The next command finds the holder gone and takes the lock over instead of refusing.
    CliRun after = cli({QStringLiteral("list")}, "pw\n");
    EXPECT_EQ(after.status, 0) << after.err.toStdString();
}

TEST(Cli, AVaultOnADriveIsWrittenByOneProcessAtATimeWhicheverHomeItComesFrom)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\npw\n").status, 0);
    const QString stick = env.addVolume(QStringLiteral("Stick"));
    TestFiles::write(stick + QStringLiteral("/first.txt"), "first");
    ASSERT_EQ(cli({QStringLiteral("add"), stick + QStringLiteral("/first.txt")}, "pw\n").status, 0);
    const QString vault = stick + QStringLiteral("/Vault.omb");
    // A command holds the drive vault's lock file only while it runs.
    EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/.ombrel-lock"))) << "let go when the command ends";

    // A second home on the same computer, with its own settings and vault.
    const QString other = env.root() + QStringLiteral("/other");
    // New HOME and XDG folders give later runs other settings and a home vault of their own, while
    // the drive's vault stays the same folder.
    env.set("HOME", other);
    env.set("XDG_DATA_HOME", other + QStringLiteral("/data"));
    env.set("XDG_CONFIG_HOME", other + QStringLiteral("/config"));
    ASSERT_EQ(cli({QStringLiteral("init"), other + QStringLiteral("/V")}, "pw\npw\n").status, 0);

    // The first home's Ombrel (here: this test) has the drive's vault open.
    ASSERT_FALSE(VaultLock::acquire(vault));
    // The list's bytes before the refused add, compared afterwards.
    const QByteArray listBefore = TestFiles::read(vault + QStringLiteral("/GroupMoveUPlist.plist"));
    TestFiles::write(stick + QStringLiteral("/second.txt"), "second");
    // The add from the other home is refused with 1, naming this process as the holder. The file
    // stays in place, and the drive's list is unchanged to the byte.
    CliRun refused = cli({QStringLiteral("add"), stick + QStringLiteral("/second.txt")}, "pw\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("is in use by another process: another Ombrel (process %1").arg(QCoreApplication::applicationPid())))
        << refused.err.toStdString();
    EXPECT_EQ(TestFiles::read(stick + QStringLiteral("/second.txt")), QByteArray("second"));
    EXPECT_EQ(TestFiles::read(vault + QStringLiteral("/GroupMoveUPlist.plist")), listBefore);

    // Once released, the same add succeeds.
    VaultLock::release(vault);
    CliRun added = cli({QStringLiteral("add"), stick + QStringLiteral("/second.txt")}, "pw\n");
    EXPECT_EQ(added.status, 0) << added.err.toStdString();
    EXPECT_TRUE(cli({QStringLiteral("list")}, "pw\n").out.contains(QStringLiteral("first.txt"))) << "both items listed";
}

TEST(Cli, AMalformedItemOrNumberIsAUsageErrorBeforeAnyPassword)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\npw\n").status, 0);
    TestFiles::write(env.home() + QStringLiteral("/a.txt"), "a");
    ASSERT_EQ(cli({QStringLiteral("add"), env.home() + QStringLiteral("/a.txt")}, "pw\n").status, 0);
    // No password is given: a command that got as far as asking would fail
    // with status 1 ("No password given") instead of 2.
    const QStringList malformed[] = {
        {QStringLiteral("unhide"), QStringLiteral("a/b")},
        {QStringLiteral("unhide"), QStringLiteral("1/")},
        {QStringLiteral("unhide"), QStringLiteral("2147483648/0")},
        {QStringLiteral("unhide"), QStringLiteral(" 1/0")},
        {QStringLiteral("unhide"), QStringLiteral("+1/+0")},
        {QStringLiteral("hide"), QStringLiteral("-1/0")},
        {QStringLiteral("remove"), QStringLiteral("1/0/0")},
        {QStringLiteral("unhide"), QStringLiteral("../x:1/0")},
        {QStringLiteral("add"), QStringLiteral("--group"), QStringLiteral(" 1"), env.home() + QStringLiteral("/a.txt")},
        {QStringLiteral("group"), QStringLiteral("delete"), QStringLiteral("+2")},
        {QStringLiteral("note"), QStringLiteral("show"), QStringLiteral("0x1")},
    };
    // Each ref must be decimal numbers that fit an int, joined by one slash, with no sign, space
    // or other prefix, and a vault prefix must not climb out with "..". Group and note numbers
    // follow the same rule. For instance, 2147483648 exceeds the largest 32-bit int, and 0x1 is
    // not decimal.
    for (const QStringList& args : malformed) {
        CliRun run = cli(args);
        EXPECT_EQ(run.status, 2) << args.join(QLatin1Char('|')).toStdString() << ": " << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("password"))) << run.err.toStdString();
    }
    // A well-formed ref to an item that does not exist is only found after the password, so it
    // fails with 1.
    EXPECT_EQ(cli({QStringLiteral("unhide"), QStringLiteral("1/5")}, "pw\n").status, 1) << "well formed, but no such item";
    CliRun unhidden = cli({QStringLiteral("unhide"), QStringLiteral("1/0")}, "pw\n");
    EXPECT_EQ(unhidden.status, 0) << unhidden.err.toStdString();
}

TEST(Cli, APasswordOfSpacesAloneIsEmpty)
{
    TestEnvironment env;
    // Spaces alone count as an empty password, and no vault folder is made.
    CliRun blank = cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "   \n   \n");
    EXPECT_EQ(blank.status, 1);
    EXPECT_TRUE(blank.err.contains(QStringLiteral("empty"))) << blank.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(env.home() + QStringLiteral("/V.omb")));
    EXPECT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, " a \n a \n").status, 0)
        << "spaces around a password are part of it";
}

// Passwords are text: bytes that are not UTF-8 would become other characters
// (every one the same replacement character) and a password the window
// cannot type. They are refused wherever a password is read, and nothing is
// made or changed; UTF-8 text is taken byte for byte, never normalized.
TEST(Cli, APasswordThatIsNotUtf8TextIsRefusedWhereverOneIsRead)
{
    TestEnvironment env;
    // The explicit lengths keep each array to exactly the bytes written, including the zero byte
    // that would otherwise end "pa\0ss".
    const QByteArray refused[] = {
        QByteArray("\xC9l\xE9phant", 8),       // Latin-1
        QByteArray("\xC0\xAFpass", 6),         // an overlong slash
        QByteArray("pass\x80", 5),             // a continuation byte on its own
        QByteArray("\xED\xA0\x80pass", 7),     // a surrogate half
        QByteArray("pass\xE6\x97", 6),         // cut short
        QByteArray("pa\0ss", 5),               // a zero byte
    };
    const QString dir = env.home() + QStringLiteral("/V");
    const QString vault = dir + QStringLiteral(".omb");
    for (const QByteArray& bad : refused) {
        CliRun init = cli({QStringLiteral("init"), dir}, bad + "\n" + bad + "\n");
        EXPECT_EQ(init.status, 1) << bad.toHex().constData();
        EXPECT_TRUE(init.err.contains(QStringLiteral("UTF-8")) || init.err.contains(QStringLiteral("zero byte")))
            << bad.toHex().constData() << ": " << init.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(vault)) << bad.toHex().constData();
    }

    // Accented Latin letters and CJK, all valid UTF-8, which must be taken byte for byte.
    const QString password = QStringLiteral("Éléphant-ü-日本");
    const QByteArray typed = password.toUtf8();
    ASSERT_EQ(cli({QStringLiteral("init"), dir}, typed + "\n" + typed + "\n").status, 0);
    // The key file opens with the text itself, as the window gives it.
    EXPECT_TRUE(VaultKeys::opensWith(vault, password));
    // The vault works under this password for add and list alike.
    TestFiles::write(env.home() + QStringLiteral("/a.txt"), "kept");
    ASSERT_EQ(cli({QStringLiteral("add"), env.home() + QStringLiteral("/a.txt")}, typed + "\n").status, 0);
    CliRun listed = cli({QStringLiteral("list")}, typed + "\n");
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.contains(QStringLiteral("a.txt")));
    // The same letters decomposed are other bytes: no normalization.
    const QString decomposed = password.normalized(QString::NormalizationForm_D);
    // This assert guards the premise: NFD splits the accented letters, so the bytes really differ.
    ASSERT_NE(decomposed, password);
    CliRun other = cli({QStringLiteral("list")}, decomposed.toUtf8() + "\n");
    EXPECT_EQ(other.status, 1);
    EXPECT_TRUE(other.err.contains(QStringLiteral("Wrong password"))) << other.err.toStdString();

    // Snapshots of the key file and the settings before the refused attempts, compared afterwards
    // to the byte.
    const QByteArray keyFile = TestFiles::read(vault + QStringLiteral("/.ombrel-key"));
    const QByteArray settings = TestFiles::read(env.settingsFile());
    for (const QByteArray& bad : refused) {
        CliRun login = cli({QStringLiteral("list")}, bad + "\n");
        EXPECT_EQ(login.status, 1);
        EXPECT_FALSE(login.err.contains(QStringLiteral("Wrong password"))) << login.err.toStdString();
        EXPECT_TRUE(login.err.contains(QStringLiteral("UTF-8")) || login.err.contains(QStringLiteral("zero byte")))
            << login.err.toStdString();
        // passwd reads the current password and then the new one twice. The current one is right,
        // so only the new one's encoding can cause the refusal.
        CliRun passwd = cli({QStringLiteral("passwd")}, typed + "\n" + bad + "\n" + bad + "\n");
        EXPECT_EQ(passwd.status, 1);
        EXPECT_TRUE(passwd.err.contains(QStringLiteral("UTF-8")) || passwd.err.contains(QStringLiteral("zero byte")))
            << passwd.err.toStdString();
    }
    EXPECT_EQ(TestFiles::read(vault + QStringLiteral("/.ombrel-key")), keyFile) << "no password was changed";
    EXPECT_EQ(TestFiles::read(env.settingsFile()), settings);
    CliRun unhide = cli({QStringLiteral("unhide"), QStringLiteral("1/0")}, typed + "\n");
    ASSERT_EQ(unhide.status, 0) << unhide.err.toStdString();
    EXPECT_EQ(TestFiles::read(env.home() + QStringLiteral("/a.txt")), "kept");
}

TEST(Cli, RefusedPathsOfAnAddAreToldAndFailIt)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\npw\n").status, 0);
    TestFiles::write(env.home() + QStringLiteral("/a.txt"), "a");
    // The root folder is refused with a reason, and that refusal alone makes the status 1. The
    // other path in the same add is still hidden.
    CliRun add = cli({QStringLiteral("add"), QStringLiteral("/"), env.home() + QStringLiteral("/a.txt")}, "pw\n");
    EXPECT_EQ(add.status, 1);
    EXPECT_TRUE(add.err.contains(QStringLiteral("Not allowed for /: it is the root of the whole system"))) << add.err.toStdString();
    EXPECT_TRUE(add.out.contains(QStringLiteral("hidden: ") + env.home() + QStringLiteral("/a.txt")));
}

TEST(Cli, AfterTheSettingsAreDamagedTheVaultIsTakenUpAgain)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V"), QStringLiteral("--format"), QStringLiteral("compatible")}, "pw\npw\n").status, 0);
    TestFiles::write(env.home() + QStringLiteral("/a.txt"), "kept safe");
    ASSERT_EQ(cli({QStringLiteral("add"), env.home() + QStringLiteral("/a.txt")}, "pw\n").status, 0);
    // Junk in the settings file, in place of what init wrote.
    TestFiles::write(env.settingsFile(), "garbled by a crash");

    // The damage is reported and the file is kept aside under a name starting
    // OMBSettings.damaged-. It is not treated as a vault that was never set up.
    CliRun list = cli({QStringLiteral("list")}, "pw\n");
    EXPECT_EQ(list.status, 1);
    EXPECT_TRUE(list.err.contains(QStringLiteral("settings file is damaged"))) << list.err.toStdString();
    EXPECT_TRUE(list.err.contains(QStringLiteral("OMBSettings.damaged-")));
    EXPECT_FALSE(list.err.contains(QStringLiteral("No vault is set up")));

    // Set up again on the same folder: its lists are read from there.
    CliRun init = cli({QStringLiteral("init"), env.home() + QStringLiteral("/V.omb")}, "new\nnew\n");
    ASSERT_EQ(init.status, 0) << init.err.toStdString();
    // The vault is compatible, so init on its existing .omb folder accepts a new password. The
    // item hidden before is then unhidden with that new password.
    CliRun unhide = cli({QStringLiteral("unhide"), QStringLiteral("1/0")}, "new\n");
    ASSERT_EQ(unhide.status, 0) << unhide.err.toStdString();
    EXPECT_EQ(TestFiles::read(env.home() + QStringLiteral("/a.txt")), QByteArray("kept safe"));
}

TEST(Cli, NotesNoListNamesAreFoundAndListedAgain)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V"), QStringLiteral("--format"), QStringLiteral("compatible")}, "pw\npw\n").status, 0);
    ASSERT_EQ(cli({QStringLiteral("note"), QStringLiteral("add"), QStringLiteral("Groceries")}, "pw\nmilk, bread\n").status, 0);
    ASSERT_EQ(cli({QStringLiteral("note"), QStringLiteral("add"), QStringLiteral("Ideas")}, "pw\nfly\n").status, 0);
    const QString vault = env.home() + QStringLiteral("/V.omb");
    // Both generations garbled: the notes list is made anew, empty, and the
    // files list is left alone.
    TestFiles::write(vault + QStringLiteral("/GroupNoteslist.plist"), "garbled");
    // The previous generation is garbled as well, so no list of the notes can be read.
    TestFiles::write(vault + QStringLiteral("/GroupNoteslist.plist.previous"), "garbled too");
    // Status 1 reports the lost list, and note list prints no note.
    CliRun list = cli({QStringLiteral("note"), QStringLiteral("list")}, "pw\n");
    EXPECT_EQ(list.status, 1);
    EXPECT_TRUE(list.err.contains(vault + QStringLiteral("/GroupNoteslist.plist was missing or could not be read")))
        << list.err.toStdString();
    EXPECT_TRUE(list.out.trimmed().isEmpty());

    CliRun found = cli({QStringLiteral("recover")}, "pw\n");
    EXPECT_EQ(found.status, 0) << found.err.toStdString();
    // recover finds the two note folders that no list names.
    EXPECT_EQ(found.out.count(QStringLiteral("unlisted note: ")), 2) << found.out.toStdString();
    // --attach lists them again, naming each one.
    CliRun attached = cli({QStringLiteral("recover"), QStringLiteral("--attach")}, "pw\n");
    ASSERT_EQ(attached.status, 0) << attached.err.toStdString();
    EXPECT_TRUE(attached.out.contains(QStringLiteral("note listed again: Groceries")));

    const QString listed = cli({QStringLiteral("note"), QStringLiteral("list")}, "pw\n").out;
    ASSERT_EQ(listed.count(QLatin1Char('\n')), 2) << listed.toStdString();
    // The index is the position of the Groceries line, since note list prints one note per line
    // numbered from 0 and the order after recovery is not assumed.
    const qsizetype groceries = listed.split(QLatin1Char('\n')).indexOf(
        listed.split(QLatin1Char('\n')).filter(QStringLiteral("Groceries")).value(0));
    CliRun shown = cli({QStringLiteral("note"), QStringLiteral("show"), QString::number(groceries)}, "pw\n");
    ASSERT_EQ(shown.status, 0) << shown.err.toStdString();
    EXPECT_EQ(shown.out.trimmed(), QStringLiteral("milk, bread"));
    // After the attach, recover reports every store as belonging to the vault.
    EXPECT_TRUE(cli({QStringLiteral("recover")}, "pw\n").out.contains(QStringLiteral("Every store in the vault belongs")));
}

namespace {

// Every file below the folders, by path.
QMap<QString, QByteArray> filesBelow(const QStringList& folders)
{
    // Keyed by path, so two snapshots compare regardless of listing order.
    QMap<QString, QByteArray> files;
    for (const QString& folder : folders) {
        // Hidden and system entries are included, so dot files such as the key file and the lock
        // are read too.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(path, TestFiles::read(path));
        }
    }
    return files;
}

} // namespace

TEST(Cli, ASealedVaultKeepsNoContentNamePathOrPasswordInTheClear)
{
    TestEnvironment env;
    const QByteArray password = "Sesame 4711";
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, password + "\n" + password + "\n").status, 0);
    // info needs no password. Without --format, init makes a sealed vault.
    EXPECT_TRUE(cli({QStringLiteral("info")}).out.contains(QStringLiteral("format: sealed")));

    const QString picture = env.home() + QStringLiteral("/Pictures/holiday-sunset.png");
    const QString text = env.home() + QStringLiteral("/Documents/plans-xq.txt");
    const QByteArray pictureBytes = pattern(300000, 3);
    // Marker text repeated 50 times, so any stretch of it left readable would match.
    const QByteArray textBytes = QByteArray("MARKER-7f3a the plan\n").repeated(50);
    TestFiles::write(picture, pictureBytes);
    TestFiles::write(text, textBytes);
    ASSERT_EQ(cli({QStringLiteral("add"), picture, text}, password + "\n").status, 0);
    ASSERT_EQ(cli({QStringLiteral("note"), QStringLiteral("add"), QStringLiteral("Bank PIN")},
                  password + "\nNOTEMARK-1c9e 4321\n")
                  .status,
              0);

    // Every place the tool could have written to: the vault, the data and config homes and the
    // cache folder.
    const QMap<QString, QByteArray> files =
        filesBelow({env.home() + QStringLiteral("/V.omb"), env.dataHome(), env.configHome(), env.root() + QStringLiteral("/cache")});
    ASSERT_GT(files.size(), 8);
    // Needles cover the contents, the file and folder names, the note's title and the password in
    // plain UTF-8 and in Base64.
    QList<QByteArray> needles{"MARKER-7f3a", "NOTEMARK-1c9e", "holiday-sunset", "plans-xq", "Bank PIN",
                              "Pictures", "Documents", password, QString::fromUtf8(password).toUtf8().toBase64()};
    const QString utf16 = QString::fromUtf8(password);
    // The password as UTF-16 in the machine's byte order.
    needles.append(QByteArray(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2));
    // Four 64-byte slices of the picture, including its first and last bytes. The pattern makes
    // slices from different offsets distinct.
    for (qint64 offset : {qint64(0), qint64(4096), qint64(150001), qint64(pictureBytes.size() - 64)})
        needles.append(pictureBytes.mid(offset, 64));
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        EXPECT_FALSE(it.key().contains(QStringLiteral("holiday")) || it.key().contains(QStringLiteral("plans")))
            << it.key().toStdString();
        for (const QByteArray& needle : std::as_const(needles))
            EXPECT_FALSE(it.value().contains(needle)) << it.key().toStdString() << " holds " << needle.left(20).toStdString();
        // Nothing reads as a frame whose key string (decrypted with the fixed key) holds the password.
        if (const auto frame = HiddenFormat::readFrame(it.value().left(HiddenFormat::kMaxHeaderLength))) {
            // readFrame decodes a header using the fixed frame keys. Here the key string must
            // never hold the password, as the compatible format's does in the openssl test.
            EXPECT_FALSE(frame->keyString.contains(utf16)) << it.key().toStdString();
        }
    }
    // The settings must not hold the password either.
    auto settings = Settings::readFile(env.settingsFile());
    ASSERT_TRUE(settings.has_value());
    EXPECT_FALSE(QJsonDocument(*settings).toJson().contains(password));

    // A wrong password shows nothing.
    CliRun wrong = cli({QStringLiteral("list")}, "Sesame 4712\n");
    // A wrong password fails with 1 and prints no file name.
    EXPECT_EQ(wrong.status, 1);
    EXPECT_FALSE(wrong.out.contains(QStringLiteral("holiday")));

    // Everything comes back exactly.
    ASSERT_EQ(cli({QStringLiteral("unhide"), QStringLiteral("1/0")}, password + "\n").status, 0);
    // Both hidden items come back byte for byte, and the note's text is shown again.
    ASSERT_EQ(cli({QStringLiteral("unhide"), QStringLiteral("1/1")}, password + "\n").status, 0);
    EXPECT_EQ(TestFiles::read(picture), pictureBytes);
    EXPECT_EQ(TestFiles::read(text), textBytes);
    EXPECT_TRUE(cli({QStringLiteral("note"), QStringLiteral("show"), QStringLiteral("0")}, password + "\n")
                    .out.contains(QStringLiteral("NOTEMARK-1c9e 4321")));
}

TEST(Cli, ASealedVaultsNewPasswordOpensEverythingAndTheOldOneNothing)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V"), QStringLiteral("--hint"), QStringLiteral("h")},
                  "old pw\nold pw\n")
                  .status,
              0);
    const QString stick = env.addVolume(QStringLiteral("Stick"));
    TestFiles::write(env.home() + QStringLiteral("/a.txt"), pattern(2000, 1));
    TestFiles::write(stick + QStringLiteral("/b.bin"), pattern(3000, 2));
    ASSERT_EQ(cli({QStringLiteral("add"), env.home() + QStringLiteral("/a.txt")}, "old pw\n").status, 0);
    ASSERT_EQ(cli({QStringLiteral("add"), stick + QStringLiteral("/b.bin")}, "old pw\n").status, 0);
    const QString vault = env.home() + QStringLiteral("/V.omb");
    QMap<QString, QByteArray> before = filesBelow({vault});
    // The key file and its copy are taken out of the snapshot, leaving the other vault files for
    // the comparison that follows. The copy must equal the key file.
    const QByteArray keyFile = before.take(vault + QStringLiteral("/.ombrel-key"));
    EXPECT_EQ(before.take(vault + QStringLiteral("/.ombrel-key.copy")), keyFile);

    // A wrong current password, or a confirmation that does not match, fails with 1 and leaves the
    // vault as it was.
    EXPECT_EQ(cli({QStringLiteral("passwd")}, "not it\nnew pw\nnew pw\n").status, 1);
    EXPECT_EQ(cli({QStringLiteral("passwd")}, "old pw\nnew pw\nnew pX\n").status, 1);
    CliRun changed = cli({QStringLiteral("passwd")}, "old pw\nnew pw\nnew pw\n");
    ASSERT_EQ(changed.status, 0) << changed.err.toStdString();

    // Only the key file (and its copy) was written again.
    QMap<QString, QByteArray> after = filesBelow({vault});
    // After a successful passwd only the key file differs, and its copy matches the new file.
    const QByteArray newKeyFile = after.take(vault + QStringLiteral("/.ombrel-key"));
    EXPECT_NE(newKeyFile, keyFile);
    EXPECT_EQ(after.take(vault + QStringLiteral("/.ombrel-key.copy")), newKeyFile);
    // The lock file is dropped from both snapshots before they are compared.
    after.remove(vault + QStringLiteral("/.ombrel-lock"));
    before.remove(vault + QStringLiteral("/.ombrel-lock"));
    EXPECT_EQ(after.keys(), before.keys());
    EXPECT_TRUE(after == before) << "the hidden items are not rewritten";

    // The old password no longer opens the home vault.
    EXPECT_EQ(cli({QStringLiteral("list")}, "old pw\n").status, 1);
    ASSERT_EQ(cli({QStringLiteral("unhide"), QStringLiteral("1/0")}, "new pw\n").status, 0);
    EXPECT_EQ(TestFiles::read(env.home() + QStringLiteral("/a.txt")), pattern(2000, 1));

    // The drive's vault keeps its own key file under the password it was made
    // with: it is asked for, and only that one opens it.
    EXPECT_NE(cli({QStringLiteral("unhide"), QStringLiteral("Stick/Vault.omb:1/0")}, "new pw\nnew pw\n").status, 0);
    // Given the new password twice, the drive's vault refuses, and its key file is still in place.
    EXPECT_TRUE(QFileInfo::exists(stick + QStringLiteral("/Vault.omb/.ombrel-key")));
    CliRun unhide = cli({QStringLiteral("unhide"), QStringLiteral("Stick/Vault.omb:1/0")}, "new pw\nold pw\n");
    ASSERT_EQ(unhide.status, 0) << unhide.err.toStdString();
    EXPECT_EQ(TestFiles::read(stick + QStringLiteral("/b.bin")), pattern(3000, 2));
}

// A drive's vault whose own password is no longer the master password (it
// was changed after the vault was made) converts both ways with that
// password, asked as the next line; a wrong one converts nothing.
TEST(Cli, ConvertAVaultOnADriveUnderItsOwnPassword)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V"), QStringLiteral("--hint"), QStringLiteral("h")},
                  "old pw\nold pw\n")
                  .status,
              0);
    const QString stick = env.addVolume(QStringLiteral("Stick"));
    TestFiles::write(stick + QStringLiteral("/b.txt"), pattern(3000, 2));
    ASSERT_EQ(cli({QStringLiteral("add"), stick + QStringLiteral("/b.txt")}, "old pw\n").status, 0);
    ASSERT_EQ(cli({QStringLiteral("passwd")}, "old pw\nnew pw\nnew pw\n").status, 0);
    const QString vault = stick + QStringLiteral("/Vault.omb");
    const QString local = env.home() + QStringLiteral("/V.omb");
    // The drive's vault is named by volume and folder.
    const QStringList convert{QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("compatible"),
                              QStringLiteral("--vault"), QStringLiteral("Stick/Vault.omb")};

    // A bare folder name is a usage error that points to the VOLUME/FOLDER form.
    CliRun misnamed = cli({QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("sealed"),
                           QStringLiteral("--vault"), QStringLiteral("Vault.omb")},
                          "new pw\n");
    EXPECT_EQ(misnamed.status, 2);
    EXPECT_TRUE(misnamed.err.contains(QStringLiteral("VOLUME/FOLDER"))) << misnamed.err.toStdString();

    // The lock file is left out of both snapshots, which must otherwise match.
    QMap<QString, QByteArray> before = filesBelow({vault});
    before.remove(vault + QStringLiteral("/.ombrel-lock"));
    // The first line opens the home vault with the new password, and the second is tried on the
    // drive's vault.
    CliRun wrong = cli(convert, "new pw\nnot it\n");
    EXPECT_EQ(wrong.status, 1);
    QMap<QString, QByteArray> after = filesBelow({vault});
    after.remove(vault + QStringLiteral("/.ombrel-lock"));
    EXPECT_TRUE(after == before) << "a wrong password converts nothing";

    // With the drive's own password, the conversion goes through and counts the one item.
    CliRun there = cli(convert, "new pw\nold pw\n");
    ASSERT_EQ(there.status, 0) << there.err.toStdString();
    EXPECT_TRUE(there.out.contains(QStringLiteral("Stick/Vault.omb is compatible now: 1 hidden items")))
        << there.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/.ombrel-key")));
    EXPECT_TRUE(QFileInfo::exists(local + QStringLiteral("/.ombrel-key"))) << "this computer's vault stays sealed";
    // Both passwords are given, one line each: the home vault's first, then the drive's.
    ASSERT_EQ(cli({QStringLiteral("verify")}, "new pw\nold pw\n").status, 0);

    // Options may come in either order. The conversion back to sealed makes the drive's key file
    // again.
    CliRun back = cli({QStringLiteral("convert"), QStringLiteral("--vault"), QStringLiteral("Stick/Vault.omb"),
                       QStringLiteral("--to"), QStringLiteral("sealed")},
                      "new pw\nold pw\n");
    ASSERT_EQ(back.status, 0) << back.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(vault + QStringLiteral("/.ombrel-key")));
    CliRun unhide = cli({QStringLiteral("unhide"), QStringLiteral("Stick/Vault.omb:1/0")}, "new pw\nold pw\n");
    ASSERT_EQ(unhide.status, 0) << unhide.err.toStdString();
    EXPECT_EQ(TestFiles::read(stick + QStringLiteral("/b.txt")), pattern(3000, 2));
}

TEST(Cli, ASealedVaultIsTakenUpAgainOnlyWithItsOwnPassword)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\npw\n").status, 0);
    TestFiles::write(env.home() + QStringLiteral("/a.txt"), "kept safe");
    ASSERT_EQ(cli({QStringLiteral("add"), env.home() + QStringLiteral("/a.txt")}, "pw\n").status, 0);
    // The settings are garbled, so the vault has to be taken up again by init.
    TestFiles::write(env.settingsFile(), "garbled by a crash");
    EXPECT_EQ(cli({QStringLiteral("list")}, "pw\n").status, 1);

    // A sealed vault checks the password given to init against its key file. A different one is
    // refused with "does not open", and only the original password takes the vault up again.
    CliRun other = cli({QStringLiteral("init"), env.home() + QStringLiteral("/V.omb")}, "new\nnew\n");
    EXPECT_EQ(other.status, 1);
    EXPECT_TRUE(other.err.contains(QStringLiteral("does not open"))) << other.err.toStdString();
    CliRun own = cli({QStringLiteral("init"), env.home() + QStringLiteral("/V.omb")}, "pw\npw\n");
    ASSERT_EQ(own.status, 0) << own.err.toStdString();
    ASSERT_EQ(cli({QStringLiteral("unhide"), QStringLiteral("1/0")}, "pw\n").status, 0);
    EXPECT_EQ(TestFiles::read(env.home() + QStringLiteral("/a.txt")), QByteArray("kept safe"));
}

// An add of a path that is listed but in sight hides its item, as a hide of
// it would: the same output and status, whether the original is in its place
// or gone. An add of a path whose item is listed hidden leaves it as it is.
TEST(Cli, AnAddOfAListedItemInSightHidesItAsAHideWould)
{
    const struct
    {
        const char* name;
        bool there;
        int status;
    } cases[] = {{"in its place", true, 0}, {"gone from its place", false, 1}};
    // A file gone from its place makes the hide fail with 1, and the add must give the same
    // status.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\npw\n").status, 0);
        const QString byHide = env.home() + QStringLiteral("/by hide.txt");
        const QString byAdd = env.home() + QStringLiteral("/by add.txt");
        TestFiles::write(byHide, "hidden by a hide");
        TestFiles::write(byAdd, "hidden by an add");
        // One add hides both files as items 1/0 and 1/1.
        ASSERT_EQ(cli({QStringLiteral("add"), byHide, byAdd}, "pw\n").status, 0);
        // Both are unhidden, so they are listed but in sight.
        ASSERT_EQ(cli({QStringLiteral("unhide"), QStringLiteral("1/0"), QStringLiteral("1/1")}, "pw\n").status, 0);
        ASSERT_EQ(TestFiles::read(byAdd), QByteArray("hidden by an add"));
        if (!c.there) {
            ASSERT_TRUE(QFile::remove(byHide));
            ASSERT_TRUE(QFile::remove(byAdd));
        }

        const CliRun hide = cli({QStringLiteral("hide"), QStringLiteral("1/0")}, "pw\n");
        const CliRun add = cli({QStringLiteral("add"), byAdd}, "pw\n");
        EXPECT_EQ(hide.status, c.status) << hide.err.toStdString();
        EXPECT_EQ(add.status, hide.status) << add.err.toStdString();
        // Once the two paths are swapped, the add's standard output and error must match the
        // hide's exactly.
        EXPECT_EQ(add.out, QString(hide.out).replace(byHide, byAdd));
        EXPECT_EQ(add.err, QString(hide.err).replace(byHide, byAdd));
        EXPECT_FALSE(add.out.contains(QStringLiteral("Nothing to add")));

        const CliRun list = cli({QStringLiteral("list")}, "pw\n");
        EXPECT_EQ(list.out.count(byAdd), 1) << "the same record, no second one";
        // Both items end in the same state: hidden when the files were there, still visible when
        // they were gone.
        EXPECT_EQ(list.out.count(c.there ? QStringLiteral("  hidden  ") : QStringLiteral("  visible  ")), 2)
            << list.out.toStdString();
        if (!c.there)
            continue;
        EXPECT_FALSE(QFileInfo::exists(byAdd));
        EXPECT_EQ(cli({QStringLiteral("verify")}, "pw\n").status, 0);

        // Listed hidden: a new file at its place is not taken for it.
        TestFiles::write(byAdd, "a newer file");
        // The record is already hidden, so the new file is left untouched and the add reports that
        // there is nothing to add.
        const CliRun again = cli({QStringLiteral("add"), byAdd}, "pw\n");
        EXPECT_EQ(again.status, 0) << again.err.toStdString();
        EXPECT_TRUE(again.out.contains(QStringLiteral("Nothing to add"))) << again.out.toStdString();
        EXPECT_EQ(TestFiles::read(byAdd), QByteArray("a newer file"));
    }
}

namespace {

// A folder whose entries nobody, root included, may add or remove, for as
// long as this lives; ok() is false where the file system does not allow it.
class Pinned
{
public:
    // setImmutable is called once, here. Its result decides whether the destructor undoes it.
    explicit Pinned(QString path) : m_path(std::move(path)), m_ok(TestFiles::setImmutable(m_path, true)) {}
    ~Pinned()
    {
        // Only a flag this object set is cleared, so a failed pin leaves the folder as it was.
        if (m_ok)
            TestFiles::setImmutable(m_path, false);
    }
    bool ok() const { return m_ok; }

private:
    QString m_path;
    bool m_ok;
};

} // namespace

// Where no lock file can be made in a vault folder, nothing is done in it
// unlocked: the command fails, naming the lock file and the system's reason,
// and nothing of the vault or of the user's files changes.
TEST(Cli, AVaultWhereNoLockCanBeMadeIsNotWorkedOn)
{
    const struct
    {
        const char* name;
        bool drive;
        bool fresh; // an empty vault folder, which the first add fills
    } cases[] = {
        {"this computer's vault", false, false},
        {"a vault on a drive", true, false},
        {"an empty vault folder on a drive", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V"), QStringLiteral("--format"),
                       QStringLiteral("compatible")},
                      "pw\npw\n")
                      .status,
                  0);
        // The file sits next to the vault: in the home, or on the drive.
        const QString place = c.drive ? env.addVolume(QStringLiteral("Stick")) : env.home();
        const QString vault = c.drive ? place + QStringLiteral("/Vault.omb") : env.home() + QStringLiteral("/V.omb");
        const QString file = place + QStringLiteral("/doc.txt");
        TestFiles::write(file, "stays as it is");
        QStringList command{QStringLiteral("add"), file};
        // A fresh case only makes the empty vault folder and tries the first add. The other cases
        // hide the file first and then try an unhide.
        if (c.fresh) {
            ASSERT_TRUE(QDir().mkpath(vault));
        } else {
            ASSERT_EQ(cli({QStringLiteral("add"), file}, "pw\n").status, 0);
            // Drive items need the Stick/Vault.omb: prefix.
            command = {QStringLiteral("unhide"), c.drive ? QStringLiteral("Stick/Vault.omb:1/0") : QStringLiteral("1/0")};
        }
        // The vault tree and the file's state are taken before pinning and must be unchanged after
        // the refusal.
        const QMap<QString, QString> before = TestFiles::treeState(vault);
        const bool hidden = !QFileInfo::exists(file);
        // The pin lasts to the end of the loop body, so it is lifted before the next case.
        Pinned pinned(vault);
        // GTEST_SKIP ends the whole test, so the remaining cases do not run either.
        if (!pinned.ok())
            GTEST_SKIP() << "the file system does not pin folders here";

        // The refused command names the lock file it could not create.
        const CliRun refused = cli(command, "pw\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(refused.err.contains(vault + QStringLiteral("/.ombrel-lock"))) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("no lock could be made"))) << refused.err.toStdString();
        EXPECT_EQ(TestFiles::treeState(vault), before);
        EXPECT_EQ(!QFileInfo::exists(file), hidden) << "the item is where it was";
        if (!hidden) {
            EXPECT_EQ(TestFiles::read(file), QByteArray("stays as it is"));
        }
    }
}

// A settings file that is there but cannot be read (here a link to a drive
// that is not connected) is said to be unreadable, with the system's reason,
// and left as it is: nothing is set up anew. Once it reads, all is as before.
TEST(Cli, AnUnreadableSettingsFileIsToldAndLeftAsItIs)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\npw\n").status, 0);
    TestFiles::write(env.home() + QStringLiteral("/a.txt"), "kept safe");
    ASSERT_EQ(cli({QStringLiteral("add"), env.home() + QStringLiteral("/a.txt")}, "pw\n").status, 0);
    const QString elsewhere = env.root() + QStringLiteral("/synced/OMBSettings");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(elsewhere).path()));
    // The real settings file moves to the synced folder.
    ASSERT_TRUE(QFile::rename(env.settingsFile(), elsewhere));
    // A symbolic link to a path that does not exist takes the settings file's place. The file is
    // there as a link, but opening it fails with No such file or directory.
    ASSERT_TRUE(QFile::link(env.root() + QStringLiteral("/unplugged/OMBSettings"), env.settingsFile()));
    // The settings folder's entries before the runs. Nothing may be added or renamed.
    const QStringList settingsFolder = QDir(env.supportDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);

    const QList<QStringList> commands{{QStringLiteral("list")}, {QStringLiteral("info")},
                                      {QStringLiteral("init"), env.home() + QStringLiteral("/Other")}};
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(QLatin1Char(' ')).toStdString());
        // Two input lines give init its password and confirmation; the other commands read what
        // they need.
        const CliRun refused = cli(command, "pw\npw\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(refused.err.contains(env.settingsFile())) << refused.err.toStdString();
        // The error carries the system's reason for the failed read and is not reported as damage
        // or as a missing vault.
        EXPECT_TRUE(refused.err.contains(QStringLiteral("No such file or directory"))) << refused.err.toStdString();
        EXPECT_FALSE(refused.err.contains(QStringLiteral("damaged")));
        EXPECT_FALSE(refused.err.contains(QStringLiteral("No vault is set up")));
        EXPECT_EQ(QFile::symLinkTarget(env.settingsFile()), env.root() + QStringLiteral("/unplugged/OMBSettings"));
        EXPECT_EQ(QDir(env.supportDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                  settingsFolder)
            << "nothing kept aside, nothing new";
    }
    EXPECT_FALSE(QFileInfo::exists(env.home() + QStringLiteral("/Other.omb")));

    // The drive is back: the vault opens as it was.
    ASSERT_TRUE(QFile::rename(QFileInfo(elsewhere).path(), env.root() + QStringLiteral("/unplugged")));
    // Renaming the synced folder to unplugged makes the link resolve to the original file, and the
    // hidden item unhides with the old password.
    const CliRun unhide = cli({QStringLiteral("unhide"), QStringLiteral("1/0")}, "pw\n");
    ASSERT_EQ(unhide.status, 0) << unhide.err.toStdString();
    EXPECT_EQ(TestFiles::read(env.home() + QStringLiteral("/a.txt")), QByteArray("kept safe"));
}

namespace {

// Names that would steer a terminal printed raw, with the form they are
// shown in instead.
struct Hostile
{
    // Describes the case, and is also written as the file's content.
    const char* what;
    QString name;
    QString shown;
};

// Returns the cases in a fixed order. Items are added in that order, so the test matches name i to
// item i.
QList<Hostile> hostileNames()
{
    return {
        {"an escape sequence setting the title", QStringLiteral("t\x1b]0;owned\x07.txt"), QStringLiteral("t\\x1b]0;owned\\x07.txt")},
        {"a newline starting a forged row", QStringLiteral("n\n      9  forged.txt"), QStringLiteral("n\\n      9  forged.txt")},
        {"a tab and a carriage return", QStringLiteral("r\tx\ry.txt"), QStringLiteral("r\\tx\\ry.txt")},
        {"DEL and C1 controls", QStringLiteral("d\x7f") + QChar(0x9b) + QStringLiteral("31m") + QChar(0x85) + QStringLiteral(".txt"),
         QStringLiteral("d\\x7f\\u009b31m\\u0085.txt")},
        {"bidi overrides and isolates", QStringLiteral("b") + QChar(0x202e) + QStringLiteral("txt.exe") + QChar(0x2066) + QChar(0x2069),
         QStringLiteral("b\\u202etxt.exe\\u2066\\u2069")},
        {"a backslash written as an escape", QStringLiteral("s\\x1b.txt"), QStringLiteral("s\\\\x1b.txt")},
    };
}

// Whether text holds anything that steers a terminal, line breaks aside.
bool holdsControls(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Flags C0 controls other than newline (tab and carriage return included), DEL and the C1
        // range, the bidi embeddings and overrides U+202A to U+202E, and the isolates U+2066 to
        // U+2069.
        if ((u < 0x20 && u != u'\n') || (u >= 0x7f && u <= 0x9f) || (u >= 0x202a && u <= 0x202e)
            || (u >= 0x2066 && u <= 0x2069))
            return true;
    }
    return false;
}

} // namespace

// Names, paths and messages that carry them reach the terminal escaped, in
// every command's output and errors (and in the log lines on standard
// error): no row can be forged, no text hidden, no title changed. JSON keeps
// its own escaping, which gives every name back exactly.
TEST(Cli, NamesFromTheVaultAndTheDiskAreShownEscaped)
{
    TestEnvironment env;
    // The vault's own folder name carries an escape sequence, which info must show as \x1b.
    const QString vaultName = QStringLiteral("V\x1b[8m");
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QLatin1Char('/') + vaultName, QStringLiteral("--format"),
                   QStringLiteral("compatible")},
                  "pw\npw\n")
                  .status,
              0);
    const CliRun info = cli({QStringLiteral("info")});
    EXPECT_TRUE(info.out.contains(QStringLiteral("path: ") + env.home() + QStringLiteral("/V\\x1b[8m.omb\n")))
        << info.out.toStdString();
    EXPECT_FALSE(holdsControls(info.out));

    const QString folder = env.home() + QStringLiteral("/in");
    QStringList paths;
    for (const Hostile& hostile : hostileNames()) {
        paths.append(folder + QLatin1Char('/') + hostile.name);
        TestFiles::write(paths.last(), hostile.what);
    }
    // A missing path with a control sequence in its name makes the add fail with 1, while the
    // other paths are still hidden.
    const QString missing = folder + QStringLiteral("/gone\x1b[2J.txt");
    const CliRun add = cli(QStringList{QStringLiteral("add"), missing} + paths, "pw\n");
    EXPECT_EQ(add.status, 1) << "the missing one fails the add";
    const CliRun list = cli({QStringLiteral("list")}, "pw\n");
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    const CliRun json = cli({QStringLiteral("list"), QStringLiteral("--json")}, "pw\n");
    // Items from the JSON list. Their paths must come back raw, so item i maps back to paths[i].
    const QJsonArray items = QJsonDocument::fromJson(json.out.toUtf8())
                                 .object()[QStringLiteral("lists")][0][QStringLiteral("groups")][1][QStringLiteral("items")]
                                 .toArray();
    for (const CliRun* run : {&add, &list}) {
        EXPECT_FALSE(holdsControls(run->out)) << run->out.toStdString();
        EXPECT_FALSE(holdsControls(run->err)) << run->err.toStdString();
    }
    // Missing, told on standard error and in the log line that lists what was refused.
    EXPECT_GE(add.err.count(folder + QStringLiteral("/gone\\x1b[2J.txt is not there")), 2) << add.err.toStdString();
    // Each hidden item prints one line, so a raw newline in a name would show as an extra line.
    EXPECT_EQ(add.out.count(QLatin1Char('\n')), paths.size()) << "one row per item, none forged";
    EXPECT_EQ(list.out.count(QStringLiteral("  hidden  ")), paths.size());
    ASSERT_EQ(items.size(), paths.size()) << json.out.toStdString();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const Hostile& hostile = hostileNames().at(i);
        SCOPED_TRACE(hostile.what);
        EXPECT_TRUE(add.out.contains(QStringLiteral("hidden: ") + folder + QLatin1Char('/') + hostile.shown + QLatin1Char('\n')))
            << add.out.toStdString();
        EXPECT_TRUE(list.out.contains(QStringLiteral("  ") + hostile.shown + QStringLiteral("  ") + folder + QLatin1Char('/')
                                      + hostile.shown + QStringLiteral("  hidden  ")))
            << list.out.toStdString();
        EXPECT_EQ(items[i].toObject()[QStringLiteral("path")].toString(), paths.at(i));
    }

    // A damaged hidden file, named by verify; its unhide's error names it too.
    const QString stored = storedFile(env.home() + QLatin1Char('/') + vaultName + QStringLiteral(".omb"), hostileNames()[1].name);
    // The second case's name holds a newline, the one where an unescaped name would split a
    // problem line.
    ASSERT_FALSE(stored.isEmpty());
    TestFiles::write(stored, "no longer what was hidden");
    const CliRun verify = cli({QStringLiteral("verify")}, "pw\n");
    EXPECT_EQ(verify.status, 1);
    // verify names the damaged item by ref and by its escaped path.
    EXPECT_TRUE(verify.out.contains(QStringLiteral("problem: 1/1 ") + folder + QLatin1Char('/') + hostileNames()[1].shown))
        << verify.out.toStdString();
    const CliRun unhide = cli({QStringLiteral("unhide"), QStringLiteral("1/1")}, "pw\n");
    EXPECT_EQ(unhide.status, 1);
    EXPECT_TRUE(unhide.err.contains(folder + QLatin1Char('/') + hostileNames()[1].shown)) << unhide.err.toStdString();
    for (const CliRun* run : {&verify, &unhide}) {
        EXPECT_FALSE(holdsControls(run->out)) << run->out.toStdString();
        EXPECT_FALSE(holdsControls(run->err)) << run->err.toStdString();
    }
}

namespace {

// The item ref ("group/item") of the item at path in the system list.
QString itemRef(const QString& path)
{
    const CliRun list = cli({QStringLiteral("list"), QStringLiteral("--json")}, "pw\n");
    const QJsonArray lists = QJsonDocument::fromJson(list.out.toUtf8()).object().value(QStringLiteral("lists")).toArray();
    // Only the first list, the system one, is searched. The numbers come from the group's and the
    // item's index fields, and an empty result means no item has that path.
    for (const QJsonValue& group : lists.at(0).toObject().value(QStringLiteral("groups")).toArray()) {
        for (const QJsonValue& item : group.toObject().value(QStringLiteral("items")).toArray()) {
            if (item.toObject().value(QStringLiteral("path")).toString() == path)
                return QStringLiteral("%1/%2")
                    .arg(group.toObject().value(QStringLiteral("index")).toInt())
                    .arg(item.toObject().value(QStringLiteral("index")).toInt());
        }
    }
    return {};
}

} // namespace

// A damaged item does not stop a conversion: the others convert, and the
// command names it and fails so that a script notices; it is told by list
// and verify, not unhidden, tried again by the next conversion, and removed
// (with its kept store) on request.
TEST(Cli, AConversionSetsADamagedItemAsideAndTellsIt)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V"), QStringLiteral("--format"),
                   QStringLiteral("compatible")},
                  "pw\npw\n")
                  .status,
              0);
    const QString vault = env.home() + QStringLiteral("/V.omb");
    const QString sound = env.home() + QStringLiteral("/sound.bin");
    const QString broken = env.home() + QStringLiteral("/broken.bin");
    TestFiles::write(sound, pattern(600000, 1));
    TestFiles::write(broken, pattern(3000, 2));
    ASSERT_EQ(cli({QStringLiteral("add"), sound, broken}, "pw\n").status, 0);
    // The stored file is found by its swapped name.
    const QString stored = storedFile(vault, QStringLiteral("broken.bin"));
    ASSERT_FALSE(stored.isEmpty());
    QByteArray bytes = TestFiles::read(stored);
    // Flipping the lowest bit of the middle byte damages the store without changing its size.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
    TestFiles::write(stored, bytes);
    const QStringList convert{QStringLiteral("convert"), QStringLiteral("--to"), QStringLiteral("sealed")};

    CliRun converted = cli(convert, "pw\n");
    EXPECT_EQ(converted.status, 1) << converted.err.toStdString();
    // Only the sound item counts as converted. The broken one is named as set aside, and the
    // status is 1 even though the vault is now sealed.
    EXPECT_TRUE(converted.out.contains(QStringLiteral("is sealed now: 1 hidden items"))) << converted.out.toStdString();
    EXPECT_TRUE(converted.out.contains(QStringLiteral("set aside: ") + broken)) << converted.out.toStdString();
    EXPECT_TRUE(converted.err.contains(QStringLiteral("1 of the hidden items"))) << converted.err.toStdString();
    EXPECT_TRUE(cli({QStringLiteral("info")}).out.contains(QStringLiteral("format: sealed")));
    // Its store, byte for byte, kept aside in the vault.
    const QString kept = storedFile(vault + QStringLiteral("/.ombrel-set-aside"), QStringLiteral("broken.bin"));
    // The broken item's store now sits under .ombrel-set-aside, holding exactly the damaged bytes.
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(TestFiles::read(kept), bytes);

    // The ref is looked up by path rather than assumed.
    const QString ref = itemRef(broken);
    ASSERT_FALSE(ref.isEmpty());
    CliRun list = cli({QStringLiteral("list")}, "pw\n");
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.contains(QStringLiteral("set aside: a conversion of the vault set it aside"))) << list.out.toStdString();
    CliRun verify = cli({QStringLiteral("verify")}, "pw\n");
    EXPECT_EQ(verify.status, 1);
    EXPECT_TRUE(verify.out.contains(QStringLiteral("problem: %1 %2 is damaged: a conversion of the vault set it aside").arg(ref, broken)))
        << verify.out.toStdString();
    CliRun unhide = cli({QStringLiteral("unhide"), ref}, "pw\n");
    EXPECT_EQ(unhide.status, 1);
    EXPECT_FALSE(QFileInfo::exists(broken));

    // A second conversion tries the set-aside item again, fails again and keeps its store to the
    // byte.
    CliRun again = cli(convert, "pw\n");
    EXPECT_EQ(again.status, 1) << "tried again, and set aside again";
    EXPECT_TRUE(again.out.contains(QStringLiteral("set aside: ") + broken)) << again.out.toStdString();
    EXPECT_EQ(TestFiles::read(kept), bytes);

    // remove drops the item together with its kept store, and .ombrel-set-aside is gone
    // afterwards.
    CliRun removed = cli({QStringLiteral("remove"), ref}, "pw\n");
    EXPECT_EQ(removed.status, 0) << removed.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/.ombrel-set-aside")));
    EXPECT_TRUE(itemRef(broken).isEmpty());
    CliRun clean = cli({QStringLiteral("verify")}, "pw\n");
    EXPECT_EQ(clean.status, 0) << clean.out.toStdString();
    // With nothing set aside, the vault is reported as sealed already and the conversion succeeds.
    CliRun nothingLeft = cli(convert, "pw\n");
    EXPECT_EQ(nothingLeft.status, 0) << nothingLeft.err.toStdString();
    EXPECT_TRUE(nothingLeft.out.contains(QStringLiteral("sealed already"))) << nothingLeft.out.toStdString();

    ASSERT_EQ(cli({QStringLiteral("unhide"), itemRef(sound)}, "pw\n").status, 0);
    EXPECT_EQ(TestFiles::read(sound), pattern(600000, 1));
}

// Plain copies of hidden items that a conversion of an earlier version left
// in the vault (its work folder) are wiped at the next opening; as long as
// they cannot be, verify fails and says so.
TEST(Cli, PlainCopiesAConversionLeftAreWipedAtTheNextOpening)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\npw\n").status, 0);
    const QString file = env.home() + QStringLiteral("/a.bin");
    TestFiles::write(file, pattern(5000, 3));
    ASSERT_EQ(cli({QStringLiteral("add"), file}, "pw\n").status, 0);
    const QString work = env.home() + QStringLiteral("/V.omb/.ombrel-convert-work");
    const QString copy = work + QStringLiteral("/item/a.bin");

    // A plain copy is placed in the work folder. The next command that opens the vault, list here,
    // wipes the whole folder.
    TestFiles::write(copy, pattern(5000, 3));
    CliRun list = cli({QStringLiteral("list")}, "pw\n");
    EXPECT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_EQ(cli({QStringLiteral("verify")}, "pw\n").status, 0);

    TestFiles::write(copy, pattern(5000, 3));
    // An immutable copy cannot be wiped. The test is skipped where that flag cannot be set.
    if (!TestFiles::setImmutable(copy, true))
        GTEST_SKIP() << "no file here can be made one that cannot be removed";
    CliRun stuck = cli({QStringLiteral("verify")}, "pw\n");
    // The flag is cleared right after the run, so the next verify can wipe the copy.
    TestFiles::setImmutable(copy, false);
    EXPECT_EQ(stuck.status, 1);
    EXPECT_TRUE(stuck.out.contains(QStringLiteral("plain copies"))) << stuck.out.toStdString();
    // Once the copy can be removed, verify wipes it and succeeds.
    CliRun wiped = cli({QStringLiteral("verify")}, "pw\n");
    EXPECT_EQ(wiped.status, 0) << wiped.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(work));
}
