/*
 * Builds the login screen and checks typed passwords. Typing turns the lock picture to a randomly
 * chosen angle. Return or the enter button starts a check on a worker thread through
 * LoginAttempts; the field stays read-only and m_checking stays set until checked() runs back on
 * the window's thread. A match clears the field and emits loggedIn. A failure shakes the box,
 * returns the lock to rest, shows the wrong-password line and, when LoginAttempts asks for it, the
 * HintPopover, which is made on first use and filled from LoginAttempts' hint.
 */
#include "LoginViewController.h"

#include "model/GroupLists.h"

#include "ChangePasswordDialog.h"
#include "Controls.h"
#include "Shake.h"
#include "Theme.h"
#include "ImageButton.h"

#include "access/Credential.h"
#include "access/LoginAttempts.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/Resources.h"
#include "app/VaultPaths.h"
#include "format/VaultKeys.h"
#include "model/GroupLists.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QLayout>
#include <QRandomGenerator>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QVBoxLayout>

#include <numbers>

HintPopover::HintPopover(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("HintPopover"));
    // A tool-tip window that takes no focus and shows without activating, so the password field
    // keeps the keyboard while the hint is up.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(246, 246, 247));
    palette.setColor(QPalette::WindowText, QColor(44, 44, 47));
    setPalette(palette);
    // The selector names the popover's own class, so the border and rounding are not drawn again
    // around its labels.
    setStyleSheet(QStringLiteral("HintPopover { border: 1px solid rgb(200,200,204); border-radius: 6px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(4);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setFont(Theme::font(13, Theme::kBoldFamily));
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    // Theme::font gives the family and size; bold is set on top of it.
    m_titleLabel->setFont(bold);
    m_passwordhintLabel = new QLabel(this);
    m_passwordhintLabel->setWordWrap(true);
    m_passwordhintLabel->setFont(Theme::font(12));
    m_passwordhintLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_passwordhintLabel, 1);
}

void HintPopover::setHint(int errorCount, const QString& title, const QString& body)
{
    m_errorCount = errorCount;
    m_titleLabel->setText(title);
    m_passwordhintLabel->setText(body);
}

QString HintPopover::title() const
{
    return m_titleLabel->text();
}

QString HintPopover::body() const
{
    return m_passwordhintLabel->text();
}

void HintPopover::showBelow(QWidget* anchor)
{
    // The point 6 pixels under the anchor's bottom edge, at its middle. Example: an anchor of
    // 236×36 at global (100, 200) gives (218, 242), and a popover 260 wide moves to x 88.
    const QPoint bottomCentre = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height() + 6));
    // The popover's current width places it, so its size has to be fixed before this call.
    move(bottomCentre.x() - width() / 2, bottomCentre.y());
    show();
    raise();
}

LoginViewController::LoginViewController(AppDelegate& app, QWidget* parent)
    : ContentView(parent), m_app(app), m_attempts(std::make_unique<LoginAttempts>(app.settings()))
{
    setObjectName(QStringLiteral("loginViewcontroller"));
    Theme::fillBackground(this, Theme::windowBackground());

    m_loginView = new RotatingImage(this);
    m_loginView->setObjectName(QStringLiteral("loginView"));
    m_loginView->setImage(Resources::imageWithfileName(QStringLiteral("About/loginLock.png")));
    m_loginView->setFixedSize(110, 110);

    m_passwordBackGroundView = new RoundedBox(this);
    m_passwordBackGroundView->setObjectName(QStringLiteral("passwordBackGroundView"));
    m_passwordBackGroundView->setCornerRadius(3);
    m_passwordBackGroundView->setBorder(QColor(100, 100, 104), 2);
    m_passwordBackGroundView->setFixedSize(236, 36);

    m_passwordTextField = new SecretField(m_passwordBackGroundView);
    m_passwordTextField->setObjectName(QStringLiteral("passwordTextField"));
    m_passwordTextField->setTextColor(QColor(211, 211, 211));

    m_enterBtn = new ImageButton(m_passwordBackGroundView);
    m_enterBtn->setObjectName(QStringLiteral("enterBtn"));
    m_enterBtn->setCornerRadius(5);
    m_enterBtn->setImage(Resources::imageWithfileName(QStringLiteral("About/PasswordHintIconMenu@2x.png")));
    m_enterBtn->setImageSize(QSize(20, 20));
    m_enterBtn->setFixedSize(28, 28);

    auto* boxLayout = new QHBoxLayout(m_passwordBackGroundView);
    boxLayout->setContentsMargins(10, 4, 4, 4);
    boxLayout->addWidget(m_passwordTextField, 1);
    boxLayout->addWidget(m_enterBtn);

    m_wrongPasswordLabel = new QLabel(this);
    m_wrongPasswordLabel->setObjectName(QStringLiteral("wrongPasswordLabel"));
    m_wrongPasswordLabel->setAlignment(Qt::AlignCenter);
    m_wrongPasswordLabel->setFont(Theme::font(12));
    QPalette wrongPalette = m_wrongPasswordLabel->palette();
    wrongPalette.setColor(QPalette::WindowText, QColor(255, 138, 128));
    m_wrongPasswordLabel->setPalette(wrongPalette);
    QSizePolicy keepsPlace = m_wrongPasswordLabel->sizePolicy();
    // The line keeps its space while hidden, so showing or hiding it does not move the password
    // box.
    keepsPlace.setRetainSizeWhenHidden(true);
    m_wrongPasswordLabel->setSizePolicy(keepsPlace);
    m_wrongPasswordLabel->hide();

    // A sealed vault's forgotten password is set again with its recovery key.
    m_forgotBtn = new QPushButton(this);
    m_forgotBtn->setObjectName(QStringLiteral("forgotPasswordBtn"));
    m_forgotBtn->setFlat(true);
    m_forgotBtn->setCursor(Qt::PointingHandCursor);
    m_forgotBtn->setFont(Theme::font(12));
    m_forgotBtn->setStyleSheet(QStringLiteral("QPushButton { color: rgb(160,160,164); border: none; }"
                                              "QPushButton:hover, QPushButton:focus { color: rgb(211,211,211); "
                                              "text-decoration: underline; }"));
    // Shown only when the stored record's format is not Compatible and the vault at the root is
    // sealed; this is read once, here.
    m_forgotBtn->setVisible(Credential::recordOf(app.settings()).format != Credential::VaultRecord::Format::Compatible
                            && VaultKeys::isSealed(VaultPaths::root()));
    connect(m_forgotBtn, &QPushButton::clicked, this, &LoginViewController::resetWithRecoveryKey);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 36, 32, 24);
    layout->addWidget(m_loginView, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    layout->addWidget(m_wrongPasswordLabel);
    layout->addSpacing(4);
    layout->addWidget(m_passwordBackGroundView, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(m_forgotBtn, 0, Qt::AlignHCenter);

    connect(m_passwordTextField, &QLineEdit::textChanged, this, &LoginViewController::controlTextDidChange);
    // Return ends the entry: an attempt, even with an empty field.
    connect(m_passwordTextField, &QLineEdit::returnPressed, this, &LoginViewController::enterAction);
    // The click is handled from the event loop after the clicked signal has returned, not inside
    // it.
    connect(m_enterBtn, &QAbstractButton::clicked, this,
            [this] { QTimer::singleShot(0, this, &LoginViewController::enterButtonClicked); });

    retranslate();
    // Focus given to the view goes on to the password field.
    setFocusProxy(m_passwordTextField);
    m_passwordTextField->setFocus();
}

LoginViewController::~LoginViewController()
{
    delete m_popover;
}

void LoginViewController::retranslate()
{
    // Only a CustomWindow has the title label; in any other window this step is skipped.
    if (auto* window = qobject_cast<CustomWindow*>(this->window()))
        window->titleLabel()->setText(localizedStringForKey(QStringLiteral("AppName.text")));
    m_passwordTextField->setStyledPlaceholder(
        localizedStringForKey(QStringLiteral("passwordTextField.placeholderString")), QColor(160, 160, 164),
        Theme::font(13));
    m_enterBtn->setToolTip(localizedStringForKey(QStringLiteral("passwordhint.placeholderString")));
    m_wrongPasswordLabel->setText(localizedStringForKey(QStringLiteral("loginWrongPassword")));
    m_forgotBtn->setText(localizedStringForKey(QStringLiteral("forgotPassword")));
    if (m_popover) {
        // New texts; the size stays until the popover is shown again.
        const LoginAttempts::Hint hint = m_attempts->hint();
        m_popover->setHint(m_attempts->errorCount(), hint.title, hint.body);
    }
}

void LoginViewController::resetWithRecoveryKey()
{
    closePopover();
    auto* dialog = ChangePasswordDialog::withRecoveryKey(m_app, window());
    // The dialog deletes itself once closed; open() shows it window-modal and returns at once.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

int LoginViewController::errorCount() const
{
    return m_attempts->errorCount();
}

bool LoginViewController::popoverShown() const
{
    return m_popover && m_popover->isVisible();
}

void LoginViewController::enterButtonClicked()
{
    // An empty field makes the button show the hint instead of making an attempt; Return with an
    // empty field still makes one.
    if (m_passwordTextField->text().isEmpty()) {
        poper(m_passwordBackGroundView);
        return;
    }
    enterAction();
}

void LoginViewController::enterAction()
{
    // A second Return or click while a check runs is dropped, so each attempt is recorded once.
    if (m_checking)
        return;
    closePopover();
    const QString typed = m_passwordTextField->text();
    // The check (Argon2id) and, when it matches, the opening of a sealed
    // vault's key (Argon2id again) take a good part of a second: both run on
    // a worker, and the box waits read-only. The key is held from then on,
    // so the vault's opening after loggedIn finds it ready.
    m_checking = true;
    m_passwordTextField->setReadOnly(true);
    m_enterBtn->setEnabled(false);
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, typed] {
        // deleteLater keeps the watcher alive until control returns to the event loop, so its
        // result can still be read below.
        watcher->deleteLater();
        checked(typed, watcher->result());
    });
    // Once it matches, the lists are read there too, ready for the opening.
    watcher->setFuture(QtConcurrent::run([check = m_attempts->check(typed), root = VaultPaths::root(), typed,
                                          record = Credential::recordOf(m_app.settings()),
                                          readLists = GroupLists::localListsReader()] {
        const bool matched = check();
        // A vault that does not open is told again, on the window's thread.
        if (matched && !root.isEmpty() && Credential::unlockVault(root, typed, record).ok())
            readLists();
        // The result is the password check's alone: a failed unlock or an empty root still reports
        // a match.
        return matched;
    }));
}

void LoginViewController::checked(const QString& typed, bool matched)
{
    m_checking = false;
    m_passwordTextField->setReadOnly(false);
    m_enterBtn->setEnabled(true);
    // Each finished attempt is recorded before the outcome is acted on, so errorCount and the hint
    // already include it.
    m_attempts->record(matched);
    if (matched) {
        m_passwordTextField->clear();
        emit loggedIn(typed);
        return;
    }
    shakeWidget(m_passwordBackGroundView);
    // The lock picture turns back to rest, and a line says what happened.
    const float rest = m_loginView->angle() > std::numbers::pi ? float(2 * std::numbers::pi) : 0.0f;
    // Example: at 2π (after a divisor of 1) the lock goes to 2π; at π or 2π/3 it goes to 0, since
    // only angles above π go to 2π.
    m_loginView->animateTo(rest, 100);
    m_animationFlagValue = rest;
    // Zero matches no draw, so the next keystroke may pick any divisor from 1 to 3.
    m_flagValue = 0;
    m_wrongPasswordLabel->show();
    if (m_attempts->showsHintAfterFailure())
        poper(m_passwordBackGroundView);
}

void LoginViewController::poper(QWidget* anchor)
{
    // Made once, as a child of the window, and deleted in this view's destructor.
    if (!m_popover)
        m_popover = new HintPopover(window());
    const LoginAttempts::Hint hint = m_attempts->hint();
    m_popover->setHint(m_attempts->errorCount(), hint.title, hint.body);
    // The width is the hint's; the height grows when a language's text needs more lines.
    m_popover->setFixedSize(hint.size.width(),
                            std::max(hint.size.height(), m_popover->layout()->totalHeightForWidth(hint.size.width())));
    m_popover->showBelow(anchor);
}

void LoginViewController::closePopover()
{
    if (m_popover)
        m_popover->hide();
}

void LoginViewController::controlTextDidChange(const QString& text)
{
    m_wrongPasswordLabel->hide();
    // The button shows the hint icon while the field is empty and the login-ok icon once anything
    // is typed.
    m_enterBtn->setImage(Resources::imageWithfileName(text.isEmpty() ? QStringLiteral("About/PasswordHintIconMenu@2x.png")
                                                                     : QStringLiteral("About/loginOk.png")));
    // A divisor from 1 to 3 is drawn, then redrawn from 2 or 3 until it differs from the last one,
    // so each keystroke turns to a new target: 2π for 1, π for 2, 2π/3 for 3. Example: last 2,
    // first draw 2, redraws until 3, target 2π/3.
    int n = int(QRandomGenerator::global()->bounded(1, 4));
    while (n == m_flagValue)
        n = int(QRandomGenerator::global()->bounded(2, 4));
    m_flagValue = n;
    const float target = float(2 * std::numbers::pi / n);
    // The turn starts from the last target, not from wherever a running animation had reached.
    m_loginView->setAngle(m_animationFlagValue);
    m_loginView->animateTo(target, 100);
    m_animationFlagValue = target;
}

void LoginViewController::mouseReleaseEvent(QMouseEvent* event)
{
    ContentView::mouseReleaseEvent(event);
    // A click anywhere on the view closes the hint.
    closePopover();
}

void LoginViewController::hideEvent(QHideEvent* event)
{
    // The popover is a separate window, so it has to be hidden explicitly when the view goes away.
    closePopover();
    ContentView::hideEvent(event);
}
