/*
 * Answers the vault's questions on the command line without prompting, except for a vault's own
 * password. It always chooses to create a new vault, under the default name, and never selects an
 * existing one.
 */
#include "CliQuestions.h"

#include "PasswordInput.h"
#include "Terminal.h"

VaultQuestions::VaultChoice CliQuestions::createOrSelect(const QString&)
{
    return VaultChoice::Create;
}

std::optional<QString> CliQuestions::vaultName(const QString&)
{
    return QString(); // the default name
}

std::optional<QString> CliQuestions::selectExistingVault()
{
    return std::nullopt;
}

std::optional<QString> CliQuestions::vaultPassword(const QString& vaultKey)
{
    // The vault key is passed through Terminal::shown before it is put into the prompt.
    const auto typed = PasswordInput::read(QStringLiteral("Password of the vault %1: ").arg(Terminal::shown(vaultKey)));
    // The caller tells that no password came; a refused line is told here.
    if (!typed)
        Terminal::err() << "ombrel-cli: " << typed.why(QString()) << Qt::endl;
    // The text is returned whether or not the read succeeded; only the reason for a refusal is
    // printed here.
    return typed.text();
}

void CliQuestions::wrongPassword(const QString& vaultKey)
{
    Terminal::err() << "ombrel-cli: wrong password for the vault " << vaultKey << Qt::endl;
}
