#include "platform/FileManager.h"
#include "platform/Volumes.h"
#include "support/TestEnvironment.h"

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
    EXPECT_FALSE(Volumes::volumeNameOf(env.volumes() + QStringLiteral("Other/a.txt")))
        << "a sibling folder whose name begins like the root is not on a volume";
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
    if (!c.expected) {
        EXPECT_FALSE(result) << result.value_or(QString()).toStdString();
        return;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, QString::fromUtf8(c.expected).replace(QLatin1Char('@'), env.volumes()));
}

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
    EXPECT_EQ(FileManager::containingFolder(QStringLiteral("/home/u/Docs/")), QStringLiteral("/home/u"));
    EXPECT_EQ(FileManager::containingFolder(QStringLiteral("/")), QStringLiteral("/"));
    QStringList revealed;
    FileManager::setRevealer([&](const QString& path) { revealed.append(path); });
    FileManager::reveal(QStringLiteral("/home/u/a b.txt"));
    FileManager::setRevealer({});
    EXPECT_EQ(revealed, QStringList{QStringLiteral("/home/u/a b.txt")});
}
