#include "PasswordViewController.h"

#include "ChangePasswordDialog.h"
#include "app/Localization.h"
#include "app/SettingsKeys.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PasswordViewController::PasswordViewController(AppDelegate& app, QWidget* parent)
    : PreferencesPane(app, parent)
{
    const CheckRow backUp = boundCheckBox(
        "backUpombrelBtn", localizedStringForKey(QStringLiteral("password_checkBox1")), SettingsKeys::BackUp);
    auto* change =
        new QPushButton(localizedStringForKey(QStringLiteral("password_ChangeBtn.stringvalue")), this);
    change->setObjectName(QStringLiteral("changePasswordBtn"));
    change->setAutoDefault(false);
    connect(change, &QPushButton::clicked, this, &PasswordViewController::enterChangePassword);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(
        descriptionLabel("descLabel", localizedStringForKey(QStringLiteral("password_descLabel"))));
    auto* row = new QHBoxLayout;
    row->addWidget(change);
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
    dialog.move(over->frameGeometry().center() - dialog.rect().center());
    dialog.exec();
}
