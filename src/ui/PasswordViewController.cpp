/*
 * Builds the Password preferences pane: a description, a row holding the change-password and
 * new-recovery-key buttons, and the backup check box. The backup box is bound to the BackUp
 * setting through boundCheckBox. Its apply callback asks for confirmation before turning backup
 * off, then includes or excludes the vault root. When the callback returns false, the box flips
 * back and nothing is stored.
 */
#include "PasswordViewController.h"

#include "Alerts.h"
#include "ChangePasswordDialog.h"
#include "ErrorText.h"
#include "RecoveryKeyDialog.h"
#include "format/VaultKeys.h"
#include "vault/BackupExclusion.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"
#include "app/VaultPaths.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PasswordViewController::PasswordViewController(AppDelegate& app, QWidget* parent)
    : PreferencesPane(app, parent)
{
    // Included until the user says otherwise; leaving the vault out of backups
    // is confirmed first, since its hidden items then have no other copy.
    const CheckRow backUp = boundCheckBox(
        "backUpombrelBtn", localizedStringForKey(QStringLiteral("password_checkBox1")), SettingsKeys::BackUp, true,
        [this](bool on) {
            // Turning the box off goes on only when the first, confirming alert button is chosen;
            // any other answer returns false, so the box is restored and nothing changes.
            if (!on && Alerts::ask(window(), localizedStringForKey(QStringLiteral("backup.exclude.title")),
                                   localizedStringForKey(QStringLiteral("backup.exclude.message")),
                                   localizedStringForKey(QStringLiteral("backup.exclude.confirm")),
                                   localizedStringForKey(QStringLiteral("Cancel.StringValue"))) != Alerts::Answer::First)
                return false;
            const QString root = VaultPaths::root();
            // Turning the box on includes the root again without asking first.
            auto done = on ? BackupExclusion::include(root) : BackupExclusion::exclude(root);
            if (!done.ok())
                Alerts::inform(window(), localizedStringForKey(QStringLiteral("backup.failed")),
                               ErrorText::localized(done.failure()),
                               localizedStringForKey(QStringLiteral("Ok")));
            // A failed include or exclude is shown and then returned as false, so the box reverts
            // and the stored setting is not changed.
            return done.ok();
        });
    auto* change =
        new QPushButton(localizedStringForKey(QStringLiteral("password_ChangeBtn.stringvalue")), this);
    change->setObjectName(QStringLiteral("changePasswordBtn"));
    // Off, so the button does not become the dialog's default when it takes focus.
    change->setAutoDefault(false);
    connect(change, &QPushButton::clicked, this, &PasswordViewController::enterChangePassword);

    // A sealed vault's recovery key: a new one replaces the one there is.
    auto* recovery = new QPushButton(localizedStringForKey(QStringLiteral("recoveryKey.new")), this);
    recovery->setObjectName(QStringLiteral("newRecoveryKeyBtn"));
    recovery->setAutoDefault(false);
    // Whether the vault is sealed is read once, when the pane is made.
    recovery->setEnabled(VaultKeys::isSealed(VaultPaths::root()));
    connect(recovery, &QPushButton::clicked, this,
            [this] { RecoveryKeyDialog::makeAndShow(m_app, window(), true); });

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(
        descriptionLabel("descLabel", localizedStringForKey(QStringLiteral("password_descLabel"))));
    auto* row = new QHBoxLayout;
    row->addWidget(change);
    row->addWidget(recovery);
    row->addStretch();
    layout->addLayout(row);
    layout->addSpacing(6);
    layout->addWidget(backUp.row);
    layout->addStretch();
}

void PasswordViewController::enterChangePassword()
{
    QWidget* over = window();
    ChangePasswordDialog dialog(m_app, over);
    dialog.resize(436, 270);
    // Centres the dialog over the preferences window: the window frame's centre minus the dialog's
    // own centre gives its top-left corner. The resize comes first so that rect() already has the
    // final size.
    dialog.move(over->frameGeometry().center() - dialog.rect().center());
    dialog.exec();
}
