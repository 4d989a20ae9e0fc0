#pragma once

#include "model/FileModel.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QWidget>

#include <memory>

class AppDelegate;
class DialogQuestions;
class FileCellViewController;
class GroupLists;
class ItemJobs;
class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// The right pane of the main window: the rows of the selected file group,
// sorted and filtered, with the bottom bar's add buttons and the action
// button pair. It shows the records and forwards every change to ItemJobs.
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

    ItemListView(AppDelegate& app, GroupLists& lists, ItemJobs& jobs, QWidget* parent = nullptr);
    ~ItemListView() override;

    // Rebuilds the rows of the selected file group, sorted, filtered by the search text.
    void reloadData();
    void setSearchText(const QString& text);
    QString searchText() const { return m_searchText; }

    // The six sort keys and the two directions, with check marks.
    QMenu* sortMenu();
    // "Sort: Name" and the like.
    QString sortButtonTitle() const;

    // The item row menu of a row and the selected-item menu; the caller pops
    // them up (they delete themselves when closed). The selected-item menu
    // is null without a selected row.
    QMenu* groupChildFileMenu(FileCellViewController* row);
    QMenu* fileItemMenu();

    // What is shown.
    const QList<FileModelPtr>& items() const { return m_items; }
    QList<FileCellViewController*> rows() const;
    FileCellViewController* rowFor(const FileModelPtr& item) const;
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
    void sortpopAction(int tag);
    void updateSortChecks();
    void selectRow(FileCellViewController* row);
    void setDoFileType(int code);
    void file_popAction(int tag, const FileModelPtr& item);
    void fileCellAction(int tag, const FileModelPtr& item);
    void actionButtonClicked();
    void scheduleToggle(const FileModelPtr& item);
    void visableChange(const FileModelPtr& item);
    void reveal(const FileModelPtr& item);
    // Reads the item's hidden files on the worker; the outcome is told when
    // it is known.
    void verify(const FileModelPtr& item);
    void itemVerified(const FileModelPtr& item, const QStringList& problems);
    void remove(const FileModelPtr& item);
    void hideOrUnhideAll(bool hide);
    void showFileInfo(const FileModelPtr& item);
    void loadIcon(FileCellViewController* row);
    void announceHideUnhide();
    void reportError(const QString& message);
    void onItemFinished(const FileModelPtr& item, bool reached, const QString& message);
    void onJobFinished();
    static bool acceptableDrop(const QMimeData* data);

    AppDelegate& m_app;
    GroupLists& m_lists;
    ItemJobs& m_jobs;
    std::unique_ptr<DialogQuestions> m_questions;
    QList<FileModelPtr> m_items;
    QList<QPointer<FileCellViewController>> m_rows;
    QString m_searchText;
    int m_doFileType = HideSelected;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_document = nullptr;
    QVBoxLayout* m_documentLayout = nullptr;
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
    QHash<QString, QPixmap> m_thumbnails;
    // Last: waited for before anything its tasks post to goes away.
    QThreadPool m_thumbnailPool;
};
