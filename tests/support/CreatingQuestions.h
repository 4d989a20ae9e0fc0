#pragma once

#include "vault/VaultQuestions.h"

// Answers the add's questions for a drive by making a vault there, named as
// proposed, and asks for no password.
class CreatingQuestions : public VaultQuestions
{
public:
    VaultChoice createOrSelect(const QString&) override { return VaultChoice::Create; }
    std::optional<QString> vaultName(const QString&) override { return QString(); }
    std::optional<QString> selectExistingVault() override { return std::nullopt; }
    std::optional<QString> vaultPassword(const QString&) override { return std::nullopt; }
    void wrongPassword(const QString&) override {}
};
