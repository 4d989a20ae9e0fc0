/*
 * Puts a tray icon and its context menu in front of the window controller. The menu is rebuilt
 * from the controller's current lists and jobs each time it is about to show, so its entries
 * follow the lock state and the jobs in flight. sync works out one flag, m_active, from tray
 * availability plus the forced flag or the setting; that flag decides whether the icon is visible,
 * whether the app quits on its last window, and whether the close filter hides the window instead.
 * Item actions first pass through needsLogin, then hand the work to the controller's ItemJobs.
 */
#include "TrayAssistant.h"

#include "CustomWindow.h"
#include "CustomWindowController.h"
#include "MainViewController.h"
#include "RevealAfterUnhide.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"
#include "core/Log.h"
#include "model/GroupLists.h"
#include "vault/ItemJobs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QSystemTrayIcon>

#include <algorithm>

namespace {

// Tests set this to replace the platform's answer; while it is empty the real query is made. It is
// process-wide, so a test's answer holds for every later instance until it is reset.
std::function<bool()> g_availableForTesting;

} // namespace

TrayAssistant::TrayAssistant(AppDelegate& app, CustomWindowController& controller, QObject* parent)
    : QObject(parent), m_app(app), m_controller(controller)
{
    // A QMenu can only have a widget as its parent, not this QObject, so it is created without one
    // and the destructor deletes it.
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    // Rebuilding on aboutToShow makes names and enabled states follow the vault at each opening;
    // the direct call fills the menu once before the icon is given it.
    connect(m_menu, &QMenu::aboutToShow, this, &TrayAssistant::rebuildMenu);
    rebuildMenu();
    m_icon = new QSystemTrayIcon(QApplication::windowIcon(), this);
    m_icon->setToolTip(QStringLiteral("Ombrel"));
    m_icon->setContextMenu(m_menu);
    // Only a click or double click opens the window; the context click shows the menu set above.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            m_controller.showWindow();
    });
    connect(m_icon, &QSystemTrayIcon::messageClicked, &m_controller, &CustomWindowController::showWindow);
    // Filtering the window's events is what lets eventFilter turn a close into a hide.
    m_controller.window()->installEventFilter(this);
    // sync comes last because it uses m_icon, which must already exist.
    sync();
}

TrayAssistant::~TrayAssistant()
{
    delete m_menu;
}

bool TrayAssistant::systemTrayAvailable()
{
    return g_availableForTesting ? g_availableForTesting() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayAssistant::setAvailableForTesting(std::function<bool()> answer)
{
    g_availableForTesting = std::move(answer);
}

void TrayAssistant::setForced(bool forced)
{
    m_forced = forced;
    sync();
}

void TrayAssistant::sync()
{
    // For example, with a tray available, no force and the setting off, the assistant is inactive:
    // the icon is hidden and quitting on the last window comes back.
    m_active = systemTrayAvailable() && (m_forced || m_app.settings().boolValue(SettingsKeys::UseMenuBarAssistant));
    m_icon->setVisible(m_active);
    // With the assistant on, the hidden window is no reason to quit.
    QApplication::setQuitOnLastWindowClosed(!m_active);
}

void TrayAssistant::showMessage(const QString& title, const QString& body)
{
    if (m_active)
        m_icon->showMessage(title, body, QSystemTrayIcon::Information);
}

bool TrayAssistant::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the window while the assistant is on keeps Ombrel in the tray;
    // Quit (menu, tray or Ctrl+Q) still quits.
    if (event->type() == QEvent::Close && watched == m_controller.window() && m_active) {
        // Ignoring the event keeps the window open; returning true stops further handling, and the
        // window is hidden instead.
        event->ignore();
        m_controller.window()->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool TrayAssistant::needsLogin()
{
    // No main view is taken as the locked state: the window is shown for the password, and the
    // caller is told to stop.
    if (m_controller.mainView())
        return false;
    m_controller.showWindow();
    return true;
}

void TrayAssistant::rebuildMenu()
{
    m_menu->clear();
    auto add = [this](const char* key, const char* name, auto slot) {
        QAction* action = m_menu->addAction(localizedStringForKey(QString::fromLatin1(key)));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add("tray.open", "trayOpen", [this] { m_controller.showWindow(); });
    QAction* lock = add("tray.lock", "trayLock", [this] { m_controller.lockVaultAction(); });
    // Whether a main view exists decides both the lock entry's state and whether item names
    // appear.
    const bool open = m_controller.mainView() != nullptr;
    lock->setEnabled(open);

    m_menu->addSeparator();
    // The most recently added items of the file list. While locked, their
    // names stay hidden: choosing the entry asks for the password first.
    if (GroupLists* lists = m_controller.lists(); lists && open) {
        // Items are gathered only from content groups; the header and add rows carry none to list.
        QList<FileModelPtr> items;
        for (const GroupModelPtr& group : lists->groupDirList) {
            if (!group->isHeader && !group->isAddItem)
                items += group->fileModels;
        }
        // Newest first by date added; the stable sort keeps items with equal dates in list order,
        // and mid then takes at most kRecentItems, or fewer if the list is shorter.
        std::stable_sort(items.begin(), items.end(),
                         [](const FileModelPtr& a, const FileModelPtr& b) { return a->addDate > b->addDate; });
        const ItemJobs* jobs = m_controller.jobs();
        for (const FileModelPtr& item : items.mid(0, kRecentItems)) {
            const QString verb = localizedStringForKey(item->isHidden ? QStringLiteral("tray.unhideItem")
                                                                        : QStringLiteral("tray.hideItem"));
            // The localized verb holds a "%@" placeholder that is replaced by the item's name.
            QAction* action = m_menu->addAction(QString(verb).replace(QLatin1String("%@"), item->name));
            action->setObjectName(QStringLiteral("trayItem"));
            // An item with a job running is disabled so a second toggle cannot start on it; when
            // there are no jobs, every entry is enabled.
            action->setEnabled(!jobs || !jobs->itemsInFlight().contains(item));
            connect(action, &QAction::triggered, this, [this, item] { toggleItem(item); });
        }
    } else {
        // While locked, a single entry stands in for the items and opens the window.
        QAction* unlock = m_menu->addAction(localizedStringForKey(QStringLiteral("tray.unlockToSee")));
        unlock->setObjectName(QStringLiteral("trayUnlock"));
        connect(unlock, &QAction::triggered, &m_controller, &CustomWindowController::showWindow);
    }
    add("tray.hideAll", "trayHideAll", [this] { hideAll(); });
    m_menu->addSeparator();
    add("tray.quit", "trayQuit", [this] { m_controller.quitAction(); });
}

void TrayAssistant::toggleItem(const FileModelPtr& item)
{
    if (needsLogin() || !m_controller.jobs())
        return;
    if (!item->isHidden) {
        auto started = m_controller.jobs()->hideItem(item);
        if (!started.ok())
            OMB_LOG("tray hide refused: %s", qUtf8Printable(started.error()));
        return;
    }
    // The item is marked before the unhide starts, so the reveal step knows the request came from
    // the tray.
    if (RevealAfterUnhide* reveal = m_controller.revealAfterUnhide())
        reveal->markFromAssistant(item);
    auto started = m_controller.jobs()->unhideItem(item);
    if (!started.ok())
        OMB_LOG("tray unhide refused: %s", qUtf8Printable(started.error()));
}

void TrayAssistant::hideAll()
{
    if (needsLogin() || !m_controller.jobs() || !m_controller.lists())
        return;
    // The main view is reloaded afterwards, so the window shows the lists as they are now hidden.
    m_controller.jobs()->hideEveryList();
    if (MainViewController* main = m_controller.mainView())
        main->reloadData();
}
