#pragma once

#include "core/FileIO.h"
#include "core/Result.h"
#include "model/FileModel.h"

#include <QList>
#include <QString>

// What a running hide or unhide must leave behind for the next start to put
// the vault right after a crash: one small file per item in progress, in the
// ".ombrel-jobs" folder beside the item stores, removed once the list is
// saved. Before each step that changes the user's files, a line naming the
// phase is added to it (and synced); the last whole line is where the item
// stands.
class JobJournal
{
public:
    enum class Operation { Hide, Unhide };
    // Hide:   Copy -> RemoveSource -> Done.  Unhide: Restore -> RemoveStore -> Done.
    enum class Phase { Copy, RemoveSource, Restore, RemoveStore, Done };

    struct Entry
    {
        Operation operation = Operation::Hide;
        Phase phase = Phase::Copy;
        QString path;
        QString name;
        QString encryptedPath;
        QString groupName;
        QString file; // where the entry is kept
    };

    static constexpr const char* kFolderName = ".ombrel-jobs";

    // root: the folder holding the item's store (the vault, or a vault folder on a volume).
    static QString fileFor(const QString& root, const FileModel& item);
    // Durable when it returns, unless sync says otherwise (a record that only
    // saves the next start some work may wait for a later sync).
    static Result<void> write(const QString& root, const FileModel& item, Operation operation, Phase phase,
                              FileIO::Sync sync = FileIO::Sync::FileAndFolder);
    // The same record for several items under one root, all of them made
    // durable by one sync of the file system before this returns.
    static Result<void> writeAll(const QString& root, const QList<FileModelPtr>& items, Operation operation,
                                 Phase phase);
    static Result<void> remove(const QString& root, const FileModel& item);
    // Removes the records of several items under one root, syncing their
    // folder once for all of them.
    static void removeAll(const QString& root, const QList<FileModelPtr>& items);
    // The entries left under a root, oldest first; unreadable ones are reported.
    static QList<Entry> entries(const QString& root, QList<Error>* problems);
    // Removes the half-written copies of job files (".<id>.json.tmp-*") a
    // crash left under a root. Only while the vault is locked by this process:
    // a living writer's copy must not be taken from under it.
    static void removeLeftovers(const QString& root);
};
