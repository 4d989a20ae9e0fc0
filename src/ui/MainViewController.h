#pragma once

#include "AppMenus.h"
#include "CustomWindow.h"

class AppDelegate;
class GroupLists;
class ItemJobs;
class Vault;
class ViewState;
class ItemListView;
class NotesPane;
class ProgressPanel;
class QLineEdit;
class SidebarView;
class QStackedWidget;
class ImageButton;

// The vault's content after login: the title bar (lock button, sort button,
// search box), the group sidebar at the left and, at the right, the item
// list of the selected group or the notes pane.
class MainViewController : public ContentView
{
    Q_OBJECT
public:
    MainViewController(AppDelegate& app, Vault& vault, ViewState& state, QWidget* parent = nullptr);
    ~MainViewController() override;

    static QSize minimumContentSize() { return QSize(800, 420); }
    static constexpr int kLeftPaneWidth = 200;

    void retranslate() override;
    // The texts of the title bar (and the window's title), without rebuilding the rows.
    void retitle();

    ImageButton* lockFileBtn() const { return m_lockFileBtn; }
    ImageButton* sortBtn() const { return m_sortBtn; }
    QLineEdit* searchTextField() const { return m_searchTextField; }
    QWidget* leftContentView() const { return m_leftContentView; }
    QStackedWidget* rightPanes() const { return m_rightPanes; }
    SidebarView* sidebar() const { return m_sidebar; }
    ItemListView* itemList() const { return m_itemList; }
    NotesPane* notesPane() const { return m_notesPane; }
    ProgressPanel* progressView() const { return m_progressView; }
    // True while a notes group is selected.
    bool showsNotes() const;

    // Window-size changes are stored only once the window has been shown.
    void setIswriteFrameSize(bool value) { m_iswriteFrameSize = value; }
    bool iswriteFrameSize() const { return m_iswriteFrameSize; }

    // Rebuilds the sidebar and the right pane from the lists.
    void reloadData();
    // Off while the vault is moved or converted: the title bar, the sidebar
    // and the panes take no input; the progress panel (and its cancel
    // button) stays usable.
    void setListsEnabled(bool enabled);
    // A command of the menu bar meant for the vault content.
    void perform(AppMenus::Command command);
    // Asks for a folder and adds it (File > Add Folder…, the + button's menu).
    void addFolderAction();
    // The + button's menu: files or a folder.
    QMenu* addMenu() const { return m_addMenu; }

public slots:
    void clickSearchAction();
    void showSortMenu();

signals:
    void lockVaultAction();
    // Something the user did that restarts the idle lock.
    void userActed();
    // Whether the File menu's Hide and Unhide items apply now.
    void hideUnhideEnabled(bool canHide, bool canUnhide);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildTitleBar(QWidget* titleBar);
    void showSelectedPane();
    void updateSortTitle();
    void screenResize();
    void storeWindowSize();

    AppDelegate& m_app;
    Vault& m_vault;
    ViewState& m_state;
    GroupLists& m_lists;
    ItemJobs& m_jobs;
    ImageButton* m_lockFileBtn = nullptr;
    ImageButton* m_sortBtn = nullptr;
    QMenu* m_addMenu = nullptr;
    ImageButton* m_addGroupBtn = nullptr;
    QWidget* m_searchBarBack = nullptr;
    ImageButton* m_searchBtn = nullptr;
    QLineEdit* m_searchTextField = nullptr;
    QWidget* m_leftContentView = nullptr;
    QStackedWidget* m_rightPanes = nullptr;
    SidebarView* m_sidebar = nullptr;
    ItemListView* m_itemList = nullptr;
    NotesPane* m_notesPane = nullptr;
    ProgressPanel* m_progressView = nullptr;
    bool m_iswriteFrameSize = false;
    class QTimer* m_sizeSaveTimer = nullptr;
};
