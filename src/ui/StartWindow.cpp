#include "StartWindow.h"

#include "access/Credential.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"
#include "engine/HelpClass.h"
#include "model/GroupLists.h"
#include "platform/Environment.h"
#include "vault/ItemJobs.h"
#include "vault/Orphans.h"
#include "vault/PortableVaultMonitor.h"

#include <QFileDialog>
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
    resize(width > 0 ? int(width) : 800, height > 0 ? int(height) : 500);

    QMenu* vaultMenu = menuBar()->addMenu(localizedStringForKey(QStringLiteral("vaultMenu.title")));
    m_recoverAction = vaultMenu->addAction(localizedStringForKey(QStringLiteral("recoverMenuItem.title")), this,
                                           &StartWindow::recoverHiddenItems);
    m_recoverAction->setEnabled(false); // once the vault is open
    vaultMenu->addSeparator();
    vaultMenu->addAction(tr("Quit"), QKeySequence::Quit, this, &QWidget::close);

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(startup.firstRun ? makeFirstRunPage() : makeLoginPage());
    setCentralWidget(m_pages);
}

StartWindow::~StartWindow()
{
    delete m_monitor; // before the lists it follows
}

QWidget* StartWindow::makeFirstRunPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* text = new QLabel(tr("Ombrel has no vault yet.\n\nCreate one from a terminal with\n"
                               "    ombrel-cli init ~/Videos/MyVault\nthen start Ombrel again."));
    text->setAlignment(Qt::AlignCenter);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    return page;
}

QWidget* StartWindow::makeLoginPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    m_password = new QLineEdit;
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaximumWidth(280);
    m_password->setPlaceholderText(localizedStringForKey(QStringLiteral("PassWord")));
    auto* enter = new QPushButton(tr("Unlock"));
    m_message = new QLabel;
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
    if (!Credential::checkPassword(m_app.settings(), typed)) {
        m_password->clear();
        m_message->setText(tr("Wrong password"));
        return;
    }
    m_app.setMasterPassword(typed);
    showLists();
}

void StartWindow::showLists()
{
    m_lists = std::make_unique<GroupLists>(m_app);
    QStringList problems = m_lists->setUp();
    // Whatever a crash interrupted is finished or undone before anything is shown.
    m_jobs = std::make_unique<ItemJobs>(m_app, *m_lists);
    m_questions = std::make_unique<DialogQuestions>(this);
    m_jobs->setQuestions(m_questions.get());
    problems += m_jobs->recoverInterruptedJobs();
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
}

void StartWindow::fillTree()
{
    m_tree->clear();
    auto addList = [this](const GroupList& groups) {
        QTreeWidgetItem* section = nullptr;
        for (const GroupModelPtr& group : groups) {
            if (group->isAddItem)
                continue;
            if (group->isHeader) {
                section = new QTreeWidgetItem(m_tree, {group->name});
                continue;
            }
            auto* row = section ? new QTreeWidgetItem(section, {group->name}) : new QTreeWidgetItem(m_tree, {group->name});
            for (const FileModelPtr& item : group->fileModels) {
                new QTreeWidgetItem(row, {item->name, item->path, item->isEncrtypt ? tr("Hidden") : tr("Visible"),
                                          HelpClass::sizeText(item->fileSize)});
            }
        }
    };
    addList(m_lists->groupDirList);
    if (m_lists->UPLibrary) {
        for (const GroupList& portable : std::as_const(*m_lists->UPLibrary))
            addList(portable);
    }
    addList(m_lists->groupNoteList);
    m_tree->expandAll();
}

void StartWindow::showProblems(const QStringList& problems)
{
    if (problems.isEmpty())
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Ombrel"),
                    localizedStringForKey(QStringLiteral("vaultProblems.title")), QMessageBox::Ok, this);
    box.setInformativeText(problems.join(QStringLiteral("\n\n")));
    box.exec();
}

void StartWindow::recoverHiddenItems()
{
    const QList<Orphans::Store> orphans = Orphans::find(*m_lists);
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
    if (folder.isEmpty())
        return;
    QStringList skipped;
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
