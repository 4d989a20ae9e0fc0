#include "PasswordText.h"

#include <QStringDecoder>

namespace PasswordText {

namespace {

// The offset of the first byte that does not belong to a well-formed UTF-8
// character (RFC 3629: shortest form only, no surrogates, nothing above
// U+10FFFF), or -1 when all of them do.
qsizetype firstMalformed(const QByteArray& bytes)
{
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const auto lead = quint8(bytes[i]);
        int length = 0;
        quint8 low = 0x80;
        quint8 high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // below: an overlong form
            else if (lead == 0xED)
                high = 0x9F; // above: a surrogate
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // below: an overlong form
            else if (lead == 0xF4)
                high = 0x8F; // above: beyond U+10FFFF
        } else {
            return i; // a continuation byte on its own, C0, C1 or F5 to FF
        }
        for (int k = 1; k < length; ++k) {
            if (i + k >= size)
                return i; // cut short
            const auto next = quint8(bytes[i + k]);
            const quint8 from = k == 1 ? low : 0x80;
            const quint8 to = k == 1 ? high : 0xBF;
            if (next < from || next > to)
                return i;
        }
        i += length;
    }
    return -1;
}

Error refused(const QString& why)
{
    return Error{Error::Code::Refused, QString(), why};
}

} // namespace

Result<QString> fromBytes(const QByteArray& bytes)
{
    if (const qsizetype at = firstMalformed(bytes); at >= 0)
        return refused(QStringLiteral("the password is not valid UTF-8 text (from its byte %1 on); "
                                      "give it as UTF-8, the encoding the window types it in")
                           .arg(at + 1));
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        return refused(QStringLiteral("the password holds a zero byte (its byte %1), which no password can").arg(nul + 1));
    // The initial byte order mark is a character of the password like any other.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || bytesOf(text) != bytes)
        return refused(QStringLiteral("the password is not valid UTF-8 text"));
    return text;
}

QString problem(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isNull())
            return QStringLiteral("the password holds a zero character, which no password can");
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return QStringLiteral("the password holds half of a character (a lone surrogate), which has no UTF-8 form");
    }
    return {};
}

} // namespace PasswordText
