#pragma once

#include "core/FileIO.h"
#include "core/Result.h"
#include "model/FileModel.h"

#include <QList>
#include <QString>

// What a running hide or unhide must leave behind for the next start to put
// the vault right after a crash: a record for each item in progress, in the
// ".ombrel-jobs" folder beside the item stores, kept until the list that
// says the same is saved. Before each step that changes the user's files, a
// line naming the item and its phase is added (and synced); the last whole
// line of an item is where it stands.
//
// Record files are shared: the items written together (an add, a batch of
// hides) go into one file, so that a step costs a line, not a file made and
// removed. An item's lines stay in one file for as long as that file is
// there, and the file goes once none of its items is still in progress.
// Which item is in which file is known to this process (it learns it from
// entries() after a crash); the functions may be called from any thread.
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
        // The item's generation when the step began; -1 for a record
        // written before records carried one.
        qint64 generation = -1;
        // Removing the source overwrites it first: after a crash its files
        // may hold the overwriting patterns rather than what the user had.
        bool overwriting = false;
        // The identity of the store the step works on: the one a hide writes
        // (the item's newStoreId), the one an unhide reads (its storeId).
        // Empty in records written before stores had one.
        QString storeId;
        QString file; // where the entry is kept
    };

    static constexpr const char* kFolderName = ".ombrel-jobs";
    // A record file takes new items until it holds this many lines.
    static constexpr qsizetype kLinesPerFile = 4096;

    // The file that holds (or will hold) the item's lines.
    static QString fileFor(const QString& root, const FileModel& item);
    // Durable when it returns, unless sync says otherwise (a record that only
    // saves the next start some work may wait for a later sync). A step's
    // first record (Copy, Restore) advances the item's generation first;
    // every record carries it.
    static Result<void> write(const QString& root, FileModel& item, Operation operation, Phase phase,
                              FileIO::Sync sync = FileIO::Sync::FileAndFolder);
    // The same record for several items under one root, added at once and
    // not synced: the caller syncs the file system before anything relies on it.
    // overwriting marks a RemoveSource record whose removal overwrites first.
    static Result<void> add(const QString& root, const QList<FileModelPtr>& items, Operation operation, Phase phase,
                            bool overwriting = false);
    // The same, made durable by one sync of the file system before this returns.
    static Result<void> writeAll(const QString& root, const QList<FileModelPtr>& items, Operation operation,
                                 Phase phase);
    // Whether an entry read back belongs to the item's current step: one
    // from an earlier step of the item (its generation is behind the
    // item's) is stale and must not be acted on.
    static bool isCurrent(const Entry& entry, const FileModel& item);
    // The item's record is no longer needed; its file goes when it was the last one in it.
    static Result<void> remove(const QString& root, const FileModel& item);
    // The same for several items, syncing the folder once for all of them.
    static void removeAll(const QString& root, const QList<FileModelPtr>& items);
    // The same for an entry read back (whose item may not be listed).
    static void forget(const QString& root, const Entry& entry);
    // The entries left under a root, one per item, oldest first; unreadable
    // files are reported.
    static QList<Entry> entries(const QString& root, QList<Error>* problems);
    // Removes the half-written copies of job files (".<id>.json.tmp-*") a
    // crash left under a root. Only while the vault is locked by this process:
    // a living writer's copy must not be taken from under it.
    static void removeLeftovers(const QString& root);
};
