#pragma once

#include <QString>

// MD5 fingerprints of strings as 32 hexadecimal digits: the password digest
// of a portable vault and the names of image thumbnails.
namespace StringDigest {

// MD5 of the string's UTF-8 bytes, up to its first NUL character if any.
QString MD5_32BitUpper(const QString& text);
QString MD5_32BitLower(const QString& text);

} // namespace StringDigest
