#pragma once

#include <QString>

#include <optional>

// Reads passwords for the command line: from the terminal without echo, or,
// when standard input is not a terminal, one line of it per password. Only
// the line end is taken off; blanks are part of the password.
namespace PasswordInput {

std::optional<QString> read(const QString& prompt);

} // namespace PasswordInput
