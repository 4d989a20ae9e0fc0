#pragma once

#include "GroupModel.h"
#include "core/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The list files: XML property lists whose top level is an array with one
// dictionary per group, each holding its items under "FileModel".
//
// A list file is outside input (a portable vault's list comes from whatever
// stick is plugged in), so reading never trusts it: a value of the wrong type
// reads as a missing key, and records that would point the program outside
// its vault are dropped with a log line.
namespace ListFile {

enum class Kind { System = 0, Portable = 1, Notes = 2 };

struct Context
{
    Kind kind = Kind::System;
    // The owner tag every loaded group and item gets.
    QString ownerTag;
    // System and notes lists: the address given to items stored without one.
    QString macAddress;
    // Portable lists: the name the volume is mounted under now.
    QString volumeName;
    // Portable lists: read each item's "macAddress" too (opening a vault does).
    bool readItemAddresses = false;
};

enum class Status { Loaded, Missing, Unreadable };

struct Loaded
{
    Status status = Status::Missing;
    GroupList groups;
    Error error; // why the file is unreadable
};

// The XML form of a list. With a password, it is written as every group's
// "password"; otherwise each group's own password, when it has one.
QByteArray encode(const GroupList& groups, const std::optional<QString>& password = std::nullopt);

// Fails when the bytes are not a property list or its top level is not an array.
Result<GroupList> decode(const QByteArray& bytes, const Context& context);

// In a sealed vault folder a list file is sealed under the vault's key,
// bound to this identifier (the same for both generations of a list).
QByteArray fileIdOf(const QString& path);

Loaded load(const QString& path, const Context& context);

// Reads and decodes a list on any thread ahead of its use (at login, while
// the window still shows the password box). The next load of the same path
// with the same context takes what was read, as long as the file on disk is
// still the very one that was read; otherwise it reads the file itself.
// Only a list that read whole is kept.
void readAhead(const QString& path, const Context& context);
// Drops whatever was read ahead and not taken (the vault locks, or its
// opening failed): it holds the vault's list in the clear.
void forgetReadAhead();

// The previous generation of a list file: the file as it was before the
// latest save, kept beside it.
QString previousGenerationOf(const QString& path);

// Loads a list file and never gives up on one that is there but unreadable:
// such a file is moved aside under a name that says so (and never written
// again), and the previous generation is loaded in its place; so is the
// previous generation of a file that is missing. notices receives what the
// user must be told. The status is that of what was finally loaded, and
// fromPreviousGeneration says whether it came from there.
struct Recovered
{
    Loaded loaded;
    bool fromPreviousGeneration = false;
};
Recovered loadWithGenerations(const QString& path, const Context& context, QList<Error>* notices);

// Reads the list file at path (either generation) as a load does and says
// whether it opens and parses as a list, without keeping anything of it.
Result<void> check(const QString& path);

// Keeps the current file, when it reads as a list, as the previous generation.
Result<void> keepPreviousGeneration(const QString& path);

// Keeps the previous generation, then writes the list atomically: at every
// moment one whole, readable generation is on disk.
Result<void> save(const QString& path, const GroupList& groups,
                  const std::optional<QString>& password = std::nullopt);

// Saves that may be written on another thread than the one that changes the
// list. Each takes a number when its content is taken (on the list's own
// thread, in the order of the changes) and is written with it, on any
// thread: a save whose content is older than what a save of the same file
// wrote already is left out (that file holds everything it held), and saves
// of list files never overlap.
quint64 nextSaveNumber(const QString& path);
Result<void> saveNumbered(const QString& path, quint64 number, const GroupList& groups,
                          const std::optional<QString>& password = std::nullopt);

// Test seam: called with the path of every list file about to be written,
// on the thread that writes it.
void setWriteHookForTesting(std::function<void(const QString& path)> hook);

// A copy of a list's values (new records with the values a list stores and
// the size, none of a running job's state), to be written or worked on by
// another thread while the list itself goes on changing.
GroupList snapshotOf(const GroupList& groups);

// A path that stays strictly inside whatever folder it is joined to: relative,
// without ".." components or NUL characters, and not the folder itself.
bool isContainedRelativePath(const QString& path);

} // namespace ListFile
