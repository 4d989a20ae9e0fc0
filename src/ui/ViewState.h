#pragma once

#include "core/Result.h"
#include "model/GroupModel.h"

#include <QString>

class AppDelegate;
class GroupLists;
class Settings;

// What the window shows of the vault, which the vault itself never reads
// nor changes: the selected group (an owner tag and a position in that
// owner's list) and item, and how each list is sorted. It lives as long as
// the vault's lists, so a lock keeps it; the sort is read from the settings
// once and stored there whenever the user changes it.
class ViewState
{
public:
    QString selectedOwner = kSystemOwner;
    qint64 selectedGroupIndex = 1;
    qint64 selectedItemIndex = 0;
    // The item list's sort key (ItemQuery::SortKey) and the direction both
    // lists share.
    int sortType = 1;
    bool isAscending = true;
    // The notes list's sort key (its sort menu's tag, 1 to 3).
    int notesSortType = 1;

    // The sort the user chose last time; by date added, ascending, at first.
    void readSort(const Settings& settings);
    // Stores the sort keys and direction, so the next start sorts the same way.
    Result<void> rememberSort(AppDelegate& app) const;

    void select(const QString& owner, qint64 groupIndex);
    // This computer's All files group.
    void selectSystemList();
    // Whether the selection names a content group of a list that is shown.
    bool selectionIsShown(const GroupLists& lists) const;
    // When the selected group is not shown any more (its vault's drive went
    // away, its list shrank), selects the system list's first content group.
    // Returns whether the selection moved.
    bool keepSelectionShown(const GroupLists& lists);
    // A group of the owner's list was deleted, selected being the group
    // selected before (null when none of that list was): another group stays
    // selected where it moved; when the selected group itself went, the
    // selection stays at its position unless it fell off the end.
    void groupRemoved(const GroupLists& lists, const QString& owner, const GroupModelPtr& selected);
};
