/*
 * Checks Removable::check against a table of small folder layouts, each built by its own lambda
 * under a fresh numbered folder and handed to a non-root user with chown and chmod. Each case
 * either expects the path to be removable by that user or names the exact place below the case
 * folder where the removal is stopped, with the NotAllowed code. Every case is then checked a
 * second time for uid 0, which must pass. The test only runs as root, since only root can give
 * files away.
 */
#include "core/Removable.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The uid the cases give their files to; it is not 0, so it is not root.
constexpr uid_t kNobody = 65534;

// The identity the checks run for, with kNobody in both of its places.
const Removable::Identity kUser{kNobody, {kNobody}};

// Gives path and its owner and group to uid, then sets mode. A failed ASSERT here only returns
// from own, so the case goes on to be checked.
void own(const QString& path, uid_t uid, mode_t mode)
{
    // lchown changes the path itself rather than what a link points to.
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid, uid), 0) << path.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

} // namespace

// The tests run as root, who may remove anything: the checks are asked for an
// ordinary user, who owns what the cases give them.
TEST(Removable, AnswersForEveryPlaceThatStopsARemoval)
{
    // Handing files to another uid needs root; any other user skips the whole table.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand files to another user";
    TestEnvironment env;
    // Each case folder is base plus its index: t0, t1 and so on.
    const QString base = env.root() + QStringLiteral("/t");
    const struct
    {
        const char* name;
        // Sets up base/<name>/ and returns the path to check.
        std::function<QString(const QString&)> make;
        // The place the error names, below the case's folder ("" for the
        // folder itself); none when the path can be removed.
        const char* stoppedAt;
    } cases[] = {
        {"a file in the user's folder",
         [](const QString& dir) {
             // The folder is the user's and writable by them (0755), so the file in it can be
             // unlinked.
             TestFiles::write(dir + QStringLiteral("/f"), "x");
             own(dir, kNobody, 0755);
             return dir + QStringLiteral("/f");
         },
         nullptr},
        {"a file in a folder the user cannot write",
         [](const QString& dir) {
             // The file is the user's, but its folder is 0555, so its entry cannot be removed. The
             // error names the case folder itself.
             TestFiles::write(dir + QStringLiteral("/f"), "x");
             own(dir + QStringLiteral("/f"), kNobody, 0644);
             own(dir, kNobody, 0555);
             return dir + QStringLiteral("/f");
         },
         ""},
        {"a folder holding a write-protected folder",
         [](const QString& dir) {
             // Removing top means emptying inner first, and inner is 0555, so the stop is at
             // /top/inner and not at top.
             TestFiles::write(dir + QStringLiteral("/top/inner/f"), "x");
             own(dir + QStringLiteral("/top/inner"), kNobody, 0555);
             own(dir + QStringLiteral("/top"), kNobody, 0755);
             own(dir, kNobody, 0755);
             return dir + QStringLiteral("/top");
         },
         "/top/inner"},
        {"a folder the user cannot list",
         [](const QString& dir) {
             // Mode 0300 allows writing and searching but not reading, so top's entries cannot be
             // listed. The stop is at top itself.
             TestFiles::write(dir + QStringLiteral("/top/f"), "x");
             own(dir + QStringLiteral("/top"), kNobody, 0300);
             own(dir, kNobody, 0755);
             return dir + QStringLiteral("/top");
         },
         "/top"},
        {"someone else's file in a shared sticky folder",
         [](const QString& dir) {
             // The file stays with the test's own root owner, and 01777 sets the sticky bit, so
             // only its owner may unlink it.
             TestFiles::write(dir + QStringLiteral("/f"), "x");
             own(dir, 0, 01777);
             return dir + QStringLiteral("/f");
         },
         "/f"},
        {"the user's own file in a shared sticky folder",
         [](const QString& dir) {
             // Same sticky folder, but the file is now the user's, which the sticky rule allows.
             TestFiles::write(dir + QStringLiteral("/f"), "x");
             own(dir + QStringLiteral("/f"), kNobody, 0644);
             own(dir, 0, 01777);
             return dir + QStringLiteral("/f");
         },
         nullptr},
        {"someone else's file deep in the user's folder that is sticky",
         [](const QString& dir) {
             // top is a root-owned sticky folder in the user's folder. Its root-owned f cannot be
             // unlinked, so removing top stops at /top/f.
             TestFiles::write(dir + QStringLiteral("/top/f"), "x");
             own(dir + QStringLiteral("/top"), 0, 01777);
             own(dir, kNobody, 0755);
             return dir + QStringLiteral("/top");
         },
         "/top/f"},
        {"a link to a protected folder (the link goes, not the folder)",
         [](const QString& dir) {
             // The link's entry lives in the user's writable folder. Removing it never touches the
             // locked folder it points to.
             TestFiles::write(dir + QStringLiteral("/locked/f"), "x");
             own(dir + QStringLiteral("/locked"), 0, 0555);
             EXPECT_TRUE(QFile::link(dir + QStringLiteral("/locked"), dir + QStringLiteral("/link")));
             own(dir, kNobody, 0755);
             return dir + QStringLiteral("/link");
         },
         nullptr},
        {"nothing there", [](const QString& dir) { return dir + QStringLiteral("/missing"); }, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = base + QString::number(n++);
        // The folder must exist before make, since the missing-path case writes nothing into it.
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString path = c.make(dir);
        auto checked = Removable::check(path, kUser);
        // nullptr means the path is removable. An empty string means the stop is at the case
        // folder itself.
        if (!c.stoppedAt) {
            EXPECT_TRUE(checked.ok()) << checked.error().toStdString();
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.errorCode(), Error::Code::NotAllowed);
            // The failure path is the case folder plus stoppedAt, for example dir + "/top/inner".
            EXPECT_EQ(checked.failure().path, dir + QLatin1String(c.stoppedAt)) << checked.error().toStdString();
        }
        EXPECT_TRUE(Removable::check(path, {0, {0}}).ok()) << "root may remove anything on a writable disk";
    }
}
