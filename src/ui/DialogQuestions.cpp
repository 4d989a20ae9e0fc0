#include "DialogQuestions.h"

#include "Alerts.h"
#include "Panels.h"

#include "app/Localization.h"
#include "platform/Volumes.h"

VaultQuestions::VaultChoice DialogQuestions::createOrSelect(const QString& volumeName)
{
    const int chosen = Alerts::choose(m_parent, localizedStringForKey("addMessage1.string").replace(QLatin1String("%@"), volumeName),
                                      localizedStringForKey("addInfomation.string"),
                                      {localizedStringForKey("Newlybuild.string"), localizedStringForKey("Selectexisting.string"),
                                       localizedStringForKey("Cancel.StringValue")});
    if (chosen == 0)
        return VaultChoice::Create;
    if (chosen == 1)
        return VaultChoice::SelectExisting;
    return VaultChoice::Cancel;
}

std::optional<QString> DialogQuestions::vaultName(const QString& proposed)
{
    return Alerts::askText(m_parent, QStringLiteral("Ombrel"), localizedStringForKey("createFolderMessage"), proposed, false);
}

std::optional<QString> DialogQuestions::selectExistingVault()
{
    const QStringList chosen =
        Panels::openPanel(m_parent, {localizedStringForKey("selectsecurityMessage"), Volumes::root(), false, true, false});
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

std::optional<QString> DialogQuestions::vaultPassword(const QString& vaultKey)
{
    return Alerts::askText(m_parent, vaultKey, localizedStringForKey("passordMessage"), QString(), true);
}

void DialogQuestions::wrongPassword(const QString&)
{
    Alerts::inform(m_parent, localizedStringForKey("passworderror"), QString(), localizedStringForKey("PasswordSucOk.StringValue"));
}
