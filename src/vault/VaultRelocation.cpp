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
#include "platform/MacAddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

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

constexpr size_t kChunk = 256 * 1024;

QString decoded(const QByteArray& path)
{
    return QFile::decodeName(path);
}

Error ioError(const QString& what, const QByteArray& path, int errnum)
{
    return Error{QStringLiteral("%1 %2: %3").arg(what, decoded(path), FileIO::systemError(errnum))};
}

QByteArray child(const QByteArray& folder, const QByteArray& name)
{
    return folder + '/' + name;
}

void syncFolder(const QByteArray& path)
{
    Fd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

QByteArray parentOf(const QByteArray& path)
{
    return QFile::encodeName(QFileInfo(decoded(path)).absolutePath());
}

Result<QList<QByteArray>> entriesOf(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return ioError(QStringLiteral("Could not read the folder"), folder, errno);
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
        return ioError(QStringLiteral("Could not read the folder"), folder, readError);
    return names;
}

Result<QByteArray> linkTarget(const QByteArray& path, const struct stat& st)
{
    QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, Qt::Uninitialized);
    const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
    if (n < 0)
        return ioError(QStringLiteral("Could not read the link"), path, errno);
    if (n >= target.size())
        return Error{
            QStringLiteral("Could not read the link %1: it changed while it was read").arg(decoded(path))};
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

// Copies one tree entry by entry. Every file is synced before it is closed
// and every folder once its entries are in it.
class TreeCopy
{
public:
    // False while not even the first folder has been made.
    bool madeAny() const { return m_madeAny; }

    Result<void> copyFolder(const QByteArray& from, const QByteArray& to, const struct stat& st)
    {
        if (::mkdir(to.constData(), 0700) != 0)
            return ioError(QStringLiteral("Could not create the folder"), to, errno);
        m_madeAny = true;
        auto names = entriesOf(from);
        if (!names.ok())
            return Error{names.error()};
        for (const QByteArray& name : std::as_const(names.value())) {
            auto copied = copyEntry(child(from, name), child(to, name));
            if (!copied.ok())
                return copied;
        }
        // The mode last: a folder without write permission still gets its entries.
        if (::chmod(to.constData(), st.st_mode & 07777) != 0)
            return ioError(QStringLiteral("Could not set the permissions of"), to, errno);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
        Fd fd(::open(to.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0 || ::fsync(fd.get()) != 0)
            return ioError(QStringLiteral("Could not sync the folder"), to, errno);
        return success();
    }

private:
    Result<void> copyEntry(const QByteArray& from, const QByteArray& to)
    {
        struct stat st;
        if (::lstat(from.constData(), &st) != 0)
            return ioError(QStringLiteral("Could not read"), from, errno);
        if (S_ISDIR(st.st_mode))
            return copyFolder(from, to, st);
        if (S_ISREG(st.st_mode))
            return copyFile(from, to, st);
        if (S_ISLNK(st.st_mode))
            return copyLink(from, to, st);
        return Error{
            QStringLiteral("Could not copy %1: it is not a file, a folder or a link").arg(decoded(from))};
    }

    Result<void> copyFile(const QByteArray& from, const QByteArray& to, const struct stat& st)
    {
        Fd in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0)
            return ioError(QStringLiteral("Could not open"), from, errno);
        Fd out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0)
            return ioError(QStringLiteral("Could not create"), to, errno);
        std::vector<char> buffer(kChunk);
        for (;;) {
            const ssize_t n = readFully(in.get(), buffer.data(), buffer.size());
            if (n < 0)
                return ioError(QStringLiteral("Could not read"), from, errno);
            if (n == 0)
                break;
            if (!writeFully(out.get(), buffer.data(), size_t(n)))
                return ioError(QStringLiteral("Could not write"), to, errno);
        }
        if (::fchmod(out.get(), st.st_mode & 07777) != 0)
            return ioError(QStringLiteral("Could not set the permissions of"), to, errno);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.get(), times);
        if (::fsync(out.get()) != 0)
            return ioError(QStringLiteral("Could not write"), to, errno);
        if (out.close() != 0)
            return ioError(QStringLiteral("Could not write"), to, errno);
        return success();
    }

    Result<void> copyLink(const QByteArray& from, const QByteArray& to, const struct stat& st)
    {
        auto target = linkTarget(from, st);
        if (!target.ok())
            return Error{target.error()};
        if (::symlink(target.value().constData(), to.constData()) != 0)
            return ioError(QStringLiteral("Could not create the link"), to, errno);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
        return success();
    }

    bool m_madeAny = false;
};

Error differs(const QByteArray& path, const QString& how)
{
    return Error{
        QStringLiteral("The copy of %1 is not the same as the original: %2").arg(decoded(path), how)};
}

Result<void> sameFileContent(const QByteArray& a, const QByteArray& b)
{
    Fd first(::open(a.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (first.get() < 0)
        return ioError(QStringLiteral("Could not open"), a, errno);
    Fd second(::open(b.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (second.get() < 0)
        return ioError(QStringLiteral("Could not open"), b, errno);
    std::vector<char> one(kChunk), two(kChunk);
    for (;;) {
        const ssize_t n = readFully(first.get(), one.data(), one.size());
        if (n < 0)
            return ioError(QStringLiteral("Could not read"), a, errno);
        const ssize_t m = readFully(second.get(), two.data(), two.size());
        if (m < 0)
            return ioError(QStringLiteral("Could not read"), b, errno);
        if (n != m || std::memcmp(one.data(), two.data(), size_t(n)) != 0)
            return differs(a, QStringLiteral("the contents differ"));
        if (n == 0)
            return success();
    }
}

// Compares the copy with the original: the same entries of the same kinds
// and modes, every file's bytes and every link's target.
Result<void> verifyCopy(const QByteArray& from, const QByteArray& to)
{
    struct stat a, b;
    if (::lstat(from.constData(), &a) != 0)
        return ioError(QStringLiteral("Could not read"), from, errno);
    if (::lstat(to.constData(), &b) != 0)
        return differs(from, FileIO::systemError(errno));
    if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT))
        return differs(from, QStringLiteral("not of the same kind"));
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
        if (a.st_size != b.st_size)
            return differs(from, QStringLiteral("the sizes differ"));
        return sameFileContent(from, to);
    }
    auto names = entriesOf(from);
    if (!names.ok())
        return Error{names.error()};
    auto copiedNames = entriesOf(to);
    if (!copiedNames.ok())
        return Error{copiedNames.error()};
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
void removeWhatCan(const QByteArray& path, QStringList& failures)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            failures.append(ioError(QStringLiteral("Could not remove"), path, errno).message);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        auto names = entriesOf(path);
        if (!names.ok()) {
            failures.append(names.error());
            return;
        }
        for (const QByteArray& name : std::as_const(names.value()))
            removeWhatCan(child(path, name), failures);
        if (::rmdir(path.constData()) != 0 && failures.isEmpty())
            failures.append(ioError(QStringLiteral("Could not remove"), path, errno).message);
        return;
    }
    if (::unlink(path.constData()) != 0)
        failures.append(ioError(QStringLiteral("Could not remove"), path, errno).message);
}

// The path with every existing leading part resolved, so that a path through
// a link is compared by where it really leads.
QString resolvedPath(const QString& path)
{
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
    if (canonical.isEmpty())
        canonical = existing;
    if (rest.isEmpty())
        return canonical;
    return canonical == QLatin1String("/") ? canonical + rest : canonical + QLatin1Char('/') + rest;
}

bool isSameOrInside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The missing folders above the destination, made one by one so that a
// failed move can take away exactly those.
class CreatedParents
{
public:
    Result<void> make(const QString& folder)
    {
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
                return ioError(QStringLiteral("Could not create the folder"), name, errno);
            m_made.append(name);
        }
        if (!FileIO::isDirectory(folder))
            return Error{QStringLiteral("Could not create the folder %1: a file of that name is in the way")
                             .arg(folder)};
        return success();
    }

    // Removes the folders made, innermost first, as long as they are empty.
    void undo()
    {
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
    QString path;
    QByteArray before;
};

void putBack(const QList<Rewritten>& rewritten)
{
    for (const Rewritten& file : rewritten)
        (void)FileIO::writeFileAtomically(file.path, file.before);
}

Result<QList<Rewritten>> rebaseNotes(const QString& fromRoot, const QString& toRoot)
{
    QList<Rewritten> rewritten;
    ListFile::Context context;
    context.kind = ListFile::Kind::Notes;
    context.ownerTag = kNotesOwner;
    context.macAddress = MacAddress::current();
    const QString list = toRoot + QStringLiteral("/GroupNoteslist.plist");
    const QString oldPrefix = fromRoot + QLatin1Char('/');
    // A sealed vault keeps its key at its new place.
    if (const auto key = VaultKeys::keyFor(fromRoot))
        VaultKeys::hold(toRoot, key);
    for (const QString& file : {list, ListFile::previousGenerationOf(list)}) {
        if (!FileIO::existsNoFollow(file))
            continue;
        auto before = FileIO::readFile(file);
        if (!before.ok()) {
            putBack(rewritten);
            return Error{before.error()};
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
                if (note->path.startsWith(oldPrefix)) {
                    note->path = toRoot + QLatin1Char('/') + note->path.mid(oldPrefix.size());
                    changed = true;
                }
            }
        }
        if (!changed)
            continue;
        auto stored = VaultKeys::encode(toRoot, ListFile::fileIdOf(file), ListFile::encode(groups.value()));
        if (!stored.ok()) {
            putBack(rewritten);
            return Error{QStringLiteral("The notes list could not be moved with the vault: %1").arg(stored.error())};
        }
        if (auto written = FileIO::writeFileAtomically(file, stored.value()); !written.ok()) {
            putBack(rewritten);
            return Error{QStringLiteral("The notes list could not be moved with the vault: %1").arg(written.error())};
        }
        rewritten.append({file, before.value()});
    }
    return rewritten;
}

// Points the settings file and the defaults store at the new path; on
// failure both keep the old one.
Result<void> switchSettings(AppDelegate& app, const QString& to)
{
    DefaultsStore defaults;
    const bool hadDefault = defaults.contains(SettingsKeys::RootDir);
    const QVariant oldDefault = defaults.value(SettingsKeys::RootDir);
    auto restoreDefaults = [&] {
        if (hadDefault)
            defaults.setValue(SettingsKeys::RootDir, oldDefault);
        else
            defaults.remove(SettingsKeys::RootDir);
        (void)defaults.sync();
    };
    defaults.setValue(SettingsKeys::RootDir, to);
    auto synced = defaults.sync();
    if (!synced.ok()) {
        restoreDefaults();
        return synced;
    }
    Settings& settings = app.settings();
    const QJsonValue oldValue = settings.value(SettingsKeys::RootDir);
    settings.setValue(SettingsKeys::RootDir, to);
    auto saved = app.updateSettings();
    if (!saved.ok()) {
        settings.setValue(SettingsKeys::RootDir, oldValue);
        restoreDefaults();
        return saved;
    }
    return success();
}

Result<Moved> renameVault(AppDelegate& app, const QByteArray& from, const QByteArray& to, bool& crossDevice)
{
    crossDevice = false;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        const int err = errno;
        // Another file system, or one that cannot rename without replacing: copy instead.
        if (err == EXDEV || err == EINVAL || err == ENOSYS || err == ENOTSUP) {
            crossDevice = true;
            return Error{FileIO::systemError(err)};
        }
        if (err == EEXIST || err == ENOTEMPTY)
            return Error{QStringLiteral("%1 already exists").arg(decoded(to))};
        return ioError(QStringLiteral("Could not move the vault to"), to, err);
    }
    syncFolder(parentOf(from));
    syncFolder(parentOf(to));
    auto rebased = rebaseNotes(VaultPaths::root(), decoded(to));
    auto switched = rebased.ok() ? switchSettings(app, decoded(to)) : Result<void>(Error{rebased.error()});
    if (switched.ok())
        return Moved{decoded(to), false, QString()};
    if (rebased.ok())
        putBack(rebased.value());
    if (::renameat2(AT_FDCWD, to.constData(), AT_FDCWD, from.constData(), RENAME_NOREPLACE) != 0) {
        return Error{
            QStringLiteral("The vault was moved to %1, but the settings could not be changed (%2) and the "
                           "folder could not be moved back (%3). Move it back to %4 before you quit.")
                .arg(decoded(to), switched.error(), FileIO::systemError(errno), decoded(from))};
    }
    syncFolder(parentOf(from));
    syncFolder(parentOf(to));
    return Error{QStringLiteral("The settings could not be changed: %1").arg(switched.error())};
}

Result<Moved> copyVault(AppDelegate& app, const QByteArray& from, const QByteArray& to, const struct stat& st)
{
    auto removeCopy = [&] {
        // The folder at `to` did not exist before this move: all of it is ours.
        (void)FileIO::removeTree(decoded(to));
        syncFolder(parentOf(to));
    };
    TreeCopy copy;
    if (auto copied = copy.copyFolder(from, to, st); !copied.ok()) {
        // When the destination itself could not be made, whatever is there is not ours.
        if (copy.madeAny())
            removeCopy();
        return Error{
            QStringLiteral("The vault could not be copied to %1. %2").arg(decoded(to), copied.error())};
    }
    syncFolder(parentOf(to));
    if (auto same = verifyCopy(from, to); !same.ok()) {
        removeCopy();
        return Error{QStringLiteral("The copy of the vault could not be verified. %1").arg(same.error())};
    }
    auto rebased = rebaseNotes(VaultPaths::root(), decoded(to));
    if (!rebased.ok()) {
        removeCopy();
        return Error{rebased.error()};
    }
    if (auto switched = switchSettings(app, decoded(to)); !switched.ok()) {
        removeCopy();
        return Error{QStringLiteral("The settings could not be changed: %1").arg(switched.error())};
    }
    Moved moved{decoded(to), true, QString()};
    QStringList failures;
    removeWhatCan(from, failures);
    if (!failures.isEmpty()) {
        moved.leftBehind =
            QStringLiteral("The vault now lives in %1, but its old folder %2 could not be removed "
                           "completely (%3). What is left there is no longer used and can be deleted.")
                .arg(decoded(to), decoded(from), failures.join(QStringLiteral("; ")));
    }
    syncFolder(parentOf(from));
    return moved;
}

Result<Moved> checkedMove(AppDelegate& app, const QString& destination, Method method)
{
    if (destination.trimmed().isEmpty())
        return Error{QStringLiteral("No new place was chosen for the vault.")};
    if (QDir::isRelativePath(destination))
        return Error{QStringLiteral("The new place of the vault must be a full path: %1").arg(destination)};
    const QString root = app.settings().stringValue(SettingsKeys::RootDir);
    if (root.isEmpty())
        return Error{QStringLiteral("No vault is set up yet, so there is nothing to move.")};
    const QByteArray from = QFile::encodeName(root);
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return Error{QStringLiteral("The vault folder %1 cannot be found (%2).")
                         .arg(root, FileIO::systemError(errno))};
    if (S_ISLNK(st.st_mode))
        return Error{
            QStringLiteral("The vault folder %1 is a link to another place; move the folder it leads to "
                           "instead.")
                .arg(root)};
    if (!S_ISDIR(st.st_mode))
        return Error{QStringLiteral("The vault folder %1 is not a folder.").arg(root)};

    const QString target = QDir::cleanPath(destination);
    if (FileIO::existsNoFollow(target))
        return Error{
            QStringLiteral("%1 already exists. Choose a name that is not in use: the vault is never put "
                           "into or over something that is already there.")
                .arg(target)};
    const QString resolvedRoot = resolvedPath(QDir::cleanPath(root));
    if (isSameOrInside(target, QDir::cleanPath(root)) || isSameOrInside(resolvedPath(target), resolvedRoot))
        return Error{QStringLiteral("%1 is inside the vault folder %2. Choose a place outside the vault.")
                         .arg(target, root)};

    CreatedParents parents;
    if (auto made = parents.make(QFileInfo(target).path()); !made.ok()) {
        parents.undo();
        return Error{made.error()};
    }
    const QByteArray to = QFile::encodeName(target);
    Result<Moved> moved = Error{QString()};
    bool copyNeeded = method == Method::Copy;
    if (!copyNeeded)
        moved = renameVault(app, from, to, copyNeeded);
    if (copyNeeded)
        moved = copyVault(app, from, to, st);
    if (!moved.ok())
        parents.undo();
    return moved;
}

} // namespace

Result<Moved> moveVault(AppDelegate& app, const QString& destination, Method method)
{
    OMB_LOG("%s----%s", qUtf8Printable(destination), kPanelTitle.data());
    auto moved = checkedMove(app, destination, method);
    OMB_LOG("createFolder.error:%s", moved.ok() ? "(null)" : qUtf8Printable(moved.error()));
    if (moved.ok() && !moved.value().leftBehind.isEmpty())
        OMB_WARN("%s", qUtf8Printable(moved.value().leftBehind));
    return moved;
}

} // namespace VaultRelocation
