/*
 * Keeps the title and localized date of each note for a list view and updates the view with the
 * smallest matching change. setNotes compares the new list with the current rows by note identity
 * and reports a single move, insert or remove when that describes the difference; otherwise it
 * resets the model. Edits do not change a row directly: setData emits renameRequested, and the
 * row's title only changes when setNotes is next given the renamed note.
 */
#include "NotesListModel.h"

#include "RowChanges.h"
#include "app/Localization.h"

#include <QDateTime>

NotesListModel::NotesListModel(QObject* parent) : QAbstractListModel(parent) {}

NotesListModel::Row NotesListModel::rowFor(const FileModelPtr& note)
{
    // Each language writes a date its own way ("December 13, 2026", "2026年12月13日").
    return {note, note->name,
            Localization::instance().formatDate(QDateTime::fromSecsSinceEpoch(note->createDate),
                                                QStringLiteral("noteRowDate.pattern"))};
}

void NotesListModel::setNotes(const QList<FileModelPtr>& notes)
{
    QList<Row> rows;
    rows.reserve(notes.size());
    for (const FileModelPtr& note : notes)
        rows.append(rowFor(note));
    // Rows count as the same note only when they hold the same pointer, whatever their titles.
    const auto same = [](const Row& a, const Row& b) { return a.note == b.note; };
    const auto [head, tail] = commonEnds(m_rows, rows, same);
    const qsizetype before = m_rows.size();
    const qsizetype after = rows.size();
    if (const auto [from, to] = movedRow(m_rows, rows, same); from >= 0) {
        // One note moved (renamed, and sorted by its title): its row goes along.
        beginMoveRows({}, int(from), int(from), {}, int(to));
        // Qt's destination row counts positions before the row is taken out, while QList::move
        // counts them after. Moving row 1 to destination 4 therefore places it at index 3.
        m_rows.move(from, to > from ? to - 1 : to);
        endMoveRows();
    } else if (after > before && head + tail == before) {
        beginInsertRows({}, int(head), int(after - tail - 1));
        for (qsizetype i = head; i < after - tail; ++i)
            m_rows.insert(i, rows[i]);
        endInsertRows();
    } else if (after < before && head + tail == after) {
        beginRemoveRows({}, int(head), int(before - tail - 1));
        m_rows.remove(head, before - tail - head);
        endRemoveRows();
    } else if (head + tail != before || head + tail != after) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    // The notes kept: a title or date that changed repaints its row.
    for (qsizetype i = 0; i < after; ++i) {
        if (m_rows[i].title != rows[i].title || m_rows[i].date != rows[i].date) {
            m_rows[i] = rows[i];
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
}

FileModelPtr NotesListModel::noteAt(int row) const
{
    // An out-of-range row gives a null note instead of failing.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).note : nullptr;
}

QModelIndex NotesListModel::indexOf(const FileModelPtr& note) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).note == note)
            return index(int(i));
    }
    return {};
}

int NotesListModel::rowCount(const QModelIndex& parent) const
{
    // Only the root has rows, which keeps the list flat.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NotesListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
        return row.title;
    case DateRole:
        return row.date;
    default:
        return {};
    }
}

Qt::ItemFlags NotesListModel::flags(const QModelIndex& index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool NotesListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // A title that is empty after trimming, or unchanged, is refused. Otherwise true is returned
    // while the stored row still holds the old title until setNotes brings the renamed note.
    const QString title = value.toString().trimmed();
    const Row& row = m_rows.at(index.row());
    if (title.isEmpty() || title == row.title)
        return false;
    emit renameRequested(row.note, title);
    return true;
}
