/*
 * Runs a modal dialog in one of three modes: change the master password, change one portable
 * vault's password, or reset the master password with a recovery key. Each constructor sets the
 * mode fields and calls build, which frames the four fields and wires the focus highlighting, the
 * strength label and the buttons. The change button runs changePasswordAction. It checks the
 * request through ChangePassword and shakes the first refused field. On success it either accepts
 * and keeps the vault passwords for the caller, stores the master password, or passes the request
 * to resetWithRecoveryKey.
 */
#include "ChangePasswordDialog.h"

#include "Controls.h"
#include "ErrorText.h"
#include "Shake.h"
#include "Theme.h"

#include "Alerts.h"
#include "access/ChangePassword.h"
#include "access/PassStrength.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ChangePasswordDialog::ChangePasswordDialog(AppDelegate& app, QWidget* parent) : QDialog(parent), m_app(app)
{
    build(localizedStringForKey("changeMasterPassword.title"));
}

ChangePasswordDialog::ChangePasswordDialog(AppDelegate& app, const QString& vaultName, const QString& vaultDigest,
                                           const QString& vaultFolder, QWidget* parent)
    : QDialog(parent), m_app(app), m_vaultMode(true), m_mode(Mode::Vault), m_vaultDigest(vaultDigest),
      m_vaultFolder(vaultFolder)
{
    // The localized title's %@ is replaced by the vault name.
    build(localizedStringForKey("changeOmbPassword").replace(QLatin1String("%@"), vaultName));
}

// withRecoveryKey builds through this constructor with Mode::Recovery; m_vaultMode stays false.
ChangePasswordDialog::ChangePasswordDialog(AppDelegate& app, Mode mode, QWidget* parent)
    : QDialog(parent), m_app(app), m_mode(mode)
{
    build(localizedStringForKey("resetPassword.title"));
}

ChangePasswordDialog* ChangePasswordDialog::withRecoveryKey(AppDelegate& app, QWidget* parent)
{
    return new ChangePasswordDialog(app, Mode::Recovery, parent);
}

ChangePasswordDialog::~ChangePasswordDialog()
{
    // Cuts the children's connections to this dialog before teardown, so a focus signal fired as
    // the fields are destroyed cannot run a lambda that uses this dialog.
    disconnectChildren(this);
}

void ChangePasswordDialog::build(const QString& title)
{
    setObjectName(QStringLiteral("ChangePasswordWController"));
    setWindowTitle(title);
    setModal(true);
    setFixedSize(436, 270);
    setStyleSheet(QStringLiteral("ChangePasswordDialog { background: rgb(246,246,247); }"
                                 "QLabel { color: rgb(60,60,64); }"));

    const QColor plainBorder(224, 224, 226);
    const QColor focusBorder(80, 162, 246);
    QList<RoundedBox*> frames;
    auto frameFor = [&](PlainField* edit) {
        auto* frame = new RoundedBox;
        frame->setCornerRadius(3);
        frame->setFill(Qt::white);
        frame->setBorder(plainBorder, 1);
        frame->setFixedHeight(28);
        auto* inner = new QHBoxLayout(frame);
        inner->setContentsMargins(8, 1, 8, 1);
        inner->addWidget(edit);
        edit->setTextColor(QColor(44, 44, 47));
        edit->setFont(Theme::font(13));
        return frame;
    };
    // A recovery key is copied from paper: it is shown as it is typed.
    PlainField* oldField = m_mode == Mode::Recovery ? new PlainField : new SecretField;
    auto* newField = new SecretField;
    auto* repeatField = new SecretField;
    auto* hintField = new PlainField; // a change always needs the hint typed anew
    m_old = oldField;
    m_new = newField;
    m_repeat = repeatField;
    m_hint = hintField;
    m_oldFrame = frameFor(oldField);
    m_newFrame = frameFor(newField);
    m_repeatFrame = frameFor(repeatField);
    // Filled before the focus lambdas below are made, because they copy the list when they are
    // created.
    frames = {m_oldFrame, m_newFrame, m_repeatFrame};
    // The hint frame stays out of frames, so it never gets the focus border.
    RoundedBox* hintFrame = frameFor(hintField);

    // The frame of the focused password field stands out; the others are plain.
    const QList<std::pair<PlainField*, RoundedBox*>> secret{
        {oldField, m_oldFrame}, {newField, m_newFrame}, {repeatField, m_repeatFrame}};
    for (const auto& [edit, frame] : secret) {
        connect(edit, &PlainField::focusIn, this, [=] {
            for (RoundedBox* other : frames)
                other->setBorder(plainBorder, 1);
            frame->setBorder(focusBorder, 2);
        });
    }
    // Focusing the hint clears every password highlight.
    connect(hintField, &PlainField::focusIn, this, [=] {
        for (RoundedBox* other : frames)
            other->setBorder(plainBorder, 1);
    });
    // Only the new-password frame drops its highlight on focus-out; the old and repeat frames keep
    // theirs until another field takes focus.
    connect(newField, &PlainField::focusOut, this, [this, plainBorder] { m_newFrame->setBorder(plainBorder, 1); });

    m_strength = new QLabel;
    m_strength->setObjectName(QStringLiteral("passwordLealLabel"));
    m_strength->setFont(Theme::font(12));
    auto caption = [](const char* key) {
        auto* label = new QLabel(localizedStringForKey(key));
        label->setFont(Theme::font(13));
        return label;
    };
    auto* form = new QGridLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    // In recovery mode the first row asks for the key and the button is labelled for a reset.
    form->addWidget(caption(m_mode == Mode::Recovery ? "resetPassword.keyLabel" : "oldPasswordLabel.stringValue"), 0, 0,
                    Qt::AlignRight);
    form->addWidget(m_oldFrame, 0, 1);
    form->addWidget(caption("nowPasswordLabel.stringValue"), 1, 0, Qt::AlignRight);
    form->addWidget(m_newFrame, 1, 1);
    form->addWidget(m_strength, 1, 2);
    form->addWidget(caption("verifyLabel.stringValue"), 2, 0, Qt::AlignRight);
    form->addWidget(m_repeatFrame, 2, 1);
    form->addWidget(caption("passwordHitLabel.stringValue"), 3, 0, Qt::AlignRight);
    form->addWidget(hintFrame, 3, 1);
    form->setColumnStretch(1, 1);
    // Reserves room for the strength word beside the new password.
    form->setColumnMinimumWidth(2, 70);

    auto* buttons = new QDialogButtonBox;
    QPushButton* change = buttons->addButton(
        localizedStringForKey(m_mode == Mode::Recovery ? "resetPassword.button" : "changePasswordBtn.title"),
        QDialogButtonBox::AcceptRole);
    change->setObjectName(QStringLiteral("changePasswordBtn"));
    QPushButton* cancel = buttons->addButton(localizedStringForKey("Cancel.StringValue"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    change->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 18);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(buttons);
    // The change button goes to changePasswordAction rather than to accept, so a refused request
    // leaves the dialog open.
    connect(change, &QPushButton::clicked, this, &ChangePasswordDialog::changePasswordAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_new, &QLineEdit::textChanged, this, &ChangePasswordDialog::showStrength);
    m_old->setFocus();
}

void ChangePasswordDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred over the window it was opened from.
    if (QWidget* over = parentWidget() ? parentWidget()->window() : nullptr)
        move(over->geometry().center() - rect().center());
}

void ChangePasswordDialog::showStrength(const QString& typed)
{
    const int level = PassStrength::passwordLevel(typed);
    m_strength->setText(typed.isEmpty() ? QString() : PassStrength::levelWord(level));
    // The colour is formatted as six zero-padded hex digits: a value of 0xFF00 becomes #00ff00.
    m_strength->setStyleSheet(QStringLiteral("color: #%1").arg(PassStrength::levelColor(level), 6, 16, QLatin1Char('0')));
}

void ChangePasswordDialog::changePasswordAction()
{
    // In recovery mode the first field holds the key.
    if (m_mode == Mode::Recovery) {
        resetWithRecoveryKey(m_old->text());
        return;
    }
    const ChangePassword::Request request{m_old->text(), m_new->text(), m_repeat->text(), m_hint->text()};
    // A vault is checked against its stored digest and folder, the master password through the
    // app; Refusal::None means the request passed.
    const auto refusal = m_vaultMode ? ChangePassword::checkVault(m_vaultFolder, m_vaultDigest, request)
                                     : ChangePassword::checkMaster(m_app, request);
    switch (refusal) {
    case ChangePassword::Refusal::WrongOldPassword:
        // A wrong old password both shakes its frame and shows an alert; the other refusals only
        // shake.
        shakeWidget(m_oldFrame);
        Alerts::inform(this, localizedStringForKey("passwordFaileMessage.StringValue"), localizedStringForKey("passwordSucInfomation.StringValue"),
                       localizedStringForKey("PasswordSucOk.StringValue"));
        return;
    case ChangePassword::Refusal::EmptyNewPassword:
        shakeWidget(m_newFrame);
        return;
    case ChangePassword::Refusal::RepeatDiffers:
        shakeWidget(m_repeatFrame);
        return;
    case ChangePassword::Refusal::EmptyHint:
        return; // nothing happens until a hint is typed
    case ChangePassword::Refusal::None:
        break;
    }
    // Vault mode stores nothing here: the caller reads changedPassword and oldPassword after the
    // dialog is accepted.
    if (m_vaultMode) {
        m_changedPassword = request.newPassword;
        m_oldPassword = request.oldPassword;
        accept();
        return;
    }
    // The master password is stored only after confirmation with the first button.
    if (Alerts::ask(this, localizedStringForKey("passwordMessage.StringValue"), localizedStringForKey("passwordInfomation.StringValue"),
                    localizedStringForKey("ProceedAnyway.StringValue"), localizedStringForKey("Cancel.StringValue"))
        != Alerts::Answer::First)
        return; // the window stays open as it is
    auto stored = ChangePassword::storeMasterPassword(m_app, request);
    // A failed store shows the localized error and leaves the dialog open.
    if (!stored.ok()) {
        Alerts::inform(this, ErrorText::localized(stored.failure()), QString(), localizedStringForKey("PasswordSucOk.StringValue"));
        return;
    }
    accept();
    // The weak-password notice is parented to the dialog's parent, since this dialog has already
    // been accepted.
    if (ChangePassword::warnsWeak(request.newPassword))
        Alerts::inform(parentWidget(), localizedStringForKey("passwordSucMessage.StringValue"), localizedStringForKey("passwordSucInfomation.StringValue"),
                       localizedStringForKey("PasswordSucOk.StringValue"));
}

void ChangePasswordDialog::resetWithRecoveryKey(const QString& recoveryKey)
{
    const ChangePassword::Request request{QString(), m_new->text(), m_repeat->text(), m_hint->text()};
    // A key made only of whitespace counts as empty, but the key is passed on untrimmed; the
    // checks run in field order, so only the first bad field shakes.
    if (recoveryKey.trimmed().isEmpty()) {
        shakeWidget(m_oldFrame);
        return;
    }
    if (request.newPassword.trimmed().isEmpty()) {
        shakeWidget(m_newFrame);
        return;
    }
    if (request.repeat != request.newPassword) {
        shakeWidget(m_repeatFrame);
        return;
    }
    auto reset = ChangePassword::resetWithRecoveryKey(m_app, recoveryKey, request);
    if (!reset.ok()) {
        const Error error = reset.failure();
        // BadName and WrongPassword both mean the key did not fit, so the key frame shakes and
        // each gets its own message; other failures show the generic localized error.
        const bool notTheKey = error.code == Error::Code::BadName || error.code == Error::Code::WrongPassword;
        if (notTheKey)
            shakeWidget(m_oldFrame);
        const QString message = error.code == Error::Code::BadName ? localizedStringForKey("resetPassword.badKey")
            : error.code == Error::Code::WrongPassword             ? localizedStringForKey("resetPassword.wrongKey")
                                                                   : ErrorText::localized(error);
        Alerts::inform(this, message, QString(), localizedStringForKey("PasswordSucOk.StringValue"));
        return;
    }
    accept();
    Alerts::inform(parentWidget(), localizedStringForKey("resetPassword.done"), QString(),
                   localizedStringForKey("PasswordSucOk.StringValue"));
}
