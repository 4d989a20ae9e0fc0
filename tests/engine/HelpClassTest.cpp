/*
 * Covers the path, display and identifier helpers the app uses. VaultPaths reads the vault root
 * from the settings file on disk each time it is asked, falling back to the defaults store. Every
 * other vault path (notes, lists, thumbnails, portable folders on mounted volumes) is built from
 * that root or from the volume and vault names. Naming a path never creates anything, and only the
 * explicit create calls make folders, and only where the drive or vault is actually there.
 * DisplayText turns dates, weekdays, months and byte counts into text. stableHash and
 * makeGroupIdentifier give repeatable group ids.
 */
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"
#include "format/StringDigest.h"
#include "platform/DefaultsStore.h"
#include "support/TestEnvironment.h"
#include "app/VaultPaths.h"
#include "app/DisplayText.h"
#include "core/StableHash.h"
#include "model/GroupModel.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// A settings file on disk naming vaultRoot.
void writeRoot(const QString& vaultRoot)
{
    // Writes to the same file VaultPaths reads, so the root is seen only once the save has
    // succeeded.
    Settings settings(VaultPaths::settingsFile());
    settings.setValue(SettingsKeys::RootDir, vaultRoot);
    ASSERT_TRUE(settings.save().ok());
}

} // namespace

TEST(HelpClassPaths, FollowTheVaultRootOnDisk)
{
    TestEnvironment env;
    // TestEnvironment points the settings file into its own scratch tree.
    EXPECT_EQ(VaultPaths::settingsFile(), env.settingsFile());
    EXPECT_TRUE(QFileInfo(env.supportDir()).isDir()) << "the support folder is made on demand";
    EXPECT_EQ(VaultPaths::root(), QString()) << "no vault yet";
    // With no root, derived paths come back empty, not relative to the current folder.
    EXPECT_EQ(VaultPaths::systemListFile(), QString()) << "no path without a vault root";

    const QString root = env.home() + QStringLiteral("/My Vault.omb");
    writeRoot(root);
    EXPECT_EQ(VaultPaths::root(), root);
    EXPECT_EQ(VaultPaths::notesFolder(), root + QStringLiteral("/Notes"));
    EXPECT_EQ(VaultPaths::systemListFile(), root + QStringLiteral("/GroupDirlist.plist"));
    EXPECT_EQ(VaultPaths::notesListFile(), root + QStringLiteral("/GroupNoteslist.plist"));
}

TEST(HelpClassPaths, RootIsReadFromTheFileNotFromMemory)
{
    TestEnvironment env;
    AppDelegate app;
    // This change is only in memory. VaultPaths::root reads the file, so nothing changes until
    // updateSettings writes it.
    app.settings().setValue(SettingsKeys::RootDir, QStringLiteral("/old.omb"));
    ASSERT_TRUE(app.updateSettings().ok());
    app.settings().setValue(SettingsKeys::RootDir, QStringLiteral("/new.omb"));
    EXPECT_EQ(VaultPaths::root(), QStringLiteral("/old.omb"));
    // Writing the second value makes root follow, which shows that root is read anew on each call.
    ASSERT_TRUE(app.updateSettings().ok());
    EXPECT_EQ(VaultPaths::root(), QStringLiteral("/new.omb"));
}

TEST(HelpClassPaths, RootFallsBackToTheDefaultsStoreWhenTheFileYieldsNothing)
{
    TestEnvironment env;
    {
        // The braces end the store's life after sync, so root is read with no live store object.
        DefaultsStore defaults;
        defaults.setValue(SettingsKeys::RootDir, QStringLiteral("/fallback.omb"));
        ASSERT_TRUE(defaults.sync().ok());
    }
    // There is no settings file yet, so the value comes from the defaults store.
    EXPECT_EQ(VaultPaths::root(), QStringLiteral("/fallback.omb"));
    // A file that does not parse is treated like a missing one, and the fallback still applies.
    TestFiles::write(env.settingsFile(), "damaged");
    EXPECT_EQ(VaultPaths::root(), QStringLiteral("/fallback.omb"));
}

TEST(HelpClassPaths, APortableVaultFolderIsMadeOnlyOnTheDriveThatIsThere)
{
    TestEnvironment env;
    const QString drive = env.addVolume(QStringLiteral("Stick"));
    const QString vault = drive + QStringLiteral("/Vault.omb");
    // The folder is the volume's mount folder plus the vault name.
    EXPECT_EQ(VaultPaths::portableVaultFolder(QStringLiteral("Stick"), QStringLiteral("Vault.omb")), vault);
    EXPECT_EQ(VaultPaths::portableListFile(QStringLiteral("Stick"), QStringLiteral("Vault.omb")),
              vault + QStringLiteral("/GroupMoveUPlist.plist"));
    EXPECT_FALSE(QFileInfo::exists(vault)) << "naming the folder or its list makes nothing";

    ASSERT_TRUE(VaultPaths::createPortableVaultFolder(QStringLiteral("Stick"), QStringLiteral("Vault.omb")).ok());
    // Creating the vault folder also creates its Thumb subfolder.
    EXPECT_TRUE(QFileInfo(vault + QStringLiteral("/Thumb")).isDir());

    // The drive pulled out: an empty folder where it was mounted, then none.
    ASSERT_TRUE(QDir().rename(drive, drive + QStringLiteral("-away")));
    ASSERT_TRUE(QDir().mkdir(drive));
    // An empty folder where the drive was mounted is not taken as the drive: the call fails and
    // leaves it empty.
    EXPECT_FALSE(VaultPaths::createPortableVaultFolder(QStringLiteral("Stick"), QStringLiteral("Other.omb")).ok());
    EXPECT_TRUE(QDir(drive).isEmpty());
    ASSERT_TRUE(QDir().rmdir(drive));
    // With no mount folder at all, the call fails without creating one.
    EXPECT_FALSE(VaultPaths::createPortableVaultFolder(QStringLiteral("Stick"), QStringLiteral("Other.omb")).ok());
    EXPECT_FALSE(QFileInfo::exists(drive)) << "a drive's own folder is never made";
    EXPECT_FALSE(VaultPaths::createPortableVaultFolder(QStringLiteral("Never"), QStringLiteral("Vault.omb")).ok());
    EXPECT_FALSE(QFileInfo::exists(env.volumes() + QStringLiteral("/Never")));
}

TEST(HelpClassPaths, PortableNamesThatAreNotOneComponentFormNoPath)
{
    TestEnvironment env;
    // Each pair has a volume or vault name that is "..", holds a "/" or is empty.
    const QString bad[][2] = {{QStringLiteral(".."), QStringLiteral("Vault.omb")},
                              {QStringLiteral("Stick"), QStringLiteral("..")},
                              {QStringLiteral("Stick"), QStringLiteral("a/b")},
                              {QString(), QStringLiteral("Vault.omb")},
                              {QStringLiteral("Stick"), QString()}};
    for (const auto& names : bad) {
        EXPECT_EQ(VaultPaths::portableListFile(names[0], names[1]), QString());
    }
    // Nothing may be made under volumes or, through "..", beside it.
    EXPECT_EQ(QDir(env.volumes()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_FALSE(QFileInfo::exists(env.root() + QStringLiteral("/Vault.omb")));
}

TEST(HelpClassThumbnails, NamesFollowTheItemAndWhereItLies)
{
    TestEnvironment env;
    const QString root = env.home() + QStringLiteral("/V.omb");
    writeRoot(root);
    // Thumbnails for items off any volume go in the vault root's Thumb folder.
    const QString local = root + QStringLiteral("/Thumb/");
    const QString volume = env.volumes() + QStringLiteral("/Stick");
    const QString portable = volume + QStringLiteral("/Vault.omb/Thumb/");
    env.addVolume(QStringLiteral("Stick"));
    // The vault folder exists on the volume, but its Thumb folder does not yet.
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
        EXPECT_EQ(VaultPaths::thumbnailPath(c.path, QStringLiteral("Vault.omb")), c.expected)
            << c.path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(local)) << "asking where a thumbnail goes makes nothing";
    EXPECT_FALSE(QFileInfo::exists(portable));

    // The folder is made inside a vault that is there, on a drive that is still the one seen.
    EXPECT_FALSE(VaultPaths::makeThumbnailFolderFor(cases[0].expected).ok());
    ASSERT_TRUE(QDir().mkpath(root));
    EXPECT_TRUE(VaultPaths::makeThumbnailFolderFor(cases[0].expected).ok());
    EXPECT_TRUE(QFileInfo(local).isDir());
    EXPECT_TRUE(VaultPaths::makeThumbnailFolderFor(portable + QStringLiteral("pdfjpg")).ok());
    EXPECT_TRUE(QFileInfo(portable).isDir());
    const QString away = env.root() + QStringLiteral("/away");
    ASSERT_TRUE(QDir().rename(volume, away));
    ASSERT_TRUE(QDir().mkpath(volume)); // an empty mount point where the drive was
    // The drive moved away leaves an empty mount folder; the call fails and writes nothing into
    // it.
    EXPECT_FALSE(VaultPaths::makeThumbnailFolderFor(portable + QStringLiteral("pdfjpg")).ok());
    EXPECT_TRUE(QDir(volume).isEmpty());
    // A drive without the vault folder gets no Thumb folder either.
    const QString bare = env.addVolume(QStringLiteral("Bare"));
    (void)VaultPaths::thumbnailPath(bare + QStringLiteral("/q.png"), QStringLiteral("Vault.omb"));
    EXPECT_TRUE(QDir(bare).isEmpty());
    // With no vault name, different files still get different local names.
    EXPECT_NE(VaultPaths::thumbnailPath(photo, QString()), VaultPaths::thumbnailPath(upper, QString()));
}

TEST(HelpClassDates, PartsOfADate)
{
    TestEnvironment env;
    const QDateTime when(QDate(2026, 12, 12), QTime(9, 5, 3), Qt::LocalTime); // a Saturday
    // dateParts returns a map of strings keyed by part name, with hour, minute and second padded
    // to two digits.
    const auto parts = DisplayText::dateParts(when);
    EXPECT_EQ(parts.value(QStringLiteral("year")), QStringLiteral("2026"));
    EXPECT_EQ(parts.value(QStringLiteral("month")), QStringLiteral("December"));
    EXPECT_EQ(parts.value(QStringLiteral("day")), QStringLiteral("12"));
    EXPECT_EQ(parts.value(QStringLiteral("hour")), QStringLiteral("09"));
    EXPECT_EQ(parts.value(QStringLiteral("minute")), QStringLiteral("05"));
    EXPECT_EQ(parts.value(QStringLiteral("second")), QStringLiteral("03"));
    EXPECT_EQ(parts.value(QStringLiteral("weekday")), QStringLiteral("Saturday"));

    const auto sunday = DisplayText::dateParts(QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
    EXPECT_EQ(sunday.value(QStringLiteral("weekday")), QStringLiteral("Sunday"));

    // With no argument the current time is used; only the year is compared.
    const auto now = DisplayText::dateParts();
    EXPECT_EQ(now.value(QStringLiteral("year")), QString::number(QDate::currentDate().year()));
}

TEST(HelpClassDates, NamesOfDaysAndMonths)
{
    TestEnvironment env;
    // Weekdays count from 1 for Sunday to 7 for Saturday.
    EXPECT_EQ(DisplayText::weekdayName(1), QStringLiteral("Sunday"));
    EXPECT_EQ(DisplayText::weekdayName(7), QStringLiteral("Saturday"));
    EXPECT_EQ(DisplayText::weekdayName(0), QString()) << "the text of the empty key";
    EXPECT_EQ(DisplayText::monthName(1), QStringLiteral("January"));
    EXPECT_EQ(DisplayText::monthName(11), QStringLiteral("November"));
    // Month 0 and month 13 both come back as December.
    EXPECT_EQ(DisplayText::monthName(0), QStringLiteral("December"));
    EXPECT_EQ(DisplayText::monthName(13), QStringLiteral("December"));
    // After setLanguage(4), names are taken from that language's table: month 2 reads "février".
    Localization::instance().setLanguage(4);
    EXPECT_EQ(DisplayText::monthName(2), QStringLiteral("février"));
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
    // A missing file gives an empty string rather than a generic type.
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
        EXPECT_EQ(DisplayText::sizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(HelpClassUtilities, IdentifiersAndVersion)
{
    EXPECT_EQ(stableHash(QStringLiteral("All Files")), stableHash(QStringLiteral("All Files")));
    EXPECT_NE(stableHash(QStringLiteral("All Files")), stableHash(QStringLiteral("All Notes")));
    // FNV-1a of "a", a value fixed for every run and every build.
    EXPECT_EQ(stableHash(QStringLiteral("a")), 0xaf63dc4c8601ec8cull);

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // The identifier is the decimal stableHash of the name, a dash, and the current seconds since
    // the epoch.
    const QString id = makeGroupIdentifier(QStringLiteral("Photos"));
    const QStringList parts = id.split(QLatin1Char('-'));
    // The unsigned hash has no minus sign, so splitting on '-' gives exactly two parts.
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0], QString::number(stableHash(QStringLiteral("Photos"))));
    // The time part must fall between the clock readings taken before and after the call.
    EXPECT_GE(parts[1].toLongLong(), before);
    EXPECT_LE(parts[1].toLongLong(), QDateTime::currentSecsSinceEpoch());

    EXPECT_EQ(HelpClass::getCurrentVersion(), QStringLiteral(OMBREL_PROJECT_VERSION));
    EXPECT_FALSE(HelpClass::getDeviceName().isEmpty());
}
