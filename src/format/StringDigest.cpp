/*
 * Hashes a string's UTF-8 bytes with MD5 through OpenSSL and gives the 16-byte digest as 32
 * hexadecimal digits, in upper or lower case. A failed digest gives an empty string.
 */
#include "StringDigest.h"

#include <openssl/evp.h>

namespace StringDigest {

namespace {

QByteArray md5Hex(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // The bytes are cut at the first NUL, so "ab\0cd" is hashed as "ab".
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

} // namespace

QString MD5_32BitUpper(const QString& text)
{
    return QString::fromLatin1(md5Hex(text)).toUpper();
}

QString MD5_32BitLower(const QString& text)
{
    return QString::fromLatin1(md5Hex(text));
}

} // namespace StringDigest
