#pragma once

#include "core/Result.h"
#include "model/GroupModel.h"

#include <QObject>
#include <QString>

#include <memory>
#include <utility>

class AppDelegate;
class GroupLists;
class ItemJobs;

// One open vault: this computer's lists (files and notes) and those of the
// drive vaults opened since, the jobs that hide and unhide their items, and
// the changes a user makes to them. The views read the lists and change them
// only through the operations here, which tell what changed by signal, so a
// view never has to be told by another view to reload.
//
// Items are known by their records (one shared record per item, for the
// whole session) and, across sessions and in the command line, by their
// identifier (idOf): the path of their store, or of a note's package.
// Groups are known by their owner tag and identifier (GroupModel::path),
// never by position. Changes of the lists are written on the jobs' list
// writer, off the thread that owns this object; a write that fails is told
// by listSaveFailed and tried again with the next save (flush).
class Vault : public QObject
{
    Q_OBJECT
public:
    explicit Vault(AppDelegate& app, QObject* parent = nullptr);
    ~Vault() override;

    // Reads the lists (locking the vault folders). Returns what the user
    // must be told.
    QList<Error> load();

    const GroupLists& lists() const { return *m_lists; }
    // The lists for the vault's own work on whole lists (drive vaults
    // opening and going away, recovery, conversion, moving the vault);
    // whoever changes them that way says so with listsReplaced().
    GroupLists& lists() { return *m_lists; }
    ItemJobs& jobs() const { return *m_jobs; }

    // An item's identifier: the path of its store, or of a note's package.
    static QString idOf(const FileModel& item);
    // The listed item (or note) of an identifier; null when none is listed.
    FileModelPtr item(const QString& id) const;
    // A group of an owner's list by its identifier; null when there is none.
    GroupModelPtr group(const QString& owner, const QString& groupId) const;

    // The operations take the records themselves, which stay the same for
    // the whole session whatever moves around them. A record that is no
    // longer listed is refused.

    // A new group just before the add row of the owner's list, named name
    // (the default group name when empty).
    Result<GroupModelPtr> createGroup(const QString& owner, const QString& name = QString());
    Result<void> renameGroup(const GroupModelPtr& group, const QString& name);
    // Its items go to the All files (All notes) group of the same list.
    Result<void> deleteGroup(const GroupModelPtr& group);
    // To another content group of the item's own list; its store stays where it is.
    Result<void> moveItem(const FileModelPtr& item, const GroupModelPtr& to);

    // Notes: each lives in a package of its own, written here with the
    // notes list.
    Result<FileModelPtr> addNote(const GroupModelPtr& group);
    Result<void> renameNote(const FileModelPtr& note, const QString& title);
    Result<void> deleteNote(const FileModelPtr& note);

    // The lists were changed by work on whole lists: every view takes them again.
    void listsReplaced();

    // Writes every change not written yet and waits for it (locking,
    // quitting, the command line). An error names each list not written.
    Result<void> flush();

signals:
    void groupAdded(const QString& owner, const GroupModelPtr& group);
    void groupRenamed(const QString& owner, const GroupModelPtr& group);
    // The group is out of its list; its items are in All files (All notes).
    void groupRemoved(const QString& owner, const GroupModelPtr& group);
    // Listed: new items of an add, a new note.
    void itemsAdded(const QList<FileModelPtr>& items);
    // What a row shows of the item changed: its state, a job's progress,
    // its name, its place on disk.
    void itemChanged(const FileModelPtr& item);
    void itemMoved(const FileModelPtr& item, const GroupModelPtr& from, const GroupModelPtr& to);
    // No longer listed.
    void itemsRemoved(const QList<FileModelPtr>& items);
    // Anything may have changed (listsReplaced).
    void listsChanged();
    // A list could not be written; its change stays in memory and is
    // written with the next save.
    void listSaveFailed(const QList<Error>& problems);

private:
    // Writes the owner's list on the list writer.
    void saveSoon(const QString& owner);
    // Where a group record is listed: its list's owner tag and its position
    // there; -1 when it is in no open list.
    std::pair<QString, qsizetype> locate(const GroupModelPtr& group) const;

    AppDelegate& m_app;
    std::unique_ptr<GroupLists> m_lists;
    // After the lists: its destructor writes them.
    std::unique_ptr<ItemJobs> m_jobs;
};
