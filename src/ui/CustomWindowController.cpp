#include "CustomWindowController.h"

#include "Alerts.h"
#include "ChangePasswordDialog.h"
#include "ConvertVault.h"
#include "CustomWindow.h"
#include "DialogQuestions.h"
#include "ErrorText.h"
#include "GuideViewController.h"
#include "JobNotifications.h"
#include "RevealAfterUnhide.h"
#include "TrayAssistant.h"
#include "ViewState.h"
#include "LoginViewController.h"
#include "MainViewController.h"
#include "Panels.h"
#include "PreferencesWindow.h"
#include "SidebarView.h"

#include "ItemIcons.h"
#include "ItemListView.h"
#include "NotesPane.h"
#include "OmbrelVersion.h"
#include "access/Credential.h"
#include "access/IdleLock.h"
#include "app/HelpGuide.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"
#include "core/Log.h"
#include "format/VaultKeys.h"
#include "model/GroupLists.h"
#include "notes/SecureNotes.h"
#include "platform/DefaultsStore.h"
#include "platform/DesktopNotifier.h"
#include "platform/Environment.h"
#include "platform/FileManager.h"
#include "platform/SessionWatcher.h"
#include "vault/ItemJobs.h"
#include "vault/Vault.h"
#include "vault/Orphans.h"
#include "vault/PortableVaultMonitor.h"
#include "vault/PortableVaults.h"
#include "vault/VaultConversion.h"
#include "vault/VaultRelocation.h"
#include "app/VaultPaths.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QTextEdit>
#include <QUrl>

CustomWindowController::CustomWindowController(AppDelegate& app, const AppDelegate::Startup& startup, QObject* parent)
    : QObject(parent), m_app(app), m_window(std::make_unique<CustomWindow>())
{
    m_menus = new AppMenus(m_window->appMenuBar(), this);
    m_window->setHeadMenus(m_menus->mainHeadMenus());
    connect(m_menus, &AppMenus::triggered, this, &CustomWindowController::perform);
    connect(m_menus, &AppMenus::languageChosen, this, &CustomWindowController::setLange);
    connect(m_window.get(), &CustomWindow::languageChosen, this, &CustomWindowController::setLange);

    m_idleLock = new IdleLock(this);
    connect(m_idleLock, &IdleLock::lockDue, this, &CustomWindowController::lockVaultAction);

    if (startup.firstRun)
        showGuide();
    else
        showLogin();
    m_tray = new TrayAssistant(m_app, *this, this);

    // The title bar's close button: into the tray while it is on, else a quit.
    connect(m_window.get(), &CustomWindow::closeRequested, this, [this] {
        if (m_tray->isActive())
            m_window->hide();
        else
            quitAction();
    });
    // The session ends: the preference acts before the session manager goes
    // on (it may let the user cancel), and at the latest before the end.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (!actBeforeQuit(manager.allowsInteraction()))
            manager.cancel();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!std::exchange(m_quitPrepared, true))
            actBeforeQuit(false);
    });
}

GroupLists* CustomWindowController::lists() const
{
    return m_vault ? &m_vault->lists() : nullptr;
}

ItemJobs* CustomWindowController::jobs() const
{
    return m_vault ? &m_vault->jobs() : nullptr;
}

CustomWindowController::~CustomWindowController()
{
    // The window and its content go before the lists and jobs they show.
    m_window.reset();
    delete m_monitor;
    m_monitor = nullptr;
}

MainViewController* CustomWindowController::mainView() const
{
    return qobject_cast<MainViewController*>(m_window->content());
}

LoginViewController* CustomWindowController::loginView() const
{
    return qobject_cast<LoginViewController*>(m_window->content());
}

GuideViewController* CustomWindowController::guideView() const
{
    return qobject_cast<GuideViewController*>(m_window->content());
}

void CustomWindowController::showGuide()
{
    auto* guide = new GuideViewController(m_app, false);
    connect(guide, &GuideViewController::vaultCreated, this, &CustomWindowController::openVault);
    m_window->hiddenCustomButton(true);
    m_menus->setVaultOpen(false);
    m_window->setContent(guide, GuideViewController::contentSize(), true);
    guide->retranslate();
    emit contentChanged();
}

void CustomWindowController::showLogin()
{
    auto* login = new LoginViewController(m_app);
    connect(login, &LoginViewController::loggedIn, this, &CustomWindowController::openVault);
    m_window->hiddenCustomButton(true);
    m_menus->setVaultOpen(false);
    m_window->setContent(login, LoginViewController::contentSize(), true);
    login->retranslate();
    login->setFocus();
    emit contentChanged();
}

void CustomWindowController::openSession()
{
    if (m_vault)
        return;
    m_vault = std::make_unique<Vault>(m_app);
    QList<Error> problems = m_vault->load();
    m_viewState = std::make_unique<ViewState>();
    m_viewState->readSort(m_app.settings());
    m_questions = std::make_unique<DialogQuestions>(m_window.get());
    m_vault->jobs().setQuestions(m_questions.get());
    m_vault->jobs().setIconSource([](const QString& path) { return ItemIcons::iconImageForPath(path, Thumbnails::kSide); });
    // Whatever a crash interrupted is finished or undone on the worker before
    // any other job; its items show as in progress meanwhile.
    connect(&m_vault->jobs(), &ItemJobs::recoveryFinished, this, [this](const QList<Error>& recoveryProblems) {
        m_vault->listsReplaced();
        showProblems(recoveryProblems);
    });
    m_vault->jobs().recoverInBackground();
    // What goes wrong while the vault is locked is told at the next login.
    connect(&m_vault->jobs(), &ItemJobs::itemCancelled, this, [this](const FileModelPtr& item) {
        if (!mainView())
            m_cancelledWhileLocked.insert(item.get());
    });
    connect(&m_vault->jobs(), &ItemJobs::itemFinished, this,
            [this](const FileModelPtr& item, bool, const QList<Error>& itemProblems) {
                const bool cancelled = m_cancelledWhileLocked.remove(item.get());
                if (!mainView() && !itemProblems.isEmpty() && !cancelled)
                    m_failuresWhileLocked.append(
                        QStringLiteral("%1: %2").arg(item->name, ErrorText::localized(itemProblems).join(QLatin1Char('\n'))));
            });
    connect(&m_vault->jobs(), &ItemJobs::listSaveFailed, this, [this](const QList<Error>& saveProblems) {
        if (!mainView())
            m_failuresWhileLocked.append(ErrorText::localized(saveProblems));
    });
    m_reveal = new RevealAfterUnhide(m_app, m_vault->jobs(), &m_vault->jobs());
    if (m_notifier) {
        m_jobNotifications = new JobNotifications(m_vault->jobs(), m_window.get(), *m_notifier, m_notifyClock, &m_vault->jobs());
        connect(m_jobNotifications, &JobNotifications::showWindowRequested, this, &CustomWindowController::showWindow);
        m_jobNotifications->setFallback(
            [this](const QString& title, const QString& body) { m_tray->showMessage(title, body); });
    }
    m_monitor = new PortableVaultMonitor(m_vault->lists(), m_app);
    // A drive's vault that needs its own password is asked for here, after
    // the monitor has done its part.
    connect(m_monitor, &PortableVaultMonitor::passwordsNeeded, this, [this](const QStringList& folders) {
        if (!m_vault || !m_questions)
            return;
        QList<Error> problems;
        bool opened = false;
        for (const QString& folder : folders) {
            const PortableVaults::OpenResult result =
                VaultOpening::open(*m_questions, m_vault->lists(), m_app, folder);
            opened = opened || result.outcome == PortableVaults::Opened::Yes;
            if (result.outcome != PortableVaults::Opened::Yes &&
                result.outcome != PortableVaults::Opened::Cancelled &&
                result.outcome != PortableVaults::Opened::WrongPassword && !result.problems.isEmpty())
                problems.append(result.problems);
            if (!m_vault)
                return; // locked meanwhile
        }
        if (opened || !problems.isEmpty())
            m_vault->listsReplaced();
        showProblems(problems);
    });
    connect(m_monitor, &PortableVaultMonitor::volumeRemoved, this, [this] { m_viewState->selectSystemList(); });
    connect(m_monitor, &PortableVaultMonitor::vaultsChanged, this,
            [this](const QList<Error>& vaultProblems) {
                m_vault->listsReplaced();
                showProblems(vaultProblems);
            });
    showProblems(problems);
}

void CustomWindowController::openVault(const QString& password)
{
    // A sealed vault opens only when its key file opens with the password.
    if (auto unlocked = Credential::openVault(m_app, VaultPaths::root(), password); !unlocked.ok()) {
        ListFile::forgetReadAhead();
        showProblems(QList<Error>{unlocked.failure()});
        return;
    }
    m_app.setMasterPassword(password);
    openSession();
    // What the login read ahead and the session did not take stays no longer.
    ListFile::forgetReadAhead();
    auto* main = new MainViewController(m_app, *m_vault, *m_viewState);
    connect(main, &MainViewController::lockVaultAction, this, &CustomWindowController::lockVaultAction);
    connect(main, &MainViewController::userActed, this, &CustomWindowController::setAfterLock);
    // A drive vault converted from its menu runs as the Preferences' conversion does.
    connect(main->sidebar(), &SidebarView::convertVaultRequested, this, [this](const QString& vaultKey) {
        if (m_vault && mainView())
            ConvertVault::convertDriveVault(m_window.get(), m_app, m_vault->lists(), vaultActions(), vaultKey);
    });
    connect(main, &MainViewController::hideUnhideEnabled, this, [this](bool canHide, bool canUnhide) {
        m_menus->setDisableHideItem(!canHide);
        m_menus->setDisableUnHideItem(!canUnhide);
    });
    m_window->hiddenCustomButton(false);
    m_menus->setVaultOpen(true);
    QSize size(800, 500);
    const Settings& settings = m_app.settings();
    if (settings.contains(SettingsKeys::WindowWidth)) {
        const QSize stored(int(float(settings.realValue(SettingsKeys::WindowWidth))),
                           int(float(settings.realValue(SettingsKeys::WindowHeight))));
        size = stored.expandedTo(MainViewController::minimumContentSize());
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableSize());
    }
    m_window->setContent(main, size, false, MainViewController::minimumContentSize());
    main->retitle();
    main->setIswriteFrameSize(true);
    emit contentChanged();
    setAfterLock();
    if (!m_failuresWhileLocked.isEmpty()) {
        const QString failures = std::exchange(m_failuresWhileLocked, {}).join(QLatin1Char('\n'));
        QTimer::singleShot(0, this, [this, failures] {
            Alerts::inform(m_window.get(), localizedStringForKey(QStringLiteral("itemJobFailed.title")), failures,
                           localizedStringForKey(QStringLiteral("PasswordSucOk.StringValue")));
        });
    }
}

void CustomWindowController::watchSession(SessionWatcher* watcher)
{
    connect(watcher, &SessionWatcher::sessionLocked, this, [this](const QString& reason) {
        if (!mainView() || !m_app.settings().boolValueOr(SettingsKeys::LockWithSession, true))
            return;
        OMB_LOG("locked with the session (%s)", qUtf8Printable(reason));
        lockVaultAction();
    });
}

void CustomWindowController::notifyWith(Notifier* notifier, std::function<qint64()> clock)
{
    m_notifier = notifier;
    m_notifyClock = std::move(clock);
    if (m_notifier)
        m_notifier->setActionLabel(localizedStringForKey(QStringLiteral("notify.show")));
}

void CustomWindowController::showWindow()
{
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void CustomWindowController::quitAction()
{
    if (m_quitPrepared)
        return; // already on its way out
    if (!actBeforeQuit(true))
        return;
    m_quitPrepared = true;
    qApp->quit();
}

bool CustomWindowController::actBeforeQuit(bool cancellable)
{
    const SettingsKeys::OnQuit rule = SettingsKeys::onQuitOf(m_app.settings().intValue(SettingsKeys::QuitChoice));
    OMB_LOG("quitting: rule %d", int(rule));
    if (rule == SettingsKeys::OnQuit::Nothing)
        return true;
    if (rule == SettingsKeys::OnQuit::Lock) {
        lockVaultAction();
        return true;
    }
    // Hiding needs the open vault (its password); a locked one is left as it is.
    QPointer<ItemJobs> jobs = &m_vault->jobs();
    if (!mainView() || !jobs)
        return true;
    mainView()->notesPane()->commitEditing();
    jobs->hideEveryList();
    if (!jobs->isBusy())
        return true;
    // The jobs run on their worker; the quit waits for them here.
    showWindow();
    QProgressDialog progress(localizedStringForKey(QStringLiteral("quitHiding.message")),
                             cancellable ? localizedStringForKey(QStringLiteral("Cancel.StringValue")) : QString(), 0,
                             1000, m_window.get());
    progress.setObjectName(QStringLiteral("quitProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    QEventLoop waiting;
    bool cancelled = false;
    connect(jobs, &ItemJobs::progress, &progress,
            [&progress](const FileModelPtr& item, qint64, double fraction, double) {
                progress.setLabelText(localizedStringForKey(QStringLiteral("quitHiding.message")) + QLatin1Char('\n')
                                      + item->name);
                if (fraction >= 0 && fraction <= 1)
                    progress.setValue(int(fraction * 1000));
            });
    connect(jobs, &ItemJobs::jobFinished, &waiting, [&waiting, jobs] {
        if (!jobs || !jobs->isBusy())
            waiting.quit();
    });
    connect(jobs, &QObject::destroyed, &waiting, &QEventLoop::quit);
    QMetaObject::Connection cancelling;
    if (cancellable) {
        cancelling = connect(&progress, &QProgressDialog::canceled, &waiting, [&] {
            cancelled = true;
            if (jobs)
                jobs->cancelAll();
            waiting.quit();
        });
    }
    progress.show();
    waiting.exec();
    // Closing the dialog says "canceled" too: no longer heard.
    disconnect(cancelling);
    progress.close();
    if (cancelled) {
        OMB_LOG("quit cancelled while hiding");
        return false;
    }
    return true;
}

void CustomWindowController::lockVaultAction()
{
    MainViewController* main = mainView();
    if (!main)
        return;
    // The vault is being moved or converted: the lock comes when that ends,
    // and nothing of the window changes meanwhile.
    if (m_vaultTaskRunning) {
        m_lockAfterVaultTask = true;
        return;
    }
    // A lock on command makes a pending idle lock pointless.
    m_idleLock->cancel();
    // What is being typed in a note is written before the note goes out of sight.
    main->notesPane()->commitEditing();
    m_failuresWhileLocked += main->itemList()->takePendingFailures();
    // What finished steps changed is written while every vault is still open.
    if (auto saved = m_vault->jobs().saveChangedLists(); !saved.ok())
        m_failuresWhileLocked.append(ErrorText::localized(saved.failure()));
    // The vaults whose drive went meanwhile are let go; the next login
    // shows this computer's list.
    PortableVaults::dropVaultsWithoutDrive(m_vault->lists());
    m_viewState->selectSystemList();
    m_window->leaveFullState();
    main->setIswriteFrameSize(false);
    // A question or menu of the vault may be open (an idle lock falls due
    // while it waits): it is closed, and the content it belongs to is kept,
    // hidden, until its caller has returned from it.
    // Deleted later: Qt deletes it only once the event loops running now,
    // the dialog's among them, have returned.
    if (closeDialogs()) {
        ContentView* old = m_window->takeContent();
        old->hide();
        old->deleteLater();
    }
    showLogin();
    forgetKeysWhenIdle();
}

void CustomWindowController::forgetKeysWhenIdle()
{
    // A running job keeps the key it started with and its list is saved
    // when it ends: the vault keys go as soon as no job needs them.
    if (!m_vault->jobs().isBusy()) {
        VaultKeys::forgetAll();
        return;
    }
    connect(&m_vault->jobs(), &ItemJobs::jobFinished, this, [this] {
        if (!mainView())
            forgetKeysWhenIdle();
    }, Qt::SingleShotConnection);
}

bool CustomWindowController::closeDialogs()
{
    bool closed = false;
    for (int guard = 0; guard < 32; ++guard) {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        } else if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        } else {
            break;
        }
        closed = true;
    }
    return closed;
}

void CustomWindowController::setAfterLock()
{
    if (!mainView()) {
        m_idleLock->cancel();
        return;
    }
    m_idleLock->setAfterLock(m_app.settings().intValue(SettingsKeys::IdleLockChoice));
}

void CustomWindowController::setLange(int value)
{
    DefaultsStore defaults;
    if (auto switched = Localization::instance().switchLanguage(value, defaults); !switched.ok())
        OMB_WARN("%s", qUtf8Printable(switched.error()));
    m_menus->refreshMenuItems();
    m_window->refreshTitleBar();
    // A notification shown from now on has its button in the new language.
    if (m_notifier)
        m_notifier->setActionLabel(localizedStringForKey(QStringLiteral("notify.show")));
    if (ContentView* content = m_window->content())
        content->retranslate();
}

void CustomWindowController::perform(AppMenus::Command command)
{
    using Command = AppMenus::Command;
    if (mainView())
        setAfterLock();
    // While the vault is moved or converted its lists are not touched:
    // only what leaves the vault alone is done.
    if (m_vaultTaskRunning && command != Command::About && command != Command::HelpAbout &&
        command != Command::Quit && command != Command::Help && command != Command::Minimize &&
        command != Command::Lock)
        return;
    switch (command) {
    case Command::About:
    case Command::HelpAbout: aboutAction(); break;
    case Command::Preferences: preferencesAction(); break;
    case Command::Tutorial:
    case Command::HelpTutorial: showWelcomeTutorialAction(); break;
    case Command::Quit: quitAction(); break;
    case Command::CloseWindow: m_window->close(); break;
    case Command::Recover: recoverHiddenItems(); break;
    case Command::Lock: lockVaultAction(); break;
    case Command::ChangePassword: enterChangePassword(); break;
    case Command::Minimize: m_window->showMinimized(); break;
    case Command::FullScreen: m_window->toggleFullState(); break;
    case Command::Help: helpAction(); break;
    case Command::Undo: forwardToFocus("undo"); break;
    case Command::Redo: forwardToFocus("redo"); break;
    case Command::Cut: forwardToFocus("cut"); break;
    case Command::Copy: forwardToFocus("copy"); break;
    case Command::Paste: forwardToFocus("paste"); break;
    case Command::Delete: forwardToFocus("del"); break;
    case Command::SelectAll: forwardToFocus("selectAll"); break;
    case Command::Find:
    case Command::FindNext:
    case Command::FindPrevious:
        if (MainViewController* main = mainView())
            main->clickSearchAction();
        break;
    default:
        if (MainViewController* main = mainView())
            main->perform(command);
        break;
    }
}

void CustomWindowController::forwardToFocus(const char* method)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return;
    if (qstrcmp(method, "del") == 0) {
        if (auto* line = qobject_cast<QLineEdit*>(focus))
            line->del();
        else if (auto* text = qobject_cast<QTextEdit*>(focus))
            text->textCursor().removeSelectedText();
        return;
    }
    QMetaObject::invokeMethod(focus, method);
}

void CustomWindowController::preferencesAction()
{
    // Locked, nothing of the vault is offered (its folder can be moved here).
    if (!mainView())
        return;
    // The vault may move: nothing typed may still be waiting to be written.
    mainView()->notesPane()->commitEditing();
    PreferencesWindow preferences(m_app, vaultActions(), m_window.get());
    preferences.exec();
    // The idle time counts from here, with the choice that was just made.
    setAfterLock();
    // The assistant follows its box.
    m_tray->sync();
}

VaultActions CustomWindowController::vaultActions()
{
    VaultActions actions;
    actions.busy = [this] { return (m_vault && m_vault->jobs().isBusy()) || m_vaultTaskRunning; };
    actions.move = [this](const QString& destination,
                          std::function<void(const Result<VaultRelocation::Moved>&)> done) {
        if (!m_vault)
            return;
        beginVaultTask();
        VaultRelocation::moveAsTask(
            m_vault->jobs(), m_app, destination, localizedStringForKey(QStringLiteral("vaultMove.progress")),
            [this, done = std::move(done)](const Result<VaultRelocation::Moved>& moved) {
                // The notes list names its notes at the new place now.
                if (moved.ok() && m_vault)
                    showProblemsLater(m_vault->lists().setNotesListSource());
                endVaultTask();
                // Told once the jobs have settled: an alert waits for its answer.
                QTimer::singleShot(0, this, [done, moved] { done(moved); });
            });
    };
    actions.convert = [this](const VaultConversion::Target& target, VaultConversion::Format to,
                             std::function<void(const Result<VaultConversion::Report>&)> done) {
        if (!m_vault)
            return;
        if (MainViewController* main = mainView())
            main->notesPane()->commitEditing();
        // This computer's vault changes the format the settings record for
        // it: the change under way first, the new format once it is done.
        const bool local = target.vaultKey.isEmpty();
        if (local) {
            auto recorded = Credential::recordFormat(m_app, VaultPaths::root(), to == VaultConversion::Format::Sealed
                                                                                  ? Credential::VaultRecord::Format::Sealed
                                                                                  : Credential::VaultRecord::Format::Compatible);
            if (!recorded.ok()) {
                done(recorded.failure());
                return;
            }
        }
        beginVaultTask();
        VaultConversion::convertAsTask(
            m_vault->jobs(), m_vault->lists(), m_app, target, to, localizedStringForKey(QStringLiteral("convertVault.progress")),
            [this, local, done = std::move(done)](const Result<VaultConversion::Report>& converted) {
                endVaultTask();
                if (local && converted.ok()) {
                    if (auto recorded = Credential::recordFormat(m_app, VaultPaths::root()); !recorded.ok())
                        showProblemsLater({recorded.failure()});
                }
                QTimer::singleShot(0, this, [done, converted] { done(converted); });
            });
    };
    return actions;
}

void CustomWindowController::beginVaultTask()
{
    m_vaultTaskRunning = true;
    if (MainViewController* main = mainView())
        main->setListsEnabled(false);
}

void CustomWindowController::endVaultTask()
{
    m_vaultTaskRunning = false;
    if (MainViewController* main = mainView())
        main->setListsEnabled(true);
    if (m_vault)
        m_vault->listsReplaced();
    if (std::exchange(m_lockAfterVaultTask, false))
        QTimer::singleShot(0, this, &CustomWindowController::lockVaultAction);
}

void CustomWindowController::showProblemsLater(const QList<Error>& problems)
{
    if (!problems.isEmpty())
        QTimer::singleShot(0, this, [this, problems] { showProblems(problems); });
}

void CustomWindowController::enterChangePassword()
{
    if (!mainView())
        return;
    ChangePasswordDialog dialog(m_app, m_window.get());
    dialog.exec();
}

void CustomWindowController::showWelcomeTutorialAction()
{
    WelcomeWindowController welcome(m_app, m_window.get());
    welcome.exec();
}

void CustomWindowController::helpAction()
{
    const QString address = localizedStringForKey(QStringLiteral("kHelpUrl"));
    auto guide = HelpGuide::localUrl(address);
    if (!guide.ok()) {
        Alerts::inform(m_window.get(), localizedStringForKey(QStringLiteral("helpMissing.message")),
                       ErrorText::localized(guide.failure()),
                       localizedStringForKey(QStringLiteral("PasswordSucOk.StringValue")));
        return;
    }
    // No browser may answer: then the user is told where the guide is.
    const QUrl page = guide.value();
    FileManager::open(page, [window = QPointer<QWidget>(m_window.get()), page] {
        Alerts::inform(window, localizedStringForKey(QStringLiteral("helpMissing.message")),
                       page.isLocalFile() ? page.toLocalFile() : page.toString(),
                       localizedStringForKey(QStringLiteral("PasswordSucOk.StringValue")));
    });
}

void CustomWindowController::aboutAction()
{
    QMessageBox::about(m_window.get(), localizedStringForKey(QStringLiteral("ProMenuItem1.title")),
                       QStringLiteral("<h3>Ombrel %1</h3><p>%2</p>")
                           .arg(QStringLiteral(OMBREL_VERSION), localizedStringForKey(QStringLiteral("about.text"))));
}

void CustomWindowController::showProblems(const QStringList& problems)
{
    if (problems.isEmpty())
        return;
    Alerts::inform(m_window.get(), localizedStringForKey(QStringLiteral("vaultProblems.title")),
                   problems.join(QStringLiteral("\n\n")), localizedStringForKey(QStringLiteral("PasswordSucOk.StringValue")));
}

void CustomWindowController::showProblems(const QList<Error>& problems)
{
    showProblems(ErrorText::localized(problems));
}

void CustomWindowController::runOnWorker(const QString& text,
                                         const std::function<void(const std::function<void(qsizetype, qsizetype)>&)>& work)
{
    QProgressDialog busy(text, QString(), 0, 0, m_window.get());
    busy.setWindowModality(Qt::WindowModal);
    busy.setMinimumDuration(300);
    QEventLoop waiting;
    // Progress is told from the worker and shown here, in order.
    const Orphans::Progress progress = [&busy](qsizetype done, qsizetype total) {
        QMetaObject::invokeMethod(
            &busy,
            [&busy, done, total] {
                busy.setMaximum(int(std::min<qsizetype>(total, INT_MAX)));
                busy.setValue(int(std::min<qsizetype>(done, INT_MAX)));
            },
            Qt::QueuedConnection);
    };
    QThread* worker = QThread::create([&work, &progress] { work(progress); });
    connect(worker, &QThread::finished, &waiting, &QEventLoop::quit);
    worker->start();
    waiting.exec();
    worker->wait();
    delete worker;
    // Progress still queued must not reach the dialog once it is gone.
    QCoreApplication::removePostedEvents(&busy, QEvent::MetaCall);
    busy.reset();
}

void CustomWindowController::recoverHiddenItems()
{
    if (!m_vault || !mainView())
        return;
    if (m_recovering)
        return;
    m_recovering = true;
    struct Done
    {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_recovering};
    const QString ok = localizedStringForKey(QStringLiteral("PasswordSucOk.StringValue"));
    // The search reads every store folder of every vault: it runs on a
    // worker, over a copy of what the lists name, while a busy indicator
    // shows (the lists may change meanwhile: a drive goes, a job ends).
    struct Found
    {
        QList<Orphans::Store> orphans;
        QStringList notes;
    };
    auto snapshot = std::make_shared<GroupLists>(m_app);
    auto copyList = [](const GroupList& list) {
        GroupList copy;
        for (const GroupModelPtr& group : list) {
            auto g = std::make_shared<GroupModel>();
            g->index = group->index;
            g->path = group->path;
            g->groupName = group->groupName;
            for (const FileModelPtr& item : group->fileModels) {
                auto i = std::make_shared<FileModel>();
                i->path = item->path;
                i->encryptedPath = item->encryptedPath;
                g->fileModels.append(i);
            }
            copy.append(g);
        }
        return copy;
    };
    snapshot->groupDirList = copyList(m_vault->lists().groupDirList);
    snapshot->groupNoteList = copyList(m_vault->lists().groupNoteList);
    snapshot->portableLists.emplace();
    if (m_vault->lists().portableLists) {
        for (auto it = m_vault->lists().portableLists->constBegin(); it != m_vault->lists().portableLists->constEnd(); ++it)
            snapshot->portableLists->insert(it.key(), copyList(it.value()));
    }
    auto found = std::make_shared<Found>();
    runOnWorker(localizedStringForKey(QStringLiteral("recoverSearching.message")), [snapshot, found](const auto&) {
        found->orphans = Orphans::find(*snapshot);
        found->notes = SecureNotes::unlistedNotes(*snapshot);
    });
    // The vault may have been locked while the search ran.
    if (!m_vault || !mainView())
        return;
    const QList<Orphans::Store>& orphans = found->orphans;
    const QStringList& notes = found->notes;
    if (orphans.isEmpty() && notes.isEmpty()) {
        Alerts::inform(m_window.get(), localizedStringForKey(QStringLiteral("recoverNothing.message")), QString(), ok);
        return;
    }
    // Notes go back into the notes list as they are; stores need a place.
    auto listedNotes = SecureNotes::attachUnlistedNotes(m_vault->lists(), notes);
    if (!listedNotes.ok()) {
        showProblems(QList<Error>{listedNotes.failure()});
        return;
    }
    qsizetype recovered = listedNotes.value().size();
    QList<Error> skipped;
    if (!orphans.isEmpty()) {
        const QStringList chosen = Panels::openPanel(
            m_window.get(), {localizedStringForKey(QStringLiteral("recoverChooseFolder.title")),
                             Environment::homeDir(), false, true, false});
        if (!chosen.isEmpty() && m_vault && mainView()) {
            // Where each store goes and the size it shows are read from the
            // disk on a worker; only the lists are written here.
            auto planned = std::make_shared<Result<Orphans::Plan>>(Orphans::Plan{});
            const QSet<QString> taken = Orphans::listedPaths(m_vault->lists());
            const QString folder = chosen.first();
            runOnWorker(localizedStringForKey(QStringLiteral("recoverMeasuring.message")),
                        [planned, orphans, folder, taken](const Orphans::Progress& progress) {
                            *planned = Orphans::plan(orphans, folder, Orphans::Use::Attach, taken, progress);
                        });
            if (!m_vault || !mainView())
                return;
            if (!planned->ok()) {
                skipped.append(planned->failure());
            } else {
                skipped.append(planned->value().skipped);
                auto attached = Orphans::attach(m_vault->lists(), planned->value());
                if (!attached.ok())
                    skipped.prepend(attached.failure());
                else
                    recovered += attached.value().size();
            }
        }
    }
    QString text = localizedStringForKey(QStringLiteral("recoverDone.message"))
                       .replace(QLatin1String("%d"), QString::number(recovered));
    QString details;
    if (!skipped.isEmpty())
        details = localizedStringForKey(QStringLiteral("recoverSkipped.message")) + QLatin1Char('\n')
            + ErrorText::localized(skipped).join(QLatin1Char('\n'));
    m_vault->listsReplaced();
    Alerts::inform(m_window.get(), text, details, ok);
}
