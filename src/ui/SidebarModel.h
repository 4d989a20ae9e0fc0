#pragma once

#include "model/GroupModel.h"

#include <QAbstractListModel>
#include <QList>

class GroupLists;

// The rows of the sidebar, top to bottom: for every list it shows (the
// system list, each portable vault whose drive is connected, the notes list)
// the list's header, its groups and its add row. The model only reads the
// lists: refresh() takes them again and tells the view what changed, as one
// block of rows inserted or removed and the rows whose text changed, or as a
// reset when the rows moved around more than that.
class SidebarModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum class Kind
    {
        Header, // a list's section header ("FILES", "VAULT ON Stick", "SECURE NOTES")
        Group,  // a group: selectable, renamable, a drop target
        AddRow, // makes a group in its list
    };

    enum Role
    {
        KindRole = Qt::UserRole + 1, // Kind, as int
        OwnerRole,                   // the owner tag of the row's list
        PositionRole,                // the group's position in its own list
        CountRole,                   // the number a notes group shows; unset on other rows
        IconRole,                    // the picture a header shows; unset on other rows
    };

    explicit SidebarModel(const GroupLists& lists, QObject* parent = nullptr);

    // Takes the lists again. Returns whether rows were only updated in place
    // (no reset), so that the view's scroll position stayed by itself.
    bool refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Kind kindAt(int row) const;
    GroupModelPtr groupAt(int row) const;
    QString ownerAt(int row) const;
    // The row of a group of a list; invalid when it is not shown.
    QModelIndex indexOf(const QString& owner, const GroupModelPtr& group) const;
    // The row of the group at a position of a list.
    QModelIndex indexOf(const QString& owner, qsizetype position) const;

private:
    struct Row
    {
        QString owner;
        GroupModelPtr group;
        qsizetype position = 0;
        Kind kind = Kind::Group;
        QString name;
        qsizetype count = -1; // -1: no count shown
        QString icon;

        bool sameGroup(const Row& other) const { return owner == other.owner && group == other.group; }
        bool sameLook(const Row& other) const
        {
            return position == other.position && kind == other.kind && name == other.name &&
                   count == other.count && icon == other.icon;
        }
    };

    QList<Row> rowsFromLists() const;
    void updateKeptRows(const QList<Row>& rows, qsizetype from, qsizetype to);

    const GroupLists& m_lists;
    QList<Row> m_rows;
};
