/*
 * Moves the vault folder to a new full path and points the settings at it. checkedPrepare first
 * tries one no-replace rename and otherwise copies the tree entry by entry, verifies the copy
 * against the original and rewrites the notes list's paths for the new place. The result is a
 * PendingMove. switchSettings then writes the new place to the defaults store and the settings,
 * and finishMove either undoes the move when that switch failed or removes the old folder after a
 * copy. A thread-local Watch carries progress and cancellation from prepareMove down into every
 * copy and comparison loop.
 */
#include "VaultRelocation.h"

#include "format/VaultKeys.h"

#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "core/Fd.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "model/GroupModel.h"
#include "model/ListFile.h"
#include "platform/DefaultsStore.h"
#include "app/VaultPaths.h"
#include "vault/ItemJobs.h"
#include "platform/MacAddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <functional>
#include <memory>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace VaultRelocation {

namespace {

// Buffer size for both the copy and the comparison of files: 256 KiB read and written, or
// compared, per step.
constexpr size_t kChunk = 256 * 1024;

QString decoded(const QByteArray& path)
{
    return QFile::decodeName(path);
}

Error ioError(Error::Code op, const QByteArray& path, int errnum)
{
    return Error::io(op, decoded(path), errnum);
}

// Byte paths are joined as they stand, so names that are not valid in the local encoding still
// reach the system calls unchanged.
QByteArray child(const QByteArray& folder, const QByteArray& name)
{
    return folder + '/' + name;
}

// Best effort: a folder that cannot be synced leaves the move as durable as
// the file system makes it, which is only logged.
void syncFolder(const QByteArray& path)
{
    if (auto synced = FileIO::syncFolder(QFile::decodeName(path)); !synced.ok())
        OMB_WARN("%s", qUtf8Printable(synced.error()));
}

// The absolute path of the folder holding path, for syncing that folder after an entry in it was
// made, renamed or removed.
QByteArray parentOf(const QByteArray& path)
{
    return QFile::encodeName(QFileInfo(decoded(path)).absolutePath());
}

// Names in a folder without "." and "..". errno is cleared before each readdir because readdir
// returns null both at the end and on an error, and only errno tells them apart.
Result<QList<QByteArray>> entriesOf(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return ioError(Error::Code::ReadFailed, folder, errno);
    QList<QByteArray> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        return ioError(Error::Code::ReadFailed, folder, readError);
    return names;
}

// The buffer is one byte larger than lstat's size, or PATH_MAX + 1 when that size is 0. A result
// that fills the whole buffer means the link changed since lstat, and this is reported as Changed
// instead of keeping a truncated target.
Result<QByteArray> linkTarget(const QByteArray& path, const struct stat& st)
{
    QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, Qt::Uninitialized);
    const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
    if (n < 0)
        return ioError(Error::Code::ReadFailed, path, errno);
    if (n >= target.size())
        return Error{Error::Code::Changed, decoded(path), QStringLiteral("a link")};
    target.truncate(n);
    return target;
}

// Reads up to size bytes, fewer only at the end of the file.
ssize_t readFully(int fd, char* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// Writes until all size bytes are out, retrying on EINTR; false leaves errno from the failed write
// for the caller's error.
bool writeFully(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// How far a copy and its comparison have come, and whether the user asked
// to stop; set for the thread that runs prepareMove.
struct Watch
{
    // Called with (done, total) bytes; total counts every file twice, once for the copy and once
    // for the comparison.
    std::function<void(qint64, qint64)> progress;
    std::function<bool()> cancelled;
    qint64 done = 0;
    qint64 total = 0;
    // -1 so that the first report comes after a full 8 MiB rather than one byte short of it.
    qint64 lastTold = -1;

    // False once the move is to stop.
    bool advance(qint64 bytes)
    {
        done += bytes;
        // Progress is told each time 8 MiB more is done, and at the very end. With 256 KiB steps,
        // 31 steps give 8126464 - (-1) < 8388608 and nothing is told; the 32nd step reaches
        // 8388608 and is told.
        if (progress && (done - lastTold >= (qint64(8) << 20) || done == total)) {
            lastTold = done;
            progress(done, total);
        }
        return !cancelled || !cancelled();
    }
};
// The Watch of the prepareMove running on this thread, and null at any other time. Copies and
// comparisons outside prepareMove therefore report nothing and cannot be cancelled.
thread_local Watch* t_watch = nullptr;

Error stopped()
{
    return Error{Error::Code::Cancelled, QString(), QStringLiteral("the vault stays where it was")};
}

// Copies one tree entry by entry. Every file is synced before it is closed
// and every folder once its entries are in it.
class TreeCopy
{
public:
    // False while not even the first folder has been made.
    bool madeAny() const { return m_madeAny; }

    // mkdir fails when anything is already at to, so an existing folder is never merged into. The
    // folder is made 0700 and only gets the original's mode after its entries are in.
    Result<void> copyFolder(const QByteArray& from, const QByteArray& to, const struct stat& st)
    {
        if (::mkdir(to.constData(), 0700) != 0)
            return ioError(Error::Code::WriteFailed, to, errno);
        // Set right after the mkdir succeeds: from here on, whatever is at to was made by this
        // copy and may be removed.
        m_madeAny = true;
        auto names = entriesOf(from);
        if (!names.ok())
            return names.failure();
        for (const QByteArray& name : std::as_const(names.value())) {
            auto copied = copyEntry(child(from, name), child(to, name));
            if (!copied.ok())
                return copied;
        }
        // The mode last: a folder without write permission still gets its entries.
        if (::chmod(to.constData(), st.st_mode & 07777) != 0)
            return ioError(Error::Code::WriteFailed, to, errno);
        // Times are best effort; a failure to set them is not an error.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
        return FileIO::syncFolder(QFile::decodeName(to));
    }

private:
    // lstat, so a link is copied as a link and never followed. Devices, sockets and pipes stop the
    // whole copy with Unsupported.
    Result<void> copyEntry(const QByteArray& from, const QByteArray& to)
    {
        struct stat st;
        if (::lstat(from.constData(), &st) != 0)
            return ioError(Error::Code::ReadFailed, from, errno);
        if (S_ISDIR(st.st_mode))
            return copyFolder(from, to, st);
        if (S_ISREG(st.st_mode))
            return copyFile(from, to, st);
        if (S_ISLNK(st.st_mode))
            return copyLink(from, to, st);
        return Error{Error::Code::Unsupported, decoded(from), QStringLiteral("it was not copied")};
    }

    Result<void> copyFile(const QByteArray& from, const QByteArray& to, const struct stat& st)
    {
        // O_NOFOLLOW refuses a source that became a link after lstat. O_EXCL with O_NOFOLLOW on
        // the output never writes into or through something already there.
        Fd in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0)
            return ioError(Error::Code::ReadFailed, from, errno);
        Fd out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0)
            return ioError(Error::Code::WriteFailed, to, errno);
        // The file is created 0600; its own mode is set with fchmod only after its contents are
        // written.
        std::vector<char> buffer(kChunk);
        for (;;) {
            const ssize_t n = readFully(in.get(), buffer.data(), buffer.size());
            if (n < 0)
                return ioError(Error::Code::ReadFailed, from, errno);
            if (n == 0)
                break;
            if (!writeFully(out.get(), buffer.data(), size_t(n)))
                return ioError(Error::Code::WriteFailed, to, errno);
            // Each block counts toward progress, and a cancellation ends the copy between blocks
            // with the Cancelled error.
            if (t_watch && !t_watch->advance(n))
                return stopped();
        }
        if (::fchmod(out.get(), st.st_mode & 07777) != 0)
            return ioError(Error::Code::WriteFailed, to, errno);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.get(), times);
        // fsync before close, and the close result is checked too, so a write error reported late
        // still fails the copy.
        if (::fsync(out.get()) != 0)
            return ioError(Error::Code::WriteFailed, to, errno);
        if (out.close() != 0)
            return ioError(Error::Code::WriteFailed, to, errno);
        return success();
    }

    Result<void> copyLink(const QByteArray& from, const QByteArray& to, const struct stat& st)
    {
        auto target = linkTarget(from, st);
        if (!target.ok())
            return target.failure();
        // The target is copied as its bytes, whether relative or absolute, and is not resolved.
        if (::symlink(target.value().constData(), to.constData()) != 0)
            return ioError(Error::Code::WriteFailed, to, errno);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
        return success();
    }

    bool m_madeAny = false;
};

Error differs(const QByteArray& path, const QString& how)
{
    return Error{Error::Code::CopyDiffers, decoded(path), how};
}

// Reads both files in the same block sizes. A shorter file shows as a different count in the same
// round, and both at end return 0 together, which ends the loop with success.
Result<void> sameFileContent(const QByteArray& a, const QByteArray& b)
{
    Fd first(::open(a.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (first.get() < 0)
        return ioError(Error::Code::ReadFailed, a, errno);
    Fd second(::open(b.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (second.get() < 0)
        return ioError(Error::Code::ReadFailed, b, errno);
    std::vector<char> one(kChunk), two(kChunk);
    for (;;) {
        const ssize_t n = readFully(first.get(), one.data(), one.size());
        if (n < 0)
            return ioError(Error::Code::ReadFailed, a, errno);
        const ssize_t m = readFully(second.get(), two.data(), two.size());
        if (m < 0)
            return ioError(Error::Code::ReadFailed, b, errno);
        if (n != m || std::memcmp(one.data(), two.data(), size_t(n)) != 0)
            return differs(a, QStringLiteral("the contents differ"));
        if (n == 0)
            return success();
        // Only the first file's bytes are counted, so the comparison adds one tree size to the
        // progress, matching total = 2 × treeSize.
        if (t_watch && !t_watch->advance(n))
            return stopped();
    }
}

// Compares the copy with the original: the same entries of the same kinds
// and modes, every file's bytes and every link's target.
Result<void> verifyCopy(const QByteArray& from, const QByteArray& to)
{
    struct stat a, b;
    if (::lstat(from.constData(), &a) != 0)
        return ioError(Error::Code::ReadFailed, from, errno);
    // A missing or unreadable copy is a difference, not a read failure of the original.
    if (::lstat(to.constData(), &b) != 0)
        return differs(from, FileIO::systemError(errno));
    if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT))
        return differs(from, QStringLiteral("not of the same kind"));
    // Links are compared by target only; their modes are not checked.
    if (S_ISLNK(a.st_mode)) {
        auto one = linkTarget(from, a);
        auto two = linkTarget(to, b);
        if (!one.ok() || !two.ok() || one.value() != two.value())
            return differs(from, QStringLiteral("the link points elsewhere"));
        return success();
    }
    if ((a.st_mode & 07777) != (b.st_mode & 07777))
        return differs(from, QStringLiteral("the permissions differ"));
    if (S_ISREG(a.st_mode)) {
        // Sizes are compared first so a file of another length is rejected without reading it.
        if (a.st_size != b.st_size)
            return differs(from, QStringLiteral("the sizes differ"));
        return sameFileContent(from, to);
    }
    auto names = entriesOf(from);
    if (!names.ok())
        return names.failure();
    auto copiedNames = entriesOf(to);
    if (!copiedNames.ok())
        return copiedNames.failure();
    // Compared as sets, since the two folders may list their entries in different orders.
    const QSet<QByteArray> original(names.value().cbegin(), names.value().cend());
    const QSet<QByteArray> copy(copiedNames.value().cbegin(), copiedNames.value().cend());
    if (original != copy)
        return differs(from, QStringLiteral("the folder holds other entries"));
    for (const QByteArray& name : std::as_const(names.value())) {
        auto same = verifyCopy(child(from, name), child(to, name));
        if (!same.ok())
            return same;
    }
    return success();
}

// Removes as much of a tree as it can, links as links, and collects the
// reasons for what stays.
void removeWhatCan(const QByteArray& path, QList<Error>& failures)
{
    // An entry already gone (ENOENT) is not a failure.
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            failures.append(ioError(Error::Code::RemoveFailed, path, errno));
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        auto names = entriesOf(path);
        if (!names.ok()) {
            failures.append(names.failure());
            return;
        }
        for (const QByteArray& name : std::as_const(names.value()))
            removeWhatCan(child(path, name), failures);
        // A folder that stays is reported only when nothing has been collected so far, since an
        // entry left inside it already explains why it stays.
        if (::rmdir(path.constData()) != 0 && failures.isEmpty())
            failures.append(ioError(Error::Code::RemoveFailed, path, errno));
        return;
    }
    if (::unlink(path.constData()) != 0)
        failures.append(ioError(Error::Code::RemoveFailed, path, errno));
}

// The path with every existing leading part resolved, so that a path through
// a link is compared by where it really leads.
QString resolvedPath(const QString& path)
{
    // Walks up until a part exists, canonicalizes that part and puts the missing rest back. For
    // example, with /mnt/link a link to /data, "/mnt/link/new/vault" gives existing "/mnt/link",
    // canonical "/data", rest "new/vault", and the result "/data/new/vault".
    QString existing = path;
    QString rest;
    while (!existing.isEmpty() && !FileIO::existsNoFollow(existing)) {
        const QFileInfo info(existing);
        rest = rest.isEmpty() ? info.fileName() : info.fileName() + QLatin1Char('/') + rest;
        const QString up = info.path();
        if (up == existing)
            break;
        existing = up;
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    // When the existing part cannot be canonicalized, the unresolved path is used as it is.
    if (canonical.isEmpty())
        canonical = existing;
    if (rest.isEmpty())
        return canonical;
    // Avoids "//" when everything below the root is missing.
    return canonical == QLatin1String("/") ? canonical + rest : canonical + QLatin1Char('/') + rest;
}

bool isSameOrInside(const QString& path, const QString& folder)
{
    // The slash keeps a sibling with a longer name out: "/a/bc" is not inside "/a/b", since it
    // does not start with "/a/b/".
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The missing folders above the destination, made one by one so that a
// failed move can take away exactly those.
class CreatedParents
{
public:
    Result<void> make(const QString& folder)
    {
        // Levels are collected from the deepest up and prepended, so they are made outermost
        // first; the loop stops at the file system root, where path() returns the path itself.
        QStringList missing;
        QString level = folder;
        while (!FileIO::existsNoFollow(level)) {
            missing.prepend(level);
            const QString up = QFileInfo(level).path();
            if (up == level)
                break;
            level = up;
        }
        for (const QString& path : std::as_const(missing)) {
            const QByteArray name = QFile::encodeName(path);
            if (::mkdir(name.constData(), 0700) != 0)
                return ioError(Error::Code::WriteFailed, name, errno);
            // Only folders this call made are recorded, so undo never removes one that was already
            // there.
            m_made.append(name);
        }
        // An existing file at some level, rather than a folder, ends here as InTheWay.
        if (!FileIO::isDirectory(folder))
            return Error{Error::Code::InTheWay, folder, QStringLiteral("a file where a folder is to be made")};
        return success();
    }

    // Removes the folders made, innermost first, as long as they are empty.
    void undo()
    {
        // rmdir fails on a folder that is not empty, so a made folder that now holds anything is
        // left in place.
        for (auto it = m_made.crbegin(); it != m_made.crend(); ++it)
            ::rmdir(it->constData());
        m_made.clear();
    }

private:
    QList<QByteArray> m_made;
};

// The notes list names each note's folder by its full path inside the vault,
// so the paths move with the vault. Each generation of the list that reads
// is rewritten at the new place; what it held before is kept, so that the
// move can be undone. A generation that does not read is left as it is.
struct Rewritten
{
    // The generation's file; before is its exact bytes before the rewrite.
    QString path;
    QByteArray before;
};

// Writes each file back as it was. Returns what could not be, in words to
// add to the error being reported, or nothing when every file was.
QString putBack(const QList<Rewritten>& rewritten)
{
    // Every file is tried even when an earlier one fails; the failures are joined with "; ".
    QStringList failed;
    for (const Rewritten& file : rewritten) {
        if (auto written = FileIO::writeFileAtomically(file.path, file.before); !written.ok())
            failed.append(written.error());
    }
    if (failed.isEmpty())
        return {};
    return QStringLiteral("The notes list could not be put back as it was (%1): its notes may not open until "
                          "the vault is moved again.")
        .arg(failed.join(QStringLiteral("; ")));
}

// The error with what putBack could not do added to its detail.
Error withPutBack(Error error, const QString& notPutBack)
{
    // Joined with ". " only when the error already has a detail.
    if (!notPutBack.isEmpty())
        error.detail += (error.detail.isEmpty() ? QString() : QStringLiteral(". ")) + notPutBack;
    return error;
}

// Rewrites the current list and its previous generation. It returns what was rewritten, so that
// finishMove can put it back if the settings cannot be switched. On its own failure it puts back
// what it had already rewritten.
Result<QList<Rewritten>> rebaseNotes(const QString& fromRoot, const QString& toRoot)
{
    QList<Rewritten> rewritten;
    ListFile::Context context;
    context.kind = ListFile::Kind::Notes;
    context.ownerTag = kNotesOwner;
    context.macAddress = MacAddress::current();
    // The list is read at its new place, since the vault folder has already been renamed or copied
    // there. The key found for fromRoot is then held for toRoot so that decode and encode below
    // work with toRoot.
    const QString list = toRoot + QStringLiteral("/GroupNoteslist.plist");
    const QString oldPrefix = fromRoot + QLatin1Char('/');
    // A sealed vault keeps its key at its new place.
    if (const auto key = VaultKeys::keyFor(fromRoot))
        VaultKeys::hold(toRoot, key);
    for (const QString& file : {list, ListFile::previousGenerationOf(list)}) {
        if (!FileIO::existsNoFollow(file))
            continue;
        // A generation that exists but cannot be read ends the rebase; one that cannot be decoded
        // or parsed is skipped and left untouched.
        auto before = FileIO::readFile(file);
        if (!before.ok()) {
            return withPutBack(before.failure(), putBack(rewritten));
        }
        auto plain = VaultKeys::decode(toRoot, ListFile::fileIdOf(file), before.value());
        if (!plain.ok())
            continue;
        auto groups = ListFile::decode(plain.value(), context);
        if (!groups.ok())
            continue;
        bool changed = false;
        for (const GroupModelPtr& group : groups.value()) {
            for (const FileModelPtr& note : group->fileModels) {
                // Only notes under fromRoot followed by a slash move. A note under "/x/vault2" is
                // left alone when fromRoot is "/x/vault".
                if (note->path.startsWith(oldPrefix)) {
                    note->path = toRoot + QLatin1Char('/') + note->path.mid(oldPrefix.size());
                    changed = true;
                }
            }
        }
        // A generation with nothing to change is not written, and is not recorded for putBack.
        if (!changed)
            continue;
        auto stored = VaultKeys::encode(toRoot, ListFile::fileIdOf(file), ListFile::encode(groups.value()));
        if (!stored.ok()) {
            return withPutBack(stored.failure().withDetail(QStringLiteral("the notes list could not be moved with the vault")),
                               putBack(rewritten));
        }
        if (auto written = FileIO::writeFileAtomically(file, stored.value()); !written.ok()) {
            return withPutBack(written.failure().withDetail(QStringLiteral("the notes list could not be moved with the vault")),
                               putBack(rewritten));
        }
        // Recorded only after its write succeeded, so putBack restores just the files that were
        // actually changed.
        rewritten.append({file, before.value()});
    }
    return rewritten;
}

// Points the settings file and the defaults store at the new path; on
// failure both keep the old one.
Result<void> switchSettingsTo(AppDelegate& app, const QString& to)
{
    // The defaults store is written first, then the settings. A failure at either step puts the
    // defaults store back, and at the second step also the in-memory setting.
    DefaultsStore defaults;
    // Remembered so that restoring can remove the key again instead of writing an empty value
    // where none existed.
    const bool hadDefault = defaults.contains(SettingsKeys::RootDir);
    const QVariant oldDefault = defaults.value(SettingsKeys::RootDir);
    // Puts the old place back in the defaults store; says what it could not.
    auto restoreDefaults = [&]() -> QString {
        if (hadDefault)
            defaults.setValue(SettingsKeys::RootDir, oldDefault);
        else
            defaults.remove(SettingsKeys::RootDir);
        auto restored = defaults.sync();
        if (restored.ok())
            return {};
        OMB_WARN("the defaults store keeps the new place of the vault: %s", qUtf8Printable(restored.error()));
        // The returned words become a note on the error being reported, telling that the defaults
        // store still names the new place.
        return QStringLiteral("the old place could not be written back to %1 either (%2)")
            .arg(DefaultsStore::filePath(), restored.failure().detail);
    };
    defaults.setValue(SettingsKeys::RootDir, to);
    auto synced = defaults.sync();
    if (!synced.ok())
        return synced.failure().withNote(restoreDefaults());
    Settings& settings = app.settings();
    const QJsonValue oldValue = settings.value(SettingsKeys::RootDir);
    settings.setValue(SettingsKeys::RootDir, to);
    auto saved = app.updateSettings();
    if (!saved.ok()) {
        settings.setValue(SettingsKeys::RootDir, oldValue);
        return saved.failure().withNote(restoreDefaults());
    }
    return success();
}

// The bytes of every file under path; links are not followed.
qint64 treeSize(const QByteArray& path)
{
    // Used only for the progress total. Unreadable entries count as 0 and links as nothing, so the
    // total may fall short of what the copy reads.
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return 0;
    if (S_ISREG(st.st_mode))
        return st.st_size;
    if (!S_ISDIR(st.st_mode))
        return 0;
    auto names = entriesOf(path);
    if (!names.ok())
        return 0;
    qint64 total = 0;
    for (const QByteArray& name : std::as_const(names.value()))
        total += treeSize(child(path, name));
    return total;
}

} // namespace

// A move between its copy and the switch of the settings.
struct PendingMove
{
    // Byte paths of the old and new vault folder. copied says whether the move was a copy, and
    // therefore whether undoing it removes the copy or renames back. rewritten holds the notes
    // generations to put back, and parents the folders made above to.
    QByteArray from;
    QByteArray to;
    bool copied = false;
    QList<Rewritten> rewritten;
    CreatedParents parents;
};

namespace {

// Takes away the copy this move made; says what of it stays, for the error
// being reported (nothing when all of it went).
QString removeCopy(const PendingMove& move)
{
    // The folder at `to` did not exist before this move: all of it is ours.
    auto removed = FileIO::removeTree(decoded(move.to));
    // The parent is synced even when removal fails partway, so what did go away stays gone.
    syncFolder(parentOf(move.to));
    if (removed.ok())
        return {};
    OMB_WARN("the unfinished copy of the vault stays: %s", qUtf8Printable(removed.error()));
    return QStringLiteral("the unfinished copy at %1 could not be removed (%2); it is not used and can be deleted")
        .arg(decoded(move.to), removed.error());
}

// Renames the folder; crossDevice is set when only a copy can move it.
Result<void> renameFolder(PendingMove& move, bool& crossDevice)
{
    // RENAME_NOREPLACE makes the rename fail rather than replace something that appeared at to
    // after the checks.
    crossDevice = false;
    const QByteArray& from = move.from;
    const QByteArray& to = move.to;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        const int err = errno;
        // Another file system, or one that cannot rename without replacing: copy instead.
        if (err == EXDEV || err == EINVAL || err == ENOSYS || err == ENOTSUP) {
            crossDevice = true;
            return Error{Error::Code::Unsupported, decoded(to), FileIO::systemError(err)};
        }
        if (err == EEXIST || err == ENOTEMPTY)
            return Error{Error::Code::InTheWay, decoded(to)};
        return ioError(Error::Code::WriteFailed, to, err);
    }
    // Both parents are synced so that the entry's removal and its arrival are durable.
    syncFolder(parentOf(from));
    syncFolder(parentOf(to));
    return success();
}

// Puts a renamed folder back; an error says where the vault is left.
Result<void> renameBack(const PendingMove& move, const QString& why)
{
    // Also no-replace. When it fails, the error tells where the vault now is and where it must be
    // moved back to.
    if (::renameat2(AT_FDCWD, move.to.constData(), AT_FDCWD, move.from.constData(), RENAME_NOREPLACE) != 0) {
        return Error{Error::Code::Failed, decoded(move.to),
                     QStringLiteral("the vault was moved here, but the settings could not be changed (%1) and the "
                                    "folder could not be moved back (%2). Move it back to %3 before you quit.")
                         .arg(why, FileIO::systemError(errno), decoded(move.from))};
    }
    syncFolder(parentOf(move.from));
    syncFolder(parentOf(move.to));
    return success();
}

Result<void> copyFolder(PendingMove& move, const struct stat& st)
{
    TreeCopy copy;
    if (auto copied = copy.copyFolder(move.from, move.to, st); !copied.ok()) {
        // When the destination itself could not be made, whatever is there is not ours.
        const QString left = copy.madeAny() ? removeCopy(move) : QString();
        // A cancellation returns the Cancelled error without the "could not be copied" detail.
        if (t_watch && t_watch->cancelled && t_watch->cancelled())
            return copied.failure().withNote(left);
        return copied.failure()
            .withDetail(QStringLiteral("the vault could not be copied to %1").arg(decoded(move.to)))
            .withNote(left);
    }
    syncFolder(parentOf(move.to));
    // The copy is verified only after it is synced, and a copy that differs is removed entirely.
    if (auto same = verifyCopy(move.from, move.to); !same.ok()) {
        const QString left = removeCopy(move);
        if (t_watch && t_watch->cancelled && t_watch->cancelled())
            return same.failure().withNote(left);
        return same.failure().withDetail(QStringLiteral("the copy of the vault could not be verified")).withNote(left);
    }
    move.copied = true;
    return success();
}

// The checks run before anything is written: a destination that is empty, relative, already there,
// inside the vault or reached inside it through a link is refused, and so is a vault folder that
// is a link or not a folder. Only then are parents made and the folder moved.
Result<std::shared_ptr<PendingMove>> checkedPrepare(const QString& root, const QString& destination,
                                                    Method method)
{
    if (destination.trimmed().isEmpty())
        return Error{Error::Code::BadPlace, QString(), QStringLiteral("no new place was chosen for the vault")};
    if (QDir::isRelativePath(destination))
        return Error{Error::Code::BadPlace, destination, QStringLiteral("the new place of the vault must be a full path")};
    if (root.isEmpty())
        return Error{Error::Code::NoVault, QString(), QStringLiteral("there is nothing to move")};
    auto move = std::make_shared<PendingMove>();
    move->from = QFile::encodeName(root);
    struct stat st;
    if (::lstat(move->from.constData(), &st) != 0)
        return Error::io(Error::Code::ReadFailed, root, errno).withDetail(QStringLiteral("the vault folder"));
    if (S_ISLNK(st.st_mode))
        return Error{Error::Code::Refused, root,
                     QStringLiteral("the vault folder is a link to another place; move the folder it leads to instead")};
    if (!S_ISDIR(st.st_mode))
        return Error{Error::Code::NoVault, root, QStringLiteral("the vault folder is not a folder")};

    // cleanPath removes a trailing slash and "..", so "/x/new/" and "/x/a/../new" are checked and
    // used as "/x/new".
    const QString target = QDir::cleanPath(destination);
    if (FileIO::existsNoFollow(target))
        return Error{Error::Code::InTheWay, target,
                     QStringLiteral("choose a name that is not in use: the vault is never put into or over something "
                                    "that is already there")};
    const QString resolvedRoot = resolvedPath(QDir::cleanPath(root));
    // Checked both as written and with links resolved: a destination reached through a link into
    // the vault is refused as well.
    if (isSameOrInside(target, QDir::cleanPath(root)) || isSameOrInside(resolvedPath(target), resolvedRoot))
        return Error{Error::Code::BadPlace, target,
                     QStringLiteral("it is inside the vault folder %1; choose a place outside the vault").arg(root)};

    // Only the parent of the target is made here; the target folder itself is made by the rename
    // or by the copy.
    if (auto made = move->parents.make(QFileInfo(target).path()); !made.ok()) {
        move->parents.undo();
        return made.failure();
    }
    move->to = QFile::encodeName(target);
    // A copy is made when Copy is asked for, or when the rename reported that only a copy can move
    // the folder. Any other rename failure leaves copyNeeded false and falls through to undoing
    // the parents.
    bool copyNeeded = method == Method::Copy;
    Result<void> moved = success();
    if (!copyNeeded)
        moved = renameFolder(*move, copyNeeded);
    if (copyNeeded) {
        FileIO::noteBulkWork("vault copy", root);
        if (t_watch)
            t_watch->total = 2 * treeSize(move->from);
        moved = copyFolder(*move, st);
    }
    if (moved.ok()) {
        auto rebased = rebaseNotes(root, target);
        if (rebased.ok()) {
            move->rewritten = rebased.value();
            return move;
        }
        QString left;
        // A failed rebase undoes the move itself: a copy is removed, a rename is reversed. When
        // the rename back fails, the parents are not undone, since they now hold the vault.
        if (move->copied)
            left = removeCopy(*move);
        else if (auto back = renameBack(*move, rebased.error()); !back.ok())
            return back.failure();
        moved = rebased.failure().withNote(left);
    }
    move->parents.undo();
    return moved.failure();
}

} // namespace

// Installs the Watch for this thread only during checkedPrepare, and clears it before returning on
// every path.
Result<std::shared_ptr<PendingMove>> prepareMove(const QString& root, const QString& destination,
                                                 Method method, const Progress& progress,
                                                 const std::function<bool()>& cancelled)
{
    OMB_LOG("%s----%s", qUtf8Printable(destination), kPanelTitle.data());
    Watch watch{progress, cancelled};
    t_watch = &watch;
    auto prepared = checkedPrepare(root, destination, method);
    t_watch = nullptr;
    if (!prepared.ok())
        OMB_LOG("createFolder.error:%s", qUtf8Printable(prepared.error()));
    return prepared;
}

Result<void> switchSettings(AppDelegate& app, const QString& to)
{
    return switchSettingsTo(app, to);
}

// The new vault path as a QString, for switchSettings.
QString destinationOf(const PendingMove& move)
{
    return decoded(move.to);
}

// switched is the outcome of switchSettings. On failure the move is undone in the reverse order of
// prepareMove: notes list, then copy or rename, then parents. On success a copied vault's old
// folder is removed as far as possible.
Result<Moved> finishMove(PendingMove& move, const Result<void>& switched)
{
    if (!switched.ok()) {
        QString notPutBack = putBack(move.rewritten);
        if (move.copied) {
            const QString left = removeCopy(move);
            // Joins the two notes with "; ", leaving out whichever is empty.
            notPutBack = notPutBack.isEmpty() ? left : left.isEmpty() ? notPutBack : notPutBack + QStringLiteral("; ") + left;
        } else if (auto back = renameBack(move, switched.error()); !back.ok()) {
            OMB_LOG("createFolder.error:%s", qUtf8Printable(back.error()));
            return withPutBack(back.failure(), notPutBack);
        }
        move.parents.undo();
        OMB_LOG("createFolder.error:%s", qUtf8Printable(switched.error()));
        return withPutBack(switched.failure().withDetail(QStringLiteral("the settings could not be changed")), notPutBack);
    }
    // The new place, whether it was a copy, and nothing left behind yet.
    Moved moved{decoded(move.to), move.copied, {}};
    if (move.copied) {
        FileIO::noteBulkWork("vault removal", decoded(move.from));
        QList<Error> failures;
        // What cannot be removed of the old folder does not fail the move; it is returned in
        // leftBehind and logged.
        removeWhatCan(move.from, failures);
        if (!failures.isEmpty()) {
            moved.leftBehind = failures;
            OMB_WARN("The vault now lives in %s, but its old folder %s could not be removed completely (%s). What "
                     "is left there is no longer used and can be deleted.",
                     qUtf8Printable(decoded(move.to)), qUtf8Printable(decoded(move.from)),
                     qUtf8Printable(Error::messages(failures).join(QStringLiteral("; "))));
        }
        syncFolder(parentOf(move.from));
    }
    OMB_LOG("createFolder.error:(null)");
    return moved;
}

void moveAsTask(ItemJobs& jobs, AppDelegate& app, const QString& destination, const QString& title,
                std::function<void(const Result<Moved>&)> done)
{
    // Shared by the worker and done callbacks: the worker fills it in, and done receives it
    // afterwards.
    auto outcome = std::make_shared<Result<Moved>>(Error());
    const QString root = app.settings().stringValue(SettingsKeys::RootDir);
    jobs.runTask(
        title,
        [outcome, root, destination, &app](const ItemJobs::TaskControl& control) {
            // Preparing runs on the worker with the panel's progress and cancellation. The
            // settings switch runs on the owner thread, since it touches app's settings.
            auto prepared = prepareMove(root, destination, Method::RenameWhenPossible, control.progress,
                                        control.cancelled);
            if (!prepared.ok()) {
                *outcome = prepared.failure();
                return;
            }
            PendingMove& move = *prepared.value();
            // Preset to Cancelled so that, if onOwnerThread never runs the switch, finishMove
            // undoes the move as for a failed switch.
            Result<void> switched = Error{Error::Code::Cancelled, QString(), QStringLiteral("Ombrel is quitting")};
            const QString to = destinationOf(move);
            // False only when Ombrel quits first: switched then still says so.
            (void)control.onOwnerThread([&switched, &app, to] { switched = switchSettings(app, to); });
            *outcome = finishMove(move, switched);
        },
        [outcome, done = std::move(done)] { done(*outcome); }, true);
}

// The same steps done synchronously on the caller's thread, without progress or cancellation.
Result<Moved> moveVault(AppDelegate& app, const QString& destination, Method method)
{
    auto prepared = prepareMove(app.settings().stringValue(SettingsKeys::RootDir), destination, method);
    if (!prepared.ok())
        return prepared.failure();
    PendingMove& move = *prepared.value();
    return finishMove(move, switchSettings(app, decoded(move.to)));
}

} // namespace VaultRelocation
