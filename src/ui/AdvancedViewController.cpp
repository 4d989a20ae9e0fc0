/*
 * Builds the Advanced preferences pane and runs its two vault jobs, moving and converting. Check
 * boxes and the pop-up are tied to settings keys; the location and format rows read RootDir. Both
 * jobs check the busy callback before and after their modal question, then hand the work to the
 * window's callbacks with a QPointer to the pane, so a pane closed meanwhile is never touched and
 * outcomes go over the window's parent instead. Without a move callback, the move runs here and
 * blocks until done.
 */
#include "AdvancedViewController.h"

#include "Controls.h"

#include "Alerts.h"
#include "ErrorText.h"
#include "Panels.h"
#include "access/Credential.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"
#include "vault/VaultRelocation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

AdvancedViewController::AdvancedViewController(AppDelegate& app, VaultActions actions, QWidget* parent)
    : PreferencesPane(app, parent), m_actions(std::move(actions))
{
    const CheckRow checkBox1 =
        boundCheckBox("checkBox1", localizedStringForKey(QStringLiteral("advanced_CheckBox1")),
                      SettingsKeys::EraseAfterHiding);
    QComboBox* popBtn = boundPopUp("popBtn",
                                   {localizedStringForKey(QStringLiteral("advanced_Item0")),
                                    localizedStringForKey(QStringLiteral("advanced_Item1")),
                                    localizedStringForKey(QStringLiteral("advanced_Item2"))},
                                   SettingsKeys::SecureEraseMethod);
    const CheckRow checkBox2 =
        boundCheckBox("checkBox2", localizedStringForKey(QStringLiteral("advanced_CheckBox2")),
                      SettingsKeys::UnhideViaAssistant);
    const CheckRow checkBox3 =
        boundCheckBox("checkBox3", localizedStringForKey(QStringLiteral("advanced_CheckBox3")),
                      SettingsKeys::UnhideFromMainWindow);
    // The erase method only means something while erasing is on.
    popBtn->setEnabled(checkBox1.box->isChecked());
    // The line above sets the start state, since toggled is not emitted for the value the box
    // starts with; this keeps the two in step afterwards.
    connect(checkBox1.box, &QCheckBox::toggled, popBtn, &QWidget::setEnabled);

    // A path has no word breaks to wrap at: it is shown in one read-only line,
    // cut in the middle when it is longer, that can be selected and copied.
    m_vaultPathLabel = new PathField(this);
    m_vaultPathLabel->setObjectName(QStringLiteral("vaultPathLabel"));
    // Only showMoved updates the shown path afterwards.
    m_vaultPathLabel->setPath(m_app.settings().stringValue(SettingsKeys::RootDir));
    auto* change = new QPushButton(localizedStringForKey(QStringLiteral("changePathBtn.stringValue")), this);
    change->setObjectName(QStringLiteral("changeVaultPathBtn"));
    // Not an auto default, so Return pressed in a dialog does not start a move.
    change->setAutoDefault(false);
    connect(change, &QPushButton::clicked, this, &AdvancedViewController::changeVaultPathAction);
    m_changeButton = change;

    m_formatLabel = descriptionLabel("vaultFormatLabel", QString());
    m_convertButton = new QPushButton(this);
    m_convertButton->setObjectName(QStringLiteral("convertVaultBtn"));
    m_convertButton->setAutoDefault(false);
    connect(m_convertButton, &QPushButton::clicked, this, &AdvancedViewController::convertVaultAction);
    // Called once the convert button exists, since it sets that button's text and enabled state.
    showFormat();

    QFormLayout* form = paneForm();

    auto* hiding = new QVBoxLayout;
    hiding->setSpacing(4);
    hiding->addWidget(checkBox1.row);
    auto* method = new QHBoxLayout;
    method->addSpacing(22);
    method->addWidget(popBtn);
    method->addStretch();
    hiding->addLayout(method);
    hiding->addWidget(
        descriptionLabel("eraseNoteLabel", localizedStringForKey(QStringLiteral("advanced_eraseNote"))));
    form->addRow(
        captionLabel("descTitleLabel1", localizedStringForKey(QStringLiteral("advanced_descTitleLabel1"))),
        hiding);

    auto* unhiding = new QVBoxLayout;
    unhiding->setSpacing(4);
    unhiding->addWidget(checkBox2.row);
    unhiding->addWidget(checkBox3.row);
    form->addRow(
        captionLabel("descTitleLabel2", localizedStringForKey(QStringLiteral("advanced_descTitleLabel2"))),
        unhiding);

    auto* location = new QVBoxLayout;
    location->setSpacing(4);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_vaultPathLabel, 1);
    pathRow->addWidget(change);
    location->addLayout(pathRow);
    location->addWidget(
        descriptionLabel("descLabel1", localizedStringForKey(QStringLiteral("advanced_descLabel"))));
    form->addRow(
        captionLabel("descTitleLabel3", localizedStringForKey(QStringLiteral("advanced_descTitleLabel3"))),
        location);

    auto* format = new QVBoxLayout;
    format->setSpacing(4);
    format->addWidget(m_formatLabel);
    auto* convertRow = new QHBoxLayout;
    convertRow->addWidget(m_convertButton);
    convertRow->addStretch();
    format->addLayout(convertRow);
    form->addRow(
        captionLabel("descTitleLabel4", localizedStringForKey(QStringLiteral("advanced_formatTitle"))),
        format);
}

void AdvancedViewController::showFormat()
{
    // The format is read from RootDir on each call, so after a move or a conversion the text
    // follows the vault as it is now.
    const bool sealed = VaultConversion::currentFormat(m_app.settings().stringValue(SettingsKeys::RootDir)) ==
                        VaultConversion::Format::Sealed;
    m_formatLabel->setText(localizedStringForKey(sealed ? QStringLiteral("vaultFormat.sealedInfo")
                                                        : QStringLiteral("vaultFormat.compatibleInfo")));
    m_convertButton->setText(localizedStringForKey(sealed ? QStringLiteral("convertVault.toCompatible.button")
                                                          : QStringLiteral("convertVault.toSealed.button")));
    // Only the window, which owns the lists and the jobs, can convert.
    m_convertButton->setEnabled(bool(m_actions.convert));
}

bool AdvancedViewController::refusedWhileBusy(const char* messageKey)
{
    // With no busy callback, nothing is ever refused.
    if (!m_actions.busy || !m_actions.busy())
        return false;
    Alerts::inform(window(), localizedStringForKey(QLatin1String(messageKey)),
                   localizedStringForKey(QStringLiteral("vaultMove.busy.informative")),
                   localizedStringForKey(QStringLiteral("Ok")));
    return true;
}

void AdvancedViewController::changeVaultPathAction()
{
    if (refusedWhileBusy("vaultMove.busy"))
        return;
    const QString title(VaultRelocation::kPanelTitle);
    const auto chosen = Panels::savePanel(
        window(), {title, localizedStringForKey(QStringLiteral("SavePanel.message")),
                   QStandardPaths::writableLocation(QStandardPaths::MoviesLocation), title});
    if (!chosen)
        return;
    // A job may have started while the panel was open.
    if (refusedWhileBusy("vaultMove.busy"))
        return;
    // Without a move callback the move runs here with a wait cursor; nothing returns between
    // setting and restoring the cursor, so it is always restored.
    if (!m_actions.move) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        auto moved = VaultRelocation::moveVault(m_app, *chosen);
        QGuiApplication::restoreOverrideCursor();
        showMoved(moved);
        return;
    }
    // The window moves it on the worker, its progress in the window's panel.
    m_changeButton->setEnabled(false);
    m_convertButton->setEnabled(false);
    // Captured now: if the pane is gone when the job ends, failures are still shown over the
    // window's parent.
    QPointer<QWidget> over = window()->parentWidget();
    m_actions.move(*chosen, [pane = QPointer<AdvancedViewController>(this),
                             over](const Result<VaultRelocation::Moved>& moved) {
        if (pane) {
            pane->m_changeButton->setEnabled(true);
            pane->showFormat();
            pane->showMoved(moved);
        } else if (!moved.ok()) {
            Alerts::inform(over, localizedStringForKey(QStringLiteral("vaultMove.failed")),
                           ErrorText::localized(moved.failure()),
                           localizedStringForKey(QStringLiteral("Ok")));
        }
    });
}

void AdvancedViewController::showMoved(const Result<VaultRelocation::Moved>& moved)
{
    if (!moved.ok()) {
        // A cancelled move shows no alert.
        if (moved.errorKind() != Error::Kind::Cancelled)
            Alerts::inform(window(), localizedStringForKey(QStringLiteral("vaultMove.failed")),
                           ErrorText::localized(moved.failure()),
                           localizedStringForKey(QStringLiteral("Ok")));
        return;
    }
    m_vaultPathLabel->setPath(moved.value().newPath);
    // A move can succeed and still leave items in the old place; their errors are listed one per
    // line.
    if (!moved.value().leftBehind.isEmpty()) {
        Alerts::inform(window(), localizedStringForKey(QStringLiteral("vaultMove.leftBehind")),
                       ErrorText::localized(moved.value().leftBehind).join(QLatin1Char('\n')),
                       localizedStringForKey(QStringLiteral("Ok")));
    }
}

void AdvancedViewController::convertVaultAction()
{
    if (!m_actions.convert || ConvertVault::refusedWhileBusy(window(), m_actions))
        return;
    // The format to convert to is worked out from the vault at RootDir; the empty string is passed
    // the same way to the password question and the target below.
    const VaultConversion::Format to =
        ConvertVault::targetFormat(QString(), m_app.settings().stringValue(SettingsKeys::RootDir));
    // No password means the question was cancelled, and nothing happens.
    const auto password = ConvertVault::askPassword(window(), m_app, nullptr, QString(), to);
    // A job may have started while the question was open.
    if (!password || ConvertVault::refusedWhileBusy(window(), m_actions))
        return;
    m_changeButton->setEnabled(false);
    m_convertButton->setEnabled(false);
    QPointer<QWidget> over = window()->parentWidget();
    m_actions.convert(VaultConversion::Target{QString(), *password, {}}, to,
                      [pane = QPointer<AdvancedViewController>(this), over,
                       to](const Result<VaultConversion::Report>& converted) {
                          // The outcome is always shown, over the pane's window while it exists,
                          // otherwise over the parent captured before the job.
                          QWidget* parent = pane ? pane->window() : over.data();
                          if (pane) {
                              pane->m_changeButton->setEnabled(true);
                              pane->showFormat();
                          }
                          ConvertVault::showOutcome(parent, converted, to);
                      });
}
