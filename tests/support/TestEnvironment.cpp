/*
 * Gives each test its own temporary tree for home, XDG folders and volumes, and restores every
 * environment variable it touched when destroyed. The constructor, set and unset record a
 * variable's prior value in m_saved only the first time, with nullopt meaning unset, so the
 * destructor restores the value from before the test. Also here are a vault setup helper, a log
 * capture sharing one mutex-guarded list, failure printers and file helpers.
 */
#include "TestEnvironment.h"

#include "platform/Volumes.h"

#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QRandomGenerator>
#include <QStringList>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Only home and volumes are created; the data and config folders are just named in the
    // environment.
    QDir().mkpath(home());
    QDir().mkpath(volumes());
    qputenv("HOME", QFile::encodeName(home()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root() + QStringLiteral("/cache")));
    qputenv("OMBREL_VOLUMES_ROOT", QFile::encodeName(volumes()));
    qputenv("OMBREL_MAC_ADDRESS", kMacAddress);
    // Unset so a key from the outer environment does not reach the code under test.
    qunsetenv("OMBREL_SETTINGS_KEY");
    // Language 0 is set here and again in the destructor, so each test starts and ends with the
    // same language whatever an earlier test chose.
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
    // The wizard makes the folder; nothing after it does.
    EXPECT_TRUE(QDir().mkpath(root));
    app.settings().setValue(SettingsKeys::RootDir, root);
    app.settings().setValue(SettingsKeys::FirstRun, true);
    EXPECT_TRUE(app.updateSettings().ok());
    return root;
}

namespace {

QMutex g_logMutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

// Drops the type and context and keeps only the text, so debug lines and warnings land in the same
// list.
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
    // Keeps the handler that was installed so the destructor can reinstate it, and turns on ombrel
    // debug output so it reaches the capture.
    g_previous = qInstallMessageHandler(captureMessage);
    QLoggingCategory::setFilterRules(QStringLiteral("ombrel.debug=true"));
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(g_previous);
    // Debug stays on afterwards only when OMBREL_TEST_LOGS asks for it, matching what main sets.
    if (!qEnvironmentVariableIsSet("OMBREL_TEST_LOGS"))
        QLoggingCategory::setFilterRules(QStringLiteral("ombrel.debug=false"));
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

void PrintTo(const Error& error, std::ostream* os)
{
    *os << '"' << error.message().toStdString() << '"';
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
    // Each byte is the low eight bits of one 32-bit draw from a generator seeded with seed, so the
    // same size and seed always give the same bytes.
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

namespace {

void addState(const QString& path, const QString& relative, QMap<QString, QString>& state)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // lstat describes a link itself, and a path it cannot stat is recorded as missing instead of
    // failing.
    if (::lstat(name.constData(), &st) != 0) {
        state.insert(relative, QStringLiteral("missing"));
        return;
    }
    QString kind = QStringLiteral("other");
    QString extra;
    if (S_ISREG(st.st_mode)) {
        kind = QStringLiteral("file");
        // Content enters as a SHA-256 hex digest, so equal states mean equal bytes.
        extra = QString::fromLatin1(QCryptographicHash::hash(read(path), QCryptographicHash::Sha256).toHex());
    } else if (S_ISDIR(st.st_mode)) {
        kind = QStringLiteral("dir");
    } else if (S_ISLNK(st.st_mode)) {
        kind = QStringLiteral("link");
        char target[4096];
        const ssize_t n = ::readlink(name.constData(), target, sizeof target);
        // readlink does not null-terminate, so n bounds the text, and an error result of -1 gives
        // an empty target.
        extra = QString::fromUtf8(target, n > 0 ? n : 0);
    }
    // A folder's own size depends on the file system's bookkeeping, not on the item.
    const qint64 size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
    // For a 0644 file of 6 bytes modified at 100.5 s, the line reads "file 0644 6 100.500000000
    // <sha256>"; nanoseconds are padded to nine digits so the dot reads as a decimal point.
    state.insert(relative, QStringLiteral("%1 %2 %3 %4.%5 %6")
                               .arg(kind)
                               .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                               .arg(size)
                               .arg(qint64(st.st_mtim.tv_sec))
                               .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'))
                               .arg(extra));
    if (!S_ISDIR(st.st_mode))
        return;
    // Hidden and system entries are included and sorted by name. The root's own key is the empty
    // string and each child's key is "/name" below it.
    const QStringList entries =
        QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries)
        addState(path + QLatin1Char('/') + entry, relative + QLatin1Char('/') + entry, state);
}

} // namespace

QMap<QString, QString> treeState(const QString& root)
{
    QMap<QString, QString> state;
    addState(root, QString(), state);
    return state;
}

void setTime(const QString& path, qint64 seconds, long nanoseconds)
{
    // The first timespec is the access time, which UTIME_OMIT leaves untouched, and the second
    // sets the modification time. AT_SYMLINK_NOFOLLOW changes a link itself.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

bool setImmutable(const QString& path, bool immutable)
{
    // O_NOFOLLOW makes opening a link fail, so a link returns false instead of flagging its
    // target.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int flags = 0;
    // Reads the current flags first so only the immutable bit changes. Setting it normally needs
    // CAP_LINUX_IMMUTABLE, and a refusal returns false.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace TestFiles
