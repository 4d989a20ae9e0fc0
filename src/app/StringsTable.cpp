/*
 * Decodes a byte buffer into text and parses it as a ".strings" table, returning a key-to-value
 * hash or an Error with code Damaged. parse picks the decoding from a leading byte-order mark and
 * hands the whole text to the anonymous Parser. The Parser walks the text with one forward-moving
 * position shared by all its helpers: skip blanks and comments, read a key token, optionally "="
 * and a value token, then require ";". The first failure ends the parse, and its message names the
 * line where reading stopped.
 */
#include "StringsTable.h"

#include <QStringDecoder>

namespace StringsTable {

namespace {

// One pass over one decoded text: m_pos only moves forward, and every helper reads from it and
// advances it, so an instance is used for a single call to run().
class Parser
{
public:
    explicit Parser(QString text) : m_text(std::move(text)) {}

    // Each loop pass consumes exactly one entry ending in ';', or returns. An empty or
    // comment-only text returns an empty table.
    Result<QHash<QString, QString>> run()
    {
        QHash<QString, QString> table;
        for (;;) {
            // Blanks and comments are skipped before the end check, so trailing whitespace and
            // comments end the table cleanly.
            if (!skipBlanksAndComments())
                return fail(QStringLiteral("unterminated comment"));
            if (atEnd())
                return table;
            // A key may be quoted or bare. A failure is passed up as it is, with its line counted
            // where reading stopped.
            auto key = readToken();
            if (!key.ok())
                return key.failure();
            if (!skipBlanksAndComments())
                return fail(QStringLiteral("unterminated comment"));
            QString value;
            // peek() gives a null QChar at the end of the text, so a key with nothing after it
            // falls through to the ';' check and fails there.
            if (peek() == QLatin1Char('=')) {
                ++m_pos;
                if (!skipBlanksAndComments())
                    return fail(QStringLiteral("unterminated comment"));
                auto parsed = readToken();
                if (!parsed.ok())
                    return parsed.failure();
                value = parsed.value();
                if (!skipBlanksAndComments())
                    return fail(QStringLiteral("unterminated comment"));
            } else {
                // "key"; alone stands for "key" = "key";
                value = key.value();
            }
            // For example `"a" = "b"` followed by another entry without a ';' in between fails
            // here with "expected ';'".
            if (peek() != QLatin1Char(';'))
                return fail(QStringLiteral("expected ';'"));
            ++m_pos;
            // insert replaces an existing key, so `"k" = "1"; "k" = "2";` leaves k mapped to "2".
            table.insert(key.value(), value);
        }
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Returns a null QChar past the end, so callers can compare the next character without
    // checking bounds first.
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }

    Error fail(const QString& what) const
    {
        const int line = int(m_text.left(m_pos).count(QLatin1Char('\n'))) + 1;
        return Error{Error::Code::Damaged, QString(), QStringLiteral("string table, line %1: %2").arg(line).arg(what)};
    }

    // False on an unterminated block comment.
    bool skipBlanksAndComments()
    {
        while (!atEnd()) {
            const QChar c = peek();
            if (c.isSpace()) {
                ++m_pos;
            } else if (c == QLatin1Char('/') && m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == QLatin1Char('*')) {
                const qsizetype end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                if (end < 0)
                    return false;
                m_pos = end + 2;
            } else if (c == QLatin1Char('/') && m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == QLatin1Char('/')) {
                // A line comment runs up to and including its newline; with no newline after it,
                // it runs to the end of the text.
                const qsizetype end = m_text.indexOf(QLatin1Char('\n'), m_pos);
                m_pos = end < 0 ? m_text.size() : end + 1;
            } else {
                return true;
            }
        }
        return true;
    }

    // A bare token is a run of these characters, so `a/b.c` is one token. Spaces, '=', ';' and
    // quotes always end it.
    static bool isBareChar(QChar c)
    {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('-')
            || c == QLatin1Char('$') || c == QLatin1Char(':') || c == QLatin1Char('/');
    }

    // A zero-length bare run means the next character cannot start a token. The message tells the
    // end of the text apart from a disallowed character.
    Result<QString> readToken()
    {
        if (peek() == QLatin1Char('"'))
            return readQuoted();
        const qsizetype start = m_pos;
        while (!atEnd() && isBareChar(peek()))
            ++m_pos;
        if (m_pos == start)
            return fail(atEnd() ? QStringLiteral("unexpected end") : QStringLiteral("unexpected character"));
        return m_text.mid(start, m_pos - start);
    }

    Result<QString> readQuoted()
    {
        ++m_pos; // opening quote
        QString out;
        while (!atEnd()) {
            const QChar c = m_text.at(m_pos++);
            if (c == QLatin1Char('"'))
                return out;
            if (c != QLatin1Char('\\')) {
                out.append(c);
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unterminated
            // string.
            if (atEnd())
                break;
            const QChar e = m_text.at(m_pos++);
            switch (e.unicode()) {
            case 'n': out.append(QLatin1Char('\n')); break;
            case 't': out.append(QLatin1Char('\t')); break;
            case 'r': out.append(QLatin1Char('\r')); break;
            case '0': out.append(QChar(0)); break;
            // Exactly four hex digits are read as one UTF-16 code unit. A character outside the
            // basic plane needs two such escapes, one per surrogate, each appended as it is.
            case 'U':
            case 'u': {
                if (m_pos + 4 > m_text.size())
                    return fail(QStringLiteral("short \\U escape"));
                bool ok = false;
                const uint code = m_text.mid(m_pos, 4).toUInt(&ok, 16);
                if (!ok)
                    return fail(QStringLiteral("bad \\U escape"));
                out.append(QChar(char16_t(code)));
                m_pos += 4;
                break;
            }
            default: out.append(e); break; // \" \\ \' and anything else stand for themselves
            }
        }
        return fail(QStringLiteral("unterminated string"));
    }

    QString m_text;
    qsizetype m_pos = 0;
};

} // namespace

// FF FE selects UTF-16 little-endian and FE FF big-endian; the two mark bytes are dropped before
// decoding. Anything else is read as UTF-8, with a leading EF BB BF removed. A decoding error
// fails the whole table before any parsing starts.
Result<QHash<QString, QString>> parse(const QByteArray& bytes)
{
    QString text;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        auto decoder = QStringDecoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        text = decoder(bytes.mid(2));
        if (decoder.hasError())
            return Error{Error::Code::Damaged, QString(), QStringLiteral("string table: not valid UTF-16")};
    } else {
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
        if (decoder.hasError())
            return Error{Error::Code::Damaged, QString(), QStringLiteral("string table: not valid UTF-8")};
    }
    return Parser(std::move(text)).run();
}

} // namespace StringsTable
