/*
 * Decides whether an identity could remove a path, and everything below it, by reading permission
 * bits rather than by trying a removal. check lstats the path without following links, stats its
 * parent folder and refuses a read-only file system there. checkEntry then tests the parent's
 * write-and-search bits and the sticky rule, and walks every subfolder with an explicit stack,
 * requiring each to be listable and changeable and each child to pass the sticky rule. current
 * gives the effective uid and groups, unless setIdentityForTesting has stored an identity under
 * the mutex.
 */
#include "Removable.h"

#include "FileIO.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Removable {

namespace {

// Guards g_testIdentity, which setIdentityForTesting writes and current reads, so a reader never
// sees a half-assigned identity.
QMutex g_testMutex;
// When set, current returns this, and so does check's default argument.
std::optional<Identity> g_testIdentity;

// Whether who may write into and search the folder described by st.
bool mayChangeEntries(const struct stat& st, const Identity& who)
{
    // Root passes every bit test here, as it does in the kernel.
    if (who.uid == 0)
        return true;
    // Exactly one class of bits applies: owner, else group, else others. With mode 0577 owned by
    // who, bits are 5 and removal is refused even though others have 7.
    mode_t bits = 0;
    if (st.st_uid == who.uid)
        bits = (st.st_mode >> 6) & 7;
    else if (who.groups.contains(st.st_gid))
        bits = (st.st_mode >> 3) & 7;
    else
        bits = st.st_mode & 7;
    // Removing an entry needs write (2) and search (1) on its folder: bits 5 give 5 & 3 = 1,
    // refused; bits 7 give 3, allowed.
    return (bits & 3) == 3; // write and execute
}

// Same class choice as mayChangeEntries, for the read bit that listing a folder needs.
bool mayRead(const struct stat& st, const Identity& who)
{
    if (who.uid == 0)
        return true;
    if (st.st_uid == who.uid)
        return st.st_mode & S_IRUSR;
    if (who.groups.contains(st.st_gid))
        return st.st_mode & S_IRGRP;
    return st.st_mode & S_IROTH;
}

// In a folder with the sticky bit, only the owner of an entry, the owner of
// the folder or root may remove the entry.
bool stickyAllows(const struct stat& folder, const struct stat& entry, const Identity& who)
{
    // Without the sticky bit, or for root, the folder's bits alone decide.
    if (!(folder.st_mode & S_ISVTX) || who.uid == 0)
        return true;
    return entry.st_uid == who.uid || folder.st_uid == who.uid;
}

// A failing statvfs counts as not read-only; only a successful answer with ST_RDONLY refuses.
bool readOnlyFileSystem(const QByteArray& folder)
{
    struct statvfs vfs
    {
    };
    return ::statvfs(folder.constData(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
}

// Every refusal from this file carries NotAllowed, with place naming where the check stopped.
Error refused(const QString& place, const QString& why)
{
    return Error{Error::Code::NotAllowed, place, why};
}

// Checks that entry (described by st) can be taken out of folder (described
// by folderSt), and, when it is a folder itself, everything below it.
Result<void> checkEntry(const QString& folder, const struct stat& folderSt, const QString& entry,
                        const struct stat& st, const Identity& who)
{
    // The parent folder must allow removing entries at all before the entry itself matters.
    if (!mayChangeEntries(folderSt, who))
        return refused(folder, QStringLiteral("no permission to remove anything from this folder"));
    if (!stickyAllows(folderSt, st, who))
        return refused(entry, QStringLiteral("the folder it is in only lets its owner remove it"));
    // A file or a link (lstat did not follow it) needs nothing beyond its parent's permission.
    if (!S_ISDIR(st.st_mode))
        return success();

    // Folders one by one, without recursion: a deep tree cannot exhaust the stack.
    struct Pending
    {
        QString path;
        struct stat st;
    };
    // takeLast makes the walk depth-first; the error reported is the first refusal met in that
    // order.
    QList<Pending> pending{{entry, st}};
    while (!pending.isEmpty()) {
        const Pending dir = pending.takeLast();
        // Emptying a folder means listing it (read) and removing its entries (write and search).
        if (!mayRead(dir.st, who) || !mayChangeEntries(dir.st, who))
            return refused(dir.path, QStringLiteral("no permission to list and remove what this folder holds"));
        const QByteArray name = QFile::encodeName(dir.path);
        // Tested per folder, since a folder below may belong to another file system mounted there.
        if (readOnlyFileSystem(name))
            return refused(dir.path, FileIO::systemError(EROFS));
        DIR* handle = ::opendir(name.constData());
        if (!handle)
            return refused(dir.path, FileIO::systemError(errno));
        const int fd = ::dirfd(handle);
        // A failure inside the readdir loop is kept here and the loop left with break, so closedir
        // always runs before returning.
        Result<void> result = success();
        while (const dirent* child = ::readdir(handle)) {
            if (qstrcmp(child->d_name, ".") == 0 || qstrcmp(child->d_name, "..") == 0)
                continue;
            struct stat childSt
            {
            };
            const QString childPath = dir.path + QLatin1Char('/') + QFile::decodeName(child->d_name);
            // AT_SYMLINK_NOFOLLOW judges a link as itself, so a link to a folder is never walked
            // into.
            if (::fstatat(fd, child->d_name, &childSt, AT_SYMLINK_NOFOLLOW) != 0) {
                result = refused(childPath, FileIO::systemError(errno));
                break;
            }
            // Each child must be removable from dir under the sticky rule; dir's own bits were
            // checked above.
            if (!stickyAllows(dir.st, childSt, who)) {
                result = refused(childPath, QStringLiteral("the folder it is in only lets its owner remove it"));
                break;
            }
            // Subfolders are queued to get their own list-and-change check; files need nothing
            // more.
            if (S_ISDIR(childSt.st_mode))
                pending.append({childPath, childSt});
        }
        ::closedir(handle);
        if (!result.ok())
            return result;
    }
    return success();
}

} // namespace

Identity current()
{
    {
        QMutexLocker lock(&g_testMutex);
        // A test identity, when set, wins over the process's own.
        if (g_testIdentity)
            return *g_testIdentity;
    }
    Identity who;
    who.uid = ::geteuid();
    // The effective primary group comes first; a duplicate in the supplementary list is harmless,
    // since only contains is asked.
    who.groups.append(::getegid());
    // A first call with size 0 returns the count; the second fills the list. If the count differs
    // between them, the supplementary groups are left out rather than taken partly.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        QList<gid_t> groups(count);
        if (::getgroups(count, groups.data()) == count)
            who.groups.append(groups);
    }
    return who;
}

Result<void> check(const QString& path, const Identity& who)
{
    // Recorded as bulk work, since a folder's whole tree may be walked.
    FileIO::noteBulkWork("removable walk", path);
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? success() : refused(path, FileIO::systemError(errno));
    // The parent as written: "a/b" gives "a", a bare "b" gives ".".
    const QString folder = QFileInfo(path).path();
    struct stat folderSt
    {
    };
    const QByteArray folderName = QFile::encodeName(folder);
    // stat follows links here: what matters is the folder that actually holds the entry.
    if (::stat(folderName.constData(), &folderSt) != 0)
        return refused(folder, FileIO::systemError(errno));
    if (readOnlyFileSystem(folderName))
        return refused(folder, FileIO::systemError(EROFS));
    return checkEntry(folder, folderSt, path, st, who);
}

// Passing nothing restores the process's own identity for later calls.
void setIdentityForTesting(std::optional<Identity> who)
{
    QMutexLocker lock(&g_testMutex);
    g_testIdentity = std::move(who);
}

} // namespace Removable
