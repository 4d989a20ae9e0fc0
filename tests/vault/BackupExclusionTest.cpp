#include "support/TestEnvironment.h"
#include "vault/BackupExclusion.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(BackupExclusion, TheMarkersComeAndGoAndCacheDirTagCarriesItsSignature)
{
    TestEnvironment env;
    const QString vault = env.home() + QStringLiteral("/Vault.omb");
    ASSERT_TRUE(QDir().mkpath(vault));
    TestFiles::write(vault + QStringLiteral("/GroupDirlist.plist"), "list");
    EXPECT_FALSE(BackupExclusion::isExcluded(vault));

    ASSERT_TRUE(BackupExclusion::exclude(vault).ok());
    EXPECT_TRUE(BackupExclusion::isExcluded(vault));
    for (const QString& name : BackupExclusion::markerNames())
        EXPECT_TRUE(QFile::exists(vault + QLatin1Char('/') + name)) << name.toStdString();
    // Tools check the first line of CACHEDIR.TAG exactly.
    EXPECT_TRUE(TestFiles::read(vault + QStringLiteral("/CACHEDIR.TAG"))
                    .startsWith("Signature: 8a477f597d28d172789f06886806bc55\n"));
    ASSERT_TRUE(BackupExclusion::exclude(vault).ok()) << "a second time changes nothing";

    ASSERT_TRUE(BackupExclusion::include(vault).ok());
    EXPECT_FALSE(BackupExclusion::isExcluded(vault));
    EXPECT_EQ(QDir(vault).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("GroupDirlist.plist")})
        << "only the markers go";
    ASSERT_TRUE(BackupExclusion::include(vault).ok()) << "nothing to remove is no error";
}

TEST(BackupExclusion, ACacheDirTagOfSomeoneElsesStays)
{
    TestEnvironment env;
    const QString vault = env.home() + QStringLiteral("/Vault.omb");
    TestFiles::write(vault + QStringLiteral("/CACHEDIR.TAG"), "Signature: 8a477f597d28d172789f06886806bc55\n# mine\n");
    ASSERT_TRUE(BackupExclusion::include(vault).ok());
    EXPECT_TRUE(QFile::exists(vault + QStringLiteral("/CACHEDIR.TAG")));
}

TEST(BackupExclusion, AMissingVaultFolderIsAnErrorAndNothingIsMade)
{
    TestEnvironment env;
    const QString vault = env.home() + QStringLiteral("/Gone.omb");
    auto excluded = BackupExclusion::exclude(vault);
    EXPECT_FALSE(excluded.ok());
    EXPECT_TRUE(excluded.error().contains(vault));
    EXPECT_FALSE(QFileInfo::exists(vault));
}
