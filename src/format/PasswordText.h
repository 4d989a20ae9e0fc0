#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

// Passwords are text. Every key and digest made from one (the Argon2id
// verifier, the key file, a portable list's digest, a hidden file's key
// string) is made from the UTF-8 bytes of that text as typed, without
// normalization, so the window and the command line must agree on the text.
// Bytes that are not UTF-8 have no text: they are refused, never guessed at.
namespace PasswordText {

// The text of a password given as bytes (a line of standard input): strict
// UTF-8, with no byte order mark dropped or added, so that toUtf8() of the
// result gives the very same bytes back. Refused (detail saying
// where) when the bytes are not UTF-8 (a byte that starts no character, an
// overlong form, an encoded surrogate, a code point above U+10FFFF, a
// sequence cut short) or hold a zero byte. The message never shows the bytes.
Result<QString> fromBytes(const QByteArray& bytes);

// Why text cannot be a password (a zero character, or half of a surrogate
// pair on its own, which has no UTF-8 form); empty when it can.
QString problem(const QString& text);

// The bytes every stretching and digest of a password is given.
inline QByteArray bytesOf(const QString& password)
{
    return password.toUtf8();
}

} // namespace PasswordText
