/*
 * Turns arbitrary text into terminal-inert text and provides the two shared printers plus the Qt
 * log handler built on it. shown() scans for the first character that steers() flags or that is a
 * backslash, and returns the text untouched when there is none. Otherwise it rebuilds the text
 * from that point with escapes. out() and err() each hold one Printer for the whole run. The log
 * handler flushes err() before writing, so the two writers to standard error keep their order.
 */
#include "Terminal.h"

#include <QtGlobal>

#include <cstdio>

namespace Terminal {

namespace {

bool steers(char16_t c)
{
    // Works on UTF-16 code units: C0 (including tab, newline and ESC), DEL, C1, and the bidi
    // embeddings, overrides and isolates. Surrogate halves are outside every range, so characters
    // beyond the BMP pass through.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString shown(QStringView text)
{
    qsizetype at = 0;
    while (at < text.size() && !steers(text[at].unicode()) && text[at] != QLatin1Char('\\'))
        ++at;
    // Fast path: with nothing to escape, the text is returned as a plain copy.
    if (at == text.size())
        return text.toString();
    QString result = text.left(at).toString();
    // The 16 spare units make room for a few escapes before the string must grow.
    result.reserve(text.size() + 16);
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        switch (c) {
        case u'\\':
            result += QLatin1String("\\\\");
            break;
        case u'\n':
            result += QLatin1String("\\n");
            break;
        case u'\t':
            result += QLatin1String("\\t");
            break;
        case u'\r':
            result += QLatin1String("\\r");
            break;
        default:
            if (!steers(c))
                result += QChar(c);
            else if (c < 0x80)
                result += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
            else
                result += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        }
    }
    return result;
}

Printer& out()
{
    // Built on first use, and the same object on every call, so all output shares one stream
    // buffer.
    static Printer printer(stdout);
    return printer;
}

Printer& err()
{
    static Printer printer(stderr);
    return printer;
}

void installLogHandler()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        // Standard error is written by the printer too: in order with it.
        err().flush();
        // qFormatLogMessage applies Qt's message pattern, and shown() keeps a newline inside a
        // message from splitting the line.
        const QString line = shown(qFormatLogMessage(type, context, message));
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        std::fflush(stderr);
    });
}

} // namespace Terminal
