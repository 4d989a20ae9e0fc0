/*
 * Hosts the sidebar: a QListView over SidebarModel, drawn by GroupRowDelegate, whose own
 * selection, editing and drops are turned off so that this widget drives them. Mouse and key
 * events reach it through an event filter. They become selection changes in the shared ViewState,
 * renames through a persistent name editor, and the group and vault context menus. Drags of item
 * rows are accepted over the whole widget and turned into Vault moves. Every change to the lists
 * is followed by reloadData, which saves a pending rename, refreshes the model and restores the
 * selection, the open editor and the scroll position.
 */
#include "SidebarView.h"
#include "ViewState.h"

#include "Alerts.h"
#include "ChangePasswordDialog.h"
#include "ConvertVault.h"
#include "DialogQuestions.h"
#include "ErrorText.h"
#include "GroupRowDelegate.h"
#include "ItemListModel.h"
#include "Panels.h"
#include "SidebarModel.h"
#include "Theme.h"
#include "app/Localization.h"
#include "core/Log.h"
#include "model/GroupLists.h"
#include "platform/Volumes.h"
#include "vault/GroupOperations.h"
#include "vault/ItemJobs.h"
#include "vault/Vault.h"
#include "vault/PortableVaults.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Every owner except the system and notes lists is a portable vault, and only those get the vault
// menu.
bool isPortable(const QString& owner)
{
    return owner != kSystemOwner && owner != kNotesOwner;
}

// Menus over the dark sidebar.
QString menuStyle()
{
    // Colours come from Theme: %1 is the background, %2 the text, %3 borders and separators, %4
    // the highlighted entry.
    return QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px 0; }"
                          "QMenu::item { padding: 4px 24px; }"
                          "QMenu::item:selected { background: %4; color: white; }"
                          "QMenu::item:disabled { color: rgba(186, 186, 189, 0.3); }"
                          "QMenu::separator { height: 1px; background: %3; margin: 4px 0; }")
        .arg(Theme::cssColor(Theme::C1), Theme::cssColor(Theme::C3), Theme::cssColor(Theme::C4),
             Theme::cssColor(Theme::accent()));
}

} // namespace

SidebarView::SidebarView(AppDelegate& app, Vault& vault, ViewState& state, QWidget* parent)
    : QWidget(parent), m_app(app), m_vault(vault), m_state(state), m_lists(vault.lists()), m_jobs(vault.jobs())
{
    // The list view below gets the same palette, so widget and view share the sidebar colours.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Theme::C1);
    colours.setColor(QPalette::Base, Theme::C1);
    colours.setColor(QPalette::WindowText, Theme::C3);
    colours.setColor(QPalette::Text, Theme::C3);
    colours.setColor(QPalette::Highlight, Theme::accent());
    setPalette(colours);
    setAutoFillBackground(true);
    // This widget takes drops itself; the view and its viewport are set not to.
    setAcceptDrops(true);

    m_model = new SidebarModel(m_lists, this);
    m_view = new QListView(this);
    // Parented to the view, so it is destroyed along with it.
    m_delegate = new GroupRowDelegate(m_view);
    m_view->setObjectName(QStringLiteral("groupScrollView"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_view->setUniformItemSizes(true);
    // The lists hold the selection; the view shows it and never selects by itself.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With per-pixel scrolling, the scroll value that reloadData saves and restores is in pixels.
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setFrameShape(QFrame::NoFrame);
    // Mouse tracking and WA_Hover give the delegate the hover state of the row under the pointer.
    m_view->setMouseTracking(true);
    m_view->viewport()->setAttribute(Qt::WA_Hover);
    // Drags of item rows are taken by this widget, over the whole pane.
    m_view->setAcceptDrops(false);
    m_view->viewport()->setAcceptDrops(false);
    m_view->setPalette(colours);
    m_view->setStyleSheet(QStringLiteral("QListView { background: %1; border: none; outline: none; }")
                              .arg(Theme::cssColor(Theme::C1)));
    // Key presses are caught on the view, and mouse presses, releases and double clicks on its
    // viewport; see eventFilter.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    // The delegate reports when its name editor is done; endEditNameBlock checks whether that
    // editor is the current one.
    connect(m_delegate, &GroupRowDelegate::editingEnded, this, &SidebarView::endEditNameBlock);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Fills the model and opens any group that the lists already mark as being named.
    reloadData();
}

SidebarView::~SidebarView() = default;

// Order matters: the pending rename is saved before the model is rebuilt, because its persistent
// index may not survive a reset. The scroll value is read before refresh can clamp it.
void SidebarView::reloadData()
{
    // A name being typed is kept, as when the user clicks elsewhere.
    const bool renamed = finishEditing(true);
    // Asks the state to keep a selection the lists can still show; true means the selection moved,
    // and listeners are told at the end.
    const bool moved = m_state.keepSelectionShown(m_lists);
    const int scrolled = m_view->verticalScrollBar()->value();
    const bool kept = m_model->refresh();
    // Generation counter, so a deferred restore scheduled by an earlier reload does nothing.
    ++m_reloads;
    showSelection();

    // A group the lists mark as being named opens for its name.
    int editing = -1;
    // Finds the first group row flagged isEditing whose list still allows it to be renamed; any
    // later flagged rows stay closed.
    for (int row = 0; row < m_model->rowCount() && editing < 0; ++row) {
        const GroupModelPtr group = m_model->groupAt(row);
        const GroupList* list = m_lists.listOf(m_model->ownerAt(row));
        if (m_model->kindAt(row) == SidebarModel::Kind::Group && group->isEditing && list &&
            GroupOperations::isEditable(*list, list->indexOf(group)))
            editing = row;
    }
    if (editing >= 0)
        startEditing(editing);
    // Once the rows are laid out: back to where the user had scrolled (after
    // a reset the rows are laid out anew, and a list that was short for a
    // moment would have clamped it), and the row being named in sight.
    QTimer::singleShot(0, this, [this, scrolled, kept, reload = m_reloads] {
        if (reload != m_reloads)
            return; // reloaded again meanwhile
        // After an in-place refresh the view kept its own place; the saved value is put back only
        // after a reset.
        if (!kept)
            m_view->verticalScrollBar()->setValue(scrolled);
        if (m_editing.isValid())
            m_view->scrollTo(m_editing);
    });
    // Listeners hear of a saved rename only after the model shows it.
    if (renamed)
        emit listsChanged();
    if (moved)
        emit selectionChanged(m_state.selectedOwner == kNotesOwner);
}

QModelIndex SidebarView::selectedIndex() const
{
    // Looks the row up by the stored position. kindAt treats the row -1 of an invalid index as a
    // header, so anything other than a group row gives an invalid index.
    const QModelIndex index = m_model->indexOf(m_state.selectedOwner, m_state.selectedGroupIndex);
    return m_model->kindAt(index.row()) == SidebarModel::Kind::Group && index.isValid() ? index : QModelIndex();
}

void SidebarView::showSelection()
{
    const QModelIndex selected = selectedIndex();
    if (selected.isValid()) {
        // Setting the selection this way still works under NoSelection, which only stops the user
        // from selecting.
        m_view->selectionModel()->setCurrentIndex(selected, QItemSelectionModel::ClearAndSelect);
    } else {
        m_view->selectionModel()->clearSelection();
    }
}

QLineEdit* SidebarView::nameEditor() const
{
    // The line edit placed on the row being renamed, or null when nothing is open or the row's
    // widget is something else.
    return m_editing.isValid() ? qobject_cast<QLineEdit*>(m_view->indexWidget(m_editing)) : nullptr;
}

// Resolves each (owner, path) pair of a drag to a file in that owner's list by scanning all its
// groups; a path found in several groups resolves to the last match. All or nothing: one file that
// is not found, comes from the notes list or is still in flight in ItemJobs makes the whole result
// empty.
QList<FileModelPtr> SidebarView::draggedItems(const QMimeData* data) const
{
    QList<FileModelPtr> items;
    for (const auto& [owner, path] : ItemListModel::draggedItems(data)) {
        const GroupList* list = owner == kNotesOwner ? nullptr : m_lists.listOf(owner);
        FileModelPtr found;
        for (const GroupModelPtr& group : list ? *list : GroupList()) {
            for (const FileModelPtr& item : group->fileModels) {
                if (item->path == path)
                    found = item;
            }
        }
        if (!found || m_jobs.itemsInFlight().contains(found))
            return {};
        items.append(found);
    }
    return items;
}

QModelIndex SidebarView::dropRowAt(const QPoint& pos, const QMimeData* data) const
{
    // pos is in this widget's coordinates, because drops are taken by the widget; rows are looked
    // up in the viewport's coordinates.
    const QPoint at = m_view->viewport()->mapFrom(this, pos);
    if (!m_view->viewport()->rect().contains(at))
        return {};
    const QModelIndex row = m_view->indexAt(at);
    const GroupModelPtr group = m_model->groupAt(row.row());
    // Only ordinary groups take drops; headers, add rows and notes groups do not.
    if (!row.isValid() || m_model->kindAt(row.row()) != SidebarModel::Kind::Group || group->isNotes)
        return {};
    const QList<FileModelPtr> items = draggedItems(data);
    if (items.isEmpty())
        return {};
    const QString owner = m_model->ownerAt(row.row());
    const qsizetype position = positionOf(owner, group);
    for (const FileModelPtr& item : items) {
        // Each dragged file must come from the target row's own list and be allowed to move to
        // that group's position; a single refusal refuses the whole drop.
        if (item->groupName != owner || !GroupOperations::moveTargets(m_lists, item).contains(position))
            return {};
    }
    return row;
}

bool SidebarView::dropItems(const QMimeData* data, const QModelIndex& row)
{
    const GroupModelPtr group = m_model->groupAt(row.row());
    // This runs from a queued call, so the group may have gone in the meantime.
    if (!row.isValid() || !group)
        return false;
    emit userActed();
    bool moved = false;
    // Files are moved one at a time. The first failure is shown and stops the rest, and files
    // already moved stay moved.
    for (const FileModelPtr& item : draggedItems(data)) {
        auto done = m_vault.moveItem(item, group);
        if (!done.ok()) {
            showError(localizedStringForKey(QStringLiteral("groupErrorMessage")), ErrorText::localized(done.failure()));
            break;
        }
        moved = true;
    }
    // The sidebar is reloaded only when at least one file moved.
    if (moved)
        changedLists();
    return moved;
}

QModelIndex SidebarView::dropTarget() const
{
    return m_delegate->dropTarget();
}

void SidebarView::showDropTarget(const QModelIndex& row)
{
    m_delegate->setDropTarget(row);
}

void SidebarView::dragEnterEvent(QDragEnterEvent* event)
{
    // Entering needs only a drag that carries item rows; whether a row will take them is decided
    // on every move.
    if (!ItemListModel::draggedItems(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarView::dragMoveEvent(QDragMoveEvent* event)
{
    // Highlights the row under the pointer through the delegate, or clears the highlight when no
    // row can take the files.
    const QModelIndex row = dropRowAt(event->position().toPoint(), event->mimeData());
    showDropTarget(row);
    if (row.isValid()) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void SidebarView::dragLeaveEvent(QDragLeaveEvent* event)
{
    // Clears the highlight so it doesn't remain after the drag leaves.
    showDropTarget({});
    QWidget::dragLeaveEvent(event);
}

void SidebarView::dropEvent(QDropEvent* event)
{
    // The highlight is cleared before the target is checked again, so it disappears whether or not
    // the drop is taken.
    showDropTarget({});
    const QModelIndex row = dropRowAt(event->position().toPoint(), event->mimeData());
    if (!row.isValid()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // Only the items format is copied, into a QMimeData held by a shared pointer, so the queued
    // move reads data that lives as long as the lambda rather than the event.
    const QByteArray format = QByteArray(ItemListModel::kItemsMimeType);
    auto copy = std::make_shared<QMimeData>();
    copy->setData(QString::fromLatin1(format), event->mimeData()->data(QString::fromLatin1(format)));
    // The drag's source waits for this handler: the move runs right after.
    const QString owner = m_model->ownerAt(row.row());
    const GroupModelPtr group = m_model->groupAt(row.row());
    // The queued call looks the row up again by owner and group, because the rows can change
    // before it runs; if the group has gone, dropItems returns without moving anything.
    QMetaObject::invokeMethod(
        this, [this, copy, owner, group] { dropItems(copy.get(), m_model->indexOf(owner, group)); },
        Qt::QueuedConnection);
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // The press only records its row, as a persistent index that follows rows the model
            // moves.
            m_pressed = m_view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        case QEvent::MouseButtonRelease: {
            // A click ends on the row it began on.
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex row = m_view->indexAt(mouse->position().toPoint());
            // Releasing over empty space, or over a row other than the pressed one, does nothing;
            // so does any button other than left or right.
            const bool click = row.isValid() && row == m_pressed;
            m_pressed = QPersistentModelIndex();
            if (click && mouse->button() == Qt::LeftButton)
                leftMouseUp(row.row());
            else if (click && mouse->button() == Qt::RightButton)
                rightMouseUp(mouse->globalPosition().toPoint(), row.row());
            // Releases and double clicks are always consumed, so the view's own click handling
            // never runs.
            return true;
        }
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex row = m_view->indexAt(mouse->position().toPoint());
            if (mouse->button() == Qt::LeftButton && row.isValid())
                doubleClicked(row.row());
            return true;
        }
        default:
            break;
        }
    } else if (watched == m_view && event->type() == QEvent::KeyPress) {
        // Up and Down step between group rows, and F2 renames the selected group; every other key
        // passes on to the view.
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
            selectNextGroup(-1);
            return true;
        case Qt::Key_Down:
            selectNextGroup(1);
            return true;
        case Qt::Key_F2:
            emit userActed();
            if (const QModelIndex selected = selectedIndex(); selected.isValid())
                startEditing(selected.row());
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarView::selectNextGroup(int step)
{
    const QModelIndex selected = selectedIndex();
    // With nothing selected, Down starts above the first row and Up below the last, so the first
    // step reaches the first or last group. E.g. rows [header, G1, G2, add, header, G3] with G2
    // selected: Down skips the add row and the header and selects G3. At either end nothing
    // changes.
    int row = selected.isValid() ? selected.row() : (step > 0 ? -1 : m_model->rowCount());
    for (row += step; row >= 0 && row < m_model->rowCount(); row += step) {
        if (m_model->kindAt(row) == SidebarModel::Kind::Group) {
            // The row is selected as if clicked, so a name being typed is saved first.
            leftMouseUp(row);
            if (const QModelIndex now = selectedIndex(); now.isValid())
                m_view->scrollTo(now);
            return;
        }
    }
}

qsizetype SidebarView::positionOf(const QString& owner, const GroupModelPtr& group) const
{
    const GroupList* list = m_lists.listOf(owner);
    // -1 when the list is gone or no longer holds the group; callers treat that as a sign the rows
    // are stale.
    return list ? list->indexOf(group) : -1;
}

void SidebarView::changedLists()
{
    // The view is reloaded before listeners hear of the change.
    reloadData();
    emit listsChanged();
}

void SidebarView::showError(const QString& message, const QString& details)
{
    Alerts::inform(this, message, details, localizedStringForKey(QStringLiteral("Ok")));
}

VaultQuestions& SidebarView::questions()
{
    // Uses the questions object the jobs share when there is one; otherwise one dialog-based
    // object is made on first use and kept for this view.
    if (VaultQuestions* shared = m_jobs.questions())
        return *shared;
    if (!m_ownQuestions)
        m_ownQuestions = std::make_unique<DialogQuestions>(this);
    return *m_ownQuestions;
}

void SidebarView::leftMouseUp(int row)
{
    const QModelIndex index = m_model->index(row);
    // A click on the row being renamed belongs to its editor and is ignored.
    if (!index.isValid() || index == m_editing)
        return;
    const QString owner = m_model->ownerAt(row);
    const GroupModelPtr group = m_model->groupAt(row);
    const SidebarModel::Kind kind = m_model->kindAt(row);
    emit userActed();
    // The name being typed is saved before anything else, as when focus leaves the field.
    const bool renamed = finishEditing(true);
    if (kind == SidebarModel::Kind::AddRow) {
        // createGroup reloads on its own, which also shows a rename saved just before.
        createGroup(owner);
        return;
    }
    if (kind != SidebarModel::Kind::Group) {
        // A header selects nothing.
        if (renamed)
            changedLists();
        return;
    }
    const qsizetype position = positionOf(owner, group);
    // The row outlived its group, so the view reloads to catch up.
    if (position < 0) {
        changedLists();
        return;
    }
    m_state.selectedOwner = owner;
    m_state.selectedGroupIndex = position;
    // A newly selected group starts at its first item.
    m_state.selectedItemIndex = 0;
    // A saved rename needs the full reload, which also shows the selection; otherwise only the
    // selection is updated.
    if (renamed)
        changedLists();
    else
        showSelection();
    // Sent on every group click, even on the group already selected; the flag says whether the
    // notes list was chosen.
    emit selectionChanged(owner == kNotesOwner);
}

void SidebarView::rightMouseUp(const QPoint& globalPos, int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    emit userActed();
    const QString owner = m_model->ownerAt(row);
    const GroupModelPtr group = m_model->groupAt(row);
    const bool selectable = m_model->kindAt(row) == SidebarModel::Kind::Group;
    // A pending rename is saved and shown before the menu opens.
    if (finishEditing(true))
        changedLists();
    if (selectable)
        group_itemMenu(globalPos, owner, group);
    else if (isPortable(owner))
        vaultMenu(globalPos, owner);
    // The headers and add rows of the local lists have no menu.
}

void SidebarView::doubleClicked(int row)
{
    emit userActed();
    if (m_model->kindAt(row) == SidebarModel::Kind::Group)
        startEditing(row);
}

void SidebarView::startEditing(int row)
{
    const QModelIndex index = m_model->index(row);
    // Only a group row that isn't already open is considered, and only if its list allows it to be
    // renamed.
    if (!index.isValid() || index == m_editing || m_model->kindAt(row) != SidebarModel::Kind::Group)
        return;
    const QString owner = m_model->ownerAt(row);
    const GroupModelPtr group = m_model->groupAt(row);
    const GroupList* list = m_lists.listOf(owner);
    if (!list || !GroupOperations::isEditable(*list, positionOf(owner, group)))
        return;
    // A rename saved here reloads the rows, so this index may point elsewhere afterwards. Instead
    // the group is flagged, and the search in reloadData reopens its editor. When the other edit
    // ends with nothing saved, this row opens directly.
    if (m_editing.isValid() && finishEditing(true)) {
        // The other row's name was saved; the rows are taken again with this one editing.
        group->isEditing = true;
        changedLists();
        return;
    }
    m_editing = index;
    m_view->openPersistentEditor(index);
    if (QLineEdit* field = nameEditor()) {
        field->setFocus(Qt::OtherFocusReason);
        // The whole name is selected, so typing replaces it.
        field->selectAll();
    }
}

bool SidebarView::finishEditing(bool committed)
{
    if (!m_editing.isValid()) {
        // An index whose row has gone is cleared as well, so nothing keeps referring to it.
        m_editing = QPersistentModelIndex();
        return false;
    }
    const QPersistentModelIndex index = m_editing;
    // Cleared before the editor closes, so an editingEnded that arrives meanwhile finds nothing
    // being edited and endEditNameBlock ignores it.
    m_editing = QPersistentModelIndex();
    const QLineEdit* field = qobject_cast<QLineEdit*>(m_view->indexWidget(index));
    // The text is read before closePersistentEditor removes the field.
    const QString typed = field ? field->text() : QString();
    const QString owner = m_model->ownerAt(index.row());
    const GroupModelPtr group = m_model->groupAt(index.row());
    m_view->closePersistentEditor(index);
    if (!group)
        return false;
    const qsizetype position = positionOf(owner, group);
    // The flag is cleared even when nothing is saved, so the next reload doesn't reopen the
    // editor.
    group->isEditing = false;
    // Nothing is renamed when the edit was cancelled, the name is unchanged, or the group has left
    // its list.
    if (!field || position < 0 || !committed || typed == group->name)
        return false;
    auto renamed = m_vault.renameGroup(group, typed);
    if (!renamed.ok())
        showError(localizedStringForKey(QStringLiteral("groupErrorMessage")), ErrorText::localized(renamed.failure()));
    // True whenever a rename was attempted, failed ones included, so callers reload and the shown
    // name matches the lists.
    return true;
}

void SidebarView::endEditNameBlock(QWidget* editor, bool committed)
{
    // Only the editor on the current row counts; signals from editors already closed are dropped.
    if (!m_editing.isValid() || m_view->indexWidget(m_editing) != editor)
        return;
    emit userActed();
    if (finishEditing(committed))
        changedLists();
}

void SidebarView::group_itemMenu(const QPoint& globalPos, const QString& owner, const GroupModelPtr& group)
{
    const GroupList* list = m_lists.listOf(owner);
    const qsizetype position = positionOf(owner, group);
    if (!list || position < 0)
        return;
    const bool notes = owner == kNotesOwner;
    // Renaming and deleting follow GroupOperations::isEditable for this position; the create entry
    // is always enabled.
    const bool editable = GroupOperations::isEditable(*list, position);
    QMenu menu(this);
    menu.setTitle(QStringLiteral("Menu"));
    menu.setFont(Theme::font(15));
    menu.setStyleSheet(menuStyle());
    QAction* hide = menu.addAction(localizedStringForKey(QStringLiteral("group_Item1")));
    hide->setEnabled(!notes); // notes are always kept hidden
    menu.addSeparator();
    QAction* rename = menu.addAction(localizedStringForKey(QStringLiteral("group_Item2")));
    rename->setEnabled(editable);
    QAction* remove = menu.addAction(localizedStringForKey(QStringLiteral("group_Item3")));
    remove->setEnabled(editable);
    menu.addSeparator();
    QAction* create = menu.addAction(localizedStringForKey(QStringLiteral("group_Item4")));

    // exec blocks until the menu closes, and the lists may change meanwhile, so later steps look
    // the group up again.
    QAction* chosen = menu.exec(globalPos);
    if (!chosen)
        return;
    emit userActed();
    if (chosen == hide) {
        OMB_LOG("隐藏本组文件夹");
        hideAllItems(owner, group);
    } else if (chosen == rename) {
        OMB_LOG("重命名文件夹");
        // The row is looked up again after the menu closes rather than reused.
        if (const QModelIndex row = m_model->indexOf(owner, group); row.isValid())
            startEditing(row.row());
    } else if (chosen == remove) {
        deleteGroup(owner, group);
    } else if (chosen == create) {
        createGroup(owner);
    }
}

void SidebarView::vaultMenu(const QPoint& globalPos, const QString& vaultKey)
{
    QMenu menu(this);
    menu.setTitle(QStringLiteral("Menu"));
    menu.setFont(Theme::font(15));
    menu.setStyleSheet(menuStyle());
    QAction* change = menu.addAction(localizedStringForKey(QStringLiteral("changePassword")));
    // The convert entry's text depends on the vault; the conversion itself is left to whoever
    // handles convertVaultRequested.
    QAction* convert = menu.addAction(ConvertVault::menuTitle(vaultKey));
    QAction* chosen = menu.exec(globalPos);
    if (chosen == change)
        changePasswordAction(vaultKey);
    else if (chosen == convert)
        emit convertVaultRequested(vaultKey);
}

void SidebarView::createGroup(const QString& owner)
{
    auto made = m_vault.createGroup(owner);
    // On failure the sidebar is still reloaded, so it shows whatever state the lists were left in.
    if (!made.ok()) {
        showError(localizedStringForKey(QStringLiteral("groupErrorMessage")), ErrorText::localized(made.failure()));
        changedLists();
        return;
    }
    // The new group is selected by its position in the owner's list before the reload, so the
    // reload shows it selected.
    m_state.select(owner, m_lists.listOf(owner)->indexOf(made.value()));
    // The new group is selected, and its row opens for its name.
    changedLists();
    emit selectionChanged(owner == kNotesOwner);
}

void SidebarView::deleteGroup(const QString& owner, const GroupModelPtr& group)
{
    const bool notes = owner == kNotesOwner;
    const QString message =
        localizedStringForKey(QStringLiteral("deleteGroupMessage")).replace(QLatin1String("%@"), group->name);
    const QString informative = notes ? localizedStringForKey(QStringLiteral("deleteNoteGroupInfomation"))
                                      : localizedStringForKey(QStringLiteral("deleteGroupInfomation"));
    // Only the first answer, the delete button, continues.
    if (Alerts::ask(this, message, informative, localizedStringForKey(QStringLiteral("group_Item3")),
                    localizedStringForKey(QStringLiteral("Cancel.StringValue"))) != Alerts::Answer::First)
        return;
    // The list may have changed while the question was open.
    const qsizetype position = positionOf(owner, group);
    if (position < 0)
        return;
    // The selected group is kept as a pointer, because deleting shifts positions; the code below
    // uses it to tell whether the same group is still selected.
    const QString selectedOwner = m_state.selectedOwner;
    const GroupList* selectedList = m_lists.listOf(selectedOwner);
    const qint64 selectedIndex = m_state.selectedGroupIndex;
    const GroupModelPtr selected = selectedList && selectedIndex >= 0 && selectedIndex < selectedList->size()
                                       ? selectedList->at(selectedIndex)
                                       : nullptr;
    auto deleted = m_vault.deleteGroup(group);
    // The old selection is passed on only when it was in the same list as the deleted group.
    if (deleted.ok())
        m_state.groupRemoved(m_lists, owner, selectedOwner == owner ? selected : nullptr);
    else
        showError(localizedStringForKey(QStringLiteral("groupErrorMessage")), ErrorText::localized(deleted.failure()));
    // Reloaded even after a failure.
    changedLists();
    selectedList = m_lists.listOf(m_state.selectedOwner);
    // Listeners hear of the selection when it now names a different group, or when the deleted
    // group was the selected one.
    const bool sameGroup = m_state.selectedOwner == selectedOwner && selectedList &&
                           m_state.selectedGroupIndex >= 0 && m_state.selectedGroupIndex < selectedList->size() &&
                           selectedList->at(m_state.selectedGroupIndex) == selected;
    if (!sameGroup || group == selected)
        emit selectionChanged(m_state.selectedOwner == kNotesOwner);
}

void SidebarView::hideAllItems(const QString& owner, const GroupModelPtr& group)
{
    // Does nothing for notes, which stay hidden, or for a group that is no longer in its list.
    if (owner == kNotesOwner || positionOf(owner, group) < 0)
        return;
    m_jobs.hiddenAllItemFileModel(group, 0);
    // Listeners are told at once; the hiding itself is handed to ItemJobs.
    emit listsChanged();
}

void SidebarView::changePasswordAction(const QString& vaultKey)
{
    const GroupList* list = m_lists.listOf(vaultKey);
    // A vault with no groups gets no dialog, because the current password comes from its first
    // group.
    if (!list || list->isEmpty())
        return;
    // The dialog gets the last '/'-separated part of the key as the vault's name, e.g. "Vault" for
    // "Stick/Vault".
    ChangePasswordDialog dialog(m_app, vaultKey.section(QLatin1Char('/'), -1), list->first()->password,
                                Volumes::pathOnVolumes(vaultKey), this);
    dialog.exec();
    emit userActed();
    const QString changed = dialog.changedPassword();
    // An empty result means the password was not changed.
    if (changed.isEmpty())
        return;
    // On failure the error is shown and listeners are not told.
    auto stored = PortableVaults::changeVaultPassword(m_lists, vaultKey, changed, dialog.oldPassword());
    if (!stored.ok()) {
        showError(localizedStringForKey(QStringLiteral("vaultPasswordErrorMessage")), ErrorText::localized(stored.failure()));
        return;
    }
    emit listsChanged();
}

void SidebarView::addVaultFolders()
{
    emit userActed();
    Panels::OpenPanel panel;
    panel.title = localizedStringForKey(QStringLiteral("addVaultPanel.title"));
    panel.startFolder = Volumes::root();
    // Only folders can be chosen, starting at the volumes' root.
    panel.files = false;
    panel.folders = true;
    const QStringList paths = Panels::openPanel(this, panel);
    if (paths.isEmpty())
        return;
    // Cancelled opens and wrong passwords add nothing here; other failures are gathered for a
    // single alert.
    bool opened = false;
    QList<Error> problems;
    for (const PortableVaults::OpenResult& result :
         VaultOpening::openChosen(questions(), m_lists, m_app, paths)) {
        if (result.outcome == PortableVaults::Opened::Yes)
            opened = true;
        else if (result.outcome != PortableVaults::Opened::Cancelled &&
                 result.outcome != PortableVaults::Opened::WrongPassword && !result.problems.isEmpty())
            problems.append(result.problems); // a wrong password was told already
    }
    // The sidebar reloads once if at least one vault opened.
    if (opened)
        changedLists();
    // All gathered problems go into one alert, one per line.
    if (!problems.isEmpty())
        showError(localizedStringForKey(QStringLiteral("addVaultErrorMessage")),
                  ErrorText::localized(problems).join(QLatin1Char('\n')));
}
