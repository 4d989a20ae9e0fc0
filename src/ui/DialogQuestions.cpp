#include "DialogQuestions.h"

#include "app/Localization.h"
#include "platform/Volumes.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString text(const char* key)
{
    return localizedStringForKey(QString::fromLatin1(key));
}

} // namespace

VaultQuestions::VaultChoice DialogQuestions::createOrSelect(const QString& volumeName)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Ombrel"),
                    text("addMessage1.string").replace(QLatin1String("%@"), volumeName), QMessageBox::NoButton,
                    m_parent);
    box.setInformativeText(text("addInfomation.string"));
    QPushButton* create = box.addButton(text("Newlybuild.string"), QMessageBox::AcceptRole);
    QPushButton* select = box.addButton(text("Selectexisting.string"), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() == create)
        return VaultChoice::Create;
    if (box.clickedButton() == select)
        return VaultChoice::SelectExisting;
    return VaultChoice::Cancel;
}

std::optional<QString> DialogQuestions::vaultName(const QString& proposed)
{
    bool ok = false;
    const QString name = QInputDialog::getText(m_parent, QStringLiteral("Ombrel"), text("createFolderMessage"),
                                               QLineEdit::Normal, proposed, &ok);
    return ok ? std::optional<QString>(name) : std::nullopt;
}

std::optional<QString> DialogQuestions::selectExistingVault()
{
    const QString path =
        QFileDialog::getExistingDirectory(m_parent, text("selectsecurityMessage"), Volumes::root());
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

std::optional<QString> DialogQuestions::vaultPassword(const QString& vaultKey)
{
    bool ok = false;
    const QString password =
        QInputDialog::getText(m_parent, vaultKey, text("passordMessage"), QLineEdit::Password, QString(), &ok);
    return ok ? std::optional<QString>(password) : std::nullopt;
}

void DialogQuestions::wrongPassword(const QString&)
{
    QMessageBox::warning(m_parent, QStringLiteral("Ombrel"), text("passworderror"));
}
