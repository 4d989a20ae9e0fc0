#pragma once

#include "AdvancedViewController.h"
#include "AppMenus.h"
#include "app/AppDelegate.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

class CustomWindow;
struct FileModel;
class DialogQuestions;
class GroupLists;
class IdleLock;
class ItemJobs;
class LoginViewController;
class GuideViewController;
class MainViewController;
class PortableVaultMonitor;
class SessionWatcher;
class Notifier;
class JobNotifications;
class RevealAfterUnhide;
class TrayAssistant;
class Vault;
class ViewState;

// The application's window and commands: shows the wizard, the login screen
// or the vault in the one main window, switches the menu sets, keeps the
// idle lock, switches the language and opens the secondary windows. The
// vault's lists and jobs live here, so a lock does not stop a running job.
class CustomWindowController : public QObject
{
    Q_OBJECT
public:
    CustomWindowController(AppDelegate& app, const AppDelegate::Startup& startup, QObject* parent = nullptr);
    ~CustomWindowController() override;

    CustomWindow* window() const { return m_window.get(); }
    AppMenus* menus() const { return m_menus; }
    IdleLock* idleLock() const { return m_idleLock; }
    // The vault content while it shows; nothing while locked.
    MainViewController* mainView() const;
    LoginViewController* loginView() const;
    GuideViewController* guideView() const;
    Vault* vault() const { return m_vault.get(); }
    // What the window shows of the vault (selection, sort), kept across locks.
    ViewState* viewState() const { return m_viewState.get(); }
    GroupLists* lists() const;
    ItemJobs* jobs() const;

    // Switches the interface language (an "AppLanguage" value) at once and for the next start.
    void setLange(int value);
    // Restarts the idle-lock timer.
    void setAfterLock();
    // Replaces the vault content with a fresh login screen.
    void lockVaultAction();
    // Locks when the watcher says the desktop session locks or sleeps, while
    // the General preference for it is on.
    void watchSession(SessionWatcher* watcher);
    // Long or failed jobs end with a notification through this notifier
    // while the window is not the active one (from the next login on).
    void notifyWith(Notifier* notifier, std::function<qint64()> clock = {});
    JobNotifications* jobNotifications() const { return m_jobNotifications; }
    RevealAfterUnhide* revealAfterUnhide() const { return m_reveal; }
    TrayAssistant* tray() const { return m_tray; }
    // Brings the window forward, shown and active.
    void showWindow();
    // The user quits (File › Quit, the tray's Quit, the title bar's close
    // button while there is no tray): the "When quitting" preference acts,
    // then Ombrel ends; a hide the user cancels keeps it open.
    void quitAction();

    void preferencesAction();
    // What the Preferences window's Advanced pane gets: the vault move and
    // conversion, run as tasks of the jobs, their outcome told back here.
    VaultActions vaultActions();
    void enterChangePassword();
    void showWelcomeTutorialAction();
    void helpAction();
    void aboutAction();
    void recoverHiddenItems();
    // Runs work on a worker thread while a window-modal progress dialog
    // with text shows how far it got; returns when it is done.
    void runOnWorker(const QString& text,
                     const std::function<void(const std::function<void(qsizetype, qsizetype)>&)>& work);
    // What went wrong before the window showed (settings, vault folder).
    void showStartupProblems(const QStringList& problems) { showProblems(problems); }

signals:
    // The window shows another content (wizard, login, vault).
    void contentChanged();

private:
    // Does what the "When quitting" preference says: locks, or hides every
    // visible item on the worker and waits for it, showing its progress.
    // Returns false when the user cancelled that (cancellable: whether the
    // user may) and Ombrel stays open.
    bool actBeforeQuit(bool cancellable);
    void showGuide();
    void showLogin();
    void openVault(const QString& password);
    void openSession();
    void perform(AppMenus::Command command);
    void forwardToFocus(const char* method);
    void showProblems(const QStringList& problems);
    void showProblems(const QList<Error>& problems);
    // Closes the menus and dialogs that are open; true when there were some.
    static bool closeDialogs();
    void forgetKeysWhenIdle();
    // While the vault is moved or converted: its lists are out of reach and
    // a lock waits for the end.
    void beginVaultTask();
    void endVaultTask();
    void showProblemsLater(const QList<Error>& problems);

    AppDelegate& m_app;
    std::unique_ptr<CustomWindow> m_window;
    AppMenus* m_menus = nullptr;
    IdleLock* m_idleLock = nullptr;
    // The vault's lists and jobs, from the first login on.
    std::unique_ptr<Vault> m_vault;
    std::unique_ptr<ViewState> m_viewState;
    // Set while a recovery runs, so that the menu cannot start a second one.
    bool m_recovering = false;
    // The "When quitting" preference acted for the quit under way.
    bool m_quitPrepared = false;
    std::unique_ptr<DialogQuestions> m_questions;
    PortableVaultMonitor* m_monitor = nullptr;
    Notifier* m_notifier = nullptr;
    std::function<qint64()> m_notifyClock;
    JobNotifications* m_jobNotifications = nullptr;
    RevealAfterUnhide* m_reveal = nullptr;
    TrayAssistant* m_tray = nullptr;
    bool m_vaultTaskRunning = false;
    bool m_lockAfterVaultTask = false;
    // Job failures while no vault window was there to tell them.
    QStringList m_failuresWhileLocked;
    QSet<const FileModel*> m_cancelledWhileLocked;
};
