#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Whole-file reads and writes with every step checked. Messages name the file
// and the system's reason, so that callers can show them as they are.
namespace FileIO {

// Reads a whole file. Files larger than maxSize are refused rather than read.
Result<QByteArray> readFile(const QString& path, qint64 maxSize = 64 * 1024 * 1024);

// How much of a write is on disk when writeFileAtomically returns.
enum class Sync {
    // The file and its folder: the new content is durable.
    FileAndFolder,
    // The file only: after a crash, the name holds the old content or the
    // new, both whole; the caller syncs the folder (or the file system,
    // syncFileSystem below) once for several files of it.
    File,
    // Nothing: the caller syncs the whole file system afterwards, and a crash
    // before then may leave the new file empty or missing. Only for a file
    // that nothing relies on until that sync.
    Nothing,
};

// Writes data to a new file beside path and renames it over path: a reader
// sees either the old or the new content, never a mix. With the default
// sync, the new content is on disk when this returns success.
Result<void> writeFileAtomically(const QString& path, const QByteArray& data, Sync sync = Sync::FileAndFolder);

// Writes data to the file at path, made or emptied first, in place: a crash
// may leave it with part of data. For files nothing reads before the caller
// has synced them, and that are dropped whole when that sync never came.
Result<void> writeFileInPlace(const QString& path, const QByteArray& data);

// Adds data at the end of the file at path, which is made (private to the
// user) when it is not there. Durable when it returns with the default sync;
// a crash before then may leave any part of data written, or none.
Result<void> appendToFile(const QString& path, const QByteArray& data, Sync sync = Sync::FileAndFolder);

// Syncs a folder, so that the names made, renamed or removed in it stay.
Result<void> syncFolder(const QString& folder);

// Syncs everything written to the file system that holds path (syncfs):
// one barrier for many files written without syncs of their own.
Result<void> syncFileSystem(const QString& path);

// Creates a folder and its missing parents; success when it already exists.
Result<void> makeDirectories(const QString& path);

// Removes a file, a link or a whole folder (links are removed, never
// followed); success when nothing is there.
Result<void> removeTree(const QString& path);
// The same for the entry name in the open folder (path names it in errors).
Result<void> removeTreeAt(int folder, const QByteArray& name, const QString& path);

bool exists(const QString& path);
// True when anything is at path, a dangling link included.
bool existsNoFollow(const QString& path);
bool isDirectory(const QString& path);
// When what path names (links followed) was made, in seconds since the epoch:
// its birth time where the file system keeps one, else when its content last
// changed; nothing when it cannot be looked at.
std::optional<qint64> createdSecs(const QString& path);

// The system's text for an errno value.
QString systemError(int errnum);

// Bulk file work (walking, copying, comparing or removing whole trees,
// hashing or decoding whole files) must never run on the interface thread,
// where it would freeze the window. The operations that do such work call
// noteBulkWork first; while a test has armed the check, each call made from
// the thread of the application object is recorded ("what: path").
void noteBulkWork(const char* what, const QString& path);
void armInterfaceThreadCheck(bool armed);
// What was recorded since the check was armed or last asked; clears it.
QStringList takeInterfaceThreadWork();

} // namespace FileIO
