#include "AdvancedViewController.h"

#include "Controls.h"

#include "Alerts.h"
#include "Panels.h"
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
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

AdvancedViewController::AdvancedViewController(AppDelegate& app, std::function<bool()> vaultBusy,
                                               QWidget* parent)
    : PreferencesPane(app, parent), m_vaultBusy(std::move(vaultBusy))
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
    connect(checkBox1.box, &QCheckBox::toggled, popBtn, &QWidget::setEnabled);

    // A path has no word breaks to wrap at: it is shown in one read-only line,
    // cut in the middle when it is longer, that can be selected and copied.
    m_vaultPathLabel = new PathField(this);
    m_vaultPathLabel->setObjectName(QStringLiteral("vaultPathLabel"));
    m_vaultPathLabel->setPath(m_app.settings().stringValue(SettingsKeys::RootDir));
    auto* change = new QPushButton(localizedStringForKey(QStringLiteral("changePathBtn.stringValue")), this);
    change->setObjectName(QStringLiteral("changeVaultPathBtn"));
    change->setAutoDefault(false);
    connect(change, &QPushButton::clicked, this, &AdvancedViewController::changeVaultPathAction);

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
}

bool AdvancedViewController::refusedWhileBusy()
{
    if (!m_vaultBusy || !m_vaultBusy())
        return false;
    Alerts::inform(window(), localizedStringForKey(QStringLiteral("vaultMove.busy")),
                   localizedStringForKey(QStringLiteral("vaultMove.busy.informative")),
                   localizedStringForKey(QStringLiteral("Ok")));
    return true;
}

void AdvancedViewController::changeVaultPathAction()
{
    if (refusedWhileBusy())
        return;
    const QString title(VaultRelocation::kPanelTitle);
    const auto chosen = Panels::savePanel(
        window(), {title, localizedStringForKey(QStringLiteral("SavePanel.message")),
                   QStandardPaths::writableLocation(QStandardPaths::MoviesLocation), title});
    if (!chosen)
        return;
    // A job may have started while the panel was open.
    if (refusedWhileBusy())
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    auto moved = VaultRelocation::moveVault(m_app, *chosen);
    QGuiApplication::restoreOverrideCursor();
    if (!moved.ok()) {
        Alerts::inform(window(), localizedStringForKey(QStringLiteral("vaultMove.failed")), moved.error(),
                       localizedStringForKey(QStringLiteral("Ok")));
        return;
    }
    m_vaultPathLabel->setPath(moved.value().newPath);
    if (!moved.value().leftBehind.isEmpty()) {
        Alerts::inform(window(), localizedStringForKey(QStringLiteral("vaultMove.leftBehind")),
                       moved.value().leftBehind, localizedStringForKey(QStringLiteral("Ok")));
    }
}
