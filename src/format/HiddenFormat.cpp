/*
 * Builds and reads the frame around hidden files. A key string joins the prefix, a MAC address,
 * the separator and the password padded to 30 characters. Header and footer encrypt it under two
 * fixed key strings, which the environment may replace, while text bodies use a key made from the
 * password piece alone. readFrame goes the other way. AESPath makes stored names, and isTextFile
 * picks text items by extension.
 */
#include "HiddenFormat.h"

#include "Aes.h"

#include <QSet>

namespace HiddenFormat {

namespace {

// An unset or empty variable falls back to the built-in value.
QString keyFromEnvironment(const char* name, const char* fallback)
{
    const QString configured = qEnvironmentVariable(name);
    return configured.isEmpty() ? QString::fromLatin1(fallback) : configured;
}

} // namespace

QString headerKeyString()
{
    return keyFromEnvironment("OMBREL_HEADER_KEY", "aapohxlmpgeevuvov");
}

QString footerKeyString()
{
    return keyFromEnvironment("OMBREL_FOOTER_KEY", "tkhqxojubpiofayvg");
}

QString keyString(const QString& password, const QString& macAddress)
{
    // Padding only lengthens, counted in UTF-16 units: a 4-unit password gets 26 fillers, and one
    // of 30 or more is kept as it is.
    QString padded = password;
    while (padded.size() < kPaddedPasswordLength)
        padded.append(kFiller);
    return QLatin1String(kKeyPrefix) + macAddress + QLatin1String(kSeparator) + padded;
}

QString passwordPiece(const QString& keyString)
{
    // Skips the separator itself: sizeof counts the terminating zero, hence the minus one. A text
    // with no separator is returned whole.
    const qsizetype at = keyString.lastIndexOf(QLatin1String(kSeparator));
    return at < 0 ? keyString : keyString.mid(at + qsizetype(sizeof kSeparator) - 1);
}

QByteArray textBodyKey(const QString& keyString)
{
    return Aes::keyFromString(passwordPiece(keyString));
}

QByteArray header(const QString& keyString)
{
    // A failed encryption gives an empty header, which readFrame never accepts, since its lengths
    // start at one block.
    return Aes::encrypt(Aes::keyFromString(headerKeyString()), keyString.toUtf8()).valueOr(QByteArray());
}

QByteArray footer(const QString& keyString)
{
    return Aes::encrypt(Aes::keyFromString(footerKeyString()), keyString.toUtf8()).valueOr(QByteArray());
}

bool isTextFile(const QString& path)
{
    static const QSet<QString> extensions = {
        "c",     "h",   "m",   "rc",   "def", "md",  "am",  "cpp",      "pch",      "txt",
        "swift", "strings", "podspec", "json", "text", "html", "lock", "xcconfig", "markdown", "sh",
        "doc",   "wps", "srt", "rtf",  "hlp", "pdf", "java", "yml",     "asm",      "for",
        "lib",   "lst", "msg", "obj",  "pas", "wki", "bas"};
    // Only the last component counts, and a leading dot (".bashrc") or no dot means no extension.
    // "notes.TXT" matches because the extension is lower-cased.
    const QString last = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    return extensions.contains(last.mid(dot + 1).toLower());
}

QString AESPath(const QString& path)
{
    const QStringList components = path.split(QLatin1Char('/'));
    QStringList out;
    out.reserve(components.size());
    for (const QString& component : components) {
        // Characters, not UTF-16 units: a surrogate pair moves as one, so
        // the stored name stays valid text and turns back exactly.
        QList<QStringView> chars;
        for (qsizetype i = 0; i < component.size();) {
            // A high surrogate followed by a low one is taken as one character of width 2; a lone
            // surrogate has width 1.
            const qsizetype width =
                (component.at(i).isHighSurrogate() && i + 1 < component.size() && component.at(i + 1).isLowSurrogate())
                ? 2
                : 1;
            chars.append(QStringView(component).mid(i, width));
            i += width;
        }
        QString swapped;
        swapped.reserve(component.size());
        // For example, "abcde" becomes "badce". The odd last character stays in place, which is
        // why applying the swap twice gives the input back.
        for (qsizetype i = 0; i + 1 < chars.size(); i += 2) {
            swapped.append(chars[i + 1]);
            swapped.append(chars[i]);
        }
        if (chars.size() % 2 == 1)
            swapped.append(chars.last());
        out.append(swapped);
    }
    return out.join(QLatin1Char('/'));
}

bool looksLikeKeyString(const QString& text)
{
    if (!text.startsWith(QLatin1String(kKeyPrefix)))
        return false;
    const qsizetype at = text.lastIndexOf(QLatin1String(kSeparator));
    // The last separator must lie at or after the end of the prefix, and the password piece must
    // be at least kPaddedPasswordLength long, as keyString always makes it.
    return at >= qsizetype(sizeof kKeyPrefix) - 1 && passwordPiece(text).size() >= kPaddedPasswordLength;
}

std::optional<Frame> readFrame(const QByteArray& start)
{
    const QByteArray key = Aes::keyFromString(headerKeyString());
    const qint64 limit = std::min<qint64>(start.size(), kMaxHeaderLength);
    // Lengths go up by whole blocks because padded ECB output is always a multiple of 16. A wrong
    // length usually fails its padding check and is skipped.
    for (qint64 length = Aes::kBlockSize; length <= limit; length += Aes::kBlockSize) {
        auto plain = Aes::decrypt(key, start.left(length));
        if (!plain.ok())
            continue;
        const QString text = QString::fromUtf8(plain.value());
        // Re-encrypting checks that this key string's header is exactly length bytes. This rejects
        // a shorter length whose decryption happened to pass the padding check.
        if (looksLikeKeyString(text) && header(text).size() == length)
            return Frame{text, length};
    }
    return std::nullopt;
}

} // namespace HiddenFormat
