/*
 * Shows a newly made recovery key in a modal dialog, in a larger fixed-width font that can be
 * selected but not edited. makeAndShow can first ask before replacing the current key. It then
 * makes the key from the master password through ChangePassword and reports any failure in an
 * alert. On success it opens the dialog without blocking. Its result says whether a key was made
 * and shown.
 */
#include "RecoveryKeyDialog.h"

#include "Alerts.h"
#include "ErrorText.h"
#include "Theme.h"
#include "access/ChangePassword.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

RecoveryKeyDialog::RecoveryKeyDialog(const QString& recoveryKey, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("recoveryKeyDialog"));
    setWindowTitle(localizedStringForKey(QStringLiteral("recoveryKey.title")));
    setModal(true);

    auto* message = new QLabel(localizedStringForKey(QStringLiteral("recoveryKey.message")));
    message->setWordWrap(true);
    message->setFont(Theme::font(13));

    m_key = new QLabel(recoveryKey);
    m_key->setObjectName(QStringLiteral("recoveryKeyLabel"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // 1.4 times the system fixed font's size; for example, 10 points become 14.
    mono.setPointSizeF(mono.pointSizeF() * 1.4);
    m_key->setFont(mono);
    m_key->setAlignment(Qt::AlignCenter);
    // Selectable, for a password manager; never put on the clipboard by us.
    m_key->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_key->setAccessibleName(localizedStringForKey(QStringLiteral("recoveryKey.title")));
    m_key->setContentsMargins(12, 12, 12, 12);
    m_key->setStyleSheet(QStringLiteral("QLabel { background: white; color: rgb(30,30,32); border: 1px solid rgb(210,210,214); "
                                        "border-radius: 4px; }"));

    auto* buttons = new QDialogButtonBox;
    // The dialog's only button; its accept role closes the dialog.
    QPushButton* done =
        buttons->addButton(localizedStringForKey(QStringLiteral("recoveryKey.done")), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("recoveryKeyDoneBtn"));
    // Being the default lets Return dismiss the dialog.
    done->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    layout->addWidget(message);
    layout->addWidget(m_key);
    layout->addWidget(buttons);
    setMinimumWidth(460);
}

bool RecoveryKeyDialog::makeAndShow(AppDelegate& app, QWidget* parent, bool askFirst)
{
    // Only the first, confirming button goes on; any other answer returns false without making a
    // key.
    if (askFirst
        && Alerts::ask(parent, localizedStringForKey(QStringLiteral("recoveryKey.replace.title")),
                       localizedStringForKey(QStringLiteral("recoveryKey.replace.message")),
                       localizedStringForKey(QStringLiteral("recoveryKey.replace.confirm")),
                       localizedStringForKey(QStringLiteral("Cancel.StringValue")))
               != Alerts::Answer::First)
        return false;
    // The key is made from the master password the app holds now.
    auto made = ChangePassword::makeRecoveryKey(app, app.masterPassword());
    if (!made.ok()) {
        Alerts::inform(parent, localizedStringForKey(QStringLiteral("recoveryKey.failed")),
                       ErrorText::localized(made.failure()), localizedStringForKey(QStringLiteral("Ok")));
        return false;
    }
    // Over the window, without holding up what follows (the wizard goes on
    // to the vault behind it).
    auto* dialog = new RecoveryKeyDialog(made.value(), parent);
    // The dialog deletes itself when closed, since makeAndShow returns at once and keeps no
    // pointer to it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the dialog window-modal and returns straight away.
    dialog->open();
    return true;
}
