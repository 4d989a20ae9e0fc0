/*
 * Tests how Settings persists its values: as compact JSON encrypted with AES-128 in ECB mode. The
 * file is checked with OpenSSL's library and its command-line tool rather than the program's own
 * Aes code. Other tests cover the round trip of each value type, the key taken from
 * OMBREL_SETTINGS_KEY, files that decrypt to something other than a JSON object, typed getters
 * that meet a stored value of the wrong type, and the fallback to a DefaultsStore as reported
 * through Settings::Source. Every test that touches files writes under a TestEnvironment root.
 */
#include "app/Settings.h"
#include "format/Aes.h"
#include "app/SettingsKeys.h"
#include "platform/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>

namespace {

// Decrypts with OpenSSL directly, independent of the program's own AES code.
QByteArray decryptIndependently(const QByteArray& cipher, const QByteArray& key16)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // One extra block of room, because EVP_DecryptUpdate may write up to the input size plus one
    // block before the final call.
    QByteArray out(cipher.size() + 16, '\0');
    int n = 0, m = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key16.constData()),
                       nullptr);
    // EVP_DecryptFinal_ex checks and strips the PKCS#7 padding, so a wrong key or garbled input
    // usually fails here and the function returns an empty array.
    const bool ok = EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                                      reinterpret_cast<const unsigned char*>(cipher.constData()), int(cipher.size()))
        && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    // n + m is the plaintext length after the padding is removed; for example, 48 cipher bytes
    // whose last block ends in five padding bytes give 43.
    return ok ? out.left(n + m) : QByteArray();
}

// The values cover a bool, a path with a space, an integer, a fractional real, a string with
// quotes and non-ASCII letters, and an array, so a round trip exercises each JSON type.
Settings sampleSettings(const QString& path)
{
    Settings settings(path);
    settings.setValue(SettingsKeys::FirstRun, true);
    settings.setValue(SettingsKeys::RootDir, QStringLiteral("/home/u/Videos/My Vault.omb"));
    settings.setValue(SettingsKeys::WindowWidth, 800);
    settings.setValue(SettingsKeys::WindowHeight, 500.5);
    settings.setValue(SettingsKeys::IdleLockChoice, 3);
    settings.setValue(SettingsKeys::PasswordHint, QStringLiteral("the usual, «with» \"quotes\" and ünïcode"));
    settings.setValue(SettingsKeys::PortableVaults,
                      QJsonArray{QStringLiteral("Stick/Vault.omb"), QStringLiteral("Other/Work.omb")});
    return settings;
}

} // namespace

TEST(Settings, FileIsTheCiphertextOfCompactJsonUnderTheSettingsKey)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/OMBSettings");
    Settings settings = sampleSettings(path);
    ASSERT_TRUE(settings.save().ok());

    const QByteArray cipher = TestFiles::read(path);
    // ECB with padding always yields whole 16-byte blocks.
    EXPECT_EQ(cipher.size() % 16, 0);
    // The key is the key string padded with zero bytes to the 16 bytes AES-128 needs.
    const QByteArray json = decryptIndependently(cipher, QByteArray("Kesh_Wol_Dran\0\0\0", 16));
    ASSERT_FALSE(json.isEmpty());
    // QJsonDocument's indented form would put each member on its own line.
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_FALSE(json.contains(": ")) << "compact, without blanks between tokens";
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    ASSERT_TRUE(doc.isObject());
    // Comparing with values() shows the file holds exactly the dictionary and nothing else.
    EXPECT_EQ(doc.object(), settings.values());
}

TEST(Settings, StandardOpensslToolDecryptsTheFile)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    // Where no openssl command is installed, the test is skipped rather than failed.
    if (openssl.isEmpty())
        GTEST_SKIP() << "no openssl command";
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/OMBSettings");
    Settings settings = sampleSettings(path);
    ASSERT_TRUE(settings.save().ok());

    QProcess process;
    // -K takes the raw key as hex, so openssl derives no key from a passphrase; enc removes PKCS#7
    // padding by default.
    process.start(openssl, {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-128-ecb"),
                            QStringLiteral("-K"), QString::fromLatin1(QByteArray("Kesh_Wol_Dran\0\0\0", 16).toHex()),
                            QStringLiteral("-in"), path});
    // The wait is bounded at 10000 ms so a hung process fails the test instead of blocking it.
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QByteArray json = process.readAllStandardOutput();
    EXPECT_EQ(QJsonDocument::fromJson(json).object(), settings.values());
    // The byte-for-byte comparison with Qt's Compact output pins the exact serialisation, not just
    // an equal object.
    EXPECT_EQ(json, QJsonDocument(settings.values()).toJson(QJsonDocument::Compact));
}

TEST(Settings, RoundTripKeepsEveryValueAndType)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/OMBSettings");
    ASSERT_TRUE(sampleSettings(path).save().ok());
    Settings loaded(path);
    // load returns true because the file itself was read; the tests below show it returning false
    // when the file is missing or unusable.
    EXPECT_TRUE(loaded.load(DefaultsStore()));
    EXPECT_TRUE(loaded.boolValue(SettingsKeys::FirstRun));
    EXPECT_EQ(loaded.stringValue(SettingsKeys::RootDir), QStringLiteral("/home/u/Videos/My Vault.omb"));
    // The integer 800 comes back through realValue as 800.0.
    EXPECT_EQ(loaded.realValue(SettingsKeys::WindowWidth), 800.0);
    EXPECT_EQ(loaded.realValue(SettingsKeys::WindowHeight), 500.5);
    EXPECT_EQ(loaded.intValue(SettingsKeys::IdleLockChoice), 3);
    EXPECT_EQ(loaded.stringValue(SettingsKeys::PasswordHint), QStringLiteral("the usual, «with» \"quotes\" and ünïcode"));
    EXPECT_EQ(loaded.stringList(SettingsKeys::PortableVaults),
              (QStringList{QStringLiteral("Stick/Vault.omb"), QStringLiteral("Other/Work.omb")}));
}

TEST(Settings, TheKeyStringIsASetting)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/OMBSettings");
    // The environment variable replaces the key string, which is zero-padded to 16 bytes like the
    // default.
    env.set("OMBREL_SETTINGS_KEY", QStringLiteral("another key"));
    ASSERT_TRUE(sampleSettings(path).save().ok());
    EXPECT_FALSE(decryptIndependently(TestFiles::read(path), QByteArray("another key\0\0\0\0\0", 16)).isEmpty());
    // readFile succeeds only while the key it was written under is in effect.
    EXPECT_TRUE(Settings::readFile(path).has_value());
    env.unset("OMBREL_SETTINGS_KEY");
    EXPECT_FALSE(Settings::readFile(path).has_value()) << "under the default key the file is unreadable";
}

TEST(Settings, UnreadableFilesAreTreatedAsAbsent)
{
    TestEnvironment env;
    const QString path = env.root() + QStringLiteral("/OMBSettings");
    // keyString gives the key in effect, so encrypted() builds files that decrypt correctly but
    // carry bad content.
    const QString key = Settings::keyString();
    auto encrypted = [&](const QByteArray& plain) {
        return Aes::encrypt(Aes::keyFromString(key), plain).value();
    };
    // The cases are an empty file, plain text, block-aligned zeros, a valid encoding under another
    // key, and correctly encrypted JSON that is an array, truncated, or a bare string; the test
    // expects each one to be rejected.
    const QByteArray cases[] = {
        QByteArray(),
        "not encrypted at all",
        QByteArray(64, '\0'),
        Settings::encode(QJsonObject{{QStringLiteral("FirstRun"), true}}, QStringLiteral("some other key")),
        encrypted("[1,2,3]"),
        encrypted("{\"FirstRun\": tru"),
        encrypted("\"a string\""),
    };
    for (const QByteArray& bytes : cases) {
        TestFiles::write(path, bytes);
        Settings settings(path);
        // The bytes are printed as hex so a failure names its case.
        EXPECT_FALSE(settings.load(DefaultsStore())) << bytes.toHex().toStdString();
        // A rejected file leaves no partial values behind.
        EXPECT_TRUE(settings.values().isEmpty());
    }
}

TEST(Settings, ValuesOfTheWrongTypeReadAsAbsent)
{
    // No file is read or written here, so the path is never used.
    Settings settings(QStringLiteral("/unused"));
    settings.setValue(SettingsKeys::FirstRun, QStringLiteral("yes"));
    settings.setValue(SettingsKeys::RootDir, 42);
    settings.setValue(SettingsKeys::IdleLockChoice, QStringLiteral("3"));
    // stringList keeps only string elements: of 1, "Stick/V.omb" and {}, only the middle one
    // survives.
    settings.setValue(SettingsKeys::PortableVaults, QJsonArray{1, QStringLiteral("Stick/V.omb"), QJsonObject()});
    // Each typed getter returns its type's empty value (false, empty string, 0) when the stored
    // value has another type; the string "3" is not converted.
    EXPECT_FALSE(settings.boolValue(SettingsKeys::FirstRun));
    EXPECT_EQ(settings.stringValue(SettingsKeys::RootDir), QString());
    EXPECT_EQ(settings.intValue(SettingsKeys::IdleLockChoice), 0);
    EXPECT_EQ(settings.stringList(SettingsKeys::PortableVaults), QStringList{QStringLiteral("Stick/V.omb")});
    settings.setValue(SettingsKeys::PortableVaults, QStringLiteral("not a list"));
    EXPECT_EQ(settings.stringList(SettingsKeys::PortableVaults), QStringList());
}

TEST(Settings, MissingFileTakesTheKnownKeysFromTheDefaultsStore)
{
    TestEnvironment env;
    {
        DefaultsStore defaults;
        // These keys are written under the store's own names; the assertions below read them back
        // through the matching SettingsKeys.
        defaults.setValue(QStringLiteral("FirstRun"), true);
        defaults.setValue(QStringLiteral("kRootDirKey"), QStringLiteral("/srv/Vault.omb"));
        defaults.setValue(QStringLiteral("kOMBRELWHENIDLE"), 2);
        defaults.setValue(QStringLiteral("Secureerasemethod"), QStringLiteral("not a number"));
        defaults.setValue(QStringLiteral("KUPNAMES"), QStringList{QStringLiteral("Stick/Vault.omb")});
        defaults.setValue(QStringLiteral("password"), QStringLiteral("old secret"));
        defaults.setValue(QStringLiteral("unrelated"), QStringLiteral("x"));
        // sync writes the store out so that the fresh DefaultsStore passed to load below sees
        // these values.
        ASSERT_TRUE(defaults.sync().ok());
    }
    Settings settings(env.root() + QStringLiteral("/OMBSettings"));
    // load returns false because no file exists, even though values were taken over from the
    // store.
    EXPECT_FALSE(settings.load(DefaultsStore()));
    EXPECT_EQ(settings.value(SettingsKeys::FirstRun), QJsonValue(true)) << "the store's text \"true\" becomes a boolean";
    EXPECT_EQ(settings.value(SettingsKeys::RootDir), QJsonValue(QStringLiteral("/srv/Vault.omb")));
    EXPECT_EQ(settings.value(SettingsKeys::IdleLockChoice), QJsonValue(2));
    // The store's string list arrives as a JSON array of strings.
    EXPECT_EQ(settings.stringList(SettingsKeys::PortableVaults), QStringList{QStringLiteral("Stick/Vault.omb")});
    EXPECT_FALSE(settings.contains(SettingsKeys::SecureEraseMethod)) << "a value that is not a number is skipped";
    EXPECT_FALSE(settings.contains(SettingsKeys::LegacyPassword)) << "a clear password is never taken over";
    EXPECT_FALSE(settings.contains(QLatin1StringView("unrelated")));
}

// A load tells where its dictionary came from. Only a file that was read can
// be judged damaged; one that could not be read takes nothing from the
// defaults store either (it may hold every value, whole), and says why.
TEST(Settings, ALoadTellsAFileThatCouldNotBeReadFromADamagedOne)
{
    TestEnvironment env;
    {
        DefaultsStore defaults;
        defaults.setValue(QStringLiteral("kRootDirKey"), QStringLiteral("/srv/Vault.omb"));
        ASSERT_TRUE(defaults.sync().ok());
    }
    const QString path = env.root() + QStringLiteral("/OMBSettings");
    // Each case prepares the path and names the Source that loadFrom must report for it.
    const struct
    {
        const char* what;
        std::function<void()> make;
        // The expected answer also picks which checks the switch below runs.
        Settings::Source source;
    } cases[] = {
        {"whole", [&] { ASSERT_TRUE(sampleSettings(path).save().ok()); }, Settings::Source::File},
        {"missing", [] {}, Settings::Source::Missing},
        {"garbled", [&] { TestFiles::write(path, "garbled by a crash"); }, Settings::Source::Damaged},
        {"a folder in its place", [&] { ASSERT_TRUE(QDir().mkpath(path)); }, Settings::Source::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both a folder and a file left by the previous case are removed, so each case starts from
        // an empty path.
        QDir(path).removeRecursively();
        QFile::remove(path);
        c.make();
        Settings settings(path);
        // Checked only in the Unreadable case, where it must carry the path and say the path is
        // not a regular file.
        Error unreadable;
        EXPECT_EQ(settings.loadFrom(DefaultsStore(), &unreadable), c.source);
        switch (c.source) {
        case Settings::Source::File:
            EXPECT_EQ(settings.values(), sampleSettings(path).values());
            break;
        case Settings::Source::Missing:
        // Missing and damaged files both fall back to the defaults store, so the root directory
        // comes from it.
        case Settings::Source::Damaged:
            EXPECT_EQ(settings.stringValue(SettingsKeys::RootDir), QStringLiteral("/srv/Vault.omb"));
            break;
        case Settings::Source::Unreadable:
            // Unlike the missing case, nothing is taken from the defaults store.
            EXPECT_TRUE(settings.values().isEmpty());
            EXPECT_EQ(unreadable.path, path);
            EXPECT_TRUE(unreadable.message().contains(QStringLiteral("not a regular file")))
                << unreadable.message().toStdString();
            EXPECT_TRUE(QFileInfo(path).isDir()) << "left as it is";
            break;
        }
    }
}
