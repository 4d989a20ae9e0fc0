#pragma once

#include "ItemRowDelegate.h"
#include "core/Result.h"
#include "model/FileModel.h"
#include "model/ItemQuery.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>

#include <memory>

class AppDelegate;
class DialogQuestions;
class GroupLists;
class ItemJobs;
class Vault;
class ViewState;
class ItemListModel;
class QLabel;
class QListView;
class QMenu;
class QMimeData;
class QModelIndex;
class QPushButton;
class QTimer;
class QVBoxLayout;

// The right pane of the main window: the rows of the selected file group,
// sorted and filtered, with the bottom bar's add buttons and the action
// button pair. It shows the records (a list view over ItemListModel, rows
// painted by ItemRowDelegate) and forwards every change to ItemJobs.
class ItemListView : public QWidget
{
    Q_OBJECT
public:
    // What the action button does (its title is "file_Item" and the code).
    enum FileAction
    {
        HideOrUnhideAll = 1,
        HideSelected = 2,
        UnhideSelected = 3,
        RemoveSelected = 4
    };

    ItemListView(AppDelegate& app, Vault& vault, ViewState& state, QWidget* parent = nullptr);
    ~ItemListView() override;

    // Rebuilds the rows of the selected file group, sorted, filtered by the search text.
    void reloadData();
    void setSearchText(const QString& text);
    QString searchText() const { return m_searchText; }

    // Texts of the chosen language, after a switch.
    void retitle();
    // The six sort keys and the two directions, with check marks.
    QMenu* sortMenu();
    // "Sort: Name" and the like.
    QString sortButtonTitle() const;

    // The menu of an item's row and the selected-item menu; the caller pops
    // them up (they delete themselves when closed). The selected-item menu
    // is null without a selected row.
    QMenu* groupChildFileMenu(const FileModelPtr& item);
    QMenu* fileItemMenu();

    // What is shown.
    const QList<FileModelPtr>& items() const { return m_items; }
    QListView* listView() const { return m_view; }
    ItemListModel* model() const { return m_model; }
    QModelIndex indexOf(const FileModelPtr& item) const;
    // The middle of a part of an item's row, in the list's viewport (for
    // clicks); a null point when the row is not laid out.
    QPoint partCenter(const FileModelPtr& item, ItemRowDelegate::Part part) const;
    FileModelPtr selectedItem() const;
    int doFileType() const { return m_doFileType; }
    QPushButton* actionButton() const { return m_actionButton; }
    QPushButton* dropDownButton() const { return m_dropDownButton; }
    QPushButton* addFileButton() const { return m_addFileButton; }
    QPushButton* addGroupButton() const { return m_addGroupButton; }
    QLabel* dropArrowView() const { return m_dropArrowView; }

    // Failures of the running job not shown yet (the view is going away).
    QStringList takePendingFailures() { return std::exchange(m_failures, {}); }

public slots:
    // Opens the open panel (after a short pause that folds repeated clicks)
    // and adds what was chosen.
    void addFileAction();
    void hideItemAction();
    void unHideItemAction();
    // Adds files and folders (the open panel's choice or a drop).
    void addPaths(const QStringList& paths);
    // Moves an item to another group of its list (the item menu, a drop of
    // its row on the sidebar).
    void moveToGroup(const FileModelPtr& item, const GroupModelPtr& group);

signals:
    // An event that restarts the idle lock.
    void userActed();
    // Records changed: the sidebar rebuilds its counts.
    void listsChanged();
    // Whether the File menu's Hide and Unhide items apply to the selected item.
    void hideUnhideEnabled(bool canHide, bool canUnhide);
    // The add-vault button of the bottom bar.
    void addGroupRequested();
    void sortTitleChanged(const QString& title);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Up, Down, Home and End move the selection; the menu key opens the row menu.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildBottomBar(QVBoxLayout* layout);
    // The item menu's "Move to Group" entry and what it does.
    void addMoveToGroupMenu(QMenu* menu, const FileModelPtr& item);
    // Shows a path in the file manager, or says where it is when none answers.
    void revealInFileManager(const QString& path);
    // Selects an item that was added again, where it is listed.
    void selectListed(const ItemQuery::Listed& listed);
    // What an add in the background led to: the new rows, what was listed
    // already and what was refused.
    void showAdded(const Result<QList<FileModelPtr>>& added, const QList<Error>& refused,
                   const QList<ItemQuery::Listed>& listed);
    void sortpopAction(int tag);
    void updateSortChecks();
    // Makes row the selected one (the user's choice, or the keyboard's).
    void selectRow(int row);
    void currentRowChanged(const QModelIndex& current);
    void showRowMenu(const QPoint& at);
    void setDoFileType(int code);
    void file_popAction(int tag, const FileModelPtr& item);
    void fileCellAction(int tag, const FileModelPtr& item);
    void actionButtonClicked();
    void scheduleToggle(const FileModelPtr& item);
    void toggleHidden(const FileModelPtr& item);
    void reveal(const FileModelPtr& item);
    // Reads the item's hidden files on the worker; the outcome is told when
    // it is known.
    void verify(const FileModelPtr& item);
    void itemVerified(const FileModelPtr& item, const QList<Error>& problems);
    void remove(const FileModelPtr& item);
    void hideOrUnhideAll(bool hide);
    void showFileInfo(const FileModelPtr& item);
    void announceHideUnhide();
    void reportError(const QString& message);
    void reportError(const Error& error);
    void onItemFinished(const FileModelPtr& item, bool reached, const QList<Error>& problems);
    void onJobFinished();
    static bool acceptableDrop(const QMimeData* data);

    AppDelegate& m_app;
    Vault& m_vault;
    ViewState& m_state;
    GroupLists& m_lists;
    ItemJobs& m_jobs;
    std::unique_ptr<DialogQuestions> m_questions;
    QList<FileModelPtr> m_items;
    QString m_searchText;
    int m_doFileType = HideSelected;
    ItemListModel* m_model = nullptr;
    ItemRowDelegate* m_delegate = nullptr;
    QListView* m_view = nullptr;
    // Set while the view's selection is moved to follow the record.
    bool m_syncingSelection = false;
    QWidget* m_dropHint = nullptr;
    QLabel* m_dropHintLabel = nullptr;
    QLabel* m_dropArrowView = nullptr;
    QPushButton* m_addGroupButton = nullptr;
    QPushButton* m_addFileButton = nullptr;
    QPushButton* m_actionButton = nullptr;
    QPushButton* m_dropDownButton = nullptr;
    QMenu* m_sortMenu = nullptr;
    QTimer* m_addFilesTimer = nullptr;
    QTimer* m_addGroupTimer = nullptr;
    QTimer* m_reloadTimer = nullptr;
    QHash<FileModel*, QTimer*> m_pendingToggles;
    QSet<FileModel*> m_cancelled;
    QSet<FileModel*> m_revealAfterUnhide;
    QSet<FileModel*> m_verifyRequested;
    QStringList m_failures;
    // Set when a job starts: the next rebuild scrolls its row into view.
    bool m_showBusyRow = false;
};
