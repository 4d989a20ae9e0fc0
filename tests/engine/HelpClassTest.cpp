#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"
#include "engine/HelpClass.h"
#include "engine/StringDigest.h"
#include "platform/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// A settings file on disk naming vaultRoot.
void writeRoot(const QString& vaultRoot)
{
    Settings settings(HelpClass::AppSettingPath());
    settings.setValue(SettingsKeys::RootDir, vaultRoot);
    ASSERT_TRUE(settings.save().ok());
}

} // namespace

TEST(HelpClassPaths, FollowTheVaultRootOnDisk)
{
    TestEnvironment env;
    EXPECT_EQ(HelpClass::AppSettingPath(), env.settingsFile());
    EXPECT_TRUE(QFileInfo(env.supportDir()).isDir()) << "the support folder is made on demand";
    EXPECT_EQ(HelpClass::AppRootDirKey(), QString()) << "no vault yet";
    EXPECT_EQ(HelpClass::AppGroupDirListPath(), QString()) << "no path without a vault root";

    const QString root = env.home() + QStringLiteral("/My Vault.omb");
    writeRoot(root);
    EXPECT_EQ(HelpClass::AppRootDirKey(), root);
    EXPECT_EQ(HelpClass::AppRootNoteDirPath(), root + QStringLiteral("/Notes"));
    EXPECT_EQ(HelpClass::AppGroupDirListPath(), root + QStringLiteral("/GroupDirlist.plist"));
    EXPECT_EQ(HelpClass::AppGroupNotesListPath(), root + QStringLiteral("/GroupNoteslist.plist"));
}

TEST(HelpClassPaths, RootIsReadFromTheFileNotFromMemory)
{
    TestEnvironment env;
    AppDelegate app;
    app.settings().setValue(SettingsKeys::RootDir, QStringLiteral("/old.omb"));
    ASSERT_TRUE(app.updateSettings().ok());
    app.settings().setValue(SettingsKeys::RootDir, QStringLiteral("/new.omb"));
    EXPECT_EQ(HelpClass::AppRootDirKey(), QStringLiteral("/old.omb"));
    ASSERT_TRUE(app.updateSettings().ok());
    EXPECT_EQ(HelpClass::AppRootDirKey(), QStringLiteral("/new.omb"));
}

TEST(HelpClassPaths, RootFallsBackToTheDefaultsStoreWhenTheFileYieldsNothing)
{
    TestEnvironment env;
    {
        DefaultsStore defaults;
        defaults.setValue(SettingsKeys::RootDir, QStringLiteral("/fallback.omb"));
        ASSERT_TRUE(defaults.sync().ok());
    }
    EXPECT_EQ(HelpClass::AppRootDirKey(), QStringLiteral("/fallback.omb"));
    TestFiles::write(env.settingsFile(), "damaged");
    EXPECT_EQ(HelpClass::AppRootDirKey(), QStringLiteral("/fallback.omb"));
}

TEST(HelpClassPaths, APortableVaultFolderIsMadeOnlyOnTheDriveThatIsThere)
{
    TestEnvironment env;
    const QString drive = env.addVolume(QStringLiteral("Stick"));
    const QString vault = drive + QStringLiteral("/Vault.omb");
    EXPECT_EQ(HelpClass::AppRootMoveUpDirPath(QStringLiteral("Stick"), QStringLiteral("Vault.omb")), vault);
    EXPECT_EQ(HelpClass::AppGroupMoveUPListPath(QStringLiteral("Stick"), QStringLiteral("Vault.omb")),
              vault + QStringLiteral("/GroupMoveUPlist.plist"));
    EXPECT_FALSE(QFileInfo::exists(vault)) << "naming the folder or its list makes nothing";

    ASSERT_TRUE(HelpClass::createMoveUpVaultFolder(QStringLiteral("Stick"), QStringLiteral("Vault.omb")).ok());
    EXPECT_TRUE(QFileInfo(vault + QStringLiteral("/Thumb")).isDir());

    // The drive pulled out: an empty folder where it was mounted, then none.
    ASSERT_TRUE(QDir().rename(drive, drive + QStringLiteral("-away")));
    ASSERT_TRUE(QDir().mkdir(drive));
    EXPECT_FALSE(HelpClass::createMoveUpVaultFolder(QStringLiteral("Stick"), QStringLiteral("Other.omb")).ok());
    EXPECT_TRUE(QDir(drive).isEmpty());
    ASSERT_TRUE(QDir().rmdir(drive));
    EXPECT_FALSE(HelpClass::createMoveUpVaultFolder(QStringLiteral("Stick"), QStringLiteral("Other.omb")).ok());
    EXPECT_FALSE(QFileInfo::exists(drive)) << "a drive's own folder is never made";
    EXPECT_FALSE(HelpClass::createMoveUpVaultFolder(QStringLiteral("Never"), QStringLiteral("Vault.omb")).ok());
    EXPECT_FALSE(QFileInfo::exists(env.volumes() + QStringLiteral("/Never")));
}

TEST(HelpClassPaths, PortableNamesThatAreNotOneComponentFormNoPath)
{
    TestEnvironment env;
    const QString bad[][2] = {{QStringLiteral(".."), QStringLiteral("Vault.omb")},
                              {QStringLiteral("Stick"), QStringLiteral("..")},
                              {QStringLiteral("Stick"), QStringLiteral("a/b")},
                              {QString(), QStringLiteral("Vault.omb")},
                              {QStringLiteral("Stick"), QString()}};
    for (const auto& names : bad) {
        EXPECT_EQ(HelpClass::AppGroupMoveUPListPath(names[0], names[1]), QString());
    }
    EXPECT_EQ(QDir(env.volumes()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_FALSE(QFileInfo::exists(env.root() + QStringLiteral("/Vault.omb")));
}

TEST(HelpClassThumbnails, NamesFollowTheItemAndWhereItLies)
{
    TestEnvironment env;
    const QString root = env.home() + QStringLiteral("/V.omb");
    writeRoot(root);
    const QString local = root + QStringLiteral("/Thumb/");
    const QString volume = env.volumes() + QStringLiteral("/Stick");
    const QString portable = volume + QStringLiteral("/Vault.omb/Thumb/");
    env.addVolume(QStringLiteral("Stick"));
    QDir().mkpath(volume + QStringLiteral("/Vault.omb"));

    const QString photo = env.home() + QStringLiteral("/a.jpg");
    const QString upper = env.home() + QStringLiteral("/B.JPG");
    const struct
    {
        QString path;
        QString expected;
    } cases[] = {
        {photo, local + StringDigest::MD5_32BitUpper(photo) + QStringLiteral(".jpg")},
        {upper, local + StringDigest::MD5_32BitUpper(upper) + QStringLiteral(".jpg")},
        {env.home() + QStringLiteral("/c.tiff"),
         local + StringDigest::MD5_32BitUpper(env.home() + QStringLiteral("/c.tiff")) + QStringLiteral(".jpg")},
        {env.home() + QStringLiteral("/one.pdf"), local + QStringLiteral("pdf.jpg")},
        {env.home() + QStringLiteral("/two.pdf"), local + QStringLiteral("pdf.jpg")},
        {env.home() + QStringLiteral("/Doc.PDF"), local + QStringLiteral("PDF.jpg")},
        // On a volume the key leaves out the vault prefix, and the shared name has no dot.
        {volume + QStringLiteral("/Vault.omb/x/p.png"),
         portable + StringDigest::MD5_32BitUpper(QStringLiteral("x/p.png")) + QStringLiteral(".jpg")},
        {volume + QStringLiteral("/docs/r.pdf"), portable + QStringLiteral("pdfjpg")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelpClass::getFileThumbImagePath(c.path, QStringLiteral("Vault.omb")), c.expected)
            << c.path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(local)) << "asking where a thumbnail goes makes nothing";
    EXPECT_FALSE(QFileInfo::exists(portable));

    // The folder is made inside a vault that is there, on a drive that is still the one seen.
    EXPECT_FALSE(HelpClass::makeThumbFolderFor(cases[0].expected).ok());
    ASSERT_TRUE(QDir().mkpath(root));
    EXPECT_TRUE(HelpClass::makeThumbFolderFor(cases[0].expected).ok());
    EXPECT_TRUE(QFileInfo(local).isDir());
    EXPECT_TRUE(HelpClass::makeThumbFolderFor(portable + QStringLiteral("pdfjpg")).ok());
    EXPECT_TRUE(QFileInfo(portable).isDir());
    const QString away = env.root() + QStringLiteral("/away");
    ASSERT_TRUE(QDir().rename(volume, away));
    ASSERT_TRUE(QDir().mkpath(volume)); // an empty mount point where the drive was
    EXPECT_FALSE(HelpClass::makeThumbFolderFor(portable + QStringLiteral("pdfjpg")).ok());
    EXPECT_TRUE(QDir(volume).isEmpty());
    // A drive without the vault folder gets no Thumb folder either.
    const QString bare = env.addVolume(QStringLiteral("Bare"));
    (void)HelpClass::getFileThumbImagePath(bare + QStringLiteral("/q.png"), QStringLiteral("Vault.omb"));
    EXPECT_TRUE(QDir(bare).isEmpty());
    EXPECT_NE(HelpClass::getFileThumbImagePath(photo, QString()), HelpClass::getFileThumbImagePath(upper, QString()));
}

TEST(HelpClassDates, PartsOfADate)
{
    TestEnvironment env;
    const QDateTime when(QDate(2026, 12, 12), QTime(9, 5, 3), Qt::LocalTime); // a Saturday
    const auto parts = HelpClass::getTimeInThisTimeZoneAfter(when);
    EXPECT_EQ(parts.value(QStringLiteral("year")), QStringLiteral("2026"));
    EXPECT_EQ(parts.value(QStringLiteral("month")), QStringLiteral("December"));
    EXPECT_EQ(parts.value(QStringLiteral("day")), QStringLiteral("12"));
    EXPECT_EQ(parts.value(QStringLiteral("hour")), QStringLiteral("09"));
    EXPECT_EQ(parts.value(QStringLiteral("minute")), QStringLiteral("05"));
    EXPECT_EQ(parts.value(QStringLiteral("second")), QStringLiteral("03"));
    EXPECT_EQ(parts.value(QStringLiteral("weekday")), QStringLiteral("Saturday"));

    const auto sunday = HelpClass::getTimeInThisTimeZoneAfter(QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
    EXPECT_EQ(sunday.value(QStringLiteral("weekday")), QStringLiteral("Sunday"));

    const auto now = HelpClass::getTimeInThisTimeZoneAfter();
    EXPECT_EQ(now.value(QStringLiteral("year")), QString::number(QDate::currentDate().year()));
}

TEST(HelpClassDates, NamesOfDaysAndMonths)
{
    TestEnvironment env;
    EXPECT_EQ(HelpClass::weekDay(1), QStringLiteral("Sunday"));
    EXPECT_EQ(HelpClass::weekDay(7), QStringLiteral("Saturday"));
    EXPECT_EQ(HelpClass::weekDay(0), QString()) << "the text of the empty key";
    EXPECT_EQ(HelpClass::monthWithNum(1), QStringLiteral("January"));
    EXPECT_EQ(HelpClass::monthWithNum(11), QStringLiteral("November"));
    EXPECT_EQ(HelpClass::monthWithNum(0), QStringLiteral("December"));
    EXPECT_EQ(HelpClass::monthWithNum(13), QStringLiteral("December"));
    Localization::instance().setLanguage(4);
    EXPECT_EQ(HelpClass::monthWithNum(2), QStringLiteral("février"));
}

TEST(HelpClassUtilities, MimeTypes)
{
    TestEnvironment env;
    const QString text = env.root() + QStringLiteral("/notes.txt");
    const QString odd = env.root() + QStringLiteral("/data.zzqqx");
    TestFiles::write(text, "hello");
    TestFiles::write(odd, "hello");
    EXPECT_EQ(HelpClass::mimeTypeForFileAtPath(text), QStringLiteral("text/plain"));
    EXPECT_EQ(HelpClass::mimeTypeForFileAtPath(odd), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(HelpClass::mimeTypeForFileAtPath(env.root() + QStringLiteral("/missing.txt")), QString());
}

TEST(HelpClassUtilities, SizeTexts)
{
    const struct
    {
        qint64 bytes;
        const char* text;
    } cases[] = {{0, "0.00 B"},           {1024, "1024.00 B"},           {1025, "1.00 KB"},
                 {1048576, "1024.00 KB"}, {1048577, "1.00 MB"},          {1073741824, "1024.00 MB"},
                 {1073741825, "1.00 GB"}, {5LL * 1073741824, "5.00 GB"}};
    for (const auto& c : cases)
        EXPECT_EQ(HelpClass::sizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(HelpClassUtilities, IdentifiersAndVersion)
{
    EXPECT_EQ(HelpClass::stableHash(QStringLiteral("All Files")), HelpClass::stableHash(QStringLiteral("All Files")));
    EXPECT_NE(HelpClass::stableHash(QStringLiteral("All Files")), HelpClass::stableHash(QStringLiteral("All Notes")));
    // FNV-1a of "a", a value fixed for every run and every build.
    EXPECT_EQ(HelpClass::stableHash(QStringLiteral("a")), 0xaf63dc4c8601ec8cull);

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString id = HelpClass::makeGroupIdentifier(QStringLiteral("Photos"));
    const QStringList parts = id.split(QLatin1Char('-'));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0], QString::number(HelpClass::stableHash(QStringLiteral("Photos"))));
    EXPECT_GE(parts[1].toLongLong(), before);
    EXPECT_LE(parts[1].toLongLong(), QDateTime::currentSecsSinceEpoch());

    EXPECT_EQ(HelpClass::getCurrentVersion(), QStringLiteral(OMBREL_PROJECT_VERSION));
    EXPECT_FALSE(HelpClass::getDeviceName().isEmpty());
}
