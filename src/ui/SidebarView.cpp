#include "SidebarView.h"

#include "Alerts.h"
#include "ChangePasswordDialog.h"
#include "ConvertVault.h"
#include "DialogQuestions.h"
#include "GroupCell.h"
#include "ItemListModel.h"
#include "Panels.h"
#include "Theme.h"
#include "app/Localization.h"
#include "core/Log.h"
#include "model/GroupLists.h"
#include "platform/Volumes.h"
#include "vault/GroupOperations.h"
#include "vault/ItemJobs.h"
#include "vault/PortableVaults.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

bool isPortable(const QString& owner)
{
    return owner != kSystemOwner && owner != kNotesOwner;
}

// Menus over the dark sidebar.
QString menuStyle()
{
    return QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px 0; }"
                          "QMenu::item { padding: 4px 24px; }"
                          "QMenu::item:selected { background: %4; color: white; }"
                          "QMenu::item:disabled { color: rgba(186, 186, 189, 0.3); }"
                          "QMenu::separator { height: 1px; background: %3; margin: 4px 0; }")
        .arg(Theme::cssColor(Theme::C1), Theme::cssColor(Theme::C3), Theme::cssColor(Theme::C4),
             Theme::cssColor(Theme::accent()));
}

} // namespace

SidebarView::SidebarView(AppDelegate& app, GroupLists& lists, ItemJobs& jobs, QWidget* parent)
    : QWidget(parent), m_app(app), m_lists(lists), m_jobs(jobs)
{
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Theme::C1);
    colours.setColor(QPalette::Base, Theme::C1);
    colours.setColor(QPalette::WindowText, Theme::C3);
    colours.setColor(QPalette::Text, Theme::C3);
    colours.setColor(QPalette::Highlight, Theme::accent());
    setPalette(colours);
    setAutoFillBackground(true);
    setAcceptDrops(true);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("groupScrollView"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    reloadData();
}

SidebarView::~SidebarView() = default;

void SidebarView::reloadData()
{
    // A name being typed is kept, as when the user clicks elsewhere.
    const bool renamed = finishEditing(true);
    const bool moved = m_lists.keepSelectionShown();
    const int scrolled = m_scroll->verticalScrollBar()->value();
    if (QWidget* old = m_scroll->takeWidget()) {
        // A row of it may be handling the event that led here. Kept as a
        // child until then, so that it goes with the view at the latest.
        old->hide();
        old->setParent(this);
        old->deleteLater();
    }
    m_rows.clear();
    m_selectedGroupCell = nullptr;

    auto* document = new QWidget;
    document->setObjectName(QStringLiteral("groupDocumentView"));
    auto* layout = new QVBoxLayout(document);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    GroupCell* editing = nullptr;
    for (const QString& owner : m_lists.shownOwners()) {
        const GroupList* list = m_lists.listOf(owner);
        if (!list)
            continue;
        for (qsizetype position = 0; position < list->size(); ++position) {
            GroupCell* cell = makeRow(list->at(position), owner, position, int(m_rows.size()));
            layout->addWidget(cell);
            m_rows.append(cell);
            if (!editing && list->at(position)->isEditing && GroupOperations::isEditable(*list, position))
                editing = cell;
        }
    }
    layout->addStretch();
    m_scroll->setWidget(document);
    if (editing)
        startEditing(editing);
    // Once the new rows are laid out: back to where the user had scrolled,
    // and the row being named in sight.
    QTimer::singleShot(0, this,
                       [this, scrolled, built = QPointer<QWidget>(document),
                        shown = QPointer<GroupCell>(editing)] {
                           if (!built || m_scroll->widget() != built)
                               return; // rebuilt again meanwhile
                           m_scroll->verticalScrollBar()->setValue(scrolled);
                           if (shown)
                               m_scroll->ensureWidgetVisible(shown);
                       });
    if (renamed)
        emit listsChanged();
    if (moved)
        emit selectionChanged(m_lists.selectedOwner == kNotesOwner);
}

GroupCell* SidebarView::makeRow(const GroupModelPtr& group, const QString& owner,
                                              qsizetype position, int row)
{
    auto* cell = new GroupCell(group);
    cell->row = row;
    cell->groupRow = position;
    cell->groupName = owner;
    cell->isGroupDir = group->isGroupDir;
    cell->isGroupNote = group->isNotes;
    cell->canSelected = !group->isHeader && !group->isAddItem;
    if (group->isHeader && isPortable(owner)) {
        const QString volume = owner.section(QLatin1Char('/'), 0, -2);
        cell->setNameText(
            localizedStringForKey(QStringLiteral("VAULTName.string")).replace(QLatin1String("%@"), volume));
    } else {
        cell->setNameText(GroupLists::displayName(owner, position, *group));
    }
    cell->setIsHeader(group->isHeader);
    cell->setIsAddItem(group->isAddItem);
    if (group->isHeader) {
        cell->setIcon(owner == kNotesOwner ? QStringLiteral("About/SecureNotesIcon@2x.png")
                                           : QStringLiteral("About/LocalVaultIcon@2x.png"));
    }
    if (owner == kNotesOwner && cell->canSelected)
        cell->setCount(m_lists.notesCount(position));
    if (cell->canSelected && owner == m_lists.selectedOwner && position == m_lists.selectedGroupIndex) {
        cell->setSelected(true);
        m_selectedGroupCell = cell;
    }
    cell->leftMouseUp = [this](int r) { leftMouseUp(r); };
    cell->rightMouseUp = [this](const QPoint& at, int r) { rightMouseUp(at, r); };
    cell->doubleClicked = [this](int r) {
        emit userActed();
        GroupCell* clicked = rowAt(r);
        if (clicked && clicked->canSelected)
            startEditing(clicked);
    };
    cell->endEditNameBlock = [this](int r, bool committed) { endEditNameBlock(r, committed); };
    return cell;
}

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

GroupCell* SidebarView::dropRowAt(const QPoint& pos, const QMimeData* data) const
{
    GroupCell* row = nullptr;
    for (QWidget* under = childAt(pos); under && under != this; under = under->parentWidget()) {
        if ((row = qobject_cast<GroupCell*>(under)))
            break;
    }
    if (!row || !row->canSelected || row->isGroupNote || !m_rows.contains(row))
        return nullptr;
    const QList<FileModelPtr> items = draggedItems(data);
    if (items.isEmpty())
        return nullptr;
    const qsizetype position = positionOf(row->groupName, row->group());
    for (const FileModelPtr& item : items) {
        if (item->groupName != row->groupName || !GroupOperations::moveTargets(m_lists, item).contains(position))
            return nullptr;
    }
    return row;
}

bool SidebarView::dropItems(const QMimeData* data, GroupCell* row)
{
    if (!row)
        return false;
    emit userActed();
    const qsizetype position = positionOf(row->groupName, row->group());
    bool moved = false;
    for (const FileModelPtr& item : draggedItems(data)) {
        auto done = GroupOperations::moveItem(m_lists, item, position);
        if (!done.ok()) {
            showError(localizedStringForKey(QStringLiteral("groupErrorMessage")), done.error());
            break;
        }
        moved = true;
    }
    if (moved)
        changedLists();
    return moved;
}

void SidebarView::showDropTarget(GroupCell* row)
{
    if (m_dropTarget == row)
        return;
    if (m_dropTarget)
        m_dropTarget->setDropHighlighted(false);
    m_dropTarget = row;
    if (row)
        row->setDropHighlighted(true);
}

void SidebarView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!ItemListModel::draggedItems(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarView::dragMoveEvent(QDragMoveEvent* event)
{
    GroupCell* row = dropRowAt(event->position().toPoint(), event->mimeData());
    showDropTarget(row);
    if (row) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void SidebarView::dragLeaveEvent(QDragLeaveEvent* event)
{
    showDropTarget(nullptr);
    QWidget::dragLeaveEvent(event);
}

void SidebarView::dropEvent(QDropEvent* event)
{
    showDropTarget(nullptr);
    GroupCell* row = dropRowAt(event->position().toPoint(), event->mimeData());
    if (!row) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    const QByteArray format = QByteArray(ItemListModel::kItemsMimeType);
    auto copy = std::make_shared<QMimeData>();
    copy->setData(QString::fromLatin1(format), event->mimeData()->data(QString::fromLatin1(format)));
    // The drag's source waits for this handler: the move runs right after.
    QPointer<GroupCell> target = row;
    QMetaObject::invokeMethod(
        this, [this, copy, target] { dropItems(copy.get(), target.data()); }, Qt::QueuedConnection);
}

GroupCell* SidebarView::rowAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

qsizetype SidebarView::positionOf(const QString& owner, const GroupModelPtr& group) const
{
    const GroupList* list = m_lists.listOf(owner);
    return list ? list->indexOf(group) : -1;
}

void SidebarView::changedLists()
{
    reloadData();
    emit listsChanged();
}

void SidebarView::showError(const QString& message, const QString& details)
{
    Alerts::inform(this, message, details, localizedStringForKey(QStringLiteral("Ok")));
}

VaultQuestions& SidebarView::questions()
{
    if (VaultQuestions* shared = m_jobs.questions())
        return *shared;
    if (!m_ownQuestions)
        m_ownQuestions = std::make_unique<DialogQuestions>(this);
    return *m_ownQuestions;
}

void SidebarView::leftMouseUp(int row)
{
    GroupCell* cell = rowAt(row);
    if (!cell || cell == m_editing)
        return;
    const QString owner = cell->groupName;
    const GroupModelPtr group = cell->group();
    emit userActed();
    const bool renamed = finishEditing(true);
    if (cell->isAddItem()) {
        createGroup(owner);
        return;
    }
    if (!cell->canSelected) {
        // A header selects nothing.
        if (renamed)
            changedLists();
        return;
    }
    const qsizetype position = positionOf(owner, group);
    if (position < 0) {
        changedLists();
        return;
    }
    m_lists.selectedOwner = owner;
    m_lists.selectedGroupIndex = position;
    m_lists.selectedItemIndex = 0;
    if (renamed) {
        changedLists();
    } else {
        if (m_selectedGroupCell)
            m_selectedGroupCell->setSelected(false);
        cell->setSelected(true);
        m_selectedGroupCell = cell;
    }
    emit selectionChanged(owner == kNotesOwner);
}

void SidebarView::rightMouseUp(const QPoint& globalPos, int row)
{
    GroupCell* cell = rowAt(row);
    if (!cell)
        return;
    emit userActed();
    const QString owner = cell->groupName;
    const GroupModelPtr group = cell->group();
    const bool selectable = cell->canSelected;
    if (finishEditing(true))
        changedLists();
    if (selectable)
        group_itemMenu(globalPos, owner, group);
    else if (isPortable(owner))
        vaultMenu(globalPos, owner);
    // The headers and add rows of the local lists have no menu.
}

void SidebarView::startEditing(GroupCell* cell)
{
    if (!cell || cell == m_editing)
        return;
    const GroupList* list = m_lists.listOf(cell->groupName);
    if (!list || !GroupOperations::isEditable(*list, positionOf(cell->groupName, cell->group())))
        return;
    if (m_editing && finishEditing(true)) {
        // The other row's name was saved; the rows are rebuilt with this one editing.
        cell->group()->isEditing = true;
        changedLists();
        return;
    }
    m_editing = cell;
    cell->setIsEditingName(true);
}

bool SidebarView::finishEditing(bool committed)
{
    GroupCell* cell = m_editing;
    m_editing = nullptr;
    if (!cell)
        return false;
    const QString typed = cell->nameText();
    cell->setIsEditingName(false);
    const GroupModelPtr group = cell->group();
    const qsizetype position = positionOf(cell->groupName, group);
    group->isEditing = false;
    if (position < 0 || !committed || typed == group->name) {
        cell->setNameText(group->name);
        return false;
    }
    auto renamed = GroupOperations::renameGroup(m_lists, cell->groupName, position, typed);
    if (!renamed.ok())
        showError(localizedStringForKey(QStringLiteral("groupErrorMessage")), renamed.error());
    return true;
}

void SidebarView::endEditNameBlock(int row, bool committed)
{
    if (!m_editing || m_editing->row != row)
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

    QAction* chosen = menu.exec(globalPos);
    if (!chosen)
        return;
    emit userActed();
    if (chosen == hide) {
        OMB_LOG("隐藏本组文件夹");
        hideAllItems(owner, group);
    } else if (chosen == rename) {
        OMB_LOG("重命名文件夹");
        for (GroupCell* cell : std::as_const(m_rows)) {
            if (cell->group() == group)
                startEditing(cell);
        }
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
    QAction* convert = menu.addAction(ConvertVault::menuTitle(vaultKey));
    QAction* chosen = menu.exec(globalPos);
    if (chosen == change)
        changePasswordAction(vaultKey);
    else if (chosen == convert)
        emit convertVaultRequested(vaultKey);
}

void SidebarView::createGroup(const QString& owner)
{
    auto made = GroupOperations::createGroup(m_lists, owner);
    if (!made.ok()) {
        showError(localizedStringForKey(QStringLiteral("groupErrorMessage")), made.error());
        changedLists();
        return;
    }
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
    if (Alerts::ask(this, message, informative, localizedStringForKey(QStringLiteral("group_Item3")),
                    localizedStringForKey(QStringLiteral("Cancel.StringValue"))) != Alerts::Answer::First)
        return;
    // The list may have changed while the question was open.
    const qsizetype position = positionOf(owner, group);
    if (position < 0)
        return;
    const QString selectedOwner = m_lists.selectedOwner;
    const GroupList* selectedList = m_lists.listOf(selectedOwner);
    const qint64 selectedIndex = m_lists.selectedGroupIndex;
    const GroupModelPtr selected = selectedList && selectedIndex >= 0 && selectedIndex < selectedList->size()
                                       ? selectedList->at(selectedIndex)
                                       : nullptr;
    auto deleted = GroupOperations::deleteGroup(m_lists, owner, position);
    if (!deleted.ok())
        showError(localizedStringForKey(QStringLiteral("groupErrorMessage")), deleted.error());
    changedLists();
    selectedList = m_lists.listOf(m_lists.selectedOwner);
    const bool sameGroup = m_lists.selectedOwner == selectedOwner && selectedList &&
                           m_lists.selectedGroupIndex >= 0 && m_lists.selectedGroupIndex < selectedList->size() &&
                           selectedList->at(m_lists.selectedGroupIndex) == selected;
    if (!sameGroup || group == selected)
        emit selectionChanged(m_lists.selectedOwner == kNotesOwner);
}

void SidebarView::hideAllItems(const QString& owner, const GroupModelPtr& group)
{
    if (owner == kNotesOwner || positionOf(owner, group) < 0)
        return;
    m_jobs.hiddenAllItemFileModel(group, 0);
    emit listsChanged();
}

void SidebarView::changePasswordAction(const QString& vaultKey)
{
    const GroupList* list = m_lists.listOf(vaultKey);
    if (!list || list->isEmpty())
        return;
    ChangePasswordDialog dialog(m_app, vaultKey.section(QLatin1Char('/'), -1), list->first()->password,
                                Volumes::pathOnVolumes(vaultKey), this);
    dialog.exec();
    emit userActed();
    const QString changed = dialog.changedPassword();
    if (changed.isEmpty())
        return;
    auto stored = PortableVaults::changeVaultPassword(m_lists, vaultKey, changed, dialog.oldPassword());
    if (!stored.ok()) {
        showError(localizedStringForKey(QStringLiteral("vaultPasswordErrorMessage")), stored.error());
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
    panel.files = false;
    panel.folders = true;
    const QStringList paths = Panels::openPanel(this, panel);
    if (paths.isEmpty())
        return;
    bool opened = false;
    QStringList problems;
    for (const PortableVaults::OpenResult& result :
         VaultOpening::openChosen(questions(), m_lists, m_app, paths)) {
        if (result.outcome == PortableVaults::Opened::Yes)
            opened = true;
        else if (result.outcome != PortableVaults::Opened::Cancelled &&
                 result.outcome != PortableVaults::Opened::WrongPassword && !result.message.isEmpty())
            problems.append(result.message); // a wrong password was told already
    }
    if (opened)
        changedLists();
    if (!problems.isEmpty())
        showError(localizedStringForKey(QStringLiteral("addVaultErrorMessage")),
                  problems.join(QLatin1Char('\n')));
}
