#pragma once

#include "core/Result.h"
#include "model/GroupModel.h"

#include <QList>
#include <QString>

class GroupLists;

// Creating, renaming and deleting the content groups of a list (the system
// list, the notes list or a portable vault's list, named by its owner tag).
// Every list keeps its layout: header first, then the All files (All notes)
// group, the content groups, and the add row last. Each change is saved at
// once, unless saveNow is false: then the caller writes the list. No file of
// any item is touched.
namespace GroupOperations {

// A new group just before the add row, named name (the default group name
// when empty), marked as being named when it got the default name.
Result<GroupModelPtr> createGroup(GroupLists& lists, const QString& owner, const QString& name = QString(),
                                  bool saveNow = true);

// The name is stored as typed: empty, or the same as another group's, is fine.
Result<void> renameGroup(GroupLists& lists, const QString& owner, qsizetype position, const QString& name,
                         bool saveNow = true);

// Removes a content group. Its items move to the end of the All files group
// of the same list (a notes group's notes to All notes); positions are
// renumbered.
Result<void> deleteGroup(GroupLists& lists, const QString& owner, qsizetype position, bool saveNow = true);

// Moves an item of a file list (the system list or a vault's) to the end of
// another content group of the same list. Its hidden copy stays where it is
// stored (the record keeps its store); positions are renumbered and the list
// saved (a move that cannot be saved is undone). A move into the group it is
// in changes nothing.
Result<void> moveItem(GroupLists& lists, const FileModelPtr& item, qsizetype toPosition, bool saveNow = true);

// The position of an item's group in its list, found by the record itself; -1
// when no group of the list holds it.
qsizetype groupOf(const GroupList& list, const FileModelPtr& item);

// The content groups an item may be moved to: every one of its list but its own.
QList<qsizetype> moveTargets(const GroupLists& lists, const FileModelPtr& item);

// Whether the header, the All files group and the add row may be renamed or
// deleted: never.
bool isEditable(const GroupList& list, qsizetype position);

// The identifier of a new group of an owner's list (also the name of its
// folder in the vault). In a sealed vault it is random, so that the folder
// tells nothing of the group's name or when it was made.
QString newGroupIdentifier(const QString& owner, const QString& name);

} // namespace GroupOperations
