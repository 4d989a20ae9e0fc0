#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

// A recovery key as people write it down: its 18 secret bytes and a 2-byte
// checksum, 160 bits in 32 characters of Crockford's base 32, in groups of
// four ("7K3M-Q0ZD-…"). Reading it back forgives what handwriting confuses:
// case, O for 0, I and L for 1, and any spaces or dashes.
namespace RecoveryCode {

inline constexpr int kSecretSize = 18;

// A new random secret.
QByteArray randomSecret();
// The written form of a secret of kSecretSize bytes.
QString encode(const QByteArray& secret);
// The secret a written form stands for; a typo the checksum catches, a wrong
// length or a character outside the alphabet is an error of code BadName.
[[nodiscard]] Result<QByteArray> decode(const QString& text);

} // namespace RecoveryCode
