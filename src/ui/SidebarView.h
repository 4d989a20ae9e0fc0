#pragma once

#include "model/GroupModel.h"

#include <QPersistentModelIndex>
#include <QWidget>

#include <memory>

class AppDelegate;
class DialogQuestions;
class GroupLists;
class GroupRowDelegate;
class ItemJobs;
class Vault;
class ViewState;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QLineEdit;
class QListView;
class QMimeData;
class SidebarModel;
class VaultQuestions;

// The left pane of the main window: every group of the system list, of each
// portable vault whose drive is connected, and of the notes list, one row
// each, under their section headers and above their add rows. Clicking a row
// selects its group; the add rows make groups, named in place; the group
// menu renames, deletes, hides all items or makes a group; a vault's header
// menu changes that vault's password or converts it
// to the other format. Up and Down select the group above or
// below, F2 renames the selected group. The rows are a SidebarModel over the
// lists, painted by a GroupRowDelegate; the lists' selection is shown as the
// view's selection.
class SidebarView : public QWidget
{
    Q_OBJECT
public:
    SidebarView(AppDelegate& app, Vault& vault, ViewState& state, QWidget* parent = nullptr);
    ~SidebarView() override;

    // Takes the rows from the lists again (only the rows that changed are
    // repainted). A selection whose group is no longer shown (its drive went
    // away) moves to the system list's first group.
    void reloadData();

    SidebarModel* model() const { return m_model; }
    QListView* groupScrollView() const { return m_view; }
    // The row showing the lists' selection, if it is shown.
    QModelIndex selectedIndex() const;
    // The row whose name is being edited, and its field; none when no name is.
    QModelIndex editingIndex() const { return m_editing; }
    QLineEdit* nameEditor() const;

    // The group row a drag of item rows (ItemListModel's mime type) may be
    // dropped on at a point of this view: a file group of the items' own list
    // other than the one they are in; invalid otherwise.
    QModelIndex dropRowAt(const QPoint& pos, const QMimeData* data) const;
    // Moves the dragged items into the group of a row. Returns whether any moved.
    bool dropItems(const QMimeData* data, const QModelIndex& row);
    // The row outlined while a drag is over it.
    QModelIndex dropTarget() const;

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
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The items a drag carries, as listed now (none when any is gone or busy).
    QList<FileModelPtr> draggedItems(const QMimeData* data) const;
    void showDropTarget(const QModelIndex& row);
    // Shows the lists' selection on the view.
    void showSelection();
    // Up or Down: the next group row that way is selected.
    void selectNextGroup(int step);
    // Where a row's group is now in its list; -1 when it is gone.
    qsizetype positionOf(const QString& owner, const GroupModelPtr& group) const;

    void leftMouseUp(int row);
    void rightMouseUp(const QPoint& globalPos, int row);
    void doubleClicked(int row);
    void startEditing(int row);
    void endEditNameBlock(QWidget* editor, bool committed);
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
    Vault& m_vault;
    ViewState& m_state;
    GroupLists& m_lists;
    ItemJobs& m_jobs;
    std::unique_ptr<DialogQuestions> m_ownQuestions;
    SidebarModel* m_model = nullptr;
    GroupRowDelegate* m_delegate = nullptr;
    QListView* m_view = nullptr;
    // The row under the last press of a mouse button: a click ends on it.
    QPersistentModelIndex m_pressed;
    QPersistentModelIndex m_editing;
    // Counts the reloads, so that a deferred scroll knows it is stale.
    quint64 m_reloads = 0;
};
