#include "ChangePasswordDialog.h"

#include "Shake.h"

#include "Alerts.h"
#include "access/ChangePassword.h"
#include "access/PassStrength.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString text(const char* key)
{
    return localizedStringForKey(QString::fromLatin1(key));
}

} // namespace

ChangePasswordDialog::ChangePasswordDialog(AppDelegate& app, QWidget* parent) : QDialog(parent), m_app(app)
{
    build(text("changeMasterPassword.title"));
}

ChangePasswordDialog::ChangePasswordDialog(AppDelegate& app, const QString& vaultName, const QString& vaultDigest,
                                           QWidget* parent)
    : QDialog(parent), m_app(app), m_vaultMode(true), m_vaultDigest(vaultDigest)
{
    build(text("changeOmbPassword").replace(QLatin1String("%@"), vaultName));
}

void ChangePasswordDialog::build(const QString& title)
{
    setWindowTitle(title);
    setModal(true);
    resize(436, 270);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto field = [](bool secret) {
        auto* edit = new QLineEdit;
        if (secret)
            edit->setEchoMode(QLineEdit::Password);
        return edit;
    };
    m_old = field(true);
    m_new = field(true);
    m_repeat = field(true);
    m_hint = field(false); // a change always needs the hint typed anew
    m_strength = new QLabel;
    form->addRow(text("oldPasswordLabel.stringValue"), m_old);
    form->addRow(text("nowPasswordLabel.stringValue"), m_new);
    form->addRow(QString(), m_strength);
    form->addRow(text("verifyLabel.stringValue"), m_repeat);
    form->addRow(text("passwordHitLabel.stringValue"), m_hint);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox;
    QPushButton* change = buttons->addButton(text("ProceedAnyway.StringValue"), QDialogButtonBox::AcceptRole);
    buttons->addButton(text("Cancel.StringValue"), QDialogButtonBox::RejectRole);
    change->setDefault(true);
    layout->addWidget(buttons);
    connect(change, &QPushButton::clicked, this, &ChangePasswordDialog::changePasswordAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_new, &QLineEdit::textChanged, this, &ChangePasswordDialog::showStrength);
    m_old->setFocus();
}

void ChangePasswordDialog::showStrength(const QString& typed)
{
    const int level = PassStrength::passwordLevel(typed);
    m_strength->setText(typed.isEmpty() ? QString() : PassStrength::levelWord(level));
    m_strength->setStyleSheet(QStringLiteral("color: #%1").arg(PassStrength::levelColor(level), 6, 16, QLatin1Char('0')));
}

void ChangePasswordDialog::changePasswordAction()
{
    const ChangePassword::Request request{m_old->text(), m_new->text(), m_repeat->text(), m_hint->text()};
    const auto refusal = m_vaultMode ? ChangePassword::checkVault(m_vaultDigest, request)
                                     : ChangePassword::checkMaster(m_app, request);
    switch (refusal) {
    case ChangePassword::Refusal::WrongOldPassword:
        shakeWidget(m_old);
        Alerts::inform(this, text("passwordFaileMessage.StringValue"), text("passwordSucInfomation.StringValue"),
                       text("PasswordSucOk.StringValue"));
        return;
    case ChangePassword::Refusal::EmptyNewPassword:
        shakeWidget(m_new);
        return;
    case ChangePassword::Refusal::RepeatDiffers:
        shakeWidget(m_repeat);
        return;
    case ChangePassword::Refusal::EmptyHint:
        return; // nothing happens until a hint is typed
    case ChangePassword::Refusal::None:
        break;
    }
    if (m_vaultMode) {
        m_changedPassword = request.newPassword;
        accept();
        return;
    }
    if (Alerts::ask(this, text("passwordMessage.StringValue"), text("passwordInfomation.StringValue"),
                    text("ProceedAnyway.StringValue"), text("Cancel.StringValue"))
        != Alerts::Answer::First)
        return; // the window stays open as it is
    auto stored = ChangePassword::storeMasterPassword(m_app, request);
    if (!stored.ok()) {
        Alerts::inform(this, stored.error(), QString(), text("PasswordSucOk.StringValue"));
        return;
    }
    accept();
    if (ChangePassword::warnsWeak(request.newPassword))
        Alerts::inform(parentWidget(), text("passwordSucMessage.StringValue"), text("passwordSucInfomation.StringValue"),
                       text("PasswordSucOk.StringValue"));
}
