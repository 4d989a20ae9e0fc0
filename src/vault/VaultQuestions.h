#pragma once

#include <QString>

#include <optional>

// The questions vault operations ask the user. The application answers with
// dialogs, the command line from its input, tests with set answers.
class VaultQuestions
{
public:
    virtual ~VaultQuestions() = default;

    enum class VaultChoice { Create, SelectExisting, Cancel };
    // Items on a drive without a vault: make one there, or pick an existing one?
    virtual VaultChoice createOrSelect(const QString& volumeName) = 0;
    // The name of the new vault folder; nothing when cancelled.
    virtual std::optional<QString> vaultName(const QString& proposed) = 0;
    // The vault folder picked; nothing when cancelled.
    virtual std::optional<QString> selectExistingVault() = 0;
    // The password of a vault made elsewhere or under another password;
    // nothing when cancelled.
    virtual std::optional<QString> vaultPassword(const QString& vaultKey) = 0;
    virtual void wrongPassword(const QString& vaultKey) = 0;
};
