/*
 * Checks Autostart inside a private environment. Enabling writes a desktop entry under the config
 * home's autostart folder, with an Exec line equal to Autostart::command(). Disabling deletes that
 * entry, and isEnabled() follows whether the file exists. setEnabled() reports failure through
 * ok() and error() rather than throwing.
 */
#include "platform/Autostart.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QCoreApplication>

#include <gtest/gtest.h>

TEST(Autostart, TheEntryAppearsInTheConfigFolderAndGoes)
{
    TestEnvironment env;
    const QString path = env.configHome() + QStringLiteral("/autostart/ombrel.desktop");
    EXPECT_EQ(Autostart::entryPath(), path);
    EXPECT_FALSE(Autostart::isEnabled());

    ASSERT_TRUE(Autostart::setEnabled(true).ok());
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_TRUE(Autostart::isEnabled());
    // The entry is read back line by line, so the header must be the very first line, while Type
    // and Exec may appear in any order.
    const QStringList lines = QString::fromUtf8(TestFiles::read(path)).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=") + Autostart::command()));
    // Depending on PATH, the command is either the bare program name or a quoted full path, and
    // either way it carries the --tray argument.
    EXPECT_TRUE(Autostart::command().endsWith(QStringLiteral(" --tray")));

    ASSERT_TRUE(Autostart::setEnabled(false).ok());
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(Autostart::setEnabled(false).ok()) << "no entry to remove is no error";
}

TEST(Autostart, AProgramNotOnThePathIsStartedByItsFullPath)
{
    TestEnvironment env;
    env.set("PATH", env.root() + QStringLiteral("/nothing-here"));
    // The test executable is no "ombrel" on the PATH.
    EXPECT_TRUE(Autostart::command().startsWith(QLatin1Char('"')));
    EXPECT_TRUE(Autostart::command().contains(QCoreApplication::applicationFilePath()));
}

TEST(Autostart, AnUnwritableConfigFolderIsAnError)
{
    TestEnvironment env;
    // The autostart folder's place is taken by a file.
    TestFiles::write(env.configHome() + QStringLiteral("/autostart"), "not a folder");
    auto enabled = Autostart::setEnabled(true);
    EXPECT_FALSE(enabled.ok());
    EXPECT_FALSE(enabled.error().isEmpty());
}
