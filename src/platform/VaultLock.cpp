#include "VaultLock.h"

#include "Environment.h"
#include "core/FileIO.h"
#include "core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VaultLock {

namespace {

QMutex g_mutex;
QHash<QString, int> g_held; // folder (clean) to the number of acquires

struct Holder
{
    qint64 pid = 0;
    QString host;
    QString boot;
    QString user;
};

QString bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

Holder self()
{
    return {qint64(::getpid()), QSysInfo::machineHostName(), bootId(), Environment::userName()};
}

QByteArray encode(const Holder& holder)
{
    return QStringLiteral("%1\n%2\n%3\n%4\n").arg(holder.pid).arg(holder.host, holder.boot, holder.user).toUtf8();
}

// Nothing when the file is not (yet) a whole lock record.
std::optional<Holder> decode(const QByteArray& bytes)
{
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (lines.size() < 5)
        return std::nullopt;
    bool ok = false;
    Holder holder{lines[0].toLongLong(&ok), lines[1], lines[2], lines[3]};
    if (!ok || holder.pid <= 0)
        return std::nullopt;
    return holder;
}

bool isSelf(const Holder& holder)
{
    const Holder me = self();
    return holder.pid == me.pid && holder.host == me.host && holder.boot == me.boot;
}

// Only a holder on this computer can be known to be gone: its process is not
// running, or the computer was started again since.
bool isGone(const Holder& holder)
{
    const Holder me = self();
    if (holder.host != me.host)
        return false;
    if (holder.boot != me.boot)
        return true;
    return ::kill(pid_t(holder.pid), 0) != 0 && errno == ESRCH;
}

QString lockPath(const QString& folder)
{
    return folder + QLatin1Char('/') + QLatin1String(kFileName);
}

enum class Made { Yes, Exists, Impossible };

// Impossible sets *failed to the errno of the call that failed.
Made create(const QString& path, int* failed)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *failed = errno;
        return *failed == EEXIST ? Made::Exists : Made::Impossible;
    }
    const QByteArray record = encode(self());
    const ssize_t n = ::write(fd, record.constData(), size_t(record.size()));
    if (n != record.size() || ::fsync(fd) != 0) {
        // A short write of a few bytes means a full disk.
        *failed = n >= 0 && n != record.size() ? ENOSPC : errno;
        ::close(fd);
        ::unlink(name.constData());
        return Made::Impossible;
    }
    ::close(fd);
    return Made::Yes;
}

} // namespace

std::optional<Refusal> acquire(const QString& given)
{
    const QString folder = QDir::cleanPath(given);
    QMutexLocker lock(&g_mutex);
    const QString path = lockPath(folder);
    for (int attempt = 0; attempt < 3; ++attempt) {
        int failed = 0;
        switch (create(path, &failed)) {
        case Made::Yes:
            g_held[folder] += 1;
            return std::nullopt;
        case Made::Impossible:
            return Refusal{path, 0, QString(), QString(), Error::io(Error::Code::WriteFailed, path, failed)};
        case Made::Exists:
            break;
        }
        auto bytes = FileIO::readFile(path, 4096);
        const std::optional<Holder> holder = bytes.ok() ? decode(bytes.value()) : std::nullopt;
        if (holder && isSelf(*holder)) {
            g_held[folder] += 1;
            return std::nullopt;
        }
        // A file that is not a whole record is either being written this
        // moment or was left half made by a crash: only the latter is old.
        const QDateTime written = QFileInfo(path).lastModified();
        const bool oldHalfMade = !holder && written.isValid() && written.secsTo(QDateTime::currentDateTime()) > 10;
        if ((holder && isGone(*holder)) || oldHalfMade) {
            OMB_LOG("Taking over the lock of %s left by a process that is gone", qUtf8Printable(folder));
            ::unlink(QFile::encodeName(path).constData());
            continue;
        }
        const Holder shown = holder.value_or(Holder{});
        return Refusal{path, shown.pid, shown.user, shown.host, std::nullopt};
    }
    return Refusal{path, 0, QString(), QString(), std::nullopt};
}

void release(const QString& given)
{
    const QString folder = QDir::cleanPath(given);
    QMutexLocker lock(&g_mutex);
    auto it = g_held.find(folder);
    if (it == g_held.end())
        return;
    if (--it.value() > 0)
        return;
    g_held.erase(it);
    const QString path = lockPath(folder);
    auto bytes = FileIO::readFile(path, 4096);
    const std::optional<Holder> holder = bytes.ok() ? decode(bytes.value()) : std::nullopt;
    if (holder && isSelf(*holder))
        ::unlink(QFile::encodeName(path).constData());
}

bool isHeld(const QString& given)
{
    QMutexLocker lock(&g_mutex);
    return g_held.value(QDir::cleanPath(given)) > 0;
}

} // namespace VaultLock
