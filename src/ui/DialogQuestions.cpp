#include "DialogQuestions.h"

#include "Alerts.h"
#include "Panels.h"

#include "app/Localization.h"
#include "platform/Volumes.h"


namespace {

QString text(const char* key)
{
    return localizedStringForKey(QString::fromLatin1(key));
}

} // namespace

VaultQuestions::VaultChoice DialogQuestions::createOrSelect(const QString& volumeName)
{
    const int chosen = Alerts::choose(m_parent, text("addMessage1.string").replace(QLatin1String("%@"), volumeName),
                                      text("addInfomation.string"),
                                      {text("Newlybuild.string"), text("Selectexisting.string"),
                                       text("Cancel.StringValue")});
    if (chosen == 0)
        return VaultChoice::Create;
    if (chosen == 1)
        return VaultChoice::SelectExisting;
    return VaultChoice::Cancel;
}

std::optional<QString> DialogQuestions::vaultName(const QString& proposed)
{
    return Alerts::askText(m_parent, QStringLiteral("Ombrel"), text("createFolderMessage"), proposed, false);
}

std::optional<QString> DialogQuestions::selectExistingVault()
{
    const QStringList chosen =
        Panels::openPanel(m_parent, {text("selectsecurityMessage"), Volumes::root(), false, true, false});
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

std::optional<QString> DialogQuestions::vaultPassword(const QString& vaultKey)
{
    return Alerts::askText(m_parent, vaultKey, text("passordMessage"), QString(), true);
}

void DialogQuestions::wrongPassword(const QString&)
{
    Alerts::inform(m_parent, text("passworderror"), QString(), text("PasswordSucOk.StringValue"));
}
