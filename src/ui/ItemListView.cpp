/*
 * Builds the item list panel: a list view over ItemListModel with a row delegate, a hint laid over
 * the list when it is empty, and a bottom bar with the add-group and add-file buttons and the
 * action button pair. reloadData carries the shared group lists and ViewState to the rows. It
 * queries the shown items, hands them to the model, restores the selection and scroll position,
 * and refreshes the buttons and the File menu's Hide and Unhide. ItemJobs' signals feed progress,
 * cancellation, per-item and per-job endings and list save failures. A short reload timer folds a
 * burst of finished items into one reload, and failures gathered during a job are reported
 * together when it ends. m_syncingSelection marks selection changes made by the code, so
 * currentRowChanged follows only the user's.
 */
#include "ItemListView.h"
#include "ViewState.h"

#include "Alerts.h"
#include "DialogQuestions.h"
#include "ErrorText.h"
#include "FileInfoWindowController.h"
#include "ItemListModel.h"
#include "Panels.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/Resources.h"
#include "core/Log.h"
#include "model/GroupLists.h"
#include "model/ItemQuery.h"
#include "platform/FileManager.h"
#include "vault/ItemJobs.h"
#include "vault/Vault.h"
#include "vault/PortableVaults.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Pause in milliseconds that folds repeated add-file or add-group clicks into one request.
constexpr int kDebounceMs = 250;
// Pause after a job event before the list is queried again, so a burst of events reloads once.
constexpr int kReloadPauseMs = 100;

// The named image, or the desktop theme's icon until the image is there.
QIcon imageOrTheme(const QString& image, const QString& themeName)
{
    const QImage picture = Resources::imageWithfileName(image);
    return picture.isNull() ? QIcon::fromTheme(themeName) : QIcon(QPixmap::fromImage(picture));
}

// Bottom bar button 34 by 30 pixels, with a thin rounded border and a darker pressed state.
QPushButton* bottomButton(const QString& image, const QString& themeName, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setIcon(imageOrTheme(image, themeName));
    button->setFixedSize(34, 30);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 0.5px solid rgb(186,186,189); border-radius: 4px; "
                       "background: transparent; }"
                       "QPushButton:pressed { background: rgba(100,100,104,102); }"));
    return button;
}

} // namespace

// The vault's lists and jobs are shared with the other views. This view's dialog-backed question
// answerer goes to the jobs only when none is set, so a second view does not replace the first
// one's.
ItemListView::ItemListView(AppDelegate& app, Vault& vault, ViewState& state, QWidget* parent)
    : QWidget(parent), m_app(app), m_vault(vault), m_state(state), m_lists(vault.lists()), m_jobs(vault.jobs()),
      m_questions(std::make_unique<DialogQuestions>(this))
{
    setObjectName(QStringLiteral("rightContentView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "QWidget#rightContentView, QWidget#itemScrollDocumentView { background: rgb(80,80,86); }"
        "QLabel { color: rgb(186,186,189); }"));
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    if (!m_jobs.questions())
        m_jobs.setQuestions(m_questions.get());

    // The model reads the jobs for in-flight state and for the engine used by icons.
    m_model = new ItemListModel(m_jobs, this);
    m_delegate = new ItemRowDelegate(this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("itemScrollView"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setFrameShape(QFrame::NoFrame);
    // A row dragged onto a group of the sidebar moves there.
    m_view->setDragEnabled(true);
    m_view->setDragDropMode(QAbstractItemView::DragOnly);
    m_view->setDefaultDropAction(Qt::MoveAction);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->setMouseTracking(true);
    m_view->setStyleSheet(QStringLiteral("QListView { background: rgb(80,80,86); border: none; }"));
    // The selection that the list's own keys and clicks make goes through currentRowChanged.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { currentRowChanged(current); });
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) { selectRow(index.row()); });
    connect(m_view, &QWidget::customContextMenuRequested, this, &ItemListView::showRowMenu);
    // Toggle and reveal clicks are ignored while the jobs are busy; toggles go through the
    // per-item pause.
    connect(m_delegate, &ItemRowDelegate::toggleClicked, this, [this](const QModelIndex& index) {
        if (m_jobs.isBusy())
            return;
        if (const FileModelPtr item = m_model->itemAt(index.row()))
            scheduleToggle(item);
    });
    connect(m_delegate, &ItemRowDelegate::revealClicked, this, [this](const QModelIndex& index) {
        if (m_jobs.isBusy())
            return;
        if (const FileModelPtr item = m_model->itemAt(index.row()))
            reveal(item);
    });
    // Cancel is wired straight to the jobs, so it still works while they are busy.
    connect(m_delegate, &ItemRowDelegate::cancelClicked, &m_jobs, &ItemJobs::encryptCancelBtnAction);

    // The empty list says what to do: the arrow and a line of text.
    m_dropHint = new QWidget(this);
    // The hint lets mouse events through to the list beneath it.
    m_dropHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dropArrowView = new QLabel(m_dropHint);
    m_dropArrowView->setObjectName(QStringLiteral("dropArrowView"));
    m_dropArrowView->setAlignment(Qt::AlignCenter);
    m_dropArrowView->setPixmap(
        QPixmap::fromImage(Resources::imageWithfileName(QStringLiteral("About/DropArrow@2x.png"))));
    m_dropHintLabel = new QLabel(m_dropHint);
    m_dropHintLabel->setObjectName(QStringLiteral("dropHintLabel"));
    m_dropHintLabel->setAlignment(Qt::AlignCenter);
    m_dropHintLabel->setWordWrap(true);
    m_dropHintLabel->setStyleSheet(QStringLiteral("color: rgb(170, 170, 176);"));
    m_dropHintLabel->setText(localizedStringForKey(QStringLiteral("dropHint.text")));
    auto* hintLayout = new QVBoxLayout(m_dropHint);
    hintLayout->addStretch(1);
    hintLayout->addWidget(m_dropArrowView);
    hintLayout->addWidget(m_dropHintLabel);
    hintLayout->addStretch(1);

    // Both widgets share cell 0,0, so the hint lies over the list.
    auto* stack = new QGridLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_view, 0, 0);
    stack->addWidget(m_dropHint, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(stack, 1);
    buildBottomBar(layout);

    m_addFilesTimer = new QTimer(this);
    m_addFilesTimer->setSingleShot(true);
    m_addFilesTimer->setInterval(kDebounceMs);
    // Opens the open panel once, after the last click in the pause; files and folders, several at
    // a time. An empty choice adds nothing.
    connect(m_addFilesTimer, &QTimer::timeout, this, [this] {
        Panels::OpenPanel panel;
        panel.files = true;
        panel.folders = true;
        panel.multiple = true;
        const QStringList chosen = Panels::openPanel(this, panel);
        if (!chosen.isEmpty())
            addPaths(chosen);
    });
    m_addGroupTimer = new QTimer(this);
    m_addGroupTimer->setSingleShot(true);
    m_addGroupTimer->setInterval(kDebounceMs);
    connect(m_addGroupTimer, &QTimer::timeout, this, &ItemListView::addGroupRequested);

    m_reloadTimer = new QTimer(this);
    m_reloadTimer->setSingleShot(true);
    m_reloadTimer->setInterval(kReloadPauseMs);
    connect(m_reloadTimer, &QTimer::timeout, this, &ItemListView::reloadData);

    // A new job asks the next reload, after the pause, to scroll its row into view.
    connect(&m_jobs, &ItemJobs::jobStarted, this, [this] {
        m_showBusyRow = true;
        m_reloadTimer->start();
    });
    connect(&m_jobs, &ItemJobs::progress, this,
            [this](const FileModelPtr& item, qint64, double fraction, double) {
                // Fractions outside 0 to 1 are ignored; the model itself clears the bar at 0 and
                // at 1.
                if (fraction < 0 || fraction > 1)
                    return;
                m_model->setProgress(item, fraction);
            });
    connect(&m_jobs, &ItemJobs::itemCancelled, this,
            [this](const FileModelPtr& item) { m_cancelled.insert(item.get()); });
    connect(&m_jobs, &ItemJobs::itemFinished, this, &ItemListView::onItemFinished);
    connect(&m_jobs, &ItemJobs::itemVerified, this, &ItemListView::itemVerified);
    connect(&m_jobs, &ItemJobs::jobFinished, this, &ItemListView::onJobFinished);
    // A list a job changed is told with the job's other failures at its end;
    // one the user changed directly (a group renamed, an item moved), now.
    connect(&m_jobs, &ItemJobs::listSaveFailed, this, [this](const QList<Error>& problems) {
        // While a job runs, the failures wait in m_failures for onJobFinished.
        if (m_jobs.isBusy())
            m_failures.append(ErrorText::localized(problems));
        else
            reportError(ErrorText::localized(problems).join(QLatin1Char('\n')));
    });

    // Fills the rows and buttons for the state the view starts in.
    reloadData();
}

ItemListView::~ItemListView()
{
    // Icon tasks finish before the model and the view go. The answerer is taken back only if the
    // jobs still hold this view's one.
    m_model->waitForIcons();
    if (m_jobs.questions() == m_questions.get())
        m_jobs.setQuestions(nullptr);
}

void ItemListView::buildBottomBar(QVBoxLayout* layout)
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setFixedHeight(50);
    m_addGroupButton =
        bottomButton(QStringLiteral("About/AddGroupForUP.png"), QStringLiteral("drive-removable-media"), bar);
    m_addGroupButton->setObjectName(QStringLiteral("addGroupBtn"));
    m_addFileButton = bottomButton(QStringLiteral("About/addFileBtn.png"), QStringLiteral("list-add"), bar);
    m_addFileButton->setObjectName(QStringLiteral("addFileBtn"));

    auto* pair = new QWidget(bar);
    pair->setObjectName(QStringLiteral("rightBottomView"));
    pair->setAttribute(Qt::WA_StyledBackground);
    pair->setStyleSheet(QStringLiteral("QWidget#rightBottomView { border: 0.5px solid rgb(186,186,189); "
                                       "border-radius: 4px; }"
                                       "QPushButton { border: none; background: transparent; "
                                       "color: rgb(206,206,208); padding: 0 10px; }"
                                       "QPushButton:disabled { color: rgb(122,124,135); }"));
    m_actionButton = new QPushButton(pair);
    m_actionButton->setObjectName(QStringLiteral("rightBottom_leftBtn"));
    m_dropDownButton = new QPushButton(pair);
    m_dropDownButton->setObjectName(QStringLiteral("rightBottom_rightBtn"));
    m_dropDownButton->setIcon(
        imageOrTheme(QStringLiteral("About/DropDownMenuIcon.png"), QStringLiteral("go-down")));
    // With neither the image nor a theme icon, a text arrow takes its place.
    if (m_dropDownButton->icon().isNull())
        m_dropDownButton->setText(QStringLiteral("▾"));
    m_dropDownButton->setFixedWidth(28);
    auto* pairLayout = new QHBoxLayout(pair);
    pairLayout->setContentsMargins(0, 0, 0, 0);
    pairLayout->setSpacing(0);
    pairLayout->addWidget(m_actionButton);
    pairLayout->addWidget(m_dropDownButton);
    pair->setFixedHeight(30);

    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(m_addGroupButton);
    row->addWidget(m_addFileButton);
    row->addStretch();
    row->addWidget(pair);
    layout->addWidget(bar);

    connect(m_addGroupButton, &QPushButton::clicked, this, [this] {
        OMB_LOG("add omb to app");
        m_addGroupTimer->start();
        emit userActed();
    });
    connect(m_addFileButton, &QPushButton::clicked, this, [this] {
        OMB_LOG("add file to app");
        addFileAction();
    });
    connect(m_actionButton, &QPushButton::clicked, this, &ItemListView::actionButtonClicked);
    // Refused while the jobs are busy. With no selection fileItemMenu returns null, so no menu
    // opens.
    connect(m_dropDownButton, &QPushButton::clicked, this, [this] {
        if (m_jobs.isBusy())
            return;
        if (QMenu* menu = fileItemMenu())
            menu->popup(m_dropDownButton->mapToGlobal(QPoint(0, m_dropDownButton->height())));
    });
}

QModelIndex ItemListView::indexOf(const FileModelPtr& item) const
{
    return m_model->indexOf(item);
}

// Centre of one part of the item's row, in view coordinates, or a null point when the item has no
// row.
QPoint ItemListView::partCenter(const FileModelPtr& item, ItemRowDelegate::Part part) const
{
    const QRect row = m_view->visualRect(indexOf(item));
    return row.isValid() ? ItemRowDelegate::partRect(row, part).center() : QPoint();
}

// The selection is an index into m_items, kept in the shared ViewState; out of range gives null.
FileModelPtr ItemListView::selectedItem() const
{
    const qint64 index = m_state.selectedItemIndex;
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

void ItemListView::reloadData()
{
    m_reloadTimer->stop();
    // Items of the selected owner and group, filtered by the search text and sorted by the saved
    // key and direction.
    m_items = ItemQuery::shownItems(m_lists, m_state.selectedOwner, m_state.selectedGroupIndex, m_searchText,
                                   m_state.sortType, m_state.isAscending);
    // An index out of range, as after items went away, falls back to row 0. With no items,
    // selectedItem then returns null.
    if (m_state.selectedItemIndex < 0 || m_state.selectedItemIndex >= m_items.size())
        m_state.selectedItemIndex = 0;
    // The same items again only repaint; others replace the rows. The list
    // stays where it was scrolled to: selecting the row again does not move it.
    const int scrolled = m_view->verticalScrollBar()->value();
    // Worked out before setItems, which changes what the model holds.
    const bool replaced = m_model->rowCount() != m_items.size() || m_model->items() != m_items;
    {
        // Rows removed under the current one move it: that is no choice of the user.
        const QScopedValueRollback<bool> syncing(m_syncingSelection, true);
        m_model->setItems(m_items);
    }
    {
        const QScopedValueRollback<bool> syncing(m_syncingSelection, true);
        // Auto scroll is off while the current row is set, so restoring the selection does not
        // scroll the list; it is turned back on afterwards.
        const bool autoScroll = m_view->hasAutoScroll();
        m_view->setAutoScroll(false);
        const QModelIndex selected = m_model->index(int(m_state.selectedItemIndex));
        if (selected.isValid())
            m_view->selectionModel()->setCurrentIndex(selected, QItemSelectionModel::ClearAndSelect);
        else
            m_view->selectionModel()->clear();
        m_view->setAutoScroll(autoScroll);
    }
    // With rows changed, layout is forced at once so the saved scroll position applies to the new
    // content height.
    if (replaced) {
        m_view->doItemsLayout();
        m_view->verticalScrollBar()->setValue(scrolled);
    }
    // A job that just started: its row, with its progress and cancel button, is brought into view.
    if (std::exchange(m_showBusyRow, false)) {
        for (const FileModelPtr& item : std::as_const(m_items)) {
            if (m_jobs.itemsInFlight().contains(item)) {
                m_view->scrollTo(m_model->indexOf(item), QAbstractItemView::EnsureVisible);
                break;
            }
        }
    }

    // The mode follows the selected item's state; with no selection the last mode stays.
    if (const FileModelPtr selected = selectedItem())
        m_doFileType = selected->isHidden ? UnhideSelected : HideSelected;
    setDoFileType(m_doFileType);
    m_actionButton->setEnabled(!m_items.isEmpty());
    m_dropDownButton->setEnabled(!m_items.isEmpty());
    m_dropHint->setVisible(m_items.isEmpty());
    // Set again on each reload, so a language change reaches the hint.
    m_dropHintLabel->setText(localizedStringForKey(QStringLiteral("dropHint.text")));
    announceHideUnhide();
    emit userActed();
}

// Hide is offered for a visible selected item and Unhide for a hidden one, neither while a job
// holds it.
void ItemListView::announceHideUnhide()
{
    const FileModelPtr selected = selectedItem();
    const bool working = selected && m_jobs.itemsInFlight().contains(selected);
    emit hideUnhideEnabled(selected && !working && !selected->isHidden,
                           selected && !working && selected->isHidden);
}

void ItemListView::setSearchText(const QString& text)
{
    // An unchanged search text does not reload.
    if (text == m_searchText)
        return;
    m_searchText = text;
    reloadData();
}

// Common path of clicks, keys and currentRowChanged. Setting the current index is guarded, so
// currentRowChanged does not call back in. The mode, focus, scroll position and File menu then
// follow the row, and a row with no item is ignored.
void ItemListView::selectRow(int row)
{
    const FileModelPtr item = m_model->itemAt(row);
    if (!item)
        return;
    const QModelIndex index = m_model->index(row);
    if (m_view->currentIndex() != index) {
        const QScopedValueRollback<bool> syncing(m_syncingSelection, true);
        m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    m_state.selectedItemIndex = row;
    setDoFileType(item->isHidden ? UnhideSelected : HideSelected);
    setFocus(Qt::MouseFocusReason);
    m_view->scrollTo(index);
    announceHideUnhide();
    emit userActed();
}

void ItemListView::currentRowChanged(const QModelIndex& current)
{
    // The list's own keys and clicks move the selection; a reload only follows it.
    if (m_syncingSelection || !current.isValid())
        return;
    selectRow(current.row());
}

void ItemListView::showRowMenu(const QPoint& at)
{
    // A menu only over an item and not while jobs run; outside the rows the item is null.
    const FileModelPtr item = m_model->itemAt(m_view->indexAt(at).row());
    if (!item || m_jobs.isBusy())
        return;
    groupChildFileMenu(item)->popup(m_view->viewport()->mapToGlobal(at));
}

// Up and Down move by one row and stop at the ends, Home and End jump, and the menu key opens the
// row menu 20 pixels into the selected row. Other keys, and every key on an empty list, go to
// QWidget.
void ItemListView::keyPressEvent(QKeyEvent* event)
{
    const int count = int(m_items.size());
    const int at = int(m_state.selectedItemIndex);
    if (count == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        selectRow(std::max(0, at - 1));
        break;
    case Qt::Key_Down:
        selectRow(std::min(count - 1, at + 1));
        break;
    case Qt::Key_Home:
        selectRow(0);
        break;
    case Qt::Key_End:
        selectRow(count - 1);
        break;
    case Qt::Key_Menu:
        if (const QRect row = m_view->visualRect(m_model->index(at)); row.isValid())
            showRowMenu(QPoint(row.left() + 20, row.center().y()));
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ItemListView::addFileAction()
{
    // Repeated clicks within the pause open one panel.
    m_addFilesTimer->start();
    emit userActed();
}

void ItemListView::addPaths(const QStringList& paths)
{
    // Panel choices and drops both come here. A first path with the suffix omb, in any case, opens
    // a vault instead, and the other paths are ignored.
    if (paths.isEmpty())
        return;
    emit userActed();
    if (QFileInfo(paths.first()).suffix().toLower() == QLatin1String("omb")) {
        // A vault folder is opened, not hidden.
        const auto opened = VaultOpening::open(*m_questions, m_lists, m_app, paths.first());
        // A cancelled opening is silent; any other failure with problems is reported.
        if (opened.outcome == PortableVaults::Opened::Yes) {
            // The vault joins the sidebar; the selection stays where it was.
            reloadData();
            emit listsChanged();
        } else if (opened.outcome != PortableVaults::Opened::Cancelled && !opened.problems.isEmpty()) {
            reportError(ErrorText::localized(opened.problems).join(QLatin1Char('\n')));
        }
        return;
    }
    // What is listed hidden already is not added again: it is selected, and
    // said. A listed item in sight is hidden again by the add.
    QList<ItemQuery::Listed> listed;
    for (const QString& path : paths) {
        // Paths are made absolute and cleaned before the lookup. Only listed items that are
        // already hidden are kept, to be selected and named later.
        const ItemQuery::Listed found =
            ItemQuery::listedAt(m_lists, QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
        if (found.item && found.item->isHidden)
            listed.append(found);
    }
    // Items on a drive go into a vault there: what that needs is asked
    // first, before anything is queued.
    QString driveVault;
    // New items go into the group the window shows.
    const ItemJobs::Destination destination{m_state.selectedOwner, m_state.selectedGroupIndex};
    // A non-empty volume means the items need a vault on a drive. A failed answer is reported, and
    // an empty one means the user declined, so nothing is queued.
    const ItemJobs::DriveQuestion question = m_jobs.driveQuestion(paths, destination);
    if (!question.volume.isEmpty()) {
        auto answered = VaultOpening::answerDriveQuestion(*m_questions, m_lists, m_app, question);
        if (!answered.ok()) {
            reportError(answered.failure());
            return;
        }
        if (answered.value().isEmpty()) {
            OMB_LOG("otherButton clicked!");
            return;
        }
        driveVault = answered.value();
        emit listsChanged(); // a vault opened or picked joins the sidebar
    }
    // The walk over what was dropped runs on the worker; the rows come
    // when their hides are queued.
    m_jobs.addPathsInBackground(paths, driveVault,
                                [view = QPointer<ItemListView>(this), listed](
                                    const Result<QList<FileModelPtr>>& added, const QList<Error>& refused) {
                                    // The add may end after the view is gone; then the QPointer is
                                    // null and the result is dropped.
                                    if (view)
                                        view->showAdded(added, refused, listed);
                                },
                                destination);
}

void ItemListView::showAdded(const Result<QList<FileModelPtr>>& added, const QList<Error>& refused,
                             const QList<ItemQuery::Listed>& listed)
{
    // A failed add is reported and nothing else is shown; the refused paths are not reported in
    // that case.
    if (!added.ok()) {
        reportError(added.failure());
        return;
    }
    if (!added.value().isEmpty()) {
        // The list shows the group the items went into (the notes stay in
        // front of a user who dropped files on them).
        const FileModelPtr first = added.value().first();
        // The selection moves to the first new item's group unless the notes are shown. The search
        // is cleared so that the new rows are in sight.
        if (m_state.selectedOwner != kNotesOwner) {
            m_state.selectedOwner = first->groupName;
            m_state.selectedGroupIndex = first->groupIndex;
        }
        m_searchText.clear();
        reloadData();
        emit listsChanged();
    }
    // Already-listed items are selected only when nothing new came, so new items keep the view.
    if (!listed.isEmpty() && added.value().isEmpty())
        selectListed(listed.first());
    if (!listed.isEmpty()) {
        QStringList names;
        for (const ItemQuery::Listed& found : std::as_const(listed))
            names.append(found.item->name);
        Alerts::inform(this, localizedStringForKey(QStringLiteral("alreadyListed.message")),
                       names.join(QLatin1Char('\n')), localizedStringForKey(QStringLiteral("Ok")));
    }
    if (!refused.isEmpty())
        reportError(ErrorText::localized(refused).join(QLatin1Char('\n')));
}

void ItemListView::selectListed(const ItemQuery::Listed& listed)
{
    // Shown where it is: in its own group, unless the selected group (All
    // files of the same list) already lists it.
    if (!ItemQuery::listedItems(m_lists, m_state.selectedOwner, m_state.selectedGroupIndex).contains(listed.item)) {
        m_state.selectedOwner = listed.owner;
        m_state.selectedGroupIndex = listed.groupPosition;
        emit listsChanged();
    }
    // The search is cleared only if it would hide the item.
    if (!ItemQuery::search(QList<FileModelPtr>{listed.item}, m_searchText).contains(listed.item))
        m_searchText.clear();
    reloadData();
    // The item's row is found after the reload and selected; if the item is still not shown, the
    // selection is left as it is.
    const qsizetype row = m_items.indexOf(listed.item);
    if (row >= 0)
        selectRow(int(row));
}

bool ItemListView::acceptableDrop(const QMimeData* data)
{
    // Accepted only when every URL is a non-empty local file path; a single remote URL refuses the
    // whole drop.
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return false;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile() || url.toLocalFile().isEmpty())
            return false;
    }
    return true;
}

void ItemListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptableDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ItemListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptableDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ItemListView::dropEvent(QDropEvent* event)
{
    if (!acceptableDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        paths.append(url.toLocalFile());
    OMB_LOG("拖拽文件完成");
    // The drop's source waits for this handler: the add runs right after.
    QMetaObject::invokeMethod(
        this, [this, paths] { addPaths(paths); }, Qt::QueuedConnection);
}

void ItemListView::reportError(const QString& message)
{
    // Every failure of the view ends in this one alert, followed by userActed.
    Alerts::inform(this, localizedStringForKey(QStringLiteral("itemJobFailed.title")), message,
                   localizedStringForKey(QStringLiteral("Ok")));
    emit userActed();
}

void ItemListView::reportError(const Error& error)
{
    reportError(ErrorText::localized(error));
}

void ItemListView::onItemFinished(const FileModelPtr& item, bool reached, const QList<Error>& problems)
{
    // The entries are taken off whatever the outcome. A pending reveal runs only if the job
    // reached its end and left the item visible.
    const bool cancelled = m_cancelled.remove(item.get());
    const bool revealNow = m_revealAfterUnhide.remove(item.get()) && reached && !item->isHidden;
    if (!problems.isEmpty() && !cancelled)
        m_failures.append(QStringLiteral("%1: %2").arg(item->name, ErrorText::localized(problems).join(QLatin1Char('\n'))));
    if (revealNow)
        revealInFileManager(item->path);
    // The row shows the new state at once; the whole list (whose order may
    // depend on the state) is sorted again once a burst of items has gone by.
    m_model->setProgress(item, 0);
    // A new item's thumbnail is written as its hide begins, on the worker:
    // the row looks for it again.
    m_model->thumbnailChanged(item);
    m_model->itemChanged(item);
    // Restarting the timer on each finish puts the full reload off until the finishes pause for
    // kReloadPauseMs.
    m_reloadTimer->start();
    emit listsChanged();
}

void ItemListView::onJobFinished()
{
    // The list reloads at the job's end. The failures gathered during the job are cleared before
    // their one alert is shown, so any that come during it start a new batch.
    reloadData();
    if (m_failures.isEmpty())
        return;
    const QString message = m_failures.join(QLatin1Char('\n'));
    m_failures.clear();
    reportError(message);
}
