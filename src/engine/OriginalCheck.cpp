/*
 * Compares what now lies at a hidden item's place with its manifest, without following links.
 * compare opens the item's parent folder once and looks each manifest entry up through it. A
 * missing entry is skipped; a changed kind or link target is recorded; a file is hashed only when
 * its size matches but its times do not. For a folder item, walk then lists everything below it,
 * and any path the manifest does not list counts as added. summary turns both lists into a short
 * message.
 */
#include "OriginalCheck.h"

#include "core/Dir.h"
#include "core/Fd.h"
#include "core/FileIO.h"

#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OriginalCheck {

namespace {

// Each manifest kind matches one stat file type, so a pipe, socket or device matches none. The
// trailing return covers a kind value outside the enum.
bool sameKind(Manifest::Kind kind, mode_t mode)
{
    switch (kind) {
    case Manifest::Kind::File:
        return S_ISREG(mode);
    case Manifest::Kind::Folder:
        return S_ISDIR(mode);
    case Manifest::Kind::Link:
        return S_ISLNK(mode);
    }
    return false;
}

// The modification time must match to the nanosecond. The change time counts only when the
// manifest recorded it, since older manifests leave ctimeSeconds empty.
bool sameTimes(const Manifest::Entry& entry, const struct stat& st)
{
    if (entry.mtimeSeconds != qint64(st.st_mtim.tv_sec) || entry.mtimeNanoseconds != qint32(st.st_mtim.tv_nsec))
        return false;
    // Kept since manifests record it: an edit that put the old time back.
    if (entry.ctimeSeconds
        && (*entry.ctimeSeconds != qint64(st.st_ctim.tv_sec) || entry.ctimeNanoseconds != qint32(st.st_ctim.tv_nsec)))
        return false;
    return true;
}

// The file's content hash, read without following a link.
Result<QByteArray> hashOf(const Dir& place, const QString& relative, const Manifest::Entry& entry)
{
    // O_NONBLOCK keeps the open from waiting if a pipe has taken the file's place since the stat.
    auto opened = place.openFile(relative, O_RDONLY | O_NONBLOCK);
    if (!opened.ok())
        return opened.failure();
    Fd fd(opened.value());
    // Uses the manifest's own algorithm so the two hashes are comparable. Its size lets a file of
    // kBackgroundFrom bytes or more hash on a thread of its own.
    ContentHash hash(entry.hashAlgorithm, entry.size);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), size_t(buffer.size()));
        if (n < 0) {
            // An interrupted read is retried; any other error aborts the whole compare.
            if (errno == EINTR)
                continue;
            return Error::io(Error::Code::ReadFailed, place.pathOf(relative), errno);
        }
        // A zero-byte read is the end of the file, so an empty file gives the hash of no data.
        if (n == 0)
            break;
        hash.add(buffer.constData(), n);
    }
    return hash.result();
}

// The buffer starts one byte larger than the length stat reported. If readlinkat fills it
// completely, the target may have grown, so the buffer doubles and the read repeats. For example,
// st_size 10 gives 11 bytes, and a 10-byte result is complete. Any readlinkat error gives nullopt.
std::optional<QByteArray> linkTargetAt(const Dir& parent, const QByteArray& name, qint64 length)
{
    QByteArray raw(std::max<qint64>(length, 0) + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlinkat(parent.fd(), name.constData(), raw.data(), size_t(raw.size()));
        if (n < 0)
            return std::nullopt;
        if (n < raw.size()) {
            raw.truncate(n);
            return raw;
        }
        raw.resize(raw.size() * 2);
    }
}

// Every entry below the folder at relative (its open descriptor dir),
// parents before children, as relative paths below the item.
Result<void> walk(const Dir& place, const QString& relative, const QString& below, QStringList& found)
{
    auto dir = place.openDir(relative);
    if (!dir.ok())
        return dir.failure();
    // closedir closes the descriptor the DIR owns. The stream therefore works on a duplicate,
    // while dir keeps its own descriptor for the fstatat calls.
    const int listed = ::dup(dir.value().fd());
    DIR* handle = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!handle) {
        if (listed >= 0)
            ::close(listed);
        return Error::io(Error::Code::ReadFailed, place.pathOf(relative), errno);
    }
    // Names are gathered and the stream closed before recursing, so at most one directory stream
    // is open at a time.
    QList<QPair<QString, bool>> children;
    while (const dirent* entry = ::readdir(handle)) {
        if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
            continue;
        struct stat st;
        // AT_SYMLINK_NOFOLLOW makes a link to a folder count as no folder, so the walk never
        // descends through links. A failed fstatat also counts as no folder, but its name is still
        // listed.
        const bool folder = ::fstatat(dir.value().fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        children.append({QFile::decodeName(entry->d_name), folder});
    }
    ::closedir(handle);
    for (const auto& [name, folder] : std::as_const(children)) {
        const QString path = below.isEmpty() ? name : below + QLatin1Char('/') + name;
        found.append(path);
        if (folder) {
            auto deeper = walk(place, relative + QLatin1Char('/') + name, path, found);
            if (!deeper.ok())
                return deeper;
        }
    }
    return success();
}

} // namespace

// Changed paths come first, then added ones, and only the first five are named. For example, 3
// changed and 4 added give five names followed by " and 2 more".
QString Differences::summary() const
{
    QStringList all;
    for (const QString& path : changed)
        all.append(path.isEmpty() ? QStringLiteral("the item itself (changed)") : path + QStringLiteral(" (changed)"));
    for (const QString& path : added)
        all.append(path + QStringLiteral(" (new)"));
    const int shown = 5;
    QString text = all.mid(0, shown).join(QStringLiteral(", "));
    if (all.size() > shown)
        text += QStringLiteral(" and %1 more").arg(all.size() - shown);
    return text;
}

Result<Differences> compare(const QString& path, const Manifest& manifest, bool contentMayBeOverwritten)
{
    FileIO::noteBulkWork("compare with the manifest", path);
    Differences differences;
    const QFileInfo info(path);
    // The item's own folder is where the user keeps it, as the user set it up.
    auto parent = Dir::open(info.absolutePath());
    if (!parent.ok()) {
        // If the parent folder is gone, nothing of the item is left, and that counts as no
        // differences.
        if (parent.errorCode() == Error::Code::NotFound)
            return differences;
        return parent.failure();
    }
    const Dir& place = parent.value();
    const QString name = info.fileName();
    // Indexes manifest paths by their text. After the loop it finds the item's own entry (the
    // empty path) and tells new entries from listed ones.
    QHash<QString, const Manifest::Entry*> listed;
    for (const Manifest::Entry& entry : manifest.entries)
        listed.insert(entry.path, &entry);

    for (const Manifest::Entry& entry : manifest.entries) {
        // Paths are looked up below the parent. For example, item "docs" and entry "a/b.txt" give
        // "docs/a/b.txt".
        const QString relative = entry.path.isEmpty() ? name : name + QLatin1Char('/') + entry.path;
        auto found = place.stat(relative);
        if (!found.ok()) {
            if (found.errorCode() == Error::Code::NotFound)
                continue;
            // A link or a file where a folder of the item was.
            if (found.errorCode() == Error::Code::BadPlace || found.errorCode() == Error::Code::InTheWay) {
                differences.changed.append(entry.path);
                continue;
            }
            return found.failure();
        }
        const struct stat& st = found.value();
        if (!sameKind(entry.kind, st.st_mode)) {
            differences.changed.append(entry.path);
            continue;
        }
        switch (entry.kind) {
        case Manifest::Kind::Folder:
            // Its times change as its entries go; what it holds is compared entry by entry.
            break;
        case Manifest::Kind::Link: {
            const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
            // The link is read from its own folder so that readlinkat gets a bare name.
            // "docs/sub/l" gives holder "docs/sub" and name "l". With no slash, the parent itself
            // is reopened.
            auto holder = slash < 0 ? Dir::open(place.path()) : place.openDir(relative.left(slash));
            const auto target = holder.ok()
                ? linkTargetAt(holder.value(), QFile::encodeName(relative.mid(slash + 1)), qint64(st.st_size))
                : std::nullopt;
            // A folder that cannot be opened, or a target that cannot be read, also counts as a
            // changed link.
            if (!target || *target != entry.target.toUtf8())
                differences.changed.append(entry.path);
            break;
        }
        case Manifest::Kind::File:
            // Here the file content is not judged at all: only the kind check above applies.
            if (contentMayBeOverwritten)
                break;
            // Same size and times is taken as unchanged without reading. A different size is a
            // change, again without reading. Only same size with different times costs a full
            // hash.
            if (qint64(st.st_size) == entry.size && sameTimes(entry, st))
                break;
            if (qint64(st.st_size) != entry.size) {
                differences.changed.append(entry.path);
                break;
            }
            auto hash = hashOf(place, relative, entry);
            if (!hash.ok())
                return hash.failure();
            if (hash.value() != entry.contentHash)
                differences.changed.append(entry.path);
            break;
        }
    }
    const Manifest::Entry* top = listed.value(QString());
    auto here = place.stat(name);
    // Looks for new entries only while both the manifest and the place have a folder as the item;
    // a file has nothing below it.
    if (top && top->kind == Manifest::Kind::Folder && here.ok() && S_ISDIR(here.value().st_mode)) {
        QStringList present;
        auto walked = walk(place, name, QString(), present);
        if (!walked.ok())
            return walked.failure();
        for (const QString& entry : std::as_const(present)) {
            if (!listed.contains(entry))
                differences.added.append(entry);
        }
    }
    return differences;
}

} // namespace OriginalCheck
