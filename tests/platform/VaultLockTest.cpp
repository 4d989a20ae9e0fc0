/*
 * Tests VaultLock, a per-folder lock kept as a .ombrel-lock file holding pid, host name, boot id
 * and user on separate lines. acquire() returns an empty optional when it takes the lock and a
 * refusal otherwise. Within one process, acquires are counted, so the file disappears only when
 * releases match acquires. A refusal either names the holder as read from the file, or, in
 * cannotLock, gives the system error for a lock file that could not be written at all.
 */
#include "platform/VaultLock.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

namespace {

// The kernel's per-boot identifier, or empty when /proc cannot be read; a record that uses it
// counts as written during this boot.
QString bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
}

QByteArray record(qint64 pid, const QString& host, const QString& boot)
{
    // Builds a lock file's content: pid, host, boot id and the user "someone", each followed by a
    // newline.
    return QStringLiteral("%1\n%2\n%3\nsomeone\n").arg(pid).arg(host, boot).toUtf8();
}

// The pid of a process that has ended.
qint64 endedPid()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    EXPECT_TRUE(process.waitForFinished(10000));
    return process.processId() > 0 ? process.processId() : 999999;
}

} // namespace

TEST(VaultLock, OneProcessHoldsAVaultAndSharesItWithinItself)
{
    TestEnvironment env;
    const QString vault = env.root() + QStringLiteral("/V.omb");
    QDir().mkpath(vault);
    const QString file = vault + QStringLiteral("/.ombrel-lock");

    EXPECT_FALSE(VaultLock::acquire(vault));
    EXPECT_TRUE(VaultLock::isHeld(vault));
    EXPECT_TRUE(TestFiles::read(file).startsWith(QByteArray::number(qint64(::getpid())) + '\n'));
    // The trailing slash names the same vault, so this counts as a second acquire by this process,
    // not a refusal.
    EXPECT_FALSE(VaultLock::acquire(vault + QStringLiteral("/"))) << "the same folder, joined";
    VaultLock::release(vault);
    EXPECT_TRUE(QFileInfo::exists(file)) << "one acquire is still out";
    VaultLock::release(vault);
    EXPECT_FALSE(VaultLock::isHeld(vault));
    EXPECT_FALSE(QFileInfo::exists(file));

    // Nowhere to put a lock: refused with the system's reason, nobody named.
    const auto nowhere = VaultLock::acquire(env.root() + QStringLiteral("/missing.omb"));
    ASSERT_TRUE(nowhere);
    ASSERT_TRUE(nowhere->cannotLock);
    EXPECT_EQ(nowhere->cannotLock->code, Error::Code::NotFound);
    EXPECT_EQ(nowhere->cannotLock->path, env.root() + QStringLiteral("/missing.omb/.ombrel-lock"));
    EXPECT_EQ(nowhere->pid, 0);
    EXPECT_FALSE(VaultLock::isHeld(env.root() + QStringLiteral("/missing.omb")));
    EXPECT_FALSE(QFileInfo::exists(env.root() + QStringLiteral("/missing.omb")));
}

TEST(VaultLock, AnotherHolderIsNamedUnlessItIsKnownToBeGone)
{
    TestEnvironment env;
    const QString host = QSysInfo::machineHostName();
    // Each case writes a lock file by hand and states whether acquire() must refuse. A holder is
    // taken over only when it is known to be gone: same host and boot but an ended pid, or same
    // host but another boot id. A holder on another host is respected even when its file is old. A
    // half-written file is taken over only once its mtime is old.
    const struct
    {
        const char* holder;
        QByteArray content;
        bool old; // written long ago
        bool refused;
    } cases[] = {
        {"a living process here", record(1, host, bootId()), false, true},
        {"a process on another computer", record(::getpid(), QStringLiteral("elsewhere"), bootId()), true, true},
        {"a process that has ended", record(endedPid(), host, bootId()), false, false},
        {"a process of an earlier start of this computer", record(1, host, QStringLiteral("an-old-boot")), false, false},
        {"a lock being written this moment", QByteArray("12"), false, true},
        {"a lock left half written long ago", QByteArray("12"), true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        const QString vault = env.root() + QStringLiteral("/V%1.omb").arg(n++);
        const QString file = vault + QStringLiteral("/.ombrel-lock");
        TestFiles::write(file, c.content);
        if (c.old) {
            // Both the access time and the modification time are set to one fixed moment long
            // past, so the file reads as old.
            const timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(::utimes(QFile::encodeName(file).constData(), times), 0);
        }
        const auto refused = VaultLock::acquire(vault);
        EXPECT_EQ(refused.has_value(), c.refused);
        if (refused) {
            EXPECT_EQ(refused->lockFile, file);
            EXPECT_FALSE(refused->cannotLock) << "held by another, not impossible";
            EXPECT_FALSE(VaultLock::isHeld(vault));
            EXPECT_EQ(TestFiles::read(file), c.content) << "another's lock is left as it is";
            // Releasing a vault this process never acquired must leave the other holder's file
            // untouched.
            VaultLock::release(vault);
            EXPECT_EQ(TestFiles::read(file), c.content) << "and never removed by a release";
        } else {
            EXPECT_TRUE(VaultLock::isHeld(vault));
            EXPECT_TRUE(TestFiles::read(file).startsWith(QByteArray::number(qint64(::getpid())) + '\n'));
            VaultLock::release(vault);
        }
    }
    // The holder's facts come back for the message.
    const QString vault = env.root() + QStringLiteral("/V0.omb");
    // V0's file still holds what the first case wrote, so its holder is pid 1 on this host.
    const auto refused = VaultLock::acquire(vault);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->pid, 1);
    EXPECT_EQ(refused->host, host);
    EXPECT_EQ(refused->user, QStringLiteral("someone"));
}
