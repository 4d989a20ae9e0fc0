/*
 * Keeps the window's sort choice in the settings and keeps the selection on a content group as
 * lists change. Positions follow the list layout: 0 is a header, 1 is the All files group, and the
 * last row may be an add row. Only the content groups are valid selections.
 */
#include "ViewState.h"

#include "app/AppDelegate.h"
#include "app/Settings.h"
#include "app/SettingsKeys.h"
#include "model/GroupLists.h"

#include <algorithm>

namespace {

bool isContentGroup(const GroupList& list, qint64 position)
{
    // Bounds are checked first, so at() is never called outside the list.
    return position >= 0 && position < list.size() && !list.at(position)->isHeader && !list.at(position)->isAddItem;
}

} // namespace

void ViewState::readSort(const Settings& settings)
{
    isAscending = settings.boolValueOr(SettingsKeys::SortAscending, true);
    // A missing key gives 1 for either sort type.
    sortType = settings.contains(SettingsKeys::ItemSortType) ? int(settings.intValue(SettingsKeys::ItemSortType)) : 1;
    notesSortType =
        settings.contains(SettingsKeys::NotesSortType) ? int(settings.intValue(SettingsKeys::NotesSortType)) : 1;
}

Result<void> ViewState::rememberSort(AppDelegate& app) const
{
    Settings& settings = app.settings();
    settings.setValue(SettingsKeys::ItemSortType, sortType);
    settings.setValue(SettingsKeys::NotesSortType, notesSortType);
    // The direction is stored as 1 or 0.
    settings.setValue(SettingsKeys::SortAscending, isAscending ? 1 : 0);
    return app.updateSettings();
}

void ViewState::select(const QString& owner, qint64 groupIndex)
{
    selectedOwner = owner;
    selectedGroupIndex = groupIndex;
    // A new group selection always starts at its first item.
    selectedItemIndex = 0;
}

void ViewState::selectSystemList()
{
    select(kSystemOwner, 1);
}

bool ViewState::selectionIsShown(const GroupLists& lists) const
{
    const GroupList* list = lists.listOf(selectedOwner);
    return list && lists.shownOwners().contains(selectedOwner) && isContentGroup(*list, selectedGroupIndex);
}

bool ViewState::keepSelectionShown(const GroupLists& lists)
{
    if (selectionIsShown(lists))
        return false;
    // If no content group is found, the selection falls back to position 1.
    qint64 first = 1;
    for (qint64 i = 0; i < lists.groupDirList.size(); ++i) {
        if (isContentGroup(lists.groupDirList, i)) {
            first = i;
            break;
        }
    }
    select(kSystemOwner, first);
    return true;
}

void ViewState::groupRemoved(const GroupLists& lists, const QString& owner, const GroupModelPtr& selected)
{
    const GroupList* list = lists.listOf(owner);
    if (!list || selectedOwner != owner)
        return;
    // For example, with the selection at 3 and group 2 deleted, the selected group is now found at
    // 2. When the selected group itself went and its position is now the last row or past it, the
    // selection steps back one, never below 1.
    if (selected && list->contains(selected))
        selectedGroupIndex = list->indexOf(selected); // another group stays selected where it moved
    else if (selectedGroupIndex + 1 >= list->size())
        selectedGroupIndex = std::max<qint64>(1, selectedGroupIndex - 1);
    if (owner == kNotesOwner && list->size() <= 2)
        selectedGroupIndex = lists.groupDirList.size() - 1;
}
