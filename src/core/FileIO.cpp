/*
 * Wraps POSIX file calls into helpers that return Result: whole-file reads with a size limit,
 * writes that replace a file by renaming a temporary, appends, folder creation, syncs, and removal
 * of whole trees relative to open folder descriptors. Write and removal steps call
 * CrashPoint::hit, so crash tests can stop the process between them. Tree removal lists a folder
 * once, unlinks its files and links in parallel through Concurrently::forEach, then recurses into
 * its subfolders one at a time. Bulk operations announce themselves through noteBulkWork, which,
 * while armed, records those run on the application's main thread for takeInterfaceThreadWork to
 * collect.
 */
#include "FileIO.h"

#include "Concurrently.h"
#include "CrashPoint.h"
#include "Fd.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileIO {

namespace {


Error ioError(Error::Code op, const QString& path, int errnum)
{
    return Error::io(op, path, errnum);
}

// Syncs the folder that holds path, so that a rename or a newly made name in it survives a crash.
bool syncDirectoryOf(const QString& path)
{
    return syncFolder(QFileInfo(path).absolutePath()).ok();
}

// Read without the lock on the fast path; written under the lock, together with clearing the
// records.
std::atomic<bool> g_checkArmed{false};
QMutex g_recordedLock;
QStringList g_recorded;

} // namespace

void noteBulkWork(const char* what, const QString& path)
{
    // While unarmed, this costs a single relaxed load.
    if (!g_checkArmed.load(std::memory_order_relaxed))
        return;
    const QCoreApplication* app = QCoreApplication::instance();
    // Only work on the thread that owns the application object is recorded, and nothing is
    // recorded when there is no application.
    if (!app || QThread::currentThread() != app->thread())
        return;
    QMutexLocker locked(&g_recordedLock);
    g_recorded.append(QStringLiteral("%1: %2").arg(QLatin1String(what), path));
}

void armInterfaceThreadCheck(bool armed)
{
    QMutexLocker locked(&g_recordedLock);
    g_recorded.clear();
    g_checkArmed = armed;
}

QStringList takeInterfaceThreadWork()
{
    QMutexLocker locked(&g_recordedLock);
    // Hands the records over and leaves the list empty.
    return std::exchange(g_recorded, {});
}

QString systemError(int errnum)
{
    return QString::fromLocal8Bit(std::strerror(errnum));
}

Result<QByteArray> readFile(const QString& path, qint64 maxSize)
{
    const QByteArray name = QFile::encodeName(path);
    // Fd closes the descriptor on every return below.
    Fd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return ioError(Error::Code::ReadFailed, path, errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return ioError(Error::Code::ReadFailed, path, errno);
    // fstat on the open descriptor checks the very file being read, whatever the name points to
    // afterwards.
    if (!S_ISREG(st.st_mode))
        return Error{Error::Code::Unsupported, path, QStringLiteral("not a regular file")};
    // The size is checked here and again while reading, because the file may grow between fstat
    // and read.
    if (st.st_size > maxSize)
        return Error{Error::Code::ReadFailed, path, QStringLiteral("the file is too large (%1 bytes)").arg(st.st_size)};

    QByteArray data;
    data.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ioError(Error::Code::ReadFailed, path, errno);
        }
        if (n == 0)
            break;
        // With maxSize 100, 90 bytes held and a read of 20, the total of 110 exceeds the limit and
        // reading stops with an error.
        if (data.size() + n > maxSize)
            return Error{Error::Code::ReadFailed, path, QStringLiteral("the file is too large")};
        data.append(buffer, n);
    }
    return data;
}

Result<void> syncFolder(const QString& folder)
{
    Fd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure to open or to fsync is reported alike, as WriteFailed about the folder.
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        return ioError(Error::Code::WriteFailed, folder, errno);
    return success();
}

Result<void> syncFileSystem(const QString& path)
{
    // It waits for whatever else the file system has yet to write, however much.
    noteBulkWork("file system sync", path);
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    // syncfs flushes the whole file system that holds path, not just this file.
    if (fd.get() < 0 || ::syncfs(fd.get()) != 0)
        return ioError(Error::Code::WriteFailed, path, errno);
    CrashPoint::hit();
    return success();
}

namespace {

Result<void> writeWhole(int fd, const QString& path, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ioError(Error::Code::WriteFailed, path, errno);
        }
        p += n;
        left -= n;
    }
    return success();
}

} // namespace

Result<void> writeFileAtomically(const QString& path, const QByteArray& data, Sync sync)
{
    const QFileInfo info(path);
    // The temporary sits in the same folder, hidden by a leading dot, so the rename stays on one
    // file system and replaces path in a single step: "/v/list" becomes "/v/.list.tmp-XXXXXX", and
    // mkostemp fills in the X's.
    QByteArray tmpl = QFile::encodeName(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.')
                                        + info.fileName() + QStringLiteral(".tmp-XXXXXX"));
    int raw = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (raw < 0)
        return ioError(Error::Code::WriteFailed, path, errno);
    Fd fd(raw);
    // The temporary is removed before the failure is reported, so a failed write leaves only the
    // old file at path.
    auto fail = [&](int errnum) -> Result<void> {
        ::unlink(tmpl.constData());
        return ioError(Error::Code::WriteFailed, path, errnum);
    };

    if (auto written = writeWhole(fd.get(), path, data); !written.ok()) {
        ::unlink(tmpl.constData());
        return written;
    }
    // Unless sync is Nothing, the data reaches the disk before the rename, so a crash after the
    // rename cannot leave a partial file at path.
    if (sync != Sync::Nothing && ::fsync(fd.get()) != 0)
        return fail(errno);
    // close can carry a late write error, so it is checked before the rename.
    if (fd.close() != 0)
        return fail(errno);
    CrashPoint::hit();
    if (::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(errno);
    // With FileAndFolder the folder is synced so that the rename itself survives a crash; path
    // already holds the new data by then, so nothing is unlinked on this failure.
    if (sync == Sync::FileAndFolder && !syncDirectoryOf(path))
        return ioError(Error::Code::WriteFailed, path, errno);
    CrashPoint::hit();
    return success();
}

Result<void> writeFileInPlace(const QString& path, const QByteArray& data)
{
    // The existing file is truncated and rewritten without a temporary, so a crash mid-write can
    // leave it partial. O_NOFOLLOW refuses a link at path, and O_NONBLOCK keeps the open of a FIFO
    // from waiting.
    Fd fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                 0600));
    if (fd.get() < 0)
        return ioError(Error::Code::WriteFailed, path, errno);
    auto written = writeWhole(fd.get(), path, data);
    if (!written.ok())
        return written;
    if (fd.close() != 0)
        return ioError(Error::Code::WriteFailed, path, errno);
    CrashPoint::hit();
    return success();
}

Result<void> appendToFile(const QString& path, const QByteArray& data, Sync sync)
{
    const QByteArray name = QFile::encodeName(path);
    bool made = true;
    // O_EXCL shows whether this call made the file; only a new name needs its folder synced.
    int raw = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (raw < 0 && errno == EEXIST) {
        made = false;
        raw = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    if (raw < 0)
        return ioError(Error::Code::WriteFailed, path, errno);
    Fd fd(raw);
    auto written = writeWhole(fd.get(), path, data);
    if (!written.ok())
        return written;
    CrashPoint::hit();
    // fdatasync suffices for appended data, since it also flushes the size change needed to read
    // the data back.
    if (sync != Sync::Nothing && ::fdatasync(fd.get()) != 0)
        return ioError(Error::Code::WriteFailed, path, errno);
    if (fd.close() != 0)
        return ioError(Error::Code::WriteFailed, path, errno);
    if (made && sync == Sync::FileAndFolder && !syncDirectoryOf(path))
        return ioError(Error::Code::WriteFailed, path, errno);
    CrashPoint::hit();
    return success();
}

namespace {

// Makes the folder, and its missing parents only when it has none: the usual
// case (the parent is there) is one call. A failure gives the system's own
// reason for the level where it happened.
Result<void> makeFolderAndParents(const QString& clean)
{
    const QByteArray name = QFile::encodeName(clean);
    // The usual case takes a single mkdir.
    if (::mkdir(name.constData(), 0700) == 0)
        return success();
    // ENOENT or ENOTDIR means a level above is missing or is not a folder, so the parents are made
    // first and the mkdir is tried again.
    if (errno == ENOENT || errno == ENOTDIR) {
        const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
        // No slash, or only one at position 0, leaves nothing higher to make.
        if (slash <= 0)
            return ioError(Error::Code::WriteFailed, clean, errno);
        auto parent = makeFolderAndParents(clean.left(slash));
        if (!parent.ok())
            return parent;
        if (::mkdir(name.constData(), 0700) == 0)
            return success();
    }
    // EEXIST is fine only when a folder is there; stat follows links here, so a link to a folder
    // also counts.
    if (errno != EEXIST)
        return ioError(Error::Code::WriteFailed, clean, errno);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return ioError(Error::Code::WriteFailed, clean, errno);
    if (!S_ISDIR(st.st_mode))
        return Error{Error::Code::InTheWay, clean, QStringLiteral("a file where a folder is to be made")};
    return success();
}

} // namespace

Result<void> makeDirectories(const QString& path)
{
    if (path.isEmpty())
        return Error{Error::Code::BadPlace, QString(), QStringLiteral("no folder path given")};
    // A relative path is made absolute against the current folder and cleaned first, so "a/../b"
    // makes only "b".
    return makeFolderAndParents(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

namespace {

// Opens a folder of this tree to remove what it holds; a read-only folder
// of one's own (a hidden item's, copied already) is made writable first,
// another user's is left to fail.
int openToEmpty(int parent, const char* name, const QString& path, Result<void>* failure)
{
    struct stat st;
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *failure = ioError(Error::Code::RemoveFailed, path, errno);
        return -1;
    }
    // When the owner lacks full access and owns the folder, 0700 is added to its permissions;
    // masking with 07777 drops the file-type bits from st_mode.
    if ((st.st_mode & 0700) != 0700 && st.st_uid == ::geteuid()) {
        // When this fails, opening or emptying the folder says why.
        [[maybe_unused]] const int changed = ::fchmodat(parent, name, (st.st_mode & 07777) | 0700, 0);
    }
    // O_NOFOLLOW keeps a link put in place of the folder from being entered.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        *failure = ioError(Error::Code::RemoveFailed, path, errno);
    return fd;
}

// Removes everything in the open folder fd (path names it in errors),
// relative to it: no path is looked up again and no entry is stat'ed when
// the folder listing tells its kind. Links are removed, never followed.
Result<void> removeContents(int fd, const QString& path)
{
    struct Child
    {
        QByteArray name;
        bool folder;
    };
    std::vector<Child> children;
    {
        // The listing works on a duplicate, because closedir closes its descriptor; fd stays open
        // for the unlinkat calls.
        const int listed = ::dup(fd);
        DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
        if (!dir) {
            if (listed >= 0)
                ::close(listed);
            return ioError(Error::Code::RemoveFailed, path, errno);
        }
        while (const dirent* entry = ::readdir(dir)) {
            if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
                continue;
            // d_type saves one stat per entry. Where it is DT_UNKNOWN, fstatat without following
            // links decides, and a failed fstatat counts the entry as a non-folder.
            bool folder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st;
                folder = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            // All names are collected before any is removed, so the removals do not disturb the
            // listing.
            children.push_back({QByteArray(entry->d_name), folder});
        }
        ::closedir(dir);
    }
    auto childPath = [&](const Child& child) { return path + QLatin1Char('/') + QFile::decodeName(child.name); };
    // Files and links first, several at once: where the disk makes each
    // removal wait for the blocks it frees, one after another leaves it idle.
    std::vector<const Child*> files;
    for (const Child& child : children) {
        if (!child.folder)
            files.push_back(&child);
    }
    std::mutex failureLock;
    std::optional<std::pair<const Child*, int>> failed;
    // Each call unlinks one file. Returning false stops the calls not yet begun, while those
    // already running finish.
    Concurrently::forEach(qsizetype(files.size()), [&](qsizetype i) {
        CrashPoint::hit();
        if (::unlinkat(fd, files[size_t(i)]->name.constData(), 0) == 0)
            return true;
        const int error = errno;
        std::lock_guard<std::mutex> lock(failureLock);
        // Only the first failure recorded is reported.
        if (!failed)
            failed.emplace(files[size_t(i)], error);
        return false;
    });
    if (failed)
        return ioError(Error::Code::RemoveFailed, childPath(*failed->first), failed->second);
    // Folders go one at a time, depth first: each is opened relative to fd, emptied through its
    // own descriptor, then removed.
    for (const Child& child : children) {
        if (!child.folder)
            continue;
        Result<void> failure = success();
        Fd sub(openToEmpty(fd, child.name.constData(), childPath(child), &failure));
        if (sub.get() < 0)
            return failure;
        auto emptied = removeContents(sub.get(), childPath(child));
        if (!emptied.ok())
            return emptied;
        CrashPoint::hit();
        if (::unlinkat(fd, child.name.constData(), AT_REMOVEDIR) != 0)
            return ioError(Error::Code::RemoveFailed, childPath(child), errno);
    }
    return success();
}

Result<void> removeEntryAt(int parent, const char* name, const QString& path)
{
    struct stat st;
    // A name that is already gone counts as removed.
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? success() : ioError(Error::Code::RemoveFailed, path, errno);
    // A real folder (AT_SYMLINK_NOFOLLOW keeps a link to one out) is emptied and then removed;
    // anything else, links included, is unlinked.
    if (S_ISDIR(st.st_mode)) {
        Result<void> failure = success();
        Fd dir(openToEmpty(parent, name, path, &failure));
        if (dir.get() < 0)
            return failure;
        auto emptied = removeContents(dir.get(), path);
        if (!emptied.ok())
            return emptied;
        CrashPoint::hit();
        if (::unlinkat(parent, name, AT_REMOVEDIR) != 0)
            return ioError(Error::Code::RemoveFailed, path, errno);
        return success();
    }
    CrashPoint::hit();
    if (::unlinkat(parent, name, 0) != 0)
        return ioError(Error::Code::RemoveFailed, path, errno);
    return success();
}

} // namespace

Result<void> removeTree(const QString& path)
{
    noteBulkWork("removeTree", path);
    // With AT_FDCWD, a relative path is resolved from the current folder.
    return removeEntryAt(AT_FDCWD, QFile::encodeName(path).constData(), path);
}

Result<void> removeTreeAt(int folder, const QByteArray& name, const QString& path)
{
    noteBulkWork("removeTree", path);
    return removeEntryAt(folder, name.constData(), path);
}

bool exists(const QString& path)
{
    // QFileInfo::exists follows links, so a dangling link reads as absent, unlike existsNoFollow
    // below.
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool existsNoFollow(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

std::optional<qint64> createdSecs(const QString& path)
{
    struct statx st
    {
    };
    // With flags 0, statx follows links. The birth time is used when the file system reports one,
    // otherwise the modification time.
    if (path.isEmpty() || ::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME | STATX_MTIME, &st) != 0)
        return std::nullopt;
    if (st.stx_mask & STATX_BTIME)
        return qint64(st.stx_btime.tv_sec);
    if (st.stx_mask & STATX_MTIME)
        return qint64(st.stx_mtime.tv_sec);
    return std::nullopt;
}

bool isDirectory(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace FileIO
