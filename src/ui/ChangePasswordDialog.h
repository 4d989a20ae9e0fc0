#pragma once

#include <QDialog>

class AppDelegate;
class QLabel;
class QLineEdit;
class RoundedBox;

// Changes the master password, or the password of one portable vault: the
// old password, the new one twice and a hint, with the new one's strength
// shown while it is typed.
class ChangePasswordDialog : public QDialog
{
    Q_OBJECT
public:
    // Master password.
    ChangePasswordDialog(AppDelegate& app, QWidget* parent = nullptr);
    // A portable vault: its name, its stored password digest and its folder
    // (a sealed vault's key file is the check of its old password).
    ChangePasswordDialog(AppDelegate& app, const QString& vaultName, const QString& vaultDigest,
                         const QString& vaultFolder, QWidget* parent = nullptr);

    // A forgotten master password: the vault's recovery key in place of the
    // old password.
    static ChangePasswordDialog* withRecoveryKey(AppDelegate& app, QWidget* parent = nullptr);

    ~ChangePasswordDialog() override;

    // Portable mode: the accepted new password; empty otherwise.
    QString changedPassword() const { return m_changedPassword; }
    QString oldPassword() const { return m_oldPassword; }

    QLineEdit* oldField() const { return m_old; }
    QLineEdit* newField() const { return m_new; }
    QLineEdit* repeatField() const { return m_repeat; }
    QLineEdit* hintField() const { return m_hint; }
    QLabel* strengthLabel() const { return m_strength; }

public slots:
    void changePasswordAction();

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Mode { Master, Vault, Recovery };
    ChangePasswordDialog(AppDelegate& app, Mode mode, QWidget* parent);
    void build(const QString& title);
    void resetWithRecoveryKey(const QString& recoveryKey);
    void showStrength(const QString& text);

    AppDelegate& m_app;
    bool m_vaultMode = false;
    Mode m_mode = Mode::Master;
    QString m_vaultDigest;
    QString m_changedPassword;
    QString m_oldPassword;
    QString m_vaultFolder;
    QLineEdit* m_old = nullptr;
    QLineEdit* m_new = nullptr;
    QLineEdit* m_repeat = nullptr;
    QLineEdit* m_hint = nullptr;
    QLabel* m_strength = nullptr;
    RoundedBox* m_oldFrame = nullptr;
    RoundedBox* m_newFrame = nullptr;
    RoundedBox* m_repeatFrame = nullptr;
};
