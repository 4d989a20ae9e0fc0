/*
 * Edits a list's groups in memory and then saves the owner's list through GroupLists, unless
 * saveNow is false. The layout is fixed: 0 is the header, 1 is All files, then the content groups,
 * with the add row last. After each insert or removal, renumber rewrites the stored positions.
 * moveItem undoes its change in memory when the save fails.
 */
#include "GroupOperations.h"

#include "app/Localization.h"
#include "app/VaultPaths.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "model/GroupFolders.h"
#include "model/GroupLists.h"
#include "platform/Volumes.h"
#include "model/GroupModel.h"
#include "format/VaultKeys.h"

namespace GroupOperations {

namespace {



// Each group's index and each item's groupIndex and fileIndex are reset to their current
// positions, so stored positions never go stale after an insert or removal.
void renumber(GroupList& list)
{
    for (qsizetype g = 0; g < list.size(); ++g) {
        list[g]->index = g;
        for (qsizetype i = 0; i < list[g]->fileModels.size(); ++i) {
            list[g]->fileModels[i]->groupIndex = g;
            list[g]->fileModels[i]->fileIndex = i;
        }
    }
}

Error noList(const QString& owner)
{
    return Error{Error::Code::NotOpen, owner};
}

} // namespace

bool isEditable(const GroupList& list, qsizetype position)
{
    // Rejects positions 0 and 1, anything out of range, and the add row.
    return position >= 2 && position < list.size() && !list[position]->isHeader && !list[position]->isAddItem;
}

QString newGroupIdentifier(const QString& owner, const QString& name)
{
    // System and notes groups live under the vault root, others on their volume; an empty path is
    // treated as not sealed.
    const QString vault = owner == kSystemOwner || owner == kNotesOwner ? VaultPaths::root()
                                                                        : Volumes::pathOnVolumes(owner);
    return GroupFolders::newName(!vault.isEmpty() && VaultKeys::isSealed(vault), name);
}

Result<GroupModelPtr> createGroup(GroupLists& lists, const QString& owner, const QString& name, bool saveNow)
{
    GroupList* list = lists.listOf(owner);
    if (!list)
        return noList(owner);
    const bool notes = owner == kNotesOwner;
    if (owner != kSystemOwner && !notes && !FileIO::exists(Volumes::pathOnVolumes(owner)))
        return Error{Error::Code::NotMounted, owner};
    OMB_LOG(notes ? "新建便签分组" : "新建分组");
    auto group = std::make_shared<GroupModel>();
    group->groupName = owner;
    group->name = name.isEmpty() ? localizedStringForKey(QStringLiteral("group_Item4")) : name;
    group->path = newGroupIdentifier(owner, group->name);
    group->isNotes = notes;
    group->isGroupDir = !notes;
    group->isEditing = name.isEmpty();
    // Two groups made in the same second with the same name must not share a folder.
    for (const GroupModelPtr& other : std::as_const(*list)) {
        // A clash gets the list size appended; for example, "x" in a list of 5 becomes "x-5".
        if (other->path == group->path)
            group->path += QStringLiteral("-%1").arg(list->size());
    }
    // The group goes just before the add row when there is one, otherwise at the end.
    const qsizetype at = !list->isEmpty() && list->last()->isAddItem ? list->size() - 1 : list->size();
    list->insert(at, group);
    renumber(*list);
    if (saveNow) {
        if (auto saved = lists.saveListOf(owner); !saved.ok())
            return saved.failure();
    }
    return group;
}

Result<void> renameGroup(GroupLists& lists, const QString& owner, qsizetype position, const QString& name,
                         bool saveNow)
{
    GroupList* list = lists.listOf(owner);
    if (!list)
        return noList(owner);
    if (!isEditable(*list, position))
        return Error{Error::Code::Refused, QString::number(position), QStringLiteral("this group cannot be renamed")};
    (*list)[position]->name = name;
    (*list)[position]->isEditing = false;
    return saveNow ? lists.saveListOf(owner) : success();
}

Result<void> deleteGroup(GroupLists& lists, const QString& owner, qsizetype position, bool saveNow)
{
    GroupList* list = lists.listOf(owner);
    if (!list)
        return noList(owner);
    if (!isEditable(*list, position))
        return Error{Error::Code::Refused, QString::number(position), QStringLiteral("this group cannot be deleted")};
    OMB_LOG("删除文件夹");
    const GroupModelPtr group = list->at(position);
    // Notes too: All notes is the only other place that lists them, so a
    // note dropped from the list could no longer be found.
    (*list)[1]->fileModels.append(group->fileModels);
    list->removeAt(position);
    renumber(*list);
    return saveNow ? lists.saveListOf(owner) : success();
}

qsizetype groupOf(const GroupList& list, const FileModelPtr& item)
{
    for (qsizetype g = 0; g < list.size(); ++g) {
        if (list[g]->fileModels.contains(item))
            return g;
    }
    return -1;
}

namespace {

bool isContent(const GroupList& list, qsizetype position)
{
    // Unlike isEditable, this accepts position 1, so items can be moved into All files.
    return position >= 1 && position < list.size() && !list[position]->isHeader && !list[position]->isAddItem;
}

} // namespace

QList<qsizetype> moveTargets(const GroupLists& lists, const FileModelPtr& item)
{
    QList<qsizetype> targets;
    // Notes never get move targets.
    if (!item || item->groupName == kNotesOwner)
        return targets;
    const GroupList* list = lists.listOf(item->groupName);
    if (!list)
        return targets;
    const qsizetype from = groupOf(*list, item);
    if (from < 0)
        return targets;
    for (qsizetype g = 0; g < list->size(); ++g) {
        if (g != from && isContent(*list, g))
            targets.append(g);
    }
    return targets;
}

Result<void> moveItem(GroupLists& lists, const FileModelPtr& item, qsizetype toPosition, bool saveNow)
{
    if (!item)
        return Error{Error::Code::NotFound, QString(), QStringLiteral("no item to move")};
    if (item->groupName == kNotesOwner)
        return Error{Error::Code::Refused, item->name, QStringLiteral("notes are not moved between file groups")};
    GroupList* list = lists.listOf(item->groupName);
    if (!list)
        return noList(item->groupName);
    // A portable vault's list can only change while its drive is present.
    if (item->groupName != kSystemOwner && !FileIO::exists(Volumes::pathOnVolumes(item->groupName)))
        return Error{Error::Code::NotMounted, item->groupName};
    const qsizetype from = groupOf(*list, item);
    if (from < 0)
        return Error{Error::Code::NotFound, item->name, QStringLiteral("not listed in its group any more")};
    if (!isContent(*list, toPosition))
        return Error{Error::Code::Refused, QString::number(toPosition), QStringLiteral("this group cannot take items")};
    // A move into the current group returns success without renumbering or saving.
    if (from == toPosition)
        return success();
    OMB_LOG("移动到分组:%lld", qint64(toPosition));
    GroupModelPtr source = list->at(from);
    GroupModelPtr target = list->at(toPosition);
    // The old index is kept so a failed save can put the item back in its place.
    const qsizetype at = source->fileModels.indexOf(item);
    source->fileModels.removeAt(at);
    target->fileModels.append(item);
    renumber(*list);
    if (!saveNow)
        return success();
    auto saved = lists.saveListOf(item->groupName);
    if (!saved.ok()) {
        // Nothing changes that could not be written.
        target->fileModels.removeLast();
        source->fileModels.insert(at, item);
        renumber(*list);
        return saved;
    }
    return success();
}

} // namespace GroupOperations
