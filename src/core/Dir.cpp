#include "Dir.h"

#include "FileIO.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The names of relative, each a real name (no ".", "..", or empty one).
std::optional<QList<QByteArray>> namesOf(const QString& relative)
{
    QList<QByteArray> names;
    if (relative.isEmpty())
        return names;
    if (relative.startsWith(QLatin1Char('/')))
        return std::nullopt;
    for (const QString& name : relative.split(QLatin1Char('/'))) {
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return std::nullopt;
        names.append(QFile::encodeName(name));
    }
    return names;
}

Error outside(const QString& path, const QString& why)
{
    return Error{Error::Code::BadPlace, path, why};
}

std::atomic<bool> g_noOpenat2{false};

// openat2 below dirfd with no link, no "..", no magic link; where the kernel
// has no openat2, one name at a time with O_NOFOLLOW.
int openBelow(int dirfd, const QList<QByteArray>& names, int flags, mode_t mode)
{
    if (!g_noOpenat2) {
        QByteArray joined = names.isEmpty() ? QByteArrayLiteral(".") : names.join('/');
        open_how how{};
        how.flags = quint64(flags | O_CLOEXEC | O_NOFOLLOW);
        how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        for (;;) {
            const long fd = ::syscall(SYS_openat2, dirfd, joined.constData(), &how, sizeof how);
            if (fd >= 0)
                return int(fd);
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                // A rename elsewhere on the file system raced the lookup; once more.
                continue;
            }
            if (errno != ENOSYS)
                return -1;
            g_noOpenat2 = true;
            break;
        }
    }
    int current = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (current < 0)
        return -1;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        const int next = ::openat(current, names[i].constData(),
                                  last ? (flags | O_CLOEXEC | O_NOFOLLOW) : (O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW),
                                  mode);
        int saved = errno;
        if (next < 0 && saved == ENOTDIR) {
            // O_DIRECTORY on a link reads as ENOTDIR: told as the link it is.
            struct stat st;
            if (::fstatat(current, names[i].constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                saved = ELOOP;
        }
        ::close(current);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        current = next;
    }
    if (names.isEmpty()) {
        const int reopened = ::openat(current, ".", flags | O_CLOEXEC, mode);
        const int saved = errno;
        ::close(current);
        errno = saved;
        return reopened;
    }
    return current;
}

// The message for a lookup that failed below a folder.
Error lookupError(Error::Code op, const QString& path, int errnum)
{
    if (errnum == EXDEV || errnum == ELOOP)
        return outside(path, QStringLiteral("a link (or a name leading outside) lies on the way there: it is not followed"));
    return Error::io(op, path, errnum);
}

} // namespace

Dir::~Dir()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Dir::Dir(Dir&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

Dir& Dir::operator=(Dir&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

Result<Dir> Dir::open(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Error::io(Error::Code::ReadFailed, path, errno);
    return Dir(fd, path);
}

QString Dir::pathOf(const QString& relative) const
{
    return relative.isEmpty() ? m_path : m_path + QLatin1Char('/') + relative;
}

Result<Dir> Dir::openDir(const QString& relative) const
{
    const auto names = namesOf(relative);
    if (!names)
        return outside(pathOf(relative), QStringLiteral("not a name below %1").arg(m_path));
    const int fd = openBelow(m_fd, *names, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) {
        const int errnum = errno;
        // O_DIRECTORY|O_NOFOLLOW on a link at the end reads as ENOTDIR.
        if (errnum == ENOTDIR && !names->isEmpty()) {
            struct stat st;
            auto parent = parentOf(relative);
            if (parent.ok() && ::fstatat(parent.value().first.fd(), parent.value().second.constData(), &st,
                                         AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return outside(pathOf(relative), QStringLiteral("a link where a folder was expected: it is not followed"));
        }
        return lookupError(Error::Code::ReadFailed, pathOf(relative), errnum);
    }
    return Dir(fd, pathOf(relative));
}

Result<int> Dir::openFile(const QString& relative, int flags, mode_t mode) const
{
    const auto names = namesOf(relative);
    if (!names || names->isEmpty())
        return outside(pathOf(relative), QStringLiteral("not a name below %1").arg(m_path));
    const int fd = openBelow(m_fd, *names, flags, mode);
    if (fd < 0)
        return lookupError((flags & O_ACCMODE) == O_RDONLY ? Error::Code::ReadFailed : Error::Code::WriteFailed,
                           pathOf(relative), errno);
    return fd;
}

Result<std::pair<Dir, QByteArray>> Dir::parentOf(const QString& relative) const
{
    const auto names = namesOf(relative);
    if (!names || names->isEmpty())
        return outside(pathOf(relative), QStringLiteral("not a name below %1").arg(m_path));
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    auto parent = openDir(slash < 0 ? QString() : relative.left(slash));
    if (!parent.ok())
        return parent.failure();
    return std::pair<Dir, QByteArray>(std::move(parent).value(), names->last());
}

Result<struct stat> Dir::stat(const QString& relative) const
{
    struct stat st;
    if (relative.isEmpty()) {
        if (::fstat(m_fd, &st) != 0)
            return Error::io(Error::Code::ReadFailed, m_path, errno);
        return st;
    }
    auto parent = parentOf(relative);
    if (!parent.ok())
        return parent.failure();
    if (::fstatat(parent.value().first.fd(), parent.value().second.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::io(Error::Code::ReadFailed, pathOf(relative), errno);
    return st;
}

bool Dir::exists(const QString& relative) const
{
    return stat(relative).ok();
}

Result<void> Dir::makeDir(const QString& relative, mode_t mode) const
{
    auto parent = parentOf(relative);
    if (!parent.ok())
        return parent.failure();
    const auto& [folder, name] = parent.value();
    if (::mkdirat(folder.fd(), name.constData(), mode) == 0)
        return success();
    const int errnum = errno;
    struct stat st;
    if (errnum == EEXIST && ::fstatat(folder.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode))
            return success();
        if (S_ISLNK(st.st_mode))
            return outside(pathOf(relative), QStringLiteral("a link where a folder is to be made: it is not followed"));
        return Error{Error::Code::InTheWay, pathOf(relative), QStringLiteral("a file where a folder is to be made")};
    }
    return Error::io(Error::Code::WriteFailed, pathOf(relative), errnum);
}

Result<void> Dir::remove(const QString& relative) const
{
    auto parent = parentOf(relative);
    if (!parent.ok()) {
        // Nothing to remove when a folder on the way is gone.
        if (parent.errorCode() == Error::Code::NotFound)
            return success();
        return parent.failure();
    }
    const auto& [folder, name] = parent.value();
    return FileIO::removeTreeAt(folder.fd(), name, pathOf(relative));
}

void Dir::lookUpStepByStep(bool stepByStep)
{
    g_noOpenat2 = stepByStep;
}

namespace Contained {

bool isRelativeBelow(const QString& relative)
{
    const auto names = namesOf(relative);
    return names && !names->isEmpty();
}

std::optional<QString> relativeBelow(const QString& root, const QString& path)
{
    if (root.isEmpty() || path.isEmpty())
        return std::nullopt;
    const QString cleanRoot = QDir::cleanPath(root);
    const QString cleanPath = QDir::cleanPath(path);
    const QString prefix = cleanRoot.endsWith(QLatin1Char('/')) ? cleanRoot : cleanRoot + QLatin1Char('/');
    if (!cleanPath.startsWith(prefix) || cleanPath.size() == prefix.size())
        return std::nullopt;
    const QString relative = cleanPath.mid(prefix.size());
    if (!isRelativeBelow(relative))
        return std::nullopt;
    return relative;
}

Result<void> checkNoLinks(const QString& root, const QString& path)
{
    const auto relative = relativeBelow(root, path);
    if (!relative)
        return outside(path, QStringLiteral("it does not lie inside %1").arg(root));
    auto top = Dir::open(root);
    if (!top.ok())
        return top.failure();
    auto found = top.value().stat(*relative);
    if (found.ok()) {
        if (S_ISLNK(found.value().st_mode))
            return outside(path, QStringLiteral("it is a link: it is not followed"));
        return success();
    }
    // Nothing at path (or at a folder on the way) is fine; a link on the way is not.
    if (found.errorCode() == Error::Code::NotFound)
        return success();
    return found.failure();
}

} // namespace Contained
