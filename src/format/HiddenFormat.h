#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The hidden-file format. A hidden file is
//     header | body | footer
// header = AES(header key, key string), footer = AES(footer key, key string),
// body   = the plain bytes, or AES(text-body key, plain bytes) for text items.
// All AES is 128-bit ECB with PKCS7 padding. There is no magic number,
// length field or checksum; the header length follows from the key string.
namespace HiddenFormat {

// The two fixed six-character pieces of every key string. Part of the format:
// never change them.
inline constexpr char kKeyPrefix[] = "Omb1.0";
inline constexpr char kSeparator[] = "#~OM~#";
// The password piece is padded with this digit up to kPaddedPasswordLength.
inline constexpr QChar kFiller = QLatin1Char('0');
inline constexpr int kPaddedPasswordLength = 30;
// Bodies are streamed in chunks of this many bytes.
inline constexpr qint64 kChunkSize = 512000;

// The key strings of header and footer: $OMBREL_HEADER_KEY / $OMBREL_FOOTER_KEY,
// or the values every hidden file so far was written with.
QString headerKeyString();
QString footerKeyString();

// prefix + MAC address + separator + password padded to 30 characters.
QString keyString(const QString& password, const QString& macAddress);
// The text after the last separator.
QString passwordPiece(const QString& keyString);
// The AES key of text bodies for a key string.
QByteArray textBodyKey(const QString& keyString);

QByteArray header(const QString& keyString);
QByteArray footer(const QString& keyString);

// True when the extension of path (lower-cased) is one of the 37 text extensions.
bool isTextFile(const QString& path);

// Stored names: in every component, each pair of adjacent characters is
// swapped (a character outside the Basic Multilingual Plane counts as one).
// The transformation is its own inverse.
QString AESPath(const QString& path);

// What the start of a hidden file tells: the key string it was written with
// and the length of its header (which the footer shares). Tries every
// header length a key string can give, shortest first.
struct Frame
{
    QString keyString;
    qint64 headerLength = 0;
};
std::optional<Frame> readFrame(const QByteArray& start);
// How many bytes readFrame may need from the start of a file.
constexpr qint64 kMaxHeaderLength = 4096;

// True when a decrypted header has the shape of a key string.
bool looksLikeKeyString(const QString& text);

} // namespace HiddenFormat
