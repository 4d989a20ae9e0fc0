/*
 * Turns the item list's menus, its action button, the File menu's Hide and Unhide and the per-row
 * clicks into calls on the item jobs and the vault, and then reloads the list. Two pieces of view
 * state steer these commands. m_doFileType picks the action button's caption and what its click
 * does. m_state holds the sort key, the direction and the selected owner. Each menu entry keeps
 * the item as a shared pointer, so it acts on the same item even if the rows are rebuilt while the
 * menu is open. Commands on an item that a job already holds are ignored, and m_verifyRequested
 * and m_revealAfterUnhide record requests that the job-finished handlers complete later.
 */
#include "ItemListView.h"
#include "ViewState.h"

#include "vault/Vault.h"

#include "Alerts.h"
#include "ErrorText.h"
#include "FileInfoWindowController.h"
#include "ItemIcons.h"
#include "ItemListModel.h"
#include "Theme.h"
#include "app/Localization.h"
#include "core/Log.h"
#include "model/GroupLists.h"
#include "model/ItemQuery.h"
#include "platform/FileManager.h"
#include "vault/GroupOperations.h"
#include "vault/ItemJobs.h"
#include "vault/PortableVaults.h"

#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

// The commands of the item list: its menus, the action button, the File
// menu's Hide and Unhide, and what rows ask for.

namespace {

// Pause, in milliseconds, during which repeated toggle clicks on one item collapse into a single
// toggle.
constexpr int kDebounceMs = 250;

// Localized caption of a sort menu entry. Tags 1 to 7 each have their own key, and every other
// tag, 8 included, uses the last key, so any sort type gets some caption.
QString sortTitle(int tag)
{
    switch (tag) {
    case 1:
        return localizedStringForKey(QStringLiteral("SortbyItem1"));
    case 2:
        return localizedStringForKey(QStringLiteral("SortbyItem2"));
    case 3:
        return localizedStringForKey(QStringLiteral("SortbyItem3"));
    case 4:
        return localizedStringForKey(QStringLiteral("SortbyItem4"));
    case 5:
        return localizedStringForKey(QStringLiteral("SortbyItem5"));
    case 6:
        return localizedStringForKey(QStringLiteral("SortbyItem6"));
    case 7:
        return localizedStringForKey(QStringLiteral("SortbyItem7"));
    default:
        return localizedStringForKey(QStringLiteral("SortbyItem8"));
    }
}

// Caption by action code for the action button and for the drop-down entries. Codes above 3 all
// share the last key.
QString fileItemTitle(int code)
{
    switch (code) {
    case 0:
        return localizedStringForKey(QStringLiteral("file_Item0"));
    case 1:
        return localizedStringForKey(QStringLiteral("file_Item1"));
    case 2:
        return localizedStringForKey(QStringLiteral("file_Item2"));
    case 3:
        return localizedStringForKey(QStringLiteral("file_Item3"));
    default:
        return localizedStringForKey(QStringLiteral("file_Item4"));
    }
}

// Caption of a row menu entry by tag. Tag 1 picks one of two keys by the item's hidden flag, and
// tag 4 shares its key with any unknown tag.
QString groupChildFileTitle(int tag, bool hidden)
{
    switch (tag) {
    case 1:
        return hidden ? localizedStringForKey(QStringLiteral("groupChildFile_Item0"))
                      : localizedStringForKey(QStringLiteral("groupChildFile_Item1"));
    case 2:
        return localizedStringForKey(QStringLiteral("groupChildFile_Item2"));
    case 3:
        return localizedStringForKey(QStringLiteral("groupChildFile_Item3"));
    case 5:
        return localizedStringForKey(QStringLiteral("groupChildFile_Item5"));
    default:
        return localizedStringForKey(QStringLiteral("groupChildFile_Item4"));
    }
}

// Each row or drop-down menu is built anew for one popup and deleted when it closes, so menus do
// not pile up under the view.
QMenu* newMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setTitle(QStringLiteral("Menu"));
    menu->setFont(Theme::font(15));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

} // namespace

// Stores the mode and retitles the action button in the same step, so the caption matches the mode
// that the next click will use.
void ItemListView::setDoFileType(int code)
{
    m_doFileType = code;
    m_actionButton->setText(fileItemTitle(code));
}

// The sort button's caption: the "%@" in the localized format is replaced by the title of the sort
// type after ItemQuery::normalizedSortType.
QString ItemListView::sortButtonTitle() const
{
    QString format = localizedStringForKey(QStringLiteral("SortBtn.title"));
    return format.replace(QLatin1String("%@"), sortTitle(ItemQuery::normalizedSortType(m_state.sortType)));
}

// Built on the first call and kept; retitle later relabels it. Entries 1 to 6 choose the key and 7
// and 8 the direction, with a separator before 7. An entry whose title comes out empty is left out
// of the menu.
QMenu* ItemListView::sortMenu()
{
    if (!m_sortMenu) {
        m_sortMenu = new QMenu(this);
        m_sortMenu->setTitle(QStringLiteral("Menu"));
        m_sortMenu->setFont(Theme::font(15));
        for (int tag = 1; tag <= 8; ++tag) {
            if (tag == 7)
                m_sortMenu->addSeparator();
            const QString title = sortTitle(tag);
            if (title.isEmpty())
                continue;
            QAction* action = m_sortMenu->addAction(title);
            action->setData(tag);
            action->setCheckable(true);
            connect(action, &QAction::triggered, this, [this, tag] { sortpopAction(tag); });
        }
    }
    // The lists' sort state may have been changed by another view.
    updateSortChecks();
    return m_sortMenu;
}

// Runs when the language changes. The kept sort menu is relabelled through the tag stored in each
// action, and the sort button is told its new title. Per-popup menus need nothing here because
// they are built anew.
void ItemListView::retitle()
{
    // The menus built once are written again in the language chosen now.
    if (m_sortMenu) {
        for (QAction* action : m_sortMenu->actions()) {
            if (const int tag = action->data().toInt(); tag >= 1 && tag <= 8)
                action->setText(sortTitle(tag));
        }
    }
    emit sortTitleChanged(sortButtonTitle());
}

// Checks the entry among 1 to 6 that matches the normalized key, plus 7 when ascending or 8 when
// descending. Separators carry no data and read as tag 0, so they are left alone.
void ItemListView::updateSortChecks()
{
    if (!m_sortMenu)
        return;
    const int key = ItemQuery::normalizedSortType(m_state.sortType);
    for (QAction* action : m_sortMenu->actions()) {
        const int tag = action->data().toInt();
        if (tag >= 1 && tag <= 6)
            action->setChecked(tag == key);
        else if (tag == 7)
            action->setChecked(m_state.isAscending);
        else if (tag == 8)
            action->setChecked(!m_state.isAscending);
    }
}

// Tags 7 and 8 set the direction and 1 to 6 the key. The choice is saved through rememberSort; a
// failed save is only logged, and the checks, title and rows still follow the new state.
void ItemListView::sortpopAction(int tag)
{
    if (tag == 7)
        m_state.isAscending = true;
    else if (tag == 8)
        m_state.isAscending = false;
    else if (tag >= 1 && tag <= 6)
        m_state.sortType = tag;
    if (auto kept = m_state.rememberSort(m_app); !kept.ok())
        OMB_WARN("%s", qUtf8Printable(kept.error()));
    updateSortChecks();
    emit sortTitleChanged(sortButtonTitle());
    reloadData();
}

// Row context menu in the order toggle (1), info (2), reveal (3), verify (5), then the
// move-to-group submenu and remove (4), with separators before 2 and 4. Reveal is enabled only for
// a visible item. Verify is enabled only for a hidden item that no job holds.
QMenu* ItemListView::groupChildFileMenu(const FileModelPtr& item)
{
    QMenu* menu = newMenu(this);
    // The menu acts on the item: its row may be rebuilt while the menu is open.
    for (int tag : {1, 2, 3, 5, 4}) {
        if (tag == 2 || tag == 4)
            menu->addSeparator();
        // The move submenu goes after the second separator, just above remove.
        if (tag == 4)
            addMoveToGroupMenu(menu, item);
        QAction* action = menu->addAction(groupChildFileTitle(tag, item->isHidden));
        action->setData(tag);
        if (tag == 3)
            action->setEnabled(!item->isHidden);
        else if (tag == 5)
            action->setEnabled(item->isHidden && !m_jobs.itemsInFlight().contains(item));
        connect(action, &QAction::triggered, this, [this, tag, item] { fileCellAction(tag, item); });
    }
    return menu;
}

// Lists the groups that GroupOperations::moveTargets offers for the item. The submenu is disabled
// when the item's list is unknown, when there are no targets, or while a job holds the item. Each
// entry captures the target group itself, not its position.
void ItemListView::addMoveToGroupMenu(QMenu* menu, const FileModelPtr& item)
{
    QMenu* groups = menu->addMenu(localizedStringForKey(QStringLiteral("moveToGroup.title")));
    groups->setFont(menu->font()); // the group names read as the menu they come from
    groups->menuAction()->setObjectName(QStringLiteral("moveToGroup"));
    const GroupList* list = m_lists.listOf(item->groupName);
    const QList<qsizetype> targets = GroupOperations::moveTargets(m_lists, item);
    // An item being hidden or unhidden stays where its job expects it.
    groups->menuAction()->setEnabled(list && !targets.isEmpty() && !m_jobs.itemsInFlight().contains(item));
    for (const qsizetype position : targets) {
        QAction* action = groups->addAction(GroupLists::displayName(item->groupName, position, *list->at(position)));
        const GroupModelPtr group = list->at(position);
        connect(action, &QAction::triggered, this, [this, item, group] { moveToGroup(item, group); });
    }
}

// Checks again at click time, because a job may have started since the menu opened. A failed move
// is reported, and the list is still reloaded and listsChanged emitted.
void ItemListView::moveToGroup(const FileModelPtr& item, const GroupModelPtr& group)
{
    emit userActed();
    if (!group || m_jobs.itemsInFlight().contains(item))
        return;
    auto moved = m_vault.moveItem(item, group);
    if (!moved.ok())
        reportError(moved.failure());
    reloadData();
    emit listsChanged();
}

// Runs a row menu entry by tag. Any other tag only reports the user action.
void ItemListView::fileCellAction(int tag, const FileModelPtr& item)
{
    switch (tag) {
    case 1:
        toggleHidden(item);
        break;
    case 2:
        showFileInfo(item);
        break;
    case 3:
        reveal(item);
        break;
    case 4:
        OMB_LOG("移除选中文件");
        remove(item);
        break;
    case 5:
        verify(item);
        break;
    }
    emit userActed();
}

// Only a hidden item with no job running is checked. It is recorded in m_verifyRequested so that
// itemVerified alerts only for checks started here.
void ItemListView::verify(const FileModelPtr& item)
{
    if (!item->isHidden || m_jobs.itemsInFlight().contains(item))
        return;
    m_verifyRequested.insert(item.get());
    m_jobs.verifyItem(item);
}

// The row is repainted for every result, since the item's damage may have changed. An alert
// follows only when this view asked for the check, and the request is taken off in the same step.
void ItemListView::itemVerified(const FileModelPtr& item, const QList<Error>& problems)
{
    m_model->itemChanged(item);
    if (!m_verifyRequested.remove(item.get()))
        return;
    if (problems.isEmpty()) {
        Alerts::inform(this, localizedStringForKey(QStringLiteral("verifySound.title")),
                       localizedStringForKey(QStringLiteral("verifySound.message")),
                       localizedStringForKey(QStringLiteral("Ok")));
        return;
    }
    // The first few name the files; every one is in the item's information window.
    const int shown = 5;
    // At most five problems are spelled out; with seven, five lines are followed by "…".
    QString details = ErrorText::localized(problems.mid(0, shown)).join(QLatin1Char('\n'));
    if (problems.size() > shown)
        details += QStringLiteral("\n…");
    Alerts::inform(this, localizedStringForKey(QStringLiteral("verifyDamaged.title")),
                   localizedStringForKey(QStringLiteral("verifyDamaged.message")) + QStringLiteral("\n\n") + details,
                   localizedStringForKey(QStringLiteral("Ok")));
}

// Drop-down under the action button for the selected item, or null with no selection so that
// nothing pops up. Entry 1 uses caption code 1 in the hide-all and hide-selected modes and code 0
// otherwise. Hide (2) is enabled only for a visible item, and unhide (3) only for a hidden one.
QMenu* ItemListView::fileItemMenu()
{
    const FileModelPtr item = selectedItem();
    if (!item)
        return nullptr;
    QMenu* menu = newMenu(this);
    const bool hideAll = m_doFileType == HideOrUnhideAll || m_doFileType == HideSelected;
    for (int tag = 1; tag <= 4; ++tag) {
        if (tag == 2 || tag == 4)
            menu->addSeparator();
        QAction* action = menu->addAction(tag == 1 ? fileItemTitle(hideAll ? 1 : 0) : fileItemTitle(tag));
        action->setData(tag);
        if (tag == 2)
            action->setEnabled(!item->isHidden);
        else if (tag == 3)
            action->setEnabled(item->isHidden);
        connect(action, &QAction::triggered, this, [this, tag, item] { file_popAction(tag, item); });
    }
    return menu;
}

// Entry 1 hides the whole list in the hide modes and unhides it otherwise. Entries 2 to 4 first
// switch the mode, so the action button's caption follows the choice, and then act only when the
// item's state allows it.
void ItemListView::file_popAction(int tag, const FileModelPtr& item)
{
    switch (tag) {
    case 1: {
        const bool hide = m_doFileType == HideOrUnhideAll || m_doFileType == HideSelected;
        OMB_LOG(hide ? "都隐藏" : "都不隐藏");
        hideOrUnhideAll(hide);
        break;
    }
    case 2:
        OMB_LOG("隐藏选中文件");
        setDoFileType(HideSelected);
        if (item && !item->isHidden)
            toggleHidden(item);
        break;
    case 3:
        OMB_LOG("显示选中文件");
        setDoFileType(UnhideSelected);
        if (item && item->isHidden)
            toggleHidden(item);
        break;
    case 4:
        setDoFileType(RemoveSelected);
        OMB_LOG("移除选中文件");
        if (item)
            remove(item);
        break;
    }
    emit userActed();
}

// After a hide or an unhide the mode flips to the opposite, so the next click undoes the last one.
// Nothing happens without a selection, or when the item is already in the wanted state.
void ItemListView::actionButtonClicked()
{
    const FileModelPtr item = selectedItem();
    switch (m_doFileType) {
    case HideOrUnhideAll:
        OMB_LOG("都隐藏");
        hideOrUnhideAll(true);
        break;
    case HideSelected:
        OMB_LOG("隐藏选中文件");
        if (item && !item->isHidden) {
            setDoFileType(UnhideSelected);
            toggleHidden(item);
        }
        break;
    case UnhideSelected:
        OMB_LOG("显示选中文件");
        if (item && item->isHidden) {
            setDoFileType(HideSelected);
            toggleHidden(item);
        }
        break;
    default:
        OMB_LOG("移除选中文件");
        break;
    }
    emit userActed();
}

// File menu Hide: the mode is set to unhide-selected before the toggle, so the button offers the
// reverse.
void ItemListView::hideItemAction()
{
    OMB_LOG("隐藏选中文件");
    setDoFileType(UnhideSelected);
    if (const FileModelPtr item = selectedItem(); item && !item->isHidden)
        toggleHidden(item);
}

// File menu Unhide: the mode becomes hide-selected before the toggle, which runs only for a hidden
// selected item.
void ItemListView::unHideItemAction()
{
    OMB_LOG("显示选中文件");
    setDoFileType(HideSelected);
    if (const FileModelPtr item = selectedItem(); item && item->isHidden)
        toggleHidden(item);
}

// One single-shot timer per item pointer is created on the first click and restarted on each later
// one. toggleHidden therefore runs once, kDebounceMs after the last click.
void ItemListView::scheduleToggle(const FileModelPtr& item)
{
    // Repeated clicks within the pause make one toggle.
    QTimer* timer = m_pendingToggles.value(item.get());
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(kDebounceMs);
        m_pendingToggles.insert(item.get(), timer);
        connect(timer, &QTimer::timeout, this, [this, item, timer] {
            // The entry is dropped and the timer deleted later, because the timer is still
            // emitting, so the next click starts a fresh timer.
            m_pendingToggles.remove(item.get());
            timer->deleteLater();
            toggleHidden(item);
        });
    }
    timer->start();
}

// Ignored while a job holds the item. Outside the system and notes owners, vaults whose drive has
// gone are dropped first. When any are dropped, an alert names each one, the list reloads, and
// this toggle is abandoned.
void ItemListView::toggleHidden(const FileModelPtr& item)
{
    if (m_jobs.itemsInFlight().contains(item))
        return;
    if (item->groupName != kSystemOwner && item->groupName != kNotesOwner) {
        // Every vault whose drive went away unnoticed is dropped first, each
        // with its alert, and the system list is shown again.
        const QStringList gone = PortableVaults::dropVaultsWithoutDrive(m_lists);
        if (!gone.isEmpty()) {
            for (const QString& vaultKey : gone) {
                Alerts::inform(this, localizedStringForKey(QStringLiteral("wenxintishi")),
                               localizedStringForKey(QStringLiteral("fileRemovedMessage")) + QStringLiteral("\n\n")
                                   + vaultKey,
                               localizedStringForKey(QStringLiteral("Ok")));
            }
            reloadData();
            emit listsChanged();
            emit userActed();
            return;
        }
    }
    // A visible item whose path is gone is refused with an alert. A symlink whose target is
    // missing still counts as present and goes on to be hidden.
    if (!item->isHidden && !QFileInfo::exists(item->path) && !QFileInfo(item->path).isSymLink()) {
        Alerts::inform(this, localizedStringForKey(QStringLiteral("wenxintishi")),
                       localizedStringForKey(QStringLiteral("fileRemovedMessage")),
                       localizedStringForKey(QStringLiteral("Ok")));
        emit userActed();
        return;
    }
    // The job is queued, and the reload shows the row as working; a failed start is reported
    // first.
    auto started = m_jobs.toggleHidden(item);
    if (!started.ok())
        reportError(started.failure());
    reloadData();
}

// The fallback may run after the view is gone, so it holds a QPointer and not a raw this.
void ItemListView::revealInFileManager(const QString& path)
{
    // No file manager may answer: then the user is told where the item is.
    FileManager::reveal(path, [self = QPointer<ItemListView>(this), path] {
        Alerts::inform(self, localizedStringForKey(QStringLiteral("revealFailed.message")), path,
                       localizedStringForKey(QStringLiteral("Ok")));
    });
}

// A visible item is revealed at once. A hidden one is unhidden first and recorded in
// m_revealAfterUnhide, and onItemFinished reveals it once that unhide has reached its end with the
// item visible. A failed start records nothing.
void ItemListView::reveal(const FileModelPtr& item)
{
    if (!item->isHidden) {
        revealInFileManager(item->path);
        return;
    }
    // A hidden item is put back first; it is shown once it is there.
    if (m_jobs.itemsInFlight().contains(item))
        return;
    auto started = m_jobs.unhideItem(item);
    if (!started.ok()) {
        reportError(started.failure());
        return;
    }
    m_revealAfterUnhide.insert(item.get());
    reloadData();
}

// Ignored while a job holds the item. A hidden item is removed only when the user picks the first
// button of the question; a visible one is removed without asking.
void ItemListView::remove(const FileModelPtr& item)
{
    if (m_jobs.itemsInFlight().contains(item))
        return;
    if (item->isHidden) {
        const Alerts::Answer answer =
            Alerts::ask(this, localizedStringForKey(QStringLiteral("removeitemformlistmessage.text")),
                        localizedStringForKey(QStringLiteral("removeitemformlistinfomation.text")),
                        localizedStringForKey(QStringLiteral("PasswordSucOk.StringValue")),
                        localizedStringForKey(QStringLiteral("Cancel.StringValue")));
        emit userActed();
        if (answer != Alerts::Answer::First)
            return;
    }
    auto removed = m_jobs.removeItem(item);
    if (!removed.ok())
        reportError(removed.failure());
    reloadData();
    emit listsChanged();
}

// Queues hiding or unhiding of every item in the selected owner's list. Nothing is queued for the
// notes owner or for an owner with no list.
void ItemListView::hideOrUnhideAll(bool hide)
{
    GroupList* list =
        m_state.selectedOwner == kNotesOwner ? nullptr : m_lists.listOf(m_state.selectedOwner);
    if (!list)
        return;
    if (hide)
        m_jobs.hideList(*list);
    else
        m_jobs.unhideList(*list);
    reloadData();
}

// The window is a stack object run through exec(), so it is gone when this returns. Its icon is
// the thumbnail or file icon at 96 pixels.
void ItemListView::showFileInfo(const FileModelPtr& item)
{
    FileInfoWindowController window(*item, ItemIcons::iconFor(*item, m_jobs.engine(), 96), this);
    window.exec();
    emit userActed();
}
