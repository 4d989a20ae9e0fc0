/*
 * Builds the main window's content: a title bar over two columns, the sidebar with the progress
 * panel on the left and a stack holding the item list and the notes pane on the right. The
 * sidebar's selection, kept in the shared ViewState, decides which right pane is shown; search
 * text, the sort button and the sort menu all go to whichever pane that is. List changes in any
 * part are passed on, so the sidebar and the shown pane are rebuilt together. The window's normal
 * size is written to the settings once a resize has rested for 300 ms.
 */
#include "MainViewController.h"
#include "ViewState.h"

#include "ItemListView.h"
#include "NotesPane.h"
#include "Panels.h"
#include "ProgressPanel.h"
#include "SidebarView.h"
#include "Theme.h"
#include "ImageButton.h"

#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/Resources.h"
#include "app/SettingsKeys.h"
#include "core/Log.h"
#include "model/GroupLists.h"
#include "vault/ItemJobs.h"
#include "vault/Vault.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using Theme::C1;
using Theme::C2;
using Theme::C3;
using Theme::C4;

// Height of the whole title bar, including its 1-pixel bottom line.
constexpr int kTitleBarHeight = 44;

// The pane is not put in a layout here; each caller adds it to one.
QWidget* colouredPane(QWidget* parent, const QColor& colour)
{
    auto* pane = new QWidget(parent);
    Theme::fillBackground(pane, colour);
    return pane;
}

} // namespace

void MainViewController::setListsEnabled(bool enabled)
{
    // Found by object name among direct children only; when it is absent, only the sidebar and
    // right panes change.
    if (QWidget* titleBar = findChild<QWidget*>(QStringLiteral("titleBar"), Qt::FindDirectChildrenOnly))
        titleBar->setEnabled(enabled);
    m_sidebar->setEnabled(enabled);
    // The progress panel is not disabled, since only the sidebar is turned off inside the left
    // column.
    m_rightPanes->setEnabled(enabled);
}

MainViewController::MainViewController(AppDelegate& app, Vault& vault, ViewState& state, QWidget* parent)
    : ContentView(parent), m_app(app), m_vault(vault), m_state(state), m_lists(vault.lists()), m_jobs(vault.jobs())
{
    setObjectName(QStringLiteral("MainViewController"));
    // Single-shot: each restart pushes the write back a further 300 ms.
    m_sizeSaveTimer = new QTimer(this);
    m_sizeSaveTimer->setSingleShot(true);
    m_sizeSaveTimer->setInterval(300);
    connect(m_sizeSaveTimer, &QTimer::timeout, this, &MainViewController::storeWindowSize);
    auto* titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("titleBar"));
    titleBar->setFixedHeight(kTitleBarHeight);
    // Has to run before the connections below, which use the add-group button and the search field
    // it creates.
    buildTitleBar(titleBar);

    auto* content = new QWidget(this);
    auto* contentLayout = new QHBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    m_leftContentView = colouredPane(content, C1);
    m_leftContentView->setObjectName(QStringLiteral("leftContentView"));
    // Same width as the left title-bar pane, so the two columns line up with the bar above.
    m_leftContentView->setFixedWidth(kLeftPaneWidth);
    m_rightPanes = new QStackedWidget(content);
    m_rightPanes->setObjectName(QStringLiteral("rightContentView"));
    Theme::fillBackground(m_rightPanes, C2);
    contentLayout->addWidget(m_leftContentView);
    // The right stack takes all width beyond the fixed left column.
    contentLayout->addWidget(m_rightPanes, 1);

    // The sidebar fills the left pane; the progress panel slides in at its
    // foot, pushing the rows up rather than covering them.
    m_sidebar = new SidebarView(m_app, m_vault, m_state, m_leftContentView);
    m_progressView = new ProgressPanel(m_jobs, m_leftContentView);
    auto* leftLayout = new QVBoxLayout(m_leftContentView);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    leftLayout->addWidget(m_sidebar, 1);
    leftLayout->addWidget(m_progressView);

    m_itemList = new ItemListView(m_app, m_vault, m_state, m_rightPanes);
    m_notesPane = new NotesPane(m_app, m_vault, m_state, m_rightPanes);
    m_rightPanes->addWidget(m_itemList);
    m_rightPanes->addWidget(m_notesPane);

    connect(m_sidebar, &SidebarView::selectionChanged, this, [this] {
        // A new group starts without a search.
        m_searchTextField->clear();
        m_itemList->setSearchText(QString());
        m_notesPane->setSearchText(QString());
        showSelectedPane();
    });
    connect(m_sidebar, &SidebarView::listsChanged, this, [this] {
        // Only the pane on show is rebuilt; the other one is reloaded when it is selected again.
        if (showsNotes())
            m_notesPane->reloadData();
        else
            m_itemList->reloadData();
    });
    connect(m_itemList, &ItemListView::listsChanged, m_sidebar, &SidebarView::reloadData);
    // Work on whole lists (a drive's vault opened or gone, a recovery) is told by the vault.
    connect(&m_vault, &Vault::listsChanged, this, &MainViewController::reloadData);
    // The + button offers files or a folder: a file dialog picks one kind or the other.
    m_addMenu = new QMenu(this);
    m_addMenu->setObjectName(QStringLiteral("addMenu"));
    // The two actions start without text; retitle sets it by index, so files must stay first and
    // folder second.
    connect(m_addMenu->addAction(QString()), &QAction::triggered, m_itemList, &ItemListView::addFileAction);
    connect(m_addMenu->addAction(QString()), &QAction::triggered, this, &MainViewController::addFolderAction);
    m_itemList->addFileButton()->setMenu(m_addMenu);
    connect(m_notesPane, &NotesPane::listsChanged, this, [this] {
        m_sidebar->reloadData();
        // A note change can alter the groups, so the sidebar is rebuilt before the pane is chosen
        // again.
        showSelectedPane();
    });
    connect(m_itemList, &ItemListView::addGroupRequested, m_sidebar, &SidebarView::addVaultFolders);
    connect(m_addGroupBtn, &QAbstractButton::clicked, m_sidebar, &SidebarView::addVaultFolders);
    connect(m_itemList, &ItemListView::hideUnhideEnabled, this, &MainViewController::hideUnhideEnabled);
    connect(m_itemList, &ItemListView::sortTitleChanged, this, &MainViewController::updateSortTitle);
    connect(m_notesPane, &NotesPane::sortTitleChanged, this, &MainViewController::updateSortTitle);
    connect(m_notesPane, &NotesPane::searchTextCleared, m_searchTextField, &QLineEdit::clear);
    connect(m_notesPane, &NotesPane::filesDropped, m_itemList, &ItemListView::addPaths);
    for (QObject* source : {static_cast<QObject*>(m_sidebar), static_cast<QObject*>(m_itemList),
                            static_cast<QObject*>(m_notesPane)})
        connect(source, SIGNAL(userActed()), this, SIGNAL(userActed()));
    connect(m_searchTextField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (showsNotes())
            m_notesPane->setSearchText(text);
        else
            m_itemList->setSearchText(text);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(content, 1);

    // The All files group is selected at first.
    m_state.selectedOwner = kSystemOwner;
    m_state.selectedGroupIndex = 1;
    // The state is set before the sidebar's reload, so the sidebar builds with that group already
    // selected.
    m_sidebar->reloadData();
    showSelectedPane();
    retitle();
}

MainViewController::~MainViewController()
{
    // A size still waiting to be written is written now.
    if (m_sizeSaveTimer->isActive())
        storeWindowSize();
}

void MainViewController::buildTitleBar(QWidget* titleBar)
{
    // Left part in the sidebar's colour and width, right part in the list's colour, and a 1-pixel
    // line under both.
    QWidget* left = colouredPane(titleBar, C1);
    left->setObjectName(QStringLiteral("leftTitlebarView"));
    left->setFixedWidth(kLeftPaneWidth);
    QWidget* right = colouredPane(titleBar, C2);
    right->setObjectName(QStringLiteral("rightTitlebarView"));
    auto* titleLine = new QWidget(titleBar);
    titleLine->setObjectName(QStringLiteral("titleLine"));
    titleLine->setFixedHeight(1);
    Theme::fillBackground(titleLine, C4);

    m_lockFileBtn = new ImageButton(left);
    m_lockFileBtn->setObjectName(QStringLiteral("lockFileBtn"));
    m_lockFileBtn->setCornerRadius(5);
    m_lockFileBtn->setBorder(C3, 0.5);
    m_lockFileBtn->setTitleColor(C3);
    m_lockFileBtn->setFont(Theme::font(13));
    m_lockFileBtn->setImage(Resources::imageWithfileName(QStringLiteral("About/LockButtonIcon.png")));
    m_lockFileBtn->setImageSize(QSize(14, 14));
    // Its width is set in retitle, from the translated text.
    m_lockFileBtn->setFixedHeight(26);
    connect(m_lockFileBtn, &QAbstractButton::clicked, this, &MainViewController::lockVaultAction);
    auto* leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(8, 0, 5, 0);
    leftLayout->addStretch(1);
    leftLayout->addWidget(m_lockFileBtn);

    m_addGroupBtn = new ImageButton(right);
    m_addGroupBtn->setObjectName(QStringLiteral("addGroupBtn"));
    m_addGroupBtn->setImage(Resources::imageWithfileName(QStringLiteral("About/AddGroupForUP.png")));
    m_addGroupBtn->setImageSize(QSize(16, 16));
    m_addGroupBtn->setFixedSize(28, 26);
    m_addGroupBtn->setCornerRadius(3);
    // Its click is connected in the constructor, to the sidebar's addVaultFolders.
    m_addGroupBtn->setHoverFill(C1);

    m_sortBtn = new ImageButton(right);
    m_sortBtn->setObjectName(QStringLiteral("sortBtn"));
    m_sortBtn->setCornerRadius(3);
    m_sortBtn->setFont(Theme::font(11));
    m_sortBtn->setTitleColor(C3);
    m_sortBtn->setFill(C2);
    m_sortBtn->setHoverFill(C1);
    m_sortBtn->setImage(Resources::imageWithfileName(QStringLiteral("About/daosanjiao.png")));
    m_sortBtn->setImageSize(QSize(10, 10));
    m_sortBtn->setFixedHeight(26);
    // The text comes from the shown pane's sort title; the minimum width keeps short titles from
    // shrinking it.
    m_sortBtn->setMinimumWidth(120);
    connect(m_sortBtn, &QAbstractButton::clicked, this, &MainViewController::showSortMenu);

    m_searchBarBack = new QWidget(right);
    m_searchBarBack->setObjectName(QStringLiteral("searchBarBack"));
    m_searchBarBack->setFixedSize(200, 26);
    // The id selector draws the frame on this container alone, not on the button and field inside
    // it.
    m_searchBarBack->setStyleSheet(
        QStringLiteral("#searchBarBack { border: 1px solid %1; border-radius: 3px; }").arg(Theme::cssColor(C3)));
    m_searchBtn = new ImageButton(m_searchBarBack);
    m_searchBtn->setObjectName(QStringLiteral("searchBtn"));
    m_searchBtn->setImage(Resources::imageWithfileName(QStringLiteral("About/searchBarIcon.png")));
    m_searchBtn->setImageSize(QSize(14, 14));
    m_searchBtn->setFixedSize(24, 24);
    // A click on the icon does not take focus; clickSearchAction then gives it to the field.
    m_searchBtn->setFocusPolicy(Qt::NoFocus);
    connect(m_searchBtn, &QAbstractButton::clicked, this, &MainViewController::clickSearchAction);
    m_searchTextField = new QLineEdit(m_searchBarBack);
    m_searchTextField->setObjectName(QStringLiteral("searchTextField"));
    m_searchTextField->setFrame(false);
    m_searchTextField->setClearButtonEnabled(true);
    m_searchTextField->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: %1; border: none; }").arg(Theme::cssColor(C3)));
    auto* searchLayout = new QHBoxLayout(m_searchBarBack);
    searchLayout->setContentsMargins(2, 1, 4, 1);
    searchLayout->setSpacing(2);
    searchLayout->addWidget(m_searchBtn);
    searchLayout->addWidget(m_searchTextField, 1);
    // textEdited is sent only for the user's typing, not for clear() or setText(), so a cleared
    // search does not count as the user acting.
    connect(m_searchTextField, &QLineEdit::textEdited, this, &MainViewController::userActed);

    auto* rightLayout = new QHBoxLayout(right);
    rightLayout->setContentsMargins(10, 0, 12, 0);
    rightLayout->setSpacing(10);
    rightLayout->addWidget(m_addGroupBtn);
    rightLayout->addStretch(1);
    rightLayout->addWidget(m_sortBtn);
    rightLayout->addWidget(m_searchBarBack);

    auto* bar = new QVBoxLayout(titleBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(left);
    row->addWidget(right, 1);
    // The row takes all height above the line.
    bar->addLayout(row, 1);
    bar->addWidget(titleLine);
}

void MainViewController::retranslate()
{
    retitle();
    m_itemList->retitle();
    m_notesPane->retitle();
    m_progressView->retitle();
    // Rows, menus and sort titles are built from the tables: built anew.
    reloadData();
}

void MainViewController::retitle()
{
    m_lockFileBtn->setText(localizedStringForKey(QStringLiteral("lockFileBtn.title")));
    // Fits the button to its text: an advance of 58 pixels gives a width of 100.
    m_lockFileBtn->setFixedWidth(QFontMetrics(m_lockFileBtn->font()).horizontalAdvance(m_lockFileBtn->text()) + 20 + 22);
    m_searchTextField->setPlaceholderText(localizedStringForKey(QStringLiteral("searchPlaceholder")));
    m_addGroupBtn->setToolTip(localizedStringForKey(QStringLiteral("FilemenuItem5.title")));
    const QList<QAction*> adds = m_addMenu->actions();
    // Relies on the two actions added in the constructor, in that order.
    adds[0]->setText(localizedStringForKey(QStringLiteral("FilemenuItem1.title")));
    adds[1]->setText(localizedStringForKey(QStringLiteral("FilemenuItem8.title")));
    if (auto* window = qobject_cast<CustomWindow*>(this->window()))
        window->titleLabel()->clear();
}

void MainViewController::addFolderAction()
{
    emit userActed();
    Panels::OpenPanel panel;
    panel.title = localizedStringForKey(QStringLiteral("addFolderPanel.title"));
    panel.files = false;
    panel.folders = true;
    panel.multiple = false;
    const QStringList chosen = Panels::openPanel(this, panel);
    // An empty list, as when the dialog is cancelled, adds nothing.
    if (!chosen.isEmpty())
        m_itemList->addPaths(chosen);
}

void MainViewController::clickSearchAction()
{
    m_searchTextField->setFocus();
    m_searchTextField->selectAll();
}

bool MainViewController::showsNotes() const
{
    // The notes pane is on show only for the notes owner; every other owner shows the item list.
    return m_state.selectedOwner == kNotesOwner;
}

void MainViewController::showSelectedPane()
{
    if (showsNotes()) {
        m_rightPanes->setCurrentWidget(m_notesPane);
        m_notesPane->reloadData();
        // Hide and unhide do not apply to notes, so both are reported off.
        emit hideUnhideEnabled(false, false);
    } else {
        m_rightPanes->setCurrentWidget(m_itemList);
        // Here the item list reports hide and unhide itself, through its hideUnhideEnabled signal.
        m_itemList->reloadData();
    }
    // Done last, after the pane's reload, so the title matches the pane now shown.
    updateSortTitle();
}

void MainViewController::updateSortTitle()
{
    m_sortBtn->setText(showsNotes() ? m_notesPane->sortButtonTitle() : m_itemList->sortButtonTitle());
}

void MainViewController::showSortMenu()
{
    emit userActed();
    QMenu* menu = showsNotes() ? m_notesPane->sortMenu() : m_itemList->sortMenu();
    // A pane may have no menu; then the click shows nothing. The menu opens under the button's
    // bottom-left corner.
    if (menu)
        menu->popup(m_sortBtn->mapToGlobal(QPoint(0, m_sortBtn->height())));
}



void MainViewController::resizeEvent(QResizeEvent* event)
{
    ContentView::resizeEvent(event);
    // Every resize of the view, including those from the window, goes through the same save path.
    screenResize();
}

void MainViewController::screenResize()
{
    // While writing is off, no save is scheduled.
    if (!m_iswriteFrameSize)
        return;
    if (window()->isFullScreen() || window()->isMaximized())
        return; // the size to come back to is the normal one
    // A drag resizes many times a second: the size is written once it rests.
    m_sizeSaveTimer->start();
}

void MainViewController::storeWindowSize()
{
    auto* frame = qobject_cast<CustomWindow*>(window());
    // Checked again because the window may have been maximised or put to full screen during the
    // 300 ms wait.
    if (!frame || !m_iswriteFrameSize || frame->isFullScreen() || frame->isMaximized())
        return;
    // The content size is written, not the frame's outer size, as doubles under the width and
    // height keys.
    const QSize size = frame->contentSize();
    OMB_LOG("%.2f===%.2f", double(size.width()), double(size.height()));
    Settings& settings = m_app.settings();
    settings.setValue(SettingsKeys::WindowWidth, double(size.width()));
    settings.setValue(SettingsKeys::WindowHeight, double(size.height()));
    // A failed save is only logged; the values stay set in Settings.
    if (auto saved = m_app.updateSettings(); !saved.ok())
        OMB_WARN("%s", qUtf8Printable(saved.error()));
}

void MainViewController::reloadData()
{
    // The sidebar first, so the pane is chosen from a selection that is already rebuilt.
    m_sidebar->reloadData();
    showSelectedPane();
}

void MainViewController::perform(AppMenus::Command command)
{
    using Command = AppMenus::Command;
    // Every command counts as the user acting, even one this switch does not handle.
    emit userActed();
    switch (command) {
    case Command::AddFiles: m_itemList->addFileAction(); break;
    case Command::AddFolder: addFolderAction(); break;
    case Command::NewNote:
        m_notesPane->addNoteFileAction();
        m_sidebar->reloadData();
        // A new note can change the groups, so the sidebar and the shown pane are rebuilt as after
        // the notes pane's listsChanged.
        showSelectedPane();
        break;
    case Command::Hide: m_itemList->hideItemAction(); break;
    case Command::Unhide: m_itemList->unHideItemAction(); break;
    case Command::AddVault: m_sidebar->addVaultFolders(); break;
    case Command::ShowFonts: m_notesPane->showFontPanel(); break;
    case Command::ShowColors: m_notesPane->showColorPanel(); break;
    case Command::Bold: m_notesPane->BoldFontAction(); break;
    case Command::Italic: m_notesPane->ItalicFontAction(); break;
    case Command::Underline: m_notesPane->UnderLineAction(); break;
    case Command::Bigger: m_notesPane->BiggerAction(); break;
    case Command::Smaller: m_notesPane->SmallerAction(); break;
    case Command::AlignLeft: m_notesPane->contentAlignLeft(); break;
    case Command::AlignCenter: m_notesPane->contentAlignCenter(); break;
    case Command::AlignRight: m_notesPane->contentAlignRight(); break;
    default: break;
    }
}
