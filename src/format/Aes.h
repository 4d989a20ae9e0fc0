#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

// AES-128 in ECB mode with PKCS7 padding, the cipher of the settings file
// and of hidden files.
namespace Aes {

constexpr int kKeySize = 16;
constexpr int kBlockSize = 16;

// The 16 key bytes of a key string: its UTF-8 bytes, cut after 16 or padded
// with zero bytes up to 16.
QByteArray keyFromString(const QString& keyString);

// key must hold at least 16 bytes; the first 16 are used.
Result<QByteArray> encrypt(const QByteArray& key, const QByteArray& plain);
Result<QByteArray> decrypt(const QByteArray& key, const QByteArray& cipher);

} // namespace Aes
