/*
 * Exercises InstanceLock, a lock file under the application-support folder. Two objects in one
 * process exclude each other, so holding belongs to the object, not the process. A refused
 * tryLock() fills holderPid() and an errorText() that names that pid, and a later successful
 * tryLock() clears the text again.
 */
#include "platform/InstanceLock.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(InstanceLock, OneHolderAtATime)
{
    TestEnvironment env;
    InstanceLock first;
    InstanceLock second;
    ASSERT_TRUE(first.tryLock()) << first.errorText().toStdString();
    EXPECT_TRUE(QFileInfo::exists(InstanceLock::path()));
    EXPECT_TRUE(InstanceLock::path().startsWith(env.supportDir()));

    EXPECT_FALSE(second.tryLock());
    // Both objects live in this process, so the holder it records is this process's own pid.
    EXPECT_EQ(second.holderPid(), QCoreApplication::applicationPid());
    EXPECT_TRUE(second.errorText().contains(QString::number(QCoreApplication::applicationPid())));

    first.unlock();
    EXPECT_TRUE(second.tryLock());
    EXPECT_TRUE(second.errorText().isEmpty());
}

TEST(InstanceLock, AnUnwritableFolderIsSaid)
{
    TestEnvironment env;
    // A file where the application-support folder should be.
    env.set("XDG_DATA_HOME", env.root() + QStringLiteral("/blocked"));
    TestFiles::write(env.root() + QStringLiteral("/blocked"), "not a folder");
    InstanceLock lock;
    EXPECT_FALSE(lock.tryLock());
    EXPECT_FALSE(lock.errorText().isEmpty());
}
