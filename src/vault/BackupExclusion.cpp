/*
 * Writes and removes the marker files that backup tools look for in the vault folder. exclude
 * writes all of them and include removes them again, while isExcluded reports whether all are
 * present.
 */
#include "BackupExclusion.h"

#include "core/FileIO.h"

#include <QDir>
#include <QFile>

namespace {

// The first line every CACHEDIR.TAG starts with, without which tools
// ignore the tag.
const QByteArray kCacheDirSignature = QByteArrayLiteral("Signature: 8a477f597d28d172789f06886806bc55");

// Only CACHEDIR.TAG starts with the signature line; every marker carries the same explanatory
// note.
QByteArray contentOf(const QString& name)
{
    const QByteArray why = QByteArrayLiteral(
        "# This folder is an Ombrel vault whose owner chose to keep it out of backups\n"
        "# (Preferences > Password > Include the vault in backups).\n");
    return name == QLatin1String("CACHEDIR.TAG") ? kCacheDirSignature + '\n' + why : why;
}

} // namespace

namespace BackupExclusion {

QStringList markerNames()
{
    return {QStringLiteral("CACHEDIR.TAG"), QStringLiteral(".deja-dup-ignore"), QStringLiteral(".nobackup")};
}

Result<void> exclude(const QString& vaultRoot)
{
    // A missing folder fails before anything is written.
    if (!QFileInfo(vaultRoot).isDir())
        return Error{Error::Code::NotFound, vaultRoot, QStringLiteral("the vault folder")};
    for (const QString& name : markerNames()) {
        // The first failed write ends the loop; markers already written stay.
        auto written = FileIO::writeFileAtomically(QDir(vaultRoot).filePath(name), contentOf(name));
        if (!written.ok())
            return written;
    }
    return success();
}

Result<void> include(const QString& vaultRoot)
{
    for (const QString& name : markerNames()) {
        const QString path = QDir(vaultRoot).filePath(name);
        QFile file(path);
        if (!file.exists())
            continue;
        if (name == QLatin1String("CACHEDIR.TAG")) {
            if (!file.open(QIODevice::ReadOnly))
                return Error{Error::Code::ReadFailed, path, file.errorString()};
            // Reads up to 4096 bytes and compares them with exactly what exclude writes, so any
            // other tag content is left in place.
            const bool ours = file.read(4096) == contentOf(name);
            file.close();
            if (!ours)
                continue;
        }
        if (!file.remove())
            return Error{Error::Code::RemoveFailed, path, file.errorString()};
    }
    return success();
}

bool isExcluded(const QString& vaultRoot)
{
    for (const QString& name : markerNames()) {
        // One missing marker is enough to report the folder as not excluded.
        if (!QFileInfo::exists(QDir(vaultRoot).filePath(name)))
            return false;
    }
    return true;
}

} // namespace BackupExclusion
