#include "TestEnvironment.h"

#include "platform/Volumes.h"

#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

const char* const kVariables[] = {"HOME",           "XDG_DATA_HOME",      "XDG_CONFIG_HOME",
                                  "OMBREL_VOLUMES_ROOT", "OMBREL_MAC_ADDRESS", "OMBREL_SETTINGS_KEY", "XDG_CACHE_HOME"};

} // namespace

TestEnvironment::TestEnvironment()
{
    for (const char* name : kVariables) {
        m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                             : std::nullopt);
    }
    QDir().mkpath(home());
    QDir().mkpath(volumes());
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root() + QStringLiteral("/cache")));
    qputenv("OMBREL_VOLUMES_ROOT", QFile::encodeName(volumes()));
    qputenv("OMBREL_MAC_ADDRESS", kMacAddress);
    qunsetenv("OMBREL_SETTINGS_KEY");
    Localization::instance().setLanguage(0);
}

TestEnvironment::~TestEnvironment()
{
    for (auto it = m_saved.constBegin(); it != m_saved.constEnd(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
    Localization::instance().setLanguage(0);
}

QString TestEnvironment::addVolume(const QString& name) const
{
    const QString path = volumes() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    // As a drive plugged in: what its folder is now is the drive.
    Volumes::rememberDrive(name);
    return path;
}

void TestEnvironment::set(const char* name, const QString& value)
{
    if (!m_saved.contains(name))
        m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                             : std::nullopt);
    qputenv(name, value.toUtf8());
}

void TestEnvironment::unset(const char* name)
{
    if (!m_saved.contains(name))
        m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                             : std::nullopt);
    qunsetenv(name);
}

QString setUpVault(const TestEnvironment& env, AppDelegate& app)
{
    const QString root = env.home() + QStringLiteral("/Vault.omb");
    app.settings().setValue(SettingsKeys::RootDir, root);
    app.settings().setValue(SettingsKeys::FirstRun, true);
    EXPECT_TRUE(app.updateSettings().ok());
    return root;
}

namespace {

QMutex g_logMutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&g_logMutex);
    g_lines.append(message);
}

} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_logMutex);
    g_lines.clear();
    g_previous = qInstallMessageHandler(captureMessage);
    QLoggingCategory::setFilterRules(QStringLiteral("ombrel.info=true"));
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(g_previous);
    if (!qEnvironmentVariableIsSet("OMBREL_TEST_LOGS"))
        QLoggingCategory::setFilterRules(QStringLiteral("ombrel.info=false"));
}

const QStringList& LogCapture::lines() const
{
    return g_lines;
}

bool LogCapture::contains(const QString& fragment) const
{
    QMutexLocker lock(&g_logMutex);
    for (const QString& line : g_lines) {
        if (line.contains(fragment))
            return true;
    }
    return false;
}

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace TestFiles {

void write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(data), data.size());
}

QByteArray noise(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(random.generate() & 0xFF);
    return data;
}

QByteArray read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace TestFiles
