/*
 * Flattens GroupLists into one list of Row records, one for each header, group and add row of
 * every shown owner, and serves them to a list view through roles. refresh rebuilds the rows and
 * compares them with the ones held using commonEnds. When it can, it tells the view about one
 * insert, one remove or in-place dataChanged runs; otherwise it resets. The lookups by row, owner
 * and group let the sidebar map a view row back to the lists.
 */
#include "SidebarModel.h"

#include "RowChanges.h"

#include "app/Localization.h"
#include "model/GroupLists.h"

namespace {

// Every owner except the system and notes lists counts as a portable vault.
bool isPortable(const QString& owner)
{
    return owner != kSystemOwner && owner != kNotesOwner;
}

} // namespace

SidebarModel::SidebarModel(const GroupLists& lists, QObject* parent)
    : QAbstractListModel(parent), m_lists(lists)
{
    m_rows = rowsFromLists();
}

QList<SidebarModel::Row> SidebarModel::rowsFromLists() const
{
    QList<Row> rows;
    for (const QString& owner : m_lists.shownOwners()) {
        const GroupList* list = m_lists.listOf(owner);
        if (!list)
            continue;
        for (qsizetype position = 0; position < list->size(); ++position) {
            const GroupModelPtr& group = list->at(position);
            Row row;
            row.owner = owner;
            row.group = group;
            row.position = position;
            // A header flag takes precedence over an add-row flag; any other entry is a group.
            row.kind = group->isHeader ? Kind::Header : group->isAddItem ? Kind::AddRow : Kind::Group;
            if (group->isHeader && isPortable(owner)) {
                // The owner with its last '/'-separated part removed fills the localized header
                // text; e.g. an owner "Stick/Vault" puts "Stick" in place of %@.
                const QString volume = owner.section(QLatin1Char('/'), 0, -2);
                row.name = localizedStringForKey(QStringLiteral("VAULTName.string"))
                               .replace(QLatin1String("%@"), volume);
            } else if (!group->isAddItem) {
                // Add rows get no name here; data() gives them accessible text instead.
                row.name = GroupLists::displayName(owner, position, *group);
            }
            if (group->isHeader) {
                row.icon = owner == kNotesOwner ? QStringLiteral("About/SecureNotesIcon@2x.png")
                                                : QStringLiteral("About/LocalVaultIcon@2x.png");
            }
            // Only notes groups carry a count; every other row keeps -1, which data() turns into
            // no value.
            if (owner == kNotesOwner && row.kind == Kind::Group)
                row.count = m_lists.notesCount(position);
            rows.append(row);
        }
    }
    return rows;
}

bool SidebarModel::refresh()
{
    QList<Row> rows = rowsFromLists();
    const qsizetype before = m_rows.size();
    const qsizetype after = rows.size();
    const auto [head, tail] =
        commonEnds(m_rows, rows, [](const Row& a, const Row& b) { return a.sameGroup(b); });

    // Same rows in the same order: only rows whose look changed are announced. E.g. [H, A, B, +]
    // compared with itself gives head 4 and tail 0.
    if (head + tail == before && head + tail == after) {
        updateKeptRows(rows, 0, before);
        return true;
    }
    // E.g. [H, A, B, +] becoming [H, A, N, B, +] gives head 2 and tail 2, so only row 2 is
    // inserted. The kept rows after the block are updated only after the insert, once m_rows has
    // the new length and their indexes match the new rows.
    if (head + tail == before) {
        // One block of rows came (a group made, a vault's drive plugged in).
        updateKeptRows(rows, 0, head);
        beginInsertRows({}, int(head), int(after - tail - 1));
        for (qsizetype i = head; i < after - tail; ++i)
            m_rows.insert(i, rows[i]);
        endInsertRows();
        updateKeptRows(rows, after - tail, after);
        return true;
    }
    // The insert case mirrored: rows [head, before − tail) are removed, then the rows on both
    // sides are updated in place.
    if (head + tail == after) {
        // One block of rows went (a group deleted, a drive pulled out).
        updateKeptRows(rows, 0, head);
        beginRemoveRows({}, int(head), int(before - tail - 1));
        m_rows.remove(head, before - tail - head);
        endRemoveRows();
        updateKeptRows(rows, after - tail, after);
        return true;
    }
    // Rows both appeared and disappeared, or moved: the model resets, and false tells the caller
    // the scroll position was not kept.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    return false;
}

void SidebarModel::updateKeptRows(const QList<Row>& rows, qsizetype from, qsizetype to)
{
    // Rows [from, to) of the new rows, at the same place in m_rows.
    qsizetype first = -1;
    // Sends one dataChanged for each run of adjacent changed rows; if rows 3, 4 and 7 changed, the
    // view gets 3–4 and then 7–7.
    auto flush = [this, &first](qsizetype end) {
        if (first >= 0)
            emit dataChanged(index(int(first)), index(int(end - 1)));
        first = -1;
    };
    for (qsizetype i = from; i < to; ++i) {
        Row& kept = m_rows[i];
        // An unchanged row closes the current run.
        if (kept.sameLook(rows[i])) {
            flush(i);
            continue;
        }
        // The two rows hold the same group of the same owner, so copying the new row only changes
        // what is shown.
        kept = rows[i];
        if (first < 0)
            first = i;
    }
    flush(to);
}

int SidebarModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes that belong to another model or have a parent, since a flat list has no
    // children.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return row.name;
    case Qt::AccessibleTextRole:
        // The add row has no name, so it is read out with the same text as the menu's create-group
        // entry.
        return row.kind == Kind::AddRow ? localizedStringForKey(QStringLiteral("group_Item4")) : row.name;
    case KindRole:
        return int(row.kind);
    case OwnerRole:
        return row.owner;
    case PositionRole:
        return qlonglong(row.position);
    case CountRole:
        // A count of -1 and an empty icon become an invalid QVariant, so a delegate can tell that
        // they are absent.
        return row.count >= 0 ? QVariant(qlonglong(row.count)) : QVariant();
    case IconRole:
        return row.icon.isEmpty() ? QVariant() : QVariant(row.icon);
    default:
        return {};
    }
}

// Only group rows can hold the selection; no row has ItemIsEditable.
Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    // The view never selects by itself: the lists' selection is shown on it.
    return m_rows.at(index.row()).kind == Kind::Group ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                                      : Qt::ItemIsEnabled;
}

SidebarModel::Kind SidebarModel::kindAt(int row) const
{
    // An out-of-range row, including -1 from an invalid index, counts as a header, so callers
    // testing for Kind::Group skip it.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).kind : Kind::Header;
}

GroupModelPtr SidebarModel::groupAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).group : nullptr;
}

QString SidebarModel::ownerAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).owner : QString();
}

// Linear scan that matches the owner and the group pointer itself.
QModelIndex SidebarModel::indexOf(const QString& owner, const GroupModelPtr& group) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).owner == owner && m_rows.at(i).group == group)
            return index(int(i));
    }
    return {};
}

// Matches the position stored at the last refresh; returns an invalid index when no row matches.
QModelIndex SidebarModel::indexOf(const QString& owner, qsizetype position) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).owner == owner && m_rows.at(i).position == position)
            return index(int(i));
    }
    return {};
}
