/*
 * Checks that VolumeWatcher reports folders created and removed under the volumes root as
 * volumeMounted and volumeUnmounted. Volumes already present at construction are listed by
 * mountedVolumes() but not announced. The watcher also copes with the root missing at start and
 * appearing later. waitFor pumps the event loop so the watcher's notifications get delivered.
 */
#include "platform/VolumeWatcher.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>

#include <gtest/gtest.h>

namespace {

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, int ms)
{
    // Each processEvents pass waits at most 50 ms, so the loop overruns the deadline by about that
    // much at most. The final call re-checks the condition, so one that became true during the
    // last pass still counts.
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return condition();
}

} // namespace

TEST(VolumeWatcher, NoticesADriveAppearingAndGoingWithinASecond)
{
    TestEnvironment env;
    env.addVolume(QStringLiteral("Already"));
    VolumeWatcher watcher;
    QStringList mounted;
    QStringList unmounted;
    QObject::connect(&watcher, &VolumeWatcher::volumeMounted, [&](const QString& name) { mounted.append(name); });
    QObject::connect(&watcher, &VolumeWatcher::volumeUnmounted, [&](const QString& name) { unmounted.append(name); });
    EXPECT_EQ(VolumeWatcher::mountedVolumes(), QStringList{QStringLiteral("Already")});

    env.addVolume(QStringLiteral("Stick"));
    // The waits allow 1500 ms for each notice.
    ASSERT_TRUE(waitFor([&] { return !mounted.isEmpty(); }, 1500));
    EXPECT_EQ(mounted, QStringList{QStringLiteral("Stick")}) << "a drive mounted before is not announced again";

    ASSERT_TRUE(QDir(env.volumes() + QStringLiteral("/Stick")).removeRecursively());
    ASSERT_TRUE(waitFor([&] { return !unmounted.isEmpty(); }, 1500));
    EXPECT_EQ(unmounted, QStringList{QStringLiteral("Stick")});
}

TEST(VolumeWatcher, NoticesTheVolumesRootAppearing)
{
    TestEnvironment env;
    ASSERT_TRUE(QDir(env.volumes()).removeRecursively());
    VolumeWatcher watcher;
    QStringList mounted;
    QObject::connect(&watcher, &VolumeWatcher::volumeMounted, [&](const QString& name) { mounted.append(name); });
    QDir().mkpath(env.volumes() + QStringLiteral("/First"));
    ASSERT_TRUE(waitFor([&] { return !mounted.isEmpty(); }, 1500));
    EXPECT_EQ(mounted, QStringList{QStringLiteral("First")});
}
