/*
 * Implements the conversion questions and answers shared by the Preferences row and the sidebar's
 * drive menu. targetFormat reads the vault's current format and picks the other one; menuTitle and
 * askPassword word their texts by that target. askPassword explains the conversion, asks for a
 * password and checks it: against the drive vault open in lists, or against the master credential
 * when vaultKey is empty. convertDriveVault chains the steps in a fixed order (busy check, target,
 * password, a second busy check) and then hands the work to VaultActions::convert, whose callback
 * ends in showOutcome.
 */
#include "ConvertVault.h"

#include "Alerts.h"
#include "ErrorText.h"
#include "access/Credential.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "platform/Volumes.h"

#include <QPointer>
#include <QWidget>

namespace ConvertVault {

namespace {

// Looks up the localized string for a Latin-1 key.
QString text(const char* key)
{
    return localizedStringForKey(QLatin1String(key));
}

} // namespace

VaultConversion::Format targetFormat(const QString& vaultKey, const QString& localRoot)
{
    // An empty vaultKey means this computer's vault at localRoot; otherwise the root is the
    // drive's path from Volumes::pathOnVolumes.
    const QString root = vaultKey.isEmpty() ? localRoot : Volumes::pathOnVolumes(vaultKey);
    // Only Sealed leads to Compatible; any other current format leads to Sealed.
    return VaultConversion::currentFormat(root) == VaultConversion::Format::Sealed
        ? VaultConversion::Format::Compatible
        : VaultConversion::Format::Sealed;
}

QString menuTitle(const QString& vaultKey)
{
    // The title names the format the vault would go to, not the one it has now.
    return text(targetFormat(vaultKey, QString()) == VaultConversion::Format::Sealed ? "convertVault.toSealed.button"
                                                                                     : "convertVault.toCompatible.button");
}

std::optional<QString> askPassword(QWidget* parent, AppDelegate& app, const GroupLists* lists,
                                   const QString& vaultKey, VaultConversion::Format to)
{
    const bool drive = !vaultKey.isEmpty();
    // What it does first; the password confirms it.
    QString question = drive ? text("convertVault.drivePassword") : text("convertVault.password");
    // The %@ placeholder becomes the last path segment of the key, so "/Volumes/Stick/Vault" shows
    // as "Vault".
    question.replace(QLatin1String("%@"), vaultKey.section(QLatin1Char('/'), -1));
    const QString explanation = text(to == VaultConversion::Format::Sealed ? "convertVault.toSealed.explain"
                                                                            : "convertVault.toCompatible.explain")
        + QStringLiteral("\n\n") + question;
    // An empty optional means the user stopped, and then nothing is checked or told.
    const auto password = Alerts::askText(parent, text("convertVault.title"), explanation, QString(), true);
    if (!password)
        return std::nullopt;
    // A drive vault is checked against the vault open in lists, and a null lists counts as wrong.
    // This computer's vault is checked against the credential in the settings.
    const bool right = drive ? lists && VaultConversion::isVaultPassword(*lists, vaultKey, *password)
                             : Credential::checkPassword(app.settings(), *password);
    if (!right) {
        Alerts::inform(parent, text(drive ? "convertVault.driveWrongPassword" : "convertVault.wrongPassword"),
                       QString(), text("Ok"));
        return std::nullopt;
    }
    return password;
}

void showOutcome(QWidget* parent, const Result<VaultConversion::Report>& converted, VaultConversion::Format to)
{
    // A failure other than Cancelled is told with its localized error.
    if (!converted.ok()) {
        if (converted.errorKind() != Error::Kind::Cancelled)
            Alerts::inform(parent, text("convertVault.failed"), ErrorText::localized(converted.failure()), text("Ok"));
        return;
    }
    // Items set aside are named, each with what is wrong with it.
    QStringList setAside;
    // Each set-aside error is localized and goes on its own line of the informative text; an empty
    // list leaves that text empty.
    for (const Error& item : converted.value().setAside)
        setAside.append(ErrorText::localized(item));
    Alerts::inform(parent,
                   text(to == VaultConversion::Format::Sealed ? "convertVault.done.sealed"
                                                              : "convertVault.done.compatible"),
                   setAside.join(QLatin1Char('\n')), text("Ok"));
}

bool refusedWhileBusy(QWidget* parent, const VaultActions& actions)
{
    // A missing busy function counts as not busy.
    if (!actions.busy || !actions.busy())
        return false;
    Alerts::inform(parent, text("convertVault.busy"), text("vaultMove.busy.informative"), text("Ok"));
    return true;
}

void convertDriveVault(QWidget* parent, AppDelegate& app, const GroupLists& lists, const VaultActions& actions,
                       const QString& vaultKey)
{
    // Without a convert action nothing is asked at all.
    if (!actions.convert || refusedWhileBusy(parent, actions))
        return;
    // The target is fixed before asking, so the explanation and the conversion name the same
    // format.
    const VaultConversion::Format to = targetFormat(vaultKey, QString());
    const auto password = askPassword(parent, app, &lists, vaultKey, to);
    // A job may have started while the question was open.
    if (!password || refusedWhileBusy(parent, actions))
        return;
    // The parent is held as a QPointer, so if the widget is gone before the job ends, showOutcome
    // receives null instead of a dangling pointer.
    actions.convert(VaultConversion::Target{vaultKey, *password, {}}, to,
                    [over = QPointer<QWidget>(parent), to](const Result<VaultConversion::Report>& converted) {
                        showOutcome(over, converted, to);
                    });
}

} // namespace ConvertVault
