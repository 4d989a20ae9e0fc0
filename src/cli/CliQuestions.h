#pragma once

#include "vault/VaultQuestions.h"

// The command line's answers: a new vault on a drive is made under the
// default name, and a vault's own password is read like the master password
// (the next line of standard input when it is not a terminal).
class CliQuestions : public VaultQuestions
{
public:
    VaultChoice createOrSelect(const QString& volumeName) override;
    std::optional<QString> vaultName(const QString& proposed) override;
    std::optional<QString> selectExistingVault() override;
    std::optional<QString> vaultPassword(const QString& vaultKey) override;
    void wrongPassword(const QString& vaultKey) override;
};
