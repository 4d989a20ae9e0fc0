#pragma once

#include "model/GroupModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class AppDelegate;
class DialogQuestions;
#include "GroupCell.h"
class GroupLists;
class ItemJobs;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QScrollArea;
class VaultQuestions;

// The left pane of the main window: every group of the system list, of each
// portable vault whose drive is connected, and of the notes list, one row
// each, under their section headers and above their add rows. Clicking a row
// selects its group; the add rows make groups, named in place; the group
// menu renames, deletes, hides all items or makes a group; a vault's header
// menu changes that vault's password or converts it to the other format. The rows are rebuilt whole from the
// lists after every change.
class SidebarView : public QWidget
{
    Q_OBJECT
public:
    SidebarView(AppDelegate& app, GroupLists& lists, ItemJobs& jobs, QWidget* parent = nullptr);
    ~SidebarView() override;

    // Rebuilds every row from the lists. A selection whose group is no longer
    // shown (its drive went away) moves to the system list's first group.
    void reloadData();

    // The rows, top to bottom.
    const QList<GroupCell*>& rows() const { return m_rows; }
    // The highlighted row, if it is shown.
    GroupCell* selectedGroupCell() const { return m_selectedGroupCell; }
    // The row whose name is being edited, if any.
    GroupCell* editingCell() const { return m_editing; }
    QScrollArea* groupScrollView() const { return m_scroll; }

    // The group row a drag of item rows (ItemListModel's mime type) may be
    // dropped on at a point of this view: a file group of the items' own list
    // other than the one they are in; null otherwise.
    GroupCell* dropRowAt(const QPoint& pos, const QMimeData* data) const;
    // Moves the dragged items into the group of a row. Returns whether any moved.
    bool dropItems(const QMimeData* data, GroupCell* row);

public slots:
    // Asks for vault folders on a removable drive and opens them.
    void addVaultFolders();

signals:
    // The lists' selection changed; isNotes: a notes group is selected.
    void selectionChanged(bool isNotes);
    // The user did something here (the idle lock starts again).
    void userActed();
    // A list changed; views built from the lists rebuild.
    void listsChanged();
    // The user chose to convert the drive vault vaultKey to the other format
    // (the window asks and runs it).
    void convertVaultRequested(const QString& vaultKey);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The items a drag carries, as listed now (none when any is gone or busy).
    QList<FileModelPtr> draggedItems(const QMimeData* data) const;
    void showDropTarget(GroupCell* row);

    GroupCell* makeRow(const GroupModelPtr& group, const QString& owner, qsizetype position,
                                     int row);
    GroupCell* rowAt(int row) const;
    // Where a row's group is now in its list; -1 when it is gone.
    qsizetype positionOf(const QString& owner, const GroupModelPtr& group) const;

    void leftMouseUp(int row);
    void rightMouseUp(const QPoint& globalPos, int row);
    void startEditing(GroupCell* cell);
    void endEditNameBlock(int row, bool committed);
    // Ends name editing; a committed name is saved. Returns whether a list changed.
    bool finishEditing(bool committed);

    void group_itemMenu(const QPoint& globalPos, const QString& owner, const GroupModelPtr& group);
    void vaultMenu(const QPoint& globalPos, const QString& vaultKey);
    void createGroup(const QString& owner);
    void deleteGroup(const QString& owner, const GroupModelPtr& group);
    void hideAllItems(const QString& owner, const GroupModelPtr& group);
    void changePasswordAction(const QString& vaultKey);

    void changedLists();
    void showError(const QString& message, const QString& details);
    VaultQuestions& questions();

    AppDelegate& m_app;
    GroupLists& m_lists;
    ItemJobs& m_jobs;
    std::unique_ptr<DialogQuestions> m_ownQuestions;
    QScrollArea* m_scroll = nullptr;
    QList<GroupCell*> m_rows;
    QPointer<GroupCell> m_selectedGroupCell;
    QPointer<GroupCell> m_editing;
    QPointer<GroupCell> m_dropTarget;
};
