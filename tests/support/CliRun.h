/*
 * Starts the CLI binary whose path the build defines, writes the given bytes to its standard input
 * and closes it so the CLI sees end of input, then collects the exit code and both outputs as
 * UTF-8.
 */
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

struct CliRun
{
    // Stays -1 when the process crashed or was killed instead of exiting.
    int status = -1;
    QString out;
    QString err;
};

// Runs ombrel-cli with the test's environment, feeding input on standard input.
inline CliRun cli(const QStringList& args, const QByteArray& input = QByteArray())
{
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(QStringLiteral(OMBREL_CLI_PATH), args);
    EXPECT_TRUE(process.waitForStarted(10000));
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    CliRun run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
