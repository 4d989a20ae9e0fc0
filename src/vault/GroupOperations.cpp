#include "GroupOperations.h"

#include "app/Localization.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "engine/HelpClass.h"
#include "model/GroupLists.h"
#include "platform/Volumes.h"

namespace GroupOperations {

namespace {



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
    return Error{QStringLiteral("There is no open list %1").arg(owner)};
}

} // namespace

bool isEditable(const GroupList& list, qsizetype position)
{
    return position >= 2 && position < list.size() && !list[position]->isHeader && !list[position]->isAddItem;
}

Result<GroupModelPtr> createGroup(GroupLists& lists, const QString& owner, const QString& name)
{
    GroupList* list = lists.listOf(owner);
    if (!list)
        return noList(owner);
    const bool notes = owner == kNotesOwner;
    if (owner != kSystemOwner && !notes && !FileIO::exists(Volumes::pathOnVolumes(owner)))
        return Error{QStringLiteral("The drive of %1 is not connected").arg(owner)};
    OMB_LOG(notes ? "新建便签分组" : "新建分组");
    auto group = std::make_shared<GroupModel>();
    group->groupName = owner;
    group->name = name.isEmpty() ? localizedStringForKey(QStringLiteral("group_Item4")) : name;
    group->path = HelpClass::makeGroupIdentifier(group->name);
    group->isNotes = notes;
    group->isGroupDir = !notes;
    group->isEditing = name.isEmpty();
    // Two groups made in the same second with the same name must not share a folder.
    for (const GroupModelPtr& other : std::as_const(*list)) {
        if (other->path == group->path)
            group->path += QStringLiteral("-%1").arg(list->size());
    }
    const qsizetype at = !list->isEmpty() && list->last()->isAddItem ? list->size() - 1 : list->size();
    list->insert(at, group);
    renumber(*list);
    lists.selectGroupName = owner;
    lists.selectGroupIndex = at;
    lists.selectGroup_ItemIndex = 0;
    auto saved = lists.saveListOf(owner);
    if (!saved.ok())
        return Error{saved.error()};
    return group;
}

Result<void> renameGroup(GroupLists& lists, const QString& owner, qsizetype position, const QString& name)
{
    GroupList* list = lists.listOf(owner);
    if (!list)
        return noList(owner);
    if (!isEditable(*list, position))
        return Error{QStringLiteral("Group %1 cannot be renamed").arg(position)};
    (*list)[position]->name = name;
    (*list)[position]->isEditing = false;
    return lists.saveListOf(owner);
}

Result<void> deleteGroup(GroupLists& lists, const QString& owner, qsizetype position)
{
    GroupList* list = lists.listOf(owner);
    if (!list)
        return noList(owner);
    if (!isEditable(*list, position))
        return Error{QStringLiteral("Group %1 cannot be deleted").arg(position)};
    OMB_LOG("删除文件夹");
    const GroupModelPtr group = list->at(position);
    const bool selectedHere = lists.selectGroupName == owner;
    const GroupModelPtr selected = selectedHere && lists.selectGroupIndex >= 0 && lists.selectGroupIndex < list->size()
                                       ? list->at(lists.selectGroupIndex)
                                       : nullptr;
    // Notes too: All notes is the only other place that lists them, so a
    // note dropped from the list could no longer be found.
    (*list)[1]->fileModels.append(group->fileModels);
    list->removeAt(position);
    renumber(*list);
    if (selected && selected != group)
        lists.selectGroupIndex = list->indexOf(selected); // another group stays selected where it moved
    else if (selectedHere && lists.selectGroupIndex + 1 >= list->size())
        lists.selectGroupIndex = std::max<qint64>(1, lists.selectGroupIndex - 1);
    if (owner == kNotesOwner && list->size() <= 2 && lists.selectGroupName == owner)
        lists.selectGroupIndex = lists.groupDirList.size() - 1;
    return lists.saveListOf(owner);
}

} // namespace GroupOperations
