#pragma once

#include "core/Result.h"

#include <QString>

// A salted Argon2id verifier of a password (libsodium's string form, with
// its salt and limits in it): it tells whether a typed password is the one
// it was made from, and gives nothing back of the password itself.
namespace PasswordVerifier {

Result<QString> make(const QString& password);
// Exact: case and blanks count; an empty or malformed verifier matches nothing.
bool matches(const QString& verifier, const QString& typed);

} // namespace PasswordVerifier
