/*
 * Runs ombrel-cli end to end to check how a vault is found and opened when its folder, key file,
 * key copy or recorded settings are missing, damaged or foreign. SetUpVault runs init with the
 * password typed twice on stdin, reads the recovery key from init's output, then adds one file so
 * that later tests have something to unhide. Each test then moves, damages or replaces files on
 * disk and runs commands through cli() with stdin input. It checks the exit status and error text,
 * and checks that a refused command leaves the files as they were. Most tests end with
 * expectUnhides to show that the vault still opens once things are put back.
 */
#include "app/Settings.h"
#include "app/SettingsKeys.h"
#include "format/VaultKeys.h"
#include "support/CliRun.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The trailing newline ends the line the CLI reads as the password; init needs it twice, once for
// the password and once for its confirmation.
const QByteArray kPassword = "horse battery\n";

// A vault made with ombrel-cli init, holding one hidden file.
struct SetUpVault
{
    TestEnvironment env;
    QString root;
    QString original;
    QByteArray content = TestFiles::noise(70000, 3);
    QString recoveryKey;

    explicit SetUpVault(const char* format = "sealed")
    {
        const CliRun init = cli({QStringLiteral("init"), env.home() + QStringLiteral("/Vault"), QStringLiteral("--format"),
                                 QLatin1String(format)},
                                kPassword + kPassword);
        EXPECT_EQ(init.status, 0) << init.err.toStdString();
        root = env.home() + QStringLiteral("/Vault.omb");
        // Eight groups of four uppercase letters or digits joined by hyphens; captured(0) is empty
        // when init prints no such code, which a later test asserts against.
        static const QRegularExpression code(QStringLiteral("([0-9A-Z]{4}-){7}[0-9A-Z]{4}"));
        recoveryKey = code.match(init.out).captured(0);
        original = env.home() + QStringLiteral("/tax return.pdf");
        TestFiles::write(original, content);
        const CliRun add = cli({QStringLiteral("add"), original}, kPassword);
        EXPECT_EQ(add.status, 0) << add.err.toStdString();
        // add takes the plain file away, so expectUnhides can tell the file really came back from
        // the vault.
        EXPECT_FALSE(QFileInfo::exists(original));
    }

    QString keyFile() const { return root + QStringLiteral("/.ombrel-key"); }
    QString keyCopy() const { return root + QStringLiteral("/.ombrel-key.copy"); }

    QJsonObject settings() const { return Settings::readFile(env.settingsFile()).value_or(QJsonObject()); }
    void writeSettings(const QJsonObject& values) const
    {
        TestFiles::write(env.settingsFile(), Settings::encode(values, Settings::keyString()));
    }

    // The hidden file comes back whole with this password.
    void expectUnhides(const QByteArray& password) const
    {
        // A failed ASSERT here returns only from this helper, so the calling test carries on and
        // reports its own checks too.
        const CliRun unhide = cli({QStringLiteral("unhide"), QStringLiteral("1/0")}, password);
        ASSERT_EQ(unhide.status, 0) << unhide.err.toStdString();
        EXPECT_EQ(TestFiles::read(original), content);
    }
};

// Asserts inside the helper so a failed move names the source path rather than failing silently.
void rename(const QString& from, const QString& to)
{
    ASSERT_TRUE(QFile::rename(from, to)) << from.toStdString();
}

} // namespace

TEST(VaultRecord, AVaultFolderThatIsNotThereIsToldAndNeverMadeAgain)
{
    // Both formats must refuse in the same way, so the fixture is built fresh for each.
    for (const char* format : {"sealed", "compatible"}) {
        SCOPED_TRACE(format);
        SetUpVault vault(format);
        // Renaming the folder makes it look like an unplugged drive while keeping its contents for
        // later.
        rename(vault.root, vault.root + QStringLiteral(" (unplugged)"));
        const QString other = vault.env.home() + QStringLiteral("/other.txt");
        TestFiles::write(other, "keep me");
        for (const QStringList& args : {QStringList{QStringLiteral("list")}, QStringList{QStringLiteral("add"), other},
                                        QStringList{QStringLiteral("verify")}}) {
            const CliRun run = cli(args, kPassword);
            EXPECT_EQ(run.status, 1) << args.join(' ').toStdString();
            EXPECT_TRUE(run.err.contains(QStringLiteral("is not there"))) << run.err.toStdString();
            // No command may create an empty vault at the missing path, or the next run would find
            // a blank vault there.
            EXPECT_FALSE(QFileInfo::exists(vault.root)) << "nothing is made in the vault's place";
        }
        // The refused add must not take the file away, since there is no vault to hold it.
        EXPECT_EQ(TestFiles::read(other), QByteArray("keep me"));

        // Putting the folder back shows the refused commands left nothing in the way of opening.
        rename(vault.root + QStringLiteral(" (unplugged)"), vault.root);
        vault.expectUnhides(kPassword);
    }
}

TEST(VaultRecord, ASealedVaultWithoutItsKeyFileRefusesEverythingAndWritesNothing)
{
    SetUpVault vault;
    // The snapshot is taken after both key files are moved aside, so the later comparison sees
    // only what the commands themselves did.
    const QMap<QString, QString> before = [&] {
        rename(vault.keyFile(), vault.env.home() + QStringLiteral("/key aside"));
        rename(vault.keyCopy(), vault.env.home() + QStringLiteral("/copy aside"));
        return TestFiles::treeState(vault.root);
    }();
    const QString other = vault.env.home() + QStringLiteral("/notes.txt");
    TestFiles::write(other, "not to be hidden in the clear");
    for (const QStringList& args : {QStringList{QStringLiteral("list")}, QStringList{QStringLiteral("add"), other},
                                    QStringList{QStringLiteral("verify")}, QStringList{QStringLiteral("recover")}}) {
        const CliRun run = cli(args, kPassword);
        EXPECT_EQ(run.status, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("key file of the vault at %1 is missing").arg(vault.root)))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("recovery key"))) << run.err.toStdString();
    }
    // info needs no password; it still prints what it can see while exiting with status 1.
    const CliRun info = cli({QStringLiteral("info")});
    EXPECT_EQ(info.status, 1);
    EXPECT_TRUE(info.out.contains(QStringLiteral("format: sealed\nkey file: missing"))) << info.out.toStdString();
    EXPECT_EQ(TestFiles::treeState(vault.root), before) << "nothing in the vault folder changed";
    EXPECT_EQ(TestFiles::read(other), QByteArray("not to be hidden in the clear"));

    // With only the key file back, the copy is written again from it.
    rename(vault.env.home() + QStringLiteral("/key aside"), vault.keyFile());
    vault.expectUnhides(kPassword);
    // Opening with only the key file present also puts the copy back, byte for byte the same.
    EXPECT_EQ(TestFiles::read(vault.keyCopy()), TestFiles::read(vault.keyFile()));
    EXPECT_EQ(vault.settings().value(SettingsKeys::VaultFormat).toString(), QStringLiteral("sealed"));
}

TEST(VaultRecord, ADamagedKeyFileOpensFromItsCopyAndIsWrittenAgain)
{
    SetUpVault vault;
    QJsonObject key = QJsonDocument::fromJson(TestFiles::read(vault.keyFile())).object();
    QJsonObject wrap = key.value(QStringLiteral("wrap")).toObject();
    QByteArray wrapped = QByteArray::fromBase64(wrap.value(QStringLiteral("key")).toString().toLatin1());
    // Flipping one bit inside the base64 wrapped key keeps the JSON well formed, so the damage
    // only shows when the key is unwrapped.
    wrapped[5] = char(wrapped[5] ^ 0x10);
    wrap.insert(QStringLiteral("key"), QString::fromLatin1(wrapped.toBase64()));
    key.insert(QStringLiteral("wrap"), wrap);
    const QByteArray copy = TestFiles::read(vault.keyCopy());
    // Three kinds of damage: a changed wrapped key, JSON cut off part way, and an empty file; each
    // must open from the copy and be overwritten with it.
    for (const QByteArray& damaged : {QJsonDocument(key).toJson(), QByteArray("{\"format\": \"ombr"), QByteArray()}) {
        TestFiles::write(vault.keyFile(), damaged);
        const CliRun list = cli({QStringLiteral("list")}, kPassword);
        EXPECT_EQ(list.status, 0) << list.err.toStdString();
        EXPECT_EQ(TestFiles::read(vault.keyFile()), copy);
    }
    // Both damaged: the password can tell nothing, and nothing opens.
    TestFiles::write(vault.keyFile(), QJsonDocument(key).toJson());
    TestFiles::write(vault.keyCopy(), QJsonDocument(key).toJson());
    EXPECT_EQ(cli({QStringLiteral("list")}, kPassword).status, 1);
    // Restoring only the copy is enough: the still-damaged key file is passed over as it was in
    // the loop above.
    TestFiles::write(vault.keyCopy(), copy);
    vault.expectUnhides(kPassword);
}

TEST(VaultRecord, TheRecoveryKeySetsAForgottenPasswordAndWritesALostKeyFileAgain)
{
    SetUpVault vault;
    ASSERT_FALSE(vault.recoveryKey.isEmpty()) << "init shows the recovery key";
    EXPECT_TRUE(cli({QStringLiteral("info")}).out.contains(QStringLiteral("recovery key: made")));
    EXPECT_TRUE(QJsonDocument::fromJson(TestFiles::read(vault.keyFile())).object().contains(QStringLiteral("recovery")));
    const QByteArray fresh = "a new one\n";

    // A typo is caught before anything is tried; a key of another vault opens nothing.
    QString typo = vault.recoveryKey;
    // Changing the fourth character to A, or to B when it is already A, always makes a code that
    // differs from the real one.
    typo[3] = typo[3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    const QByteArray keyBefore = TestFiles::read(vault.keyFile());
    // Stdin carries the recovery key line, then the new password twice.
    const CliRun mistyped = cli({QStringLiteral("reset-password")}, typo.toUtf8() + "\n" + fresh + fresh);
    EXPECT_EQ(mistyped.status, 1);
    EXPECT_TRUE(mistyped.err.contains(QStringLiteral("not the recovery key"))) << mistyped.err.toStdString();
    // This code is expected to get past the typo check and fail only when it is tried against the
    // vault.
    const CliRun foreign = cli({QStringLiteral("reset-password")},
                               QByteArray("0000-0000-0000-0000-0000-0000-0000-0R6T\n") + fresh + fresh);
    EXPECT_EQ(foreign.status, 1);
    EXPECT_TRUE(foreign.err.contains(QStringLiteral("does not open"))) << foreign.err.toStdString();
    // Neither failed reset may touch the key file.
    EXPECT_EQ(TestFiles::read(vault.keyFile()), keyBefore);

    // The password forgotten and the key file deleted.
    ASSERT_TRUE(QFile::remove(vault.keyFile()));
    // Lowercase input is accepted, and the reset writes a new key file in place of the deleted
    // one.
    const CliRun reset = cli({QStringLiteral("reset-password")}, vault.recoveryKey.toLower().toUtf8() + "\n" + fresh + fresh);
    ASSERT_EQ(reset.status, 0) << reset.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(vault.keyFile()));
    EXPECT_EQ(cli({QStringLiteral("list")}, kPassword).status, 1) << "the old password opens nothing";
    vault.expectUnhides(fresh);

    // A new recovery key: shown once, and the one before stops working.
    const CliRun renewed = cli({QStringLiteral("recovery-key")}, fresh);
    ASSERT_EQ(renewed.status, 0) << renewed.err.toStdString();
    static const QRegularExpression code(QStringLiteral("([0-9A-Z]{4}-){7}[0-9A-Z]{4}"));
    const QString second = code.match(renewed.out).captured(0);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, vault.recoveryKey);
    // After renewal the first code is refused and the second works, setting the password back to
    // kPassword for the checks that follow.
    EXPECT_EQ(cli({QStringLiteral("reset-password")}, vault.recoveryKey.toUtf8() + "\n" + kPassword + kPassword).status, 1);
    EXPECT_EQ(cli({QStringLiteral("reset-password")}, second.toUtf8() + "\n" + kPassword + kPassword).status, 0);
    EXPECT_EQ(cli({QStringLiteral("list")}, kPassword).status, 0);
    // Only the shown code is looked for; the key file keeps no plain copy of it.
    EXPECT_FALSE(TestFiles::read(vault.keyFile()).contains(second.toUtf8())) << "the key file never holds the code";
}

TEST(VaultRecord, TheSettingsRecordTheFormatAndIdentityAndAnotherVaultsKeyFileIsRefused)
{
    SetUpVault vault;
    // The vault identity is the key file's "vault" member, expected as 32 characters and stored
    // the same in the settings.
    const QString identity = QJsonDocument::fromJson(TestFiles::read(vault.keyFile())).object().value("vault").toString();
    ASSERT_EQ(identity.size(), 32);
    QJsonObject values = vault.settings();
    EXPECT_EQ(values.value(SettingsKeys::VaultFormat).toString(), QStringLiteral("sealed"));
    EXPECT_EQ(values.value(SettingsKeys::VaultIdentity).toString(), identity);

    // Settings from before the format was recorded: the folder decides once.
    values.remove(SettingsKeys::VaultFormat);
    values.remove(SettingsKeys::VaultIdentity);
    vault.writeSettings(values);
    ASSERT_EQ(cli({QStringLiteral("list")}, kPassword).status, 0);
    EXPECT_EQ(vault.settings().value(SettingsKeys::VaultFormat).toString(), QStringLiteral("sealed"));
    EXPECT_EQ(vault.settings().value(SettingsKeys::VaultIdentity).toString(), identity);

    // The key file of another vault made with the same password.
    const QString elsewhere = vault.env.root() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The password here has no trailing newline, matching what the CLI reads from a kPassword
    // line, so only the identity differs.
    ASSERT_TRUE(VaultKeys::create(elsewhere, QStringLiteral("horse battery")).ok());
    const QByteArray own = TestFiles::read(vault.keyFile());
    const QByteArray foreign = TestFiles::read(elsewhere + QStringLiteral("/.ombrel-key"));
    // Key file and copy are both replaced, so there is no fallback to the own key.
    TestFiles::write(vault.keyFile(), foreign);
    TestFiles::write(vault.keyCopy(), foreign);
    const CliRun list = cli({QStringLiteral("list")}, kPassword);
    EXPECT_EQ(list.status, 1);
    EXPECT_TRUE(list.err.contains(QStringLiteral("not the vault this computer has on record"))) << list.err.toStdString();
    // A key file from another vault is refused without being overwritten.
    EXPECT_EQ(TestFiles::read(vault.keyFile()), foreign) << "left as it is";
    // Only the key file is restored; the copy still holds the other vault's key when the file is
    // unhidden.
    TestFiles::write(vault.keyFile(), own);
    vault.expectUnhides(kPassword);
}

TEST(VaultRecord, LeftoverTemporaryKeyFilesGoAtTheNextOpening)
{
    SetUpVault vault;
    // Each leftover name starts with ".." plus the key file name and carries a .tmp- suffix; the
    // three cover the key file, the copy and the previous file.
    const QStringList leftovers{QStringLiteral("..ombrel-key.tmp-a1B2c3"), QStringLiteral("..ombrel-key.copy.tmp-Zz9900"),
                                QStringLiteral("..ombrel-key.previous.tmp-q1w2e3")};
    for (const QString& name : leftovers)
        TestFiles::write(vault.root + QLatin1Char('/') + name, TestFiles::read(vault.keyFile()));
    // This name shares the ".." prefix but has no .tmp- part, so it must survive the clean-up.
    TestFiles::write(vault.root + QStringLiteral("/..ombrel-keys-of-mine"), "not ours");
    ASSERT_EQ(cli({QStringLiteral("list")}, kPassword).status, 0);
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(vault.root + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(vault.root + QStringLiteral("/..ombrel-keys-of-mine")));
}
