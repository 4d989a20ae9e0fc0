/*
 * Opens folders by descriptor and reaches names below them without following links. Each lookup
 * first splits the relative name with namesOf, which refuses absolute names, empty parts, "." and
 * "..". openBelow then opens the name with openat2, confined beneath the folder with no links
 * allowed; once the kernel answers ENOSYS, it switches for good to one openat per name with
 * O_NOFOLLOW. Operations on a last name (stat, makeDir, remove) go through parentOf, which opens
 * the holding folder the same way and acts relative to its descriptor. lookupError walks ELOOP,
 * EXDEV and ENOTDIR failures again to name the link or file in the way, and Contained applies the
 * same checks to absolute paths under a root.
 */
#include "Dir.h"

#include "FileIO.h"

#include <QDir>
#include <QFile>

#include <dirent.h>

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
    // An empty relative yields an empty list, meaning the folder itself; callers that need a last
    // name refuse it.
    QList<QByteArray> names;
    if (relative.isEmpty())
        return names;
    if (relative.startsWith(QLatin1Char('/')))
        return std::nullopt;
    for (const QString& name : relative.split(QLatin1Char('/'))) {
        // Splitting "a//b" or "a/" yields an empty part, so doubled and trailing slashes are
        // refused as well.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return std::nullopt;
        // Names are kept in the file system's encoding, ready for the system calls.
        names.append(QFile::encodeName(name));
    }
    return names;
}

// Every refusal of a place is BadPlace, carrying the full path and the reason as detail.
Error outside(const QString& path, const QString& why)
{
    return Error{Error::Code::BadPlace, path, why};
}

// Set once openat2 reports ENOSYS, or by lookUpStepByStep; from then on every lookup, on any
// thread, takes the one-name-at-a-time way.
std::atomic<bool> g_noOpenat2{false};

// openat2 below dirfd with no link, no "..", no magic link; where the kernel
// has no openat2, one name at a time with O_NOFOLLOW.
int openBelow(int dirfd, const QList<QByteArray>& names, int flags, mode_t mode)
{
    if (!g_noOpenat2) {
        // openat2 needs a path, so an empty list opens "." below dirfd: the folder itself again.
        QByteArray joined = names.isEmpty() ? QByteArrayLiteral(".") : names.join('/');
        open_how how{};
        how.flags = quint64(flags | O_CLOEXEC | O_NOFOLLOW);
        // The kernel rejects a nonzero mode unless a file may be created, so mode is passed only
        // with O_CREAT or O_TMPFILE.
        how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
        // RESOLVE_BENEATH refuses ".." and absolute escapes (EXDEV); RESOLVE_NO_SYMLINKS refuses a
        // link anywhere along the way (ELOOP).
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
            // Any error other than ENOSYS is the answer, with errno left as the kernel set it for
            // lookupError.
            if (errno != ENOSYS)
                return -1;
            g_noOpenat2 = true;
            break;
        }
    }
    // The fallback walks a duplicate of dirfd, so each step can close the previous descriptor
    // without closing the caller's.
    int current = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (current < 0)
        return -1;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        // Names before the last are opened only as folders; flags and mode apply to the last name
        // alone. O_NOFOLLOW on every name makes a link at any step fail.
        const int next = ::openat(current, names[i].constData(),
                                  last ? (flags | O_CLOEXEC | O_NOFOLLOW) : (O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW),
                                  mode);
        // errno is saved before close can change it.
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
    // With no names, current is only the duplicate of dirfd, so "." is reopened with the caller's
    // flags to give a fresh open description.
    if (names.isEmpty()) {
        const int reopened = ::openat(current, ".", flags | O_CLOEXEC, mode);
        const int saved = errno;
        ::close(current);
        errno = saved;
        return reopened;
    }
    return current;
}

} // namespace

Dir::~Dir()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The moved-from folder is left holding -1, so its destructor closes nothing.
Dir::Dir(Dir&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

Dir& Dir::operator=(Dir&& other) noexcept
{
    if (this != &other) {
        // The descriptor held before is closed before the other's is taken; moving onto itself
        // changes nothing.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

Result<Dir> Dir::open(const QString& path)
{
    // Links in path are followed here; this descriptor is the anchor that every later lookup stays
    // below.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Error::io(Error::Code::ReadFailed, path, errno);
    return Dir(fd, path);
}

QString Dir::pathOf(const QString& relative) const
{
    // For messages only: "a/b" under "/v" gives "/v/a/b", and an empty relative gives the folder's
    // own path.
    return relative.isEmpty() ? m_path : m_path + QLatin1Char('/') + relative;
}

Result<Dir> Dir::openDir(const QString& relative) const
{
    const auto names = namesOf(relative);
    if (!names)
        return outside(pathOf(relative), QStringLiteral("not a name below %1").arg(m_path));
    // With no names, this reopens the folder itself, giving a second Dir with a descriptor of its
    // own.
    const int fd = openBelow(m_fd, *names, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0)
        return lookupError(Error::Code::ReadFailed, relative, errno);
    return Dir(fd, pathOf(relative));
}

Result<int> Dir::openFile(const QString& relative, int flags, mode_t mode) const
{
    const auto names = namesOf(relative);
    // An empty relative is refused, because the folder itself is not a file.
    if (!names || names->isEmpty())
        return outside(pathOf(relative), QStringLiteral("not a name below %1").arg(m_path));
    const int fd = openBelow(m_fd, *names, flags, mode);
    if (fd < 0)
        return lookupError((flags & O_ACCMODE) == O_RDONLY ? Error::Code::ReadFailed : Error::Code::WriteFailed,
                           relative, errno);
    return fd;
}

Error Dir::lookupError(Error::Code op, const QString& relative, int errnum) const
{
    // ELOOP: a link refused on the way; EXDEV: a name leading outside;
    // ENOTDIR: a file where a folder was expected, or a link there when
    // looked up one name at a time.
    if (errnum != ELOOP && errnum != EXDEV && errnum != ENOTDIR)
        return Error::io(op, pathOf(relative), errnum);
    // Found again one name at a time, to name it: only on this failing path.
    const auto names = namesOf(relative);
    // The walk starts from a duplicate of this folder's descriptor; when names is missing, current
    // is -1 and the loop does not run.
    int current = names ? ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1;
    QString walked;
    for (qsizetype i = 0; current >= 0 && i < names->size(); ++i) {
        const QByteArray& name = names->at(i);
        // walked grows by one name per step ("a", then "a/b"), so the message names the exact
        // place of the link.
        walked += (walked.isEmpty() ? QString() : QStringLiteral("/")) + QFile::decodeName(name);
        struct stat st;
        if (::fstatat(current, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        if (S_ISLNK(st.st_mode)) {
            // Up to 4096 bytes of the link's target are read for the message; a failed read leaves
            // the target empty.
            QByteArray target(4096, Qt::Uninitialized);
            const ssize_t n = ::readlinkat(current, name.constData(), target.data(), size_t(target.size()));
            target.truncate(n > 0 ? n : 0);
            ::close(current);
            return outside(pathOf(relative), QStringLiteral("%1 is a link (to %2): it is not followed")
                                                 .arg(pathOf(walked), QFile::decodeName(target)));
        }
        if (!S_ISDIR(st.st_mode)) {
            // A non-folder on the way explains only ENOTDIR; for ELOOP or EXDEV the walk stops and
            // the general BadPlace message follows.
            if (errnum != ENOTDIR)
                break;
            ::close(current);
            return Error{Error::Code::InTheWay, pathOf(relative),
                         QStringLiteral("%1 is a file where a folder is expected").arg(pathOf(walked))};
        }
        // Each step opens the next folder without following a link, mirroring the lookup that
        // failed.
        const int next = ::openat(current, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        current = next;
    }
    if (current >= 0)
        ::close(current);
    // On ENOTDIR with no file or link found along the way, the system's own reason is returned.
    if (errnum == ENOTDIR)
        return Error::io(op, pathOf(relative), errnum);
    // ELOOP or EXDEV where the walk found no link is still refused as BadPlace.
    return outside(pathOf(relative), QStringLiteral("a link (or a name leading outside) lies on the way there: it is not followed"));
}

Result<std::pair<Dir, QByteArray>> Dir::parentOf(const QString& relative) const
{
    const auto names = namesOf(relative);
    if (!names || names->isEmpty())
        return outside(pathOf(relative), QStringLiteral("not a name below %1").arg(m_path));
    // The parent is everything before the last slash: "a/b/c" opens "a/b" and yields "c", while a
    // bare "c" opens the folder itself.
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    auto parent = openDir(slash < 0 ? QString() : relative.left(slash));
    if (!parent.ok())
        return parent.failure();
    return std::pair<Dir, QByteArray>(std::move(parent).value(), names->last());
}

Result<struct stat> Dir::stat(const QString& relative) const
{
    struct stat st;
    // An empty relative stats the folder itself through its descriptor.
    if (relative.isEmpty()) {
        if (::fstat(m_fd, &st) != 0)
            return Error::io(Error::Code::ReadFailed, m_path, errno);
        return st;
    }
    auto parent = parentOf(relative);
    if (!parent.ok())
        return parent.failure();
    // With AT_SYMLINK_NOFOLLOW, a link at the last name is described rather than its target;
    // ENOENT becomes NotFound through Error::io.
    if (::fstatat(parent.value().first.fd(), parent.value().second.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::io(Error::Code::ReadFailed, pathOf(relative), errno);
    return st;
}

bool Dir::exists(const QString& relative) const
{
    // Any failure counts as absent, a refusal or a read error included.
    return stat(relative).ok();
}

Result<void> Dir::makeDir(const QString& relative, mode_t mode) const
{
    auto parent = parentOf(relative);
    if (!parent.ok())
        return parent.failure();
    const auto& [folder, name] = parent.value();
    // The folder is made relative to the parent's descriptor, so a link put in place of the parent
    // after it was opened cannot move where the new folder lands.
    if (::mkdirat(folder.fd(), name.constData(), mode) == 0)
        return success();
    const int errnum = errno;
    struct stat st;
    // On EEXIST, what is there decides the result: a folder is success, a link is BadPlace, and
    // anything else is InTheWay.
    if (errnum == EEXIST && ::fstatat(folder.fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode))
            return success();
        if (S_ISLNK(st.st_mode))
            return outside(pathOf(relative), QStringLiteral("a link where a folder is to be made: it is not followed"));
        return Error{Error::Code::InTheWay, pathOf(relative), QStringLiteral("a file where a folder is to be made")};
    }
    return Error::io(Error::Code::WriteFailed, pathOf(relative), errnum);
}

Result<void> Dir::makeDirs(const QString& relative, mode_t mode) const
{
    auto made = makeDir(relative, mode);
    // Only NotFound (a missing parent) calls for making parents; success and every other error are
    // returned as they are.
    if (made.ok() || made.errorCode() != Error::Code::NotFound)
        return made;
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    // A name with no slash, or only a leading one, has no parent left to make, so NotFound stands.
    if (slash <= 0)
        return made;
    // The recursion makes "a", then "a/b", before "a/b/c" is tried again.
    auto parent = makeDirs(relative.left(slash), mode);
    if (!parent.ok())
        return parent;
    return makeDir(relative, mode);
}

Result<bool> Dir::isEmpty() const
{
    // A description of its own: reading it moves no offset of this one.
    const int listed = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success fdopendir takes over listed; on failure, closing listed stays with this code.
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        const int errnum = errno;
        if (listed >= 0)
            ::close(listed);
        return Error::io(Error::Code::ReadFailed, m_path, errnum);
    }
    bool empty = true;
    // errno is cleared so that a null from readdir can be told apart: the end of the listing
    // leaves it at 0, while a read error sets it.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    const int errnum = errno;
    ::closedir(dir);
    // A read error counts only when no entry was found, because finding one entry already answers
    // the question.
    if (empty && errnum != 0)
        return Error::io(Error::Code::ReadFailed, m_path, errnum);
    return empty;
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
    // The last name is removed relative to the opened parent; removeTreeAt also returns success
    // when that name is already gone.
    return FileIO::removeTreeAt(folder.fd(), name, pathOf(relative));
}

void Dir::lookUpStepByStep(bool stepByStep)
{
    // Setting this to false lets the next lookup try openat2 again; on a kernel without it, the
    // first ENOSYS sets it back.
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
    // cleanPath folds ".", ".." and doubled slashes, so "/x/./a/../b" becomes "/x/b".
    const QString cleanRoot = QDir::cleanPath(root);
    const QString cleanPath = QDir::cleanPath(path);
    // A root of "/" is already its own prefix; any other root gets a trailing slash, so "/xy/a"
    // does not pass as lying below "/x".
    const QString prefix = cleanRoot.endsWith(QLatin1Char('/')) ? cleanRoot : cleanRoot + QLatin1Char('/');
    // A path equal to the root is not strictly below it.
    if (!cleanPath.startsWith(prefix) || cleanPath.size() == prefix.size())
        return std::nullopt;
    const QString relative = cleanPath.mid(prefix.size());
    // This also checks what is left after the prefix: root ".." with path "../../x" leaves "../x",
    // which is refused.
    if (!isRelativeBelow(relative))
        return std::nullopt;
    return relative;
}

Result<void> checkNoLinks(const QString& root, const QString& path, AtPath atPath)
{
    const auto relative = relativeBelow(root, path);
    if (!relative)
        return outside(path, QStringLiteral("it does not lie inside %1").arg(root));
    // The root itself is opened following links, as Dir::open does; only what lies below it is
    // checked.
    auto top = Dir::open(root);
    if (!top.ok())
        return top.failure();
    // stat walks every folder between root and path without following links, and a link on the way
    // comes back as BadPlace.
    auto found = top.value().stat(*relative);
    if (found.ok()) {
        if (S_ISLNK(found.value().st_mode) && atPath == AtPath::NoLink) {
            QByteArray target(4096, Qt::Uninitialized);
            // The target is read through the path only for the message; the decision already rests
            // on the descriptor-based stat.
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
            target.truncate(n > 0 ? n : 0);
            return outside(path, QStringLiteral("it is a link (to %1): it is not followed").arg(QFile::decodeName(target)));
        }
        return success();
    }
    // Nothing at path (or at a folder on the way) is fine; a link on the way
    // is not, told about path.
    if (found.errorCode() == Error::Code::NotFound)
        return success();
    // A BadPlace from the walk is reported again about path, keeping the detail that names the
    // link.
    if (found.errorCode() == Error::Code::BadPlace)
        return outside(path, found.failure().detail);
    // Other failures, such as a read error, are returned unchanged.
    return found.failure();
}

} // namespace Contained
