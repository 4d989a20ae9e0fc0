/*
 * Puts a first-run page for creating a vault or a login page in a stacked widget, then after a
 * vault is created or unlocked, a tree of every group and its items. Both createVault and a first
 * tryLogin end in showLists, which builds the GroupLists, ItemJobs, DialogQuestions and
 * PortableVaultMonitor and then the tree. Whether m_lists exists tells tryLogin if this is a first
 * unlock or a return from lock. lock hides the tree behind the login page but keeps the lists
 * open, so a later unlock only refills the tree. The Vault menu's actions are enabled only while
 * the tree is showing.
 */
#include "StartWindow.h"

#include "Shake.h"

#include "access/Credential.h"
#include "access/IdleLock.h"
#include "access/LoginAttempts.h"
#include "access/VaultSetup.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"
#include "engine/HelpClass.h"
#include "model/GroupLists.h"
#include "ChangePasswordDialog.h"
#include "platform/Environment.h"
#include "vault/ItemJobs.h"
#include "vault/Orphans.h"
#include "vault/PortableVaultMonitor.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

StartWindow::StartWindow(AppDelegate& app, const AppDelegate::Startup& startup, QWidget* parent)
    : QMainWindow(parent), m_app(app)
{
    setWindowTitle(QStringLiteral("Ombrel"));
    const Settings& settings = m_app.settings();
    const double width = settings.realValue(SettingsKeys::WindowWidth);
    const double height = settings.realValue(SettingsKeys::WindowHeight);
    // A stored width or height of 0 or less falls back to 800 by 500.
    resize(width > 0 ? int(width) : 800, height > 0 ? int(height) : 500);

    QMenu* vaultMenu = menuBar()->addMenu(localizedStringForKey(QStringLiteral("vaultMenu.title")));
    m_recoverAction = vaultMenu->addAction(localizedStringForKey(QStringLiteral("recoverMenuItem.title")), this,
                                           &StartWindow::recoverHiddenItems);
    m_recoverAction->setEnabled(false); // once the vault is open
    m_lockAction = vaultMenu->addAction(localizedStringForKey(QStringLiteral("Lock.title")), this, &StartWindow::lock);
    m_lockAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    // Lock and Change Password are enabled only by showLists or a later unlock.
    m_lockAction->setEnabled(false);
    m_changePasswordAction = vaultMenu->addAction(localizedStringForKey(QStringLiteral("Change Password...")), this, [this] {
        ChangePasswordDialog dialog(m_app, this);
        dialog.exec();
    });
    m_changePasswordAction->setEnabled(false);
    vaultMenu->addSeparator();
    vaultMenu->addAction(tr("Quit"), QKeySequence::Quit, this, &QWidget::close);

    // The idle lock's signal goes to lock, which does nothing unless the tree is the current page.
    m_idleLock = new IdleLock(this);
    connect(m_idleLock, &IdleLock::lockDue, this, &StartWindow::lock);

    m_pages = new QStackedWidget(this);
    // Only one start page is built; after a first run, lock builds the login page the first time
    // it is needed.
    m_pages->addWidget(startup.firstRun ? makeFirstRunPage() : makeLoginPage());
    setCentralWidget(m_pages);
}

StartWindow::~StartWindow()
{
    // Deleting it in the body runs before the unique_ptr members such as m_lists are destroyed; as
    // a child of this window it would otherwise be deleted only in QObject's destructor, after
    // them.
    delete m_monitor; // before the lists it follows
}

QWidget* StartWindow::makeFirstRunPage()
{
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(48, 24, 48, 24);
    auto* title = new QLabel(localizedStringForKey(QStringLiteral("fiveTitleLabel.stringValue")));
    title->setAlignment(Qt::AlignCenter);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    title->setFont(big);
    auto* description = new QLabel(localizedStringForKey(QStringLiteral("fiveDesc1Label.stringValue")) + QLatin1Char(' ')
                                   + localizedStringForKey(QStringLiteral("fiveDesc2Label.stringValue")));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    auto* form = new QFormLayout;
    m_vaultPath = new QLineEdit(Environment::homeDir() + QStringLiteral("/Videos/My Vault.omb"));
    auto* choose = new QPushButton(tr("Choose…"));
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_vaultPath);
    pathRow->addWidget(choose);
    m_newPassword = new QLineEdit;
    m_newPassword->setEchoMode(QLineEdit::Password);
    m_newPassword->setPlaceholderText(localizedStringForKey(QStringLiteral("password_TextField.placeholderString")));
    m_confirmPassword = new QLineEdit;
    m_confirmPassword->setEchoMode(QLineEdit::Password);
    m_confirmPassword->setPlaceholderText(
        localizedStringForKey(QStringLiteral("sourepassword_TextField.placeholderString")));
    m_hint = new QLineEdit;
    m_hint->setPlaceholderText(localizedStringForKey(QStringLiteral("passwordhint.placeholderString")));
    m_remember = new QCheckBox(localizedStringForKey(QStringLiteral("remmenberBtn.title")));
    form->addRow(localizedStringForKey(QStringLiteral("SavePanel.message")), pathRow);
    form->addRow(QString(), m_newPassword);
    form->addRow(QString(), m_confirmPassword);
    form->addRow(QString(), m_hint);
    form->addRow(QString(), m_remember);
    auto* create = new QPushButton(localizedStringForKey(QStringLiteral("createVaultBtn.title")));
    create->setDefault(true);
    outer->addStretch();
    outer->addWidget(title);
    outer->addWidget(description);
    outer->addSpacing(12);
    outer->addLayout(form);
    outer->addWidget(create, 0, Qt::AlignRight);
    outer->addStretch();
    connect(choose, &QPushButton::clicked, this, [this] {
        // The save dialog starts at the current path; cancelling returns an empty string, which
        // leaves the field as it was.
        const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("My Vault"), m_vaultPath->text());
        if (!chosen.isEmpty())
            m_vaultPath->setText(chosen);
    });
    connect(create, &QPushButton::clicked, this, &StartWindow::createVault);
    // Return in the confirmation field also creates the vault, with the same checks as the button.
    connect(m_confirmPassword, &QLineEdit::returnPressed, this, &StartWindow::createVault);
    return page;
}

void StartWindow::createVault()
{
    // An empty password does nothing; a confirmation that differs is emptied.
    if (m_newPassword->text().isEmpty())
        return;
    // For example, "abc" then "abd": the confirmation is cleared and shaken and nothing is
    // created.
    if (m_confirmPassword->text() != m_newPassword->text()) {
        m_confirmPassword->clear();
        shakeWidget(m_confirmPassword);
        return;
    }
    // The confirmation is passed here, which at this point equals the new password; on failure the
    // page stays so the user can try again.
    auto created = VaultSetup::createVault(m_app, m_vaultPath->text(), m_confirmPassword->text(), m_hint->text(),
                                           m_remember->isChecked());
    if (!created.ok()) {
        showProblems({created.error()});
        return;
    }
    showLists();
}

QWidget* StartWindow::makeLoginPage()
{
    // Each build of the login page starts a fresh LoginAttempts read from the settings.
    m_attempts = std::make_unique<LoginAttempts>(m_app.settings());
    auto* page = new QWidget;
    // Kept so that lock can reuse this page instead of building another.
    m_loginPage = page;
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    m_password = new QLineEdit;
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaximumWidth(280);
    m_password->setPlaceholderText(localizedStringForKey(QStringLiteral("passwordTextField.placeholderString")));
    auto* enter = new QPushButton(tr("Unlock"));
    m_message = new QLabel;
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setMaximumWidth(300);
    layout->addWidget(m_password, 0, Qt::AlignHCenter);
    layout->addWidget(enter, 0, Qt::AlignHCenter);
    layout->addWidget(m_message, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(m_password, &QLineEdit::returnPressed, this, &StartWindow::tryLogin);
    connect(enter, &QPushButton::clicked, this, &StartWindow::tryLogin);
    return page;
}

void StartWindow::tryLogin()
{
    const QString typed = m_password->text();
    // On a failed entry the message changes only when LoginAttempts says to show the hint;
    // otherwise any earlier text stays.
    if (!m_attempts->enter(typed)) {
        shakeWidget(m_password);
        if (m_attempts->showsHintAfterFailure()) {
            const LoginAttempts::Hint hint = m_attempts->hint();
            m_message->setText(hint.title + QStringLiteral("\n") + hint.body);
        }
        return;
    }
    m_password->clear();
    m_message->clear();
    // The app gets the password before showLists or fillTree read anything from the vault.
    m_app.setMasterPassword(typed);
    // m_lists already exists only when the vault was opened before and then locked.
    if (m_lists) {
        // Unlocking again: the vault stayed open behind the login screen.
        m_pages->setCurrentWidget(m_tree);
        fillTree();
        m_lockAction->setEnabled(true);
        m_changePasswordAction->setEnabled(true);
        m_recoverAction->setEnabled(true);
        // Unlocking restarts the idle timer with the current setting, since lock cancelled it.
        m_idleLock->setAfterLock(m_app.settings().intValue(SettingsKeys::IdleLockChoice));
        return;
    }
    showLists();
}

void StartWindow::lock()
{
    // Does nothing before a vault is open or while the login page is already showing, so a
    // repeated Ctrl+L or a late idle signal has no effect.
    if (!m_lists || m_pages->currentWidget() != m_tree)
        return;
    m_idleLock->cancel();
    m_lockAction->setEnabled(false);
    m_changePasswordAction->setEnabled(false);
    m_recoverAction->setEnabled(false);
    // After a first run no login page exists yet, so one is built and added to the stack here.
    if (!m_loginPage)
        m_pages->addWidget(makeLoginPage());
    // Replaced on every lock, including right after makeLoginPage made one.
    m_attempts = std::make_unique<LoginAttempts>(m_app.settings());
    m_message->clear();
    m_pages->setCurrentWidget(m_loginPage);
    m_password->setFocus();
}

void StartWindow::showLists()
{
    m_lists = std::make_unique<GroupLists>(m_app);
    // Problems from setting up the lists and from recovering interrupted jobs are gathered and
    // shown together in one box, before the tree is built.
    QStringList problems = m_lists->setUp();
    // Whatever a crash interrupted is finished or undone before anything is shown.
    m_jobs = std::make_unique<ItemJobs>(m_app, *m_lists);
    m_questions = std::make_unique<DialogQuestions>(this);
    m_jobs->setQuestions(m_questions.get());
    problems += m_jobs->recoverInterruptedJobs();
    // From here on, a drive vault appearing or going away refills the tree and reports that
    // vault's problems.
    m_monitor = new PortableVaultMonitor(*m_lists, m_app, *m_questions, this);
    connect(m_monitor, &PortableVaultMonitor::vaultsChanged, this, [this](const QStringList& vaultProblems) {
        fillTree();
        showProblems(vaultProblems);
    });
    showProblems(problems);

    m_tree = new QTreeWidget;
    m_tree->setHeaderLabels({tr("Name"), tr("Location"), tr("State"), tr("Size")});
    fillTree();
    m_pages->addWidget(m_tree);
    m_pages->setCurrentWidget(m_tree);
    m_recoverAction->setEnabled(true);
    m_lockAction->setEnabled(true);
    m_changePasswordAction->setEnabled(true);
    // Every click in the lists counts as an action for the idle lock.
    connect(m_tree, &QTreeWidget::itemClicked, this,
            [this] { m_idleLock->setAfterLock(m_app.settings().intValue(SettingsKeys::IdleLockChoice)); });
    // Starts the idle timer for the first time, with the chosen idle lock setting.
    m_idleLock->setAfterLock(m_app.settings().intValue(SettingsKeys::IdleLockChoice));
}

void StartWindow::fillTree()
{
    // The tree is rebuilt from scratch each time; no expansion or selection is kept.
    m_tree->clear();
    auto addList = [this](const GroupList& groups) {
        QTreeWidgetItem* section = nullptr;
        for (const GroupModelPtr& group : groups) {
            // Add rows are skipped; a header row starts a new top-level section that the following
            // groups go under.
            if (group->isAddItem)
                continue;
            if (group->isHeader) {
                section = new QTreeWidgetItem(m_tree, {group->name});
                continue;
            }
            // A group that comes before any header is placed at the top level.
            auto* row = section ? new QTreeWidgetItem(section, {group->name}) : new QTreeWidgetItem(m_tree, {group->name});
            for (const FileModelPtr& item : group->fileModels) {
                // Columns match the header labels: name, path, hidden or visible, and size as
                // text.
                new QTreeWidgetItem(row, {item->name, item->path, item->isEncrtypt ? tr("Hidden") : tr("Visible"),
                                          HelpClass::sizeText(item->fileSize)});
            }
        }
    };
    addList(m_lists->groupDirList);
    // The portable vault lists exist only while UPLibrary is set; each connected vault adds its
    // own section.
    if (m_lists->UPLibrary) {
        for (const GroupList& portable : std::as_const(*m_lists->UPLibrary))
            addList(portable);
    }
    addList(m_lists->groupNoteList);
    m_tree->expandAll();
}

void StartWindow::showProblems(const QStringList& problems)
{
    // An empty list shows nothing, so callers may pass their results unchecked.
    if (problems.isEmpty())
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Ombrel"),
                    localizedStringForKey(QStringLiteral("vaultProblems.title")), QMessageBox::Ok, this);
    // Each problem is separated by a blank line in the details text.
    box.setInformativeText(problems.join(QStringLiteral("\n\n")));
    box.exec();
}

void StartWindow::recoverHiddenItems()
{
    const QList<Orphans::Store> orphans = Orphans::find(*m_lists);
    // When Orphans::find returns none, a message says so and no folder is asked for.
    if (orphans.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Ombrel"),
                                 localizedStringForKey(QStringLiteral("recoverNothing.message")));
        return;
    }
    QMessageBox::information(this, QStringLiteral("Ombrel"),
                             localizedStringForKey(QStringLiteral("recoverFound.message"))
                                 .replace(QLatin1String("%d"), QString::number(orphans.size())));
    const QString folder = QFileDialog::getExistingDirectory(
        this, localizedStringForKey(QStringLiteral("recoverChooseFolder.title")),
        Environment::homeDir() + QStringLiteral("/Recovered"));
    // Cancelling the folder dialog attaches nothing.
    if (folder.isEmpty())
        return;
    QStringList skipped;
    // Stores that were not attached are named in skipped; an error result stops before the tree is
    // refilled.
    auto attached = Orphans::attach(*m_lists, orphans, folder, &skipped);
    if (!attached.ok()) {
        showProblems({attached.error()});
        return;
    }
    fillTree();
    QString text = localizedStringForKey(QStringLiteral("recoverDone.message"))
                       .replace(QLatin1String("%d"), QString::number(attached.value().size()));
    if (!skipped.isEmpty())
        text += QStringLiteral("\n\n") + localizedStringForKey(QStringLiteral("recoverSkipped.message"))
            + QLatin1Char('\n') + skipped.join(QLatin1Char('\n'));
    QMessageBox::information(this, QStringLiteral("Ombrel"), text);
}
