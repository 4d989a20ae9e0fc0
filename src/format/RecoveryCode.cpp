/*
 * Turns an 18-byte secret into a 32-character written code and back. encode appends the first two
 * bytes of the secret's SHA-256 and emits the 20 bytes five bits at a time through kAlphabet, with
 * a dash between groups of four. decode skips dashes and spaces, maps each character back through
 * valueOf, rebuilds the bytes, and refuses the code unless both its length and its checksum agree.
 */
#include "RecoveryCode.h"

#include <sodium.h>

namespace RecoveryCode {

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int kChecksumSize = 2;
// (18 + 2) * 8 / 5 = 32: the 160 bits split into five-bit characters with none left over, so
// encode never pads and decode never has stray bits to drop.
constexpr int kCodeLength = (kSecretSize + kChecksumSize) * 8 / 5;
constexpr int kGroup = 4;

QByteArray checksumOf(const QByteArray& secret)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(secret.constData()),
                       quint64(secret.size()));
    return QByteArray(reinterpret_cast<const char*>(digest), kChecksumSize);
}

// The value of one written character, or -1.
int valueOf(QChar c)
{
    // A non-ASCII character becomes 0, which the loop's guard keeps from matching, so it gives -1.
    const char upper = char(c.toUpper().unicode() < 128 ? c.toUpper().unicode() : 0);
    switch (upper) {
    // Letters the alphabet leaves out are read as the digits they resemble; U, also left out,
    // falls through and gives -1.
    case 'O':
        return 0;
    case 'I':
    case 'L':
        return 1;
    default:
        break;
    }
    for (int i = 0; i < 32; ++i) {
        if (kAlphabet[i] == upper && upper != 0)
            return i;
    }
    return -1;
}

Error badCode(const QString& why)
{
    return Error{Error::Code::BadName, QString(), QStringLiteral("this is not the recovery key: %1").arg(why)};
}

} // namespace

QByteArray randomSecret()
{
    [[maybe_unused]] static const int ready = sodium_init();
    QByteArray secret(kSecretSize, Qt::Uninitialized);
    randombytes_buf(secret.data(), size_t(secret.size()));
    return secret;
}

QString encode(const QByteArray& secret)
{
    if (secret.size() != kSecretSize)
        return {};
    const QByteArray bytes = secret + checksumOf(secret);
    QString text;
    quint32 buffer = 0;
    int bits = 0;
    int written = 0;
    for (const char byte : bytes) {
        // At most 12 bits are ever pending, so what shifts off the top of the 32-bit buffer has
        // already been written.
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            // A dash goes before the 5th, 9th and later characters: 32 characters become eight
            // groups and seven dashes, 39 in all.
            if (written > 0 && written % kGroup == 0)
                text += QLatin1Char('-');
            text += QLatin1Char(kAlphabet[(buffer >> bits) & 31]);
            ++written;
        }
    }
    return text;
}

Result<QByteArray> decode(const QString& text)
{
    QByteArray bytes;
    quint32 buffer = 0;
    int bits = 0;
    int read = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('-') || c.isSpace())
            continue;
        const int value = valueOf(c);
        if (value < 0)
            return badCode(QStringLiteral("it holds \"%1\", which a recovery key never does").arg(c));
        // Counted before use, so an overlong input stops at its 33rd character.
        if (++read > kCodeLength)
            return badCode(QStringLiteral("it is longer than a recovery key"));
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.append(char((buffer >> bits) & 0xff));
        }
    }
    if (read != kCodeLength)
        return badCode(QStringLiteral("it has %1 characters of the %2 a recovery key has").arg(read).arg(kCodeLength));
    const QByteArray secret = bytes.left(kSecretSize);
    // A wrong or swapped character changes the decoded secret or checksum bits, and any mismatch
    // refuses the whole code.
    if (bytes.mid(kSecretSize) != checksumOf(secret))
        return badCode(QStringLiteral("a character is wrong or two were swapped; check it against what was written down"));
    return secret;
}

} // namespace RecoveryCode
