/*
 * Removes a hide's original, first overwriting its regular files when the choice asks for it.
 * collect walks the tree without following links into a flat list of files, removeOriginal turns
 * their sizes times the passes into one progress total, and overwrite writes each file chunk by
 * chunk with the byte patternOf gives each pass. The hooks carry cancelling, progress and a
 * per-pass callback, and FileIO::removeTree removes the tree however the overwriting went.
 */
#include "SecureErase.h"

#include "app/Settings.h"
#include "app/SettingsKeys.h"
#include "core/FileIO.h"
#include "core/Log.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SecureErase {

namespace {

constexpr qint64 kChunk = 1 << 20;

struct Target
{
    QString path;
    qint64 size = 0;
};

// Every regular file under path with one link; the others are counted.
void collect(const QString& path, QList<Target>* targets, Report* report)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // lstat rather than stat, so a symbolic link is seen as a link and is neither added nor
    // descended into; a path lstat cannot read is passed over.
    if (::lstat(name.constData(), &st) != 0)
        return;
    // Only a regular file with more than one link adds to filesSkipped; links, devices and other
    // kinds add nothing and are left to the removal.
    if (S_ISREG(st.st_mode)) {
        if (st.st_nlink > 1) {
            OMB_LOG("secure erase: %s has %lu links, only unlinked", name.constData(),
                    static_cast<unsigned long>(st.st_nlink));
            ++report->filesSkipped;
            return;
        }
        targets->append({path, qint64(st.st_size)});
        return;
    }
    if (!S_ISDIR(st.st_mode))
        return;
    DIR* dir = ::opendir(name.constData());
    if (!dir)
        return;
    // The names are read in full and the directory closed before recursing, so only one directory
    // stream is open at a time.
    QStringList entries;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            entries.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    for (const QString& entry : std::as_const(entries))
        collect(path + QLatin1Char('/') + entry, targets, report);
}

QString systemError(const QString& what, const QString& path, int error)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

// Overwrites one file pass by pass. Returns an error text, empty on success.
QString overwrite(const Target& target, int passes, const Hooks& hooks, qint64* done, qint64 total, bool* cancelled)
{
    const QByteArray name = QFile::encodeName(target.path);
    // O_NOFOLLOW makes the open fail if the path has become a symbolic link since it was
    // collected.
    int fd = ::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        // A read-only original of one's own: it goes anyway, so it may be written.
        struct stat st;
        // Only the owner's write bit is added to the mode; a file owned by someone else keeps its
        // EACCES error.
        if (::lstat(name.constData(), &st) == 0 && st.st_uid == ::geteuid() &&
            ::chmod(name.constData(), (st.st_mode & 07777) | S_IWUSR) == 0)
            fd = ::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return systemError(QStringLiteral("Could not open"), target.path, errno);
    // The buffer is the file's size capped at one chunk, and at least 1 byte; an empty file writes
    // nothing but is still flushed on each pass.
    QByteArray buffer(int(std::min(kChunk, std::max<qint64>(target.size, 1))), '\0');
    QString error;
    for (int pass = 0; pass < passes && error.isEmpty(); ++pass) {
        const int pattern = patternOf(pass, passes);
        if (pattern >= 0)
            buffer.fill(char(pattern));
        for (qint64 offset = 0; offset < target.size;) {
            if (hooks.cancelled && hooks.cancelled()) {
                *cancelled = true;
                ::close(fd);
                // No error text: the caller tells a cancel from a success by the cancelled flag.
                return {};
            }
            const qint64 length = std::min<qint64>(buffer.size(), target.size - offset);
            if (pattern < 0) {
                QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(buffer.data()),
                                                      buffer.size() / int(sizeof(quint32)));
            }
            const ssize_t written = ::pwrite(fd, buffer.constData(), size_t(length), off_t(offset));
            if (written < 0 && errno == EINTR)
                continue;
            // A write of zero bytes is reported as EIO, so the loop cannot spin without progress.
            if (written <= 0) {
                error = systemError(QStringLiteral("Could not overwrite"), target.path, written < 0 ? errno : EIO);
                break;
            }
            // A short write advances offset only by what was written; the next round writes the
            // rest.
            offset += written;
            *done += written;
            if (hooks.progress)
                hooks.progress(*done, total);
        }
        if (error.isEmpty() && ::fdatasync(fd) != 0)
            error = systemError(QStringLiteral("Could not flush"), target.path, errno);
        if (error.isEmpty() && hooks.afterPass)
            hooks.afterPass(target.path, pass);
    }
    ::close(fd);
    return error;
}

} // namespace

int passesForMethod(qint64 method)
{
    switch (method) {
    case 1: return 3;
    case 2: return 7;
    default: return 1;
    }
}

int patternOf(int pass, int passes)
{
    // Alternating ones, zeros and random data, always ending on zeros, so
    // the file reads as zeros to anyone who still holds it open.
    if (pass == passes - 1)
        return 0x00;
    switch (pass % 3) {
    case 0: return -1;
    case 1: return 0xFF;
    default: return 0x00;
    }
}

Choice choiceFrom(const Settings& settings)
{
    return {settings.boolValue(SettingsKeys::EraseAfterHiding),
            passesForMethod(settings.intValue(SettingsKeys::SecureEraseMethod))};
}

Hooks hooksFor(const FileModelPtr& item, const HidingEngine::ProgressBlock& progress)
{
    Hooks hooks;
    hooks.cancelled = [item] { return item->isCancel.load(); };
    if (progress) {
        hooks.progress = [item, progress](qint64 done, qint64 total) {
            // Scales the erase onto the item's size: with a fileSize of 1000 and 150 of 600 bytes
            // done, it reports 250. The first argument is always 0.
            if (total > 0)
                progress(0, float(double(item->fileSize) * double(done) / double(total)));
        };
    }
    return hooks;
}

Result<Report> removeOriginal(const QString& path, const Choice& choice, const Hooks& hooks)
{
    Report report;
    if (choice.overwrites()) {
        QList<Target> targets;
        collect(path, &targets, &report);
        qint64 total = 0;
        // Every pass counts: two files of 100 and 300 bytes with 3 passes give a total of 1200.
        for (const Target& target : std::as_const(targets))
            total += target.size * choice.passes;
        qint64 done = 0;
        for (const Target& target : std::as_const(targets)) {
            const QString error = overwrite(target, choice.passes, hooks, &done, total, &report.cancelled);
            if (report.cancelled) {
                OMB_LOG("secure erase cancelled: the rest of the original is removed without overwriting");
                break;
            }
            if (!error.isEmpty()) {
                OMB_LOG("secure erase: %s", qUtf8Printable(error));
                // Only the first error is kept in the report; later ones are only logged, and the
                // remaining files are still overwritten.
                if (report.overwriteError.isEmpty())
                    report.overwriteError = error;
                continue;
            }
            ++report.filesOverwritten;
        }
    }
    // Runs whether the overwriting ran, failed or was cancelled; only the removal's own failure
    // fails the result.
    auto removed = FileIO::removeTree(path);
    if (!removed.ok())
        return removed.failure();
    return report;
}

} // namespace SecureErase
