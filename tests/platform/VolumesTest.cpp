/*
 * Covers Volumes, which locates drives under a root folder, and FileManager's helpers. root()
 * comes from OMBREL_VOLUMES_ROOT, or otherwise from USER. volumeNameOf() gives the first path
 * component below the root, and reRoot() maps a path stored on any machine onto the named volume
 * as mounted here. FileManager::reveal() can be redirected with setRevealer(), and open() runs
 * whatever xdg-open PATH finds, reporting a failure through a callback.
 */
#include "platform/FileManager.h"
#include "platform/Volumes.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

TEST(Volumes, RootComesFromTheEnvironmentWhenSet)
{
    TestEnvironment env;
    EXPECT_EQ(Volumes::root(), env.volumes());
    env.unset("OMBREL_VOLUMES_ROOT");
    env.set("USER", QStringLiteral("nobody-here"));
    EXPECT_EQ(Volumes::root(), QStringLiteral("/run/media/nobody-here"))
        << "without /media/<user> the root is /run/media/<user>";
}

TEST(Volumes, VolumeNameOfAPath)
{
    TestEnvironment env;
    EXPECT_EQ(Volumes::volumeNameOf(env.volumes() + QStringLiteral("/Stick/Docs/a.txt")), QStringLiteral("Stick"));
    EXPECT_EQ(Volumes::volumeNameOf(env.volumes() + QStringLiteral("/Stick")), QStringLiteral("Stick"));
    EXPECT_FALSE(Volumes::volumeNameOf(env.home() + QStringLiteral("/a.txt")));
    // Without a slash, the path becomes <root>Other/a.txt, which a plain text-prefix test on the
    // root would wrongly accept.
    EXPECT_FALSE(Volumes::volumeNameOf(env.volumes() + QStringLiteral("Other/a.txt")))
        << "a sibling folder whose name begins like the root is not on a volume";
    // A path that climbs out of the root through ".." is refused, even though its text begins with
    // the root.
    EXPECT_FALSE(Volumes::volumeNameOf(env.volumes() + QStringLiteral("/../etc/passwd")));
}

struct ReRootCase
{
    const char* stored; // "@" stands for the volumes root of the test
    const char* volume;
    const char* expected; // nullptr: refused
};

void PrintTo(const ReRootCase& c, std::ostream* os)
{
    *os << c.stored << " on " << c.volume;
}

class ReRoot : public ::testing::TestWithParam<ReRootCase>
{
};

TEST_P(ReRoot, MovesStoredPathsOntoTheVolumeAsMountedNow)
{
    TestEnvironment env;
    const ReRootCase& c = GetParam();
    const QString stored = QString::fromUtf8(c.stored).replace(QLatin1Char('@'), env.volumes());
    auto result = Volumes::reRoot(stored, QString::fromUtf8(c.volume));
    // A refusal is an empty optional; printing value_or shows what was wrongly returned instead.
    if (!c.expected) {
        EXPECT_FALSE(result) << result.value_or(QString()).toStdString();
        return;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, QString::fromUtf8(c.expected).replace(QLatin1Char('@'), env.volumes()));
}

// The cases show the rule. A stored path's root and volume name are replaced by this root and the
// given volume, and the rest is kept. The root may be a Mac /Volumes/<name>, a Linux
// /media/<user>/<name> or /run/media/<user>/<name>, or this machine's root. A path that leaves its
// volume, as /Volumes/Stick/a/../../b does, is refused. So are relative or empty paths, and volume
// names that are empty, ".." or contain a slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReRoot,
    ::testing::Values(
        // Written here, volume renamed since.
        ReRootCase{"@/Stick/Docs/a.txt", "Stick 1", "@/Stick 1/Docs/a.txt"},
        // Written on a Mac.
        ReRootCase{"/Volumes/Stick/Docs/a.txt", "Stick 1", "@/Stick 1/Docs/a.txt"},
        // Written by another user of a Linux desktop.
        ReRootCase{"/media/bob/USB/x/y.jpg", "USB", "@/USB/x/y.jpg"},
        ReRootCase{"/run/media/bob/USB/x", "KEY", "@/KEY/x"},
        // The whole volume as an item.
        ReRootCase{"/Volumes/Stick", "Stick", "@/Stick"},
        // Escapes and unknown roots are refused.
        ReRootCase{"/Volumes/Stick/../../etc/passwd", "Stick", nullptr},
        ReRootCase{"/Volumes/Stick/a/../../b", "Stick", nullptr}, ReRootCase{"/home/bob/a.txt", "Stick", nullptr},
        ReRootCase{"Volumes/Stick/a.txt", "Stick", nullptr}, ReRootCase{"", "Stick", nullptr},
        ReRootCase{"/Volumes/Stick/a.txt", "..", nullptr}, ReRootCase{"/Volumes/Stick/a.txt", "a/b", nullptr},
        ReRootCase{"/Volumes/Stick/a.txt", "", nullptr}));

TEST(FileManager, RevealGoesToTheStandInAndTheFallbackOpensTheContainingFolder)
{
    EXPECT_EQ(FileManager::containingFolder(QStringLiteral("/home/u/Docs/a.txt")), QStringLiteral("/home/u/Docs"));
    // A trailing slash is dropped first, so a folder path gives its own parent; "/" stays "/".
    EXPECT_EQ(FileManager::containingFolder(QStringLiteral("/home/u/Docs/")), QStringLiteral("/home/u"));
    EXPECT_EQ(FileManager::containingFolder(QStringLiteral("/")), QStringLiteral("/"));
    QStringList revealed;
    // The revealer receives the path unchanged, spaces included. It is reset to an empty function
    // afterwards so nothing later calls into this test's captured list.
    FileManager::setRevealer([&](const QString& path) { revealed.append(path); });
    FileManager::reveal(QStringLiteral("/home/u/a b.txt"));
    FileManager::setRevealer({});
    EXPECT_EQ(revealed, QStringList{QStringLiteral("/home/u/a b.txt")});
}

// xdg-open stands for the desktop: what it cannot open is reported, once.
TEST(FileManager, OpenReportsWhenXdgOpenIsMissingOrFails)
{
    TestEnvironment env;
    const QString bin = env.root() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const QByteArray path = qgetenv("PATH");
    const struct
    {
        const char* script; // nullptr: no xdg-open at all
        bool failed;
    } cases[] = {{"#!/bin/sh\nexit 0\n", false}, {"#!/bin/sh\nexit 3\n", true}, {nullptr, true}};
    for (const auto& c : cases) {
        QFile::remove(bin + QStringLiteral("/xdg-open"));
        if (c.script) {
            TestFiles::write(bin + QStringLiteral("/xdg-open"), c.script);
            QFile::setPermissions(bin + QStringLiteral("/xdg-open"), QFile::ReadOwner | QFile::ExeOwner);
        }
        // PATH holds only the test's bin folder while open() runs, so no system xdg-open can be
        // found; the saved value is restored after each case.
        qputenv("PATH", bin.toLocal8Bit());
        int failures = 0;
        // The process is awaited in the event loop, as the program does; it
        // goes away once it has ended.
        const QPointer<QObject> running = FileManager::open(QUrl::fromLocalFile(env.home()), [&] { ++failures; });
        ASSERT_TRUE(running);
        EXPECT_TRUE(QTest::qWaitFor([&] { return running.isNull(); }));
        qputenv("PATH", path);
        EXPECT_EQ(failures, c.failed ? 1 : 0) << (c.script ? c.script : "no xdg-open");
    }
}
