#include "app/Settings.h"
#include "app/SettingsKeys.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct CliRun
{
    int status = -1;
    QString out;
    QString err;
};

// Runs ombrel-cli with the test's environment, feeding input on standard input.
CliRun cli(const QStringList& args, const QByteArray& input = QByteArray())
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

} // namespace

TEST(Cli, InitSetsUpAVaultThatListShows)
{
    TestEnvironment env;
    const QString dir = env.home() + QStringLiteral("/Videos/Mine");
    CliRun init = cli({QStringLiteral("init"), dir, QStringLiteral("--hint"), QStringLiteral("the usual")},
                   " pass word \n pass word \n");
    ASSERT_EQ(init.status, 0) << init.err.toStdString();
    const QString root = dir + QStringLiteral(".omb");
    EXPECT_TRUE(init.out.contains(root));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Notes")).isDir());
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/GroupDirlist.plist")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/GroupNoteslist.plist")));

    auto settings = Settings::readFile(env.settingsFile());
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->value(SettingsKeys::RootDir).toString(), root);
    EXPECT_EQ(settings->value(SettingsKeys::FirstRun), QJsonValue(true));
    EXPECT_EQ(settings->value(SettingsKeys::WindowWidth).toDouble(), 800);
    EXPECT_EQ(settings->value(SettingsKeys::WindowHeight).toDouble(), 500);
    EXPECT_EQ(settings->value(SettingsKeys::PasswordHint).toString(), QStringLiteral("the usual"));
    EXPECT_FALSE(QJsonDocument(*settings).toJson().contains("pass word"));

    CliRun list = cli({QStringLiteral("list"), QStringLiteral("--json")}, " pass word \n");
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    const QJsonArray lists = QJsonDocument::fromJson(list.out.toUtf8()).object().value(QStringLiteral("lists")).toArray();
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(lists[0].toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("system"));
    EXPECT_EQ(lists[1].toObject().value(QStringLiteral("owner")).toString(), QStringLiteral("systemDevicNoteName"));
    const QJsonArray groups = lists[0].toObject().value(QStringLiteral("groups")).toArray();
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[1].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("All Files"));

    CliRun text = cli({QStringLiteral("list")}, " pass word \n");
    ASSERT_EQ(text.status, 0);
    EXPECT_TRUE(text.out.contains(QStringLiteral("All Files")));
}

TEST(Cli, ListShowsItemsWithStateAndSize)
{
    TestEnvironment env;
    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\npw\n").status, 0);
    const QString listPath = env.home() + QStringLiteral("/V.omb/GroupDirlist.plist");
    QByteArray xml = TestFiles::read(listPath);
    const QByteArray item = "<dict><key>name</key><string>report.pdf</string><key>path</key>"
                            "<string>/home/u/report.pdf</string><key>fileSize</key><integer>2048</integer>"
                            "<key>isEncrtypt</key><true/><key>encryptedPath</key><string>g/1</string></dict>";
    const qsizetype at = xml.indexOf("<array/>", xml.indexOf("All Files"));
    ASSERT_GT(at, 0);
    xml.replace(at, 8, "<array>" + item + "</array>");
    TestFiles::write(listPath, xml);

    CliRun list = cli({QStringLiteral("list")}, "pw\n");
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.contains(QStringLiteral("0  report.pdf  /home/u/report.pdf  hidden  2.00 KB")))
        << list.out.toStdString();
}

TEST(Cli, RefusalsAndTheirStatus)
{
    TestEnvironment env;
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
    for (const auto& c : before) {
        CliRun run = cli(c.args, c.input);
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.message))) << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(env.home() + QStringLiteral("/V.omb"))) << "a refused init makes nothing";

    ASSERT_EQ(cli({QStringLiteral("init"), env.home() + QStringLiteral("/V")}, "pw\npw\n").status, 0);
    CliRun wrong = cli({QStringLiteral("list")}, "PW\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err.trimmed(), QStringLiteral("ombrel-cli: Wrong password")) << "one line";
    EXPECT_TRUE(wrong.out.isEmpty());
    CliRun again = cli({QStringLiteral("init"), env.home() + QStringLiteral("/W")}, "pw\npw\n");
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("already set up")));
    EXPECT_FALSE(QFileInfo::exists(env.home() + QStringLiteral("/W.omb")));
}

TEST(Cli, StrengthPrintsScoreAndLevel)
{
    TestEnvironment env;
    CliRun run = cli({QStringLiteral("strength")}, "Tr0ub4dor&3\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, QStringLiteral("score: 8\nlevel: 2\n"));
    CliRun none = cli({QStringLiteral("strength")}, "");
    EXPECT_EQ(none.status, 1);
}

TEST(Cli, EveryCommandHasHelp)
{
    TestEnvironment env;
    for (const QString& command : {QStringLiteral("init"), QStringLiteral("list"), QStringLiteral("strength")}) {
        CliRun run = cli({command, QStringLiteral("--help")});
        EXPECT_EQ(run.status, 0) << command.toStdString();
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: ombrel-cli ") + command)) << run.out.toStdString();
    }
    EXPECT_EQ(cli({QStringLiteral("--help")}).status, 0);
}
