#pragma once

#include "core/Result.h"
#include "vault/ItemJobs.h"
#include "vault/PortableVaults.h"
#include "vault/VaultQuestions.h"

class AppDelegate;
class GroupLists;

class QWidget;

// The vault questions as modal dialogs over a window.
class DialogQuestions : public VaultQuestions
{
public:
    explicit DialogQuestions(QWidget* parent) : m_parent(parent) {}

    VaultChoice createOrSelect(const QString& volumeName) override;
    std::optional<QString> vaultName(const QString& proposed) override;
    std::optional<QString> selectExistingVault() override;
    std::optional<QString> vaultPassword(const QString& vaultKey) override;
    void wrongPassword(const QString& vaultKey) override;

private:
    QWidget* m_parent;
};

// Opening vault folders on drives from the window: each is opened without a
// question first; one that needs its own password is asked for it here,
// once no operation is under way, and opened again with it.
namespace VaultOpening {
PortableVaults::OpenResult open(VaultQuestions& questions, GroupLists& lists, AppDelegate& app,
                                const QString& path);
QList<PortableVaults::OpenResult> openChosen(VaultQuestions& questions, GroupLists& lists, AppDelegate& app,
                                             const QStringList& paths);
// Answers what an add of items on a drive must ask (ItemJobs::driveQuestion)
// with the questions, opening the vault picked: the key of the drive's vault
// to add to, empty when the user cancelled.
Result<QString> answerDriveQuestion(VaultQuestions& questions, GroupLists& lists, AppDelegate& app,
                                    const ItemJobs::DriveQuestion& question);
} // namespace VaultOpening
