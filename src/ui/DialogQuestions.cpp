/*
 * Puts the vault questions to the user as modal alerts and panels over m_parent, and drives the
 * opening of drive vaults through any VaultQuestions. An open first tries PortableVaults::openWith
 * with no password. Only a NeedsPassword outcome leads to asking for one and a second try.
 * openChosen applies that to each path the batch opener could not open, and answerDriveQuestion
 * turns the create-or-select choice into the key of the drive's vault, opening an existing vault
 * before it hands back the key.
 */
#include "DialogQuestions.h"

#include "Alerts.h"
#include "Panels.h"

#include "app/Localization.h"
#include "core/FileIO.h"
#include "model/GroupLists.h"
#include "platform/Volumes.h"

VaultQuestions::VaultChoice DialogQuestions::createOrSelect(const QString& volumeName)
{
    const int chosen = Alerts::choose(m_parent, localizedStringForKey("addMessage1.string").replace(QLatin1String("%@"), volumeName),
                                      localizedStringForKey("addInfomation.string"),
                                      {localizedStringForKey("Newlybuild.string"), localizedStringForKey("Selectexisting.string"),
                                       localizedStringForKey("Cancel.StringValue")});
    // The button order above fixes this mapping: 0 is the first button (create) and 1 the second
    // (select). Any other value, the third button included, falls to Cancel.
    if (chosen == 0)
        return VaultChoice::Create;
    if (chosen == 1)
        return VaultChoice::SelectExisting;
    return VaultChoice::Cancel;
}

std::optional<QString> DialogQuestions::vaultName(const QString& proposed)
{
    // The proposed name is the starting text. A nullopt from askText is passed on, and
    // answerDriveQuestion treats it as a cancel.
    return Alerts::askText(m_parent, QStringLiteral("Ombrel"), localizedStringForKey("createFolderMessage"), proposed, false);
}

std::optional<QString> DialogQuestions::selectExistingVault()
{
    const QStringList chosen =
        Panels::openPanel(m_parent, {localizedStringForKey("selectsecurityMessage"), Volumes::root(), false, true, false});
    // Only the first chosen path is used. An empty list means nothing was picked.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

std::optional<QString> DialogQuestions::vaultPassword(const QString& vaultKey)
{
    // The vault key is the dialog title and the text starts empty. The last argument is true here,
    // where vaultName passes false.
    return Alerts::askText(m_parent, vaultKey, localizedStringForKey("passordMessage"), QString(), true);
}

// The key is unused, so every vault gets the same message.
void DialogQuestions::wrongPassword(const QString&)
{
    Alerts::inform(m_parent, localizedStringForKey("passworderror"), QString(), localizedStringForKey("PasswordSucOk.StringValue"));
}

namespace VaultOpening {

// Any first outcome other than NeedsPassword, success or failure, is returned unchanged. Otherwise
// the user is asked once, using the vaultKey of that first result, and the open is tried once
// more; a second NeedsPassword is returned without asking again.
PortableVaults::OpenResult open(VaultQuestions& questions, GroupLists& lists, AppDelegate& app,
                                const QString& path)
{
    PortableVaults::OpenResult result = PortableVaults::openWith(lists, app, path, std::nullopt);
    if (result.outcome != PortableVaults::Opened::NeedsPassword)
        return result;
    const auto typed = questions.vaultPassword(result.vaultKey);
    if (!typed) {
        // Declining counts as Cancelled, and the first try's problems are dropped so they are not
        // reported as errors.
        result.outcome = PortableVaults::Opened::Cancelled;
        result.problems.clear();
        return result;
    }
    // The whole result is replaced, so the vaultKey and problems come from the second try.
    result = PortableVaults::openWith(lists, app, path, typed);
    // Only a wrong password is told to the user here; other failures reach the caller through
    // problems.
    if (result.outcome == PortableVaults::Opened::WrongPassword)
        questions.wrongPassword(result.vaultKey);
    return result;
}

QList<PortableVaults::OpenResult> openChosen(VaultQuestions& questions, GroupLists& lists, AppDelegate& app,
                                             const QStringList& paths)
{
    // The loop takes results[i] to belong to paths.at(i). Each entry that needs a password is
    // redone by open, so the questions come one at a time, in path order.
    QList<PortableVaults::OpenResult> results = PortableVaults::openChosen(lists, app, paths);
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (results[i].outcome == PortableVaults::Opened::NeedsPassword)
            results[i] = open(questions, lists, app, paths.at(i));
    }
    return results;
}

Result<QString> answerDriveQuestion(VaultQuestions& questions, GroupLists& lists, AppDelegate& app,
                                    const ItemJobs::DriveQuestion& question)
{
    using Ask = ItemJobs::DriveQuestion::Ask;
    const QString& volume = question.volume;
    QString key = question.vaultKey;
    // Only CreateOrSelect asks anything. Any other ask goes straight to the check below with the
    // question's own vaultKey.
    if (question.ask == Ask::CreateOrSelect) {
        switch (questions.createOrSelect(volume)) {
        case VaultQuestions::VaultChoice::Cancel:
            return QString();
        case VaultQuestions::VaultChoice::Create: {
            auto name = questions.vaultName(question.proposedFolder);
            if (!name)
                return QString();
            // An empty answer falls back to the proposed folder. For example, proposed "Data" with
            // an empty answer on volume "USB" gives folder "Data.omb" and key "USB/Data.omb".
            QString folder = name->isEmpty() ? question.proposedFolder : *name;
            // The test is case-sensitive: "Data.omb" stays as it is, but "Data.OMB" becomes
            // "Data.OMB.omb".
            if (!folder.endsWith(QLatin1String(".omb")))
                folder += QStringLiteral(".omb");
            key = volume + QLatin1Char('/') + folder;
            if (!GroupLists::isValidVaultKey(key))
                return Error{Error::Code::BadName, folder, QStringLiteral("not as the name of a vault folder")};
            // Leaves the switch with the new key, so the check below opens the folder only if a
            // vault already exists under that name.
            break;
        }
        case VaultQuestions::VaultChoice::SelectExisting: {
            auto chosen = questions.selectExistingVault();
            if (!chosen)
                return QString();
            // The first '/'-separated part of the chosen vault's key must equal the volume
            // exactly. For example, "USB/Data.omb" passes only for volume "USB".
            if (PortableVaults::vaultKeyOf(*chosen).section(QLatin1Char('/'), 0, 0) != volume)
                return Error{Error::Code::BadPlace, *chosen, QStringLiteral("choose a vault on the drive %1").arg(volume)};
            auto opened = open(questions, lists, app, *chosen);
            if (opened.outcome == PortableVaults::Opened::Cancelled)
                return QString();
            if (opened.outcome != PortableVaults::Opened::Yes)
                return Error::combined(opened.problems);
            // The key comes from the open result, not from the chosen path.
            return opened.vaultKey;
        }
        }
    }
    // A vault already on the drive is opened with its own password check.
    const QString folder = Volumes::pathOnVolumes(key);
    // Nothing is opened when portableLists already holds the key, or when the folder lacks
    // GroupMoveUPlist.plist (checked without following a link). A null portableLists counts as not
    // holding it. A newly named folder therefore returns its key unopened.
    if ((!lists.portableLists || !lists.portableLists->contains(key)) &&
        FileIO::existsNoFollow(folder + QStringLiteral("/GroupMoveUPlist.plist"))) {
        auto opened = open(questions, lists, app, folder);
        if (opened.outcome == PortableVaults::Opened::Cancelled)
            return QString();
        if (opened.outcome != PortableVaults::Opened::Yes)
            return Error::combined(opened.problems);
    }
    return key;
}

} // namespace VaultOpening
