#pragma once

#include "DialogQuestions.h"
#include "app/AppDelegate.h"

#include <QMainWindow>

#include <memory>

class GroupLists;
class ItemJobs;
class PortableVaultMonitor;
class QLineEdit;
class QLabel;
class QStackedWidget;
class QTreeWidget;
class QAction;
class QCheckBox;
class IdleLock;
class LoginAttempts;

// The main window as far as it is built: the password box on a vault that is
// set up, then the vault's lists; on a first run, how to set up a vault.
class StartWindow : public QMainWindow
{
    Q_OBJECT
public:
    StartWindow(AppDelegate& app, const AppDelegate::Startup& startup, QWidget* parent = nullptr);
    ~StartWindow() override;

private:
    QWidget* makeFirstRunPage();
    QWidget* makeLoginPage();
    void createVault();
    void tryLogin();
    void lock();
    void showLists();
    void fillTree();
    void recoverHiddenItems();
    void showProblems(const QStringList& problems);

    AppDelegate& m_app;
    std::unique_ptr<GroupLists> m_lists;
    std::unique_ptr<ItemJobs> m_jobs;
    std::unique_ptr<DialogQuestions> m_questions;
    PortableVaultMonitor* m_monitor = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLineEdit* m_password = nullptr;
    QWidget* m_loginPage = nullptr;
    std::unique_ptr<LoginAttempts> m_attempts;
    IdleLock* m_idleLock = nullptr;
    QAction* m_lockAction = nullptr;
    QAction* m_changePasswordAction = nullptr;
    // First-run form.
    QLineEdit* m_vaultPath = nullptr;
    QLineEdit* m_newPassword = nullptr;
    QLineEdit* m_confirmPassword = nullptr;
    QLineEdit* m_hint = nullptr;
    QCheckBox* m_remember = nullptr;
    QLabel* m_message = nullptr;
    QTreeWidget* m_tree = nullptr;
    QAction* m_recoverAction = nullptr;
};
