/*
 * Tests the FileIO helpers, each in a fresh TestEnvironment folder: atomic writes, size-bounded
 * reads, making folders, removing trees, reading a file's made time, and the check for bulk work
 * on the interface thread. Failures are forced on purpose, with a file-size limit standing in for
 * a full disk and an immutable file that cannot be removed. The tests then check the Error code,
 * the path it names, and that nothing half-done is left behind. The interface-thread check is
 * armed, fed work from two threads, then read and disarmed in that order.
 */
#include "core/FileIO.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

TEST(FileIO, AtomicWriteReplacesContentAndLeavesNoTemporaryFile)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/list.plist");
    TestFiles::write(path, "old content that is longer than the new one");
    // The new content is shorter than the old, so reading exactly "new" shows that no tail of the
    // old content is left.
    ASSERT_TRUE(FileIO::writeFileAtomically(path, "new").ok());
    EXPECT_EQ(TestFiles::read(path), QByteArray("new"));
    // QDir::Hidden is included so that a dot-named temporary file left behind would still be
    // listed.
    EXPECT_EQ(QDir(env.root()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("list.plist")});
}

TEST(FileIO, FailedAtomicWriteKeepsTheOldFileAndSaysWhy)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/list.plist");
    TestFiles::write(path, "old");

    // A file-size limit makes every write past it fail, as a full disk does.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // A soft limit of 4096 bytes is well below the 100000 bytes written next, so the write must
    // fail.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the handler are put back right after the call, before any ASSERT can return
    // from the test with them still in place.
    auto result = FileIO::writeFileAtomically(path, QByteArray(100000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);

    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().contains(path)) << result.error().toStdString();
    EXPECT_EQ(TestFiles::read(path), QByteArray("old"));
    EXPECT_EQ(QDir(env.root()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("list.plist")})
        << "the partial temporary file is removed";
}

TEST(FileIO, AtomicWriteIntoAMissingFolderFails)
{
    TestEnvironment env;
    // The parent folder does not exist, so there is nowhere to make the file.
    auto result = FileIO::writeFileAtomically(env.root() + QStringLiteral("/nowhere/list.plist"), "x");
    EXPECT_FALSE(result.ok());
}

TEST(FileIO, ReadFileRefusesWhatItCannotRead)
{
    TestEnvironment env;
    const QString big = env.root() + QStringLiteral("/big");
    TestFiles::write(big, QByteArray(100, 'x'));
    // The second argument is the largest size accepted: a 100-byte file passes at 100 and is
    // refused at 99.
    EXPECT_TRUE(FileIO::readFile(big, 100).ok());
    EXPECT_FALSE(FileIO::readFile(big, 99).ok());
    EXPECT_FALSE(FileIO::readFile(env.root() + QStringLiteral("/missing")).ok());
    EXPECT_FALSE(FileIO::readFile(env.root()).ok()) << "a folder is not a file";
}

TEST(FileIO, MakeDirectoriesCreatesParentsAndRefusesAFileInTheWay)
{
    TestEnvironment env;
    const QString deep = env.root() + QStringLiteral("/a/b/c");
    ASSERT_TRUE(FileIO::makeDirectories(deep).ok());
    EXPECT_TRUE(FileIO::isDirectory(deep));
    // Making a folder that already exists is accepted, so the call can be repeated.
    EXPECT_TRUE(FileIO::makeDirectories(deep).ok()) << "an existing folder is fine";

    TestFiles::write(env.root() + QStringLiteral("/file"), "x");
    // The error names the file that blocks the way, not the path asked for, for both a direct
    // child and a deeper path.
    for (const QString& below : {QStringLiteral("/file/sub"), QStringLiteral("/file/sub/deeper")}) {
        auto blocked = FileIO::makeDirectories(env.root() + below);
        ASSERT_FALSE(blocked.ok());
        EXPECT_EQ(blocked.errorCode(), Error::Code::InTheWay) << blocked.error().toStdString();
        EXPECT_EQ(blocked.failure().path, env.root() + QStringLiteral("/file")) << "the level in the way is named";
    }
}

// A tree is removed whole, its files several at once: links are removed,
// never followed; a folder without permissions is opened to be emptied; a
// file that cannot be removed stops the removal and is named.
TEST(FileIO, RemoveTreeRemovesEverythingBelowNeverFollowsALinkAndNamesWhatStaysPut)
{
    TestEnvironment env;
    const QString outside = env.root() + QStringLiteral("/outside");
    TestFiles::write(outside + QStringLiteral("/kept.txt"), "kept");
    const QString tree = env.root() + QStringLiteral("/tree");
    // The tree holds 40 files in a, 3 in a/b, links to a file and a folder outside, 20 files in a
    // folder with no permissions, and an empty folder.
    for (int i = 0; i < 40; ++i)
        TestFiles::write(tree + QStringLiteral("/a/f%1").arg(i), "a");
    for (int i = 0; i < 3; ++i)
        TestFiles::write(tree + QStringLiteral("/a/b/g%1").arg(i), "b");
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/kept.txt"), tree + QStringLiteral("/a/b/to-file")));
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/a/to-folder")));
    for (int i = 0; i < 20; ++i)
        TestFiles::write(tree + QStringLiteral("/closed/h%1").arg(i), "c");
    // Mode 0 means the folder cannot be listed or entered until removeTree gives it permissions
    // again.
    ASSERT_EQ(::chmod(QFile::encodeName(tree + QStringLiteral("/closed")).constData(), 0), 0);
    QDir().mkpath(tree + QStringLiteral("/empty"));

    ASSERT_TRUE(FileIO::removeTree(tree).ok());
    EXPECT_FALSE(FileIO::existsNoFollow(tree));
    // kept.txt is intact, which shows the links were removed and not followed.
    EXPECT_EQ(TestFiles::read(outside + QStringLiteral("/kept.txt")), QByteArray("kept"));
    EXPECT_TRUE(FileIO::removeTree(tree).ok()) << "nothing there is nothing to do";

    // An immutable file (where the file system and our rights allow one).
    const QString stuck = env.root() + QStringLiteral("/stuck");
    for (int i = 0; i < 30; ++i)
        TestFiles::write(stuck + QStringLiteral("/s%1").arg(i), "s");
    const QString pinned = stuck + QStringLiteral("/s17");
    // setImmutable reports false where the file system or our rights do not allow the flag, and
    // the rest of the test is skipped.
    if (!TestFiles::setImmutable(pinned, true))
        GTEST_SKIP() << "no immutable files here";
    auto failed = FileIO::removeTree(stuck);
    // The flag is cleared before any assertion, so a failed assertion cannot leave an undeletable
    // file behind.
    ASSERT_TRUE(TestFiles::setImmutable(pinned, false));
    ASSERT_FALSE(failed.ok());
    // The file that stays put gives NotAllowed and is named as the path, and it still exists
    // afterwards.
    EXPECT_EQ(failed.errorCode(), Error::Code::NotAllowed) << failed.error().toStdString();
    EXPECT_EQ(failed.failure().path, pinned);
    EXPECT_TRUE(FileIO::existsNoFollow(pinned));
    EXPECT_TRUE(FileIO::removeTree(stuck).ok());
    EXPECT_FALSE(FileIO::existsNoFollow(stuck));
}

// The made time is the birth time where the file system keeps one, otherwise
// the content's last change (set far in the past here, so the two differ);
// Qt's own reading of the file's times is the reference.
TEST(FileIO, CreatedTimeIsTheBirthTimeOrElseTheModificationTimeWithLinksFollowed)
{
    TestEnvironment env;
    const QString file = env.root() + QStringLiteral("/made");
    TestFiles::write(file, "x");
    // UTIME_OMIT leaves the access time alone; the second entry sets the modification time to a
    // fixed value far in the past.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {978307200, 0}}; // 2001-01-01
    // A flags value of 0 follows links, as the made-time reading is expected to.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    const QFileInfo info(file);
    // The expected value is Qt's birth time where it is valid, or else its last-modified time.
    const qint64 expected =
        info.birthTime().isValid() ? info.birthTime().toSecsSinceEpoch() : info.lastModified().toSecsSinceEpoch();

    EXPECT_EQ(FileIO::createdSecs(file), std::optional<qint64>(expected));
    const QString link = env.root() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(file, link));
    // A link reports the time of its target; a dangling link and a missing path give no value.
    EXPECT_EQ(FileIO::createdSecs(link), std::optional<qint64>(expected));
    const QString dangling = env.root() + QStringLiteral("/dangling");
    ASSERT_TRUE(QFile::link(env.root() + QStringLiteral("/nothing"), dangling));
    EXPECT_EQ(FileIO::createdSecs(dangling), std::nullopt);
    EXPECT_EQ(FileIO::createdSecs(env.root() + QStringLiteral("/missing")), std::nullopt);
}

// The interface-thread check records bulk work done on the application
// object's thread while armed, and nothing done on another thread or while
// it is not armed.
TEST(FileIO, TheInterfaceThreadCheckRecordsOnlyWorkOnTheApplicationsThreadWhileArmed)
{
    TestEnvironment env;
    auto makeTree = [&](const QString& name) {
        const QString path = env.root() + QLatin1Char('/') + name;
        TestFiles::write(path + QStringLiteral("/inner/file"), "x");
        return path;
    };
    const QString here = makeTree(QStringLiteral("here"));
    const QString elsewhere = makeTree(QStringLiteral("elsewhere"));
    const QString unarmed = makeTree(QStringLiteral("unarmed"));

    // This removal happens before the check is armed, so it is not recorded.
    ASSERT_TRUE(FileIO::removeTree(unarmed).ok());
    FileIO::armInterfaceThreadCheck(true);
    EXPECT_EQ(FileIO::takeInterfaceThreadWork(), QStringList()) << "arming starts afresh";
    // The worker removes its tree on another thread, and wait finishes before the thread object is
    // deleted, so that work is never recorded.
    QThread* worker = QThread::create([&] { ASSERT_TRUE(FileIO::removeTree(elsewhere).ok()); });
    worker->start();
    worker->wait();
    delete worker;
    // This removal runs on the test's own thread, which the check treats as the interface thread,
    // so it is recorded.
    ASSERT_TRUE(FileIO::removeTree(here).ok());
    const QStringList recorded = FileIO::takeInterfaceThreadWork();
    FileIO::armInterfaceThreadCheck(false);

    // Each entry is the operation name, ": ", and the path; only the armed removal on this thread
    // appears.
    EXPECT_EQ(recorded, QStringList{QStringLiteral("removeTree: ") + here});
    EXPECT_FALSE(QFile::exists(here));
    EXPECT_FALSE(QFile::exists(elsewhere));
    // Taking the record empties it, so a second take returns nothing.
    EXPECT_EQ(FileIO::takeInterfaceThreadWork(), QStringList()) << "taken once";
}
