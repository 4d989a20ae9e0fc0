#pragma once

#include "vault/VaultQuestions.h"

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
