/*
 * Converts between a QTextDocument and RTF bytes. write makes two passes over the document's
 * blocks: the first gathers the font families and foreground colours the fragments use into the
 * RTF font and colour tables, and the second emits one \pard paragraph per block with one brace
 * group per fragment. read hands the bytes to Reader, a single forward pass that keeps a stack of
 * character states, one per brace group, and fills the font and colour tables as those
 * destinations are parsed. Runs of text with the same format are buffered and inserted through one
 * cursor, and each run is flushed before a format change, a group end or a paragraph break, so it
 * keeps the format it was read under.
 */
#include "RtfCodec.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace RtfCodec {

namespace {

// Windows-1252 for the bytes 0x80 to 0x9F; the rest of the high half is Latin-1.
const char16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Bytes 0x80 to 0x9F go through the table; every other byte is taken as the same code point, so
// 0xE9 gives U+00E9 and 0x41 stays 'A'.
QChar fromCp1252(uchar byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(kCp1252High[byte - 0x80]);
    return QChar(byte);
}

// Writing.

QByteArray escapeText(const QString& text)
{
    QByteArray out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u == QChar::LineSeparator || u == '\n') {
            out += "\\line ";
        } else if (u == QChar::Nbsp) {
            out += "\\~";
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else {
            // A signed 16-bit code unit (control characters too), then one fallback character.
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    return out;
}

// The flags are tested in this order, so a combination resolves to the first match; left, leading
// or no alignment all write \ql.
QByteArray alignmentWord(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignHCenter)
        return "\\qc";
    if (alignment & Qt::AlignRight)
        return "\\qr";
    if (alignment & Qt::AlignJustify)
        return "\\qj";
    return "\\ql";
}

// Reading.

struct CharState
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int font = -1;
    double size = 12;
    int color = 0;
    int skipAfterUnicode = 1;
    enum class Destination { Text, FontTable, ColorTable, Skip } destination = Destination::Text;
};

class Reader
{
public:
    // The cursor is made again after clear() so it starts in the emptied document.
    Reader(const QByteArray& rtf, QTextDocument& document) : m_in(rtf), m_cursor(&document)
    {
        document.clear();
        m_cursor = QTextCursor(&document);
    }

    void run()
    {
        // The base state is never popped: '}' only ends a group while more than one state is on
        // the stack.
        m_stack.append(CharState());
        m_blockFormat.setAlignment(Qt::AlignLeft);
        bool firstParagraph = true;
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            if (c == '{') {
                ++m_pos;
                // Past kMaxDepth a '{' pushes nothing and is counted in m_overflow; its matching
                // '}' then decrements the count instead of popping, so the stack stays bounded and
                // braces still pair.
                if (m_stack.size() < kMaxDepth)
                    m_stack.append(m_stack.last());
                else
                    ++m_overflow;
            } else if (c == '}') {
                ++m_pos;
                // Flushed before the pop so buffered text keeps the format of the group it was
                // typed in.
                flushText();
                if (m_overflow > 0)
                    --m_overflow;
                else if (m_stack.size() > 1)
                    endGroup();
            } else if (c == '\\') {
                ++m_pos;
                controlWord(firstParagraph);
            } else if (uchar(c) < 0x20 && c != '\t') {
                ++m_pos; // line ends and stray control bytes are not text in RTF
            } else {
                ++m_pos;
                text(fromCp1252(uchar(c)));
            }
        }
        flushText();
        // The last block gets the block format in force at the end; earlier blocks got theirs in
        // newParagraph.
        m_cursor.setBlockFormat(m_blockFormat);
    }

private:
    static constexpr int kMaxDepth = 200;

    CharState& state() { return m_stack.last(); }

    void endGroup()
    {
        // A font entry whose group closes without a ';' is still recorded under its number.
        const CharState closing = m_stack.takeLast();
        if (closing.destination == CharState::Destination::FontTable && !m_fontName.isEmpty())
            finishFontEntry();
    }

    void text(QChar c)
    {
        CharState& s = state();
        // For example "\red255\green0\blue0;" appends red, while a bare ";" appends an invalid
        // QColor, which formatOf treats as no colour.
        if (s.destination == CharState::Destination::ColorTable) {
            // Each ';' ends one entry; an entry without components is the default colour.
            if (c == QLatin1Char(';')) {
                m_colors.append(m_colorStarted ? m_color : QColor());
                m_colorStarted = false;
                m_color = QColor(0, 0, 0);
            }
            return;
        }
        if (s.destination == CharState::Destination::Skip)
            return;
        if (s.destination == CharState::Destination::FontTable) {
            if (c == QLatin1Char(';'))
                finishFontEntry();
            else
                m_fontName.append(c);
            return;
        }
        if (m_pendingSkip > 0) {
            --m_pendingSkip;
            return;
        }
        if (m_pendingFormat != formatOf(s))
            flushText();
        m_pendingFormat = formatOf(s);
        m_pending.append(c);
    }

    void finishFontEntry()
    {
        // The entry is stored under the last \f number seen in the table; a repeated number
        // overwrites the earlier name.
        m_fonts.insert(m_currentFont, m_fontName.trimmed());
        m_fontName.clear();
    }

    QTextCharFormat formatOf(const CharState& s) const
    {
        QTextCharFormat format;
        format.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(s.italic);
        format.setFontUnderline(s.underline);
        format.setFontPointSize(s.size);
        if (m_fonts.contains(s.font) && !m_fonts.value(s.font).isEmpty())
            format.setFontFamilies({m_fonts.value(s.font)});
        // Index 0 and any index past the table or onto an invalid entry leave the default
        // foreground.
        if (s.color > 0 && s.color < m_colors.size() && m_colors[s.color].isValid())
            format.setForeground(m_colors[s.color]);
        return format;
    }

    void flushText()
    {
        if (m_pending.isEmpty())
            return;
        m_cursor.insertText(m_pending, m_pendingFormat);
        m_pending.clear();
    }

    // The current block format goes to the block being closed and is also the start of the new
    // one, so alignment words anywhere in a paragraph reach that paragraph.
    void newParagraph(bool& firstParagraph)
    {
        flushText();
        m_cursor.setBlockFormat(m_blockFormat);
        m_cursor.insertBlock(m_blockFormat);
        firstParagraph = false;
    }

    void controlWord(bool& firstParagraph)
    {
        if (m_pos >= m_in.size())
            return;
        const char c = m_in[m_pos];
        // A non-letter after the backslash is a one-character control symbol.
        if (!std::isalpha(uchar(c))) {
            ++m_pos;
            switch (c) {
            case '\\':
            case '{':
            case '}':
                text(QLatin1Char(c));
                break;
            case '~':
                text(QChar(QChar::Nbsp));
                break;
            case '\'': {
                bool ok = false;
                const QByteArray hex = m_in.mid(m_pos, 2);
                // Two hex digits: "\'e9" gives U+00E9 and "\'80" the euro sign via the table; with
                // fewer than two characters left or no valid hex, nothing is inserted and the
                // position still moves past them.
                const uint byte = hex.size() == 2 ? hex.toUInt(&ok, 16) : 0;
                m_pos = std::min(m_pos + 2, m_in.size());
                if (ok)
                    text(fromCp1252(uchar(byte)));
                break;
            }
            case '*':
                // \* marks the rest of the group as skipped.
                state().destination = CharState::Destination::Skip;
                break;
            case '\n':
            case '\r':
                // A backslash before a line end is a paragraph break, but only in running text.
                if (state().destination == CharState::Destination::Text)
                    newParagraph(firstParagraph);
                break;
            default:
                break; // \- \_ and other symbols
            }
            return;
        }
        const qsizetype start = m_pos;
        // Word names are limited to 32 letters.
        while (m_pos < m_in.size() && std::isalpha(uchar(m_in[m_pos])) && m_pos - start < 32)
            ++m_pos;
        const QByteArray word = m_in.mid(start, m_pos - start);
        bool hasValue = false;
        long long value = 0;
        const qsizetype numberStart = m_pos;
        // A parameter is an optional '-' then digits, 11 characters at most, which always fits a
        // long long; a lone '-' fails to convert and leaves hasValue false.
        if (m_pos < m_in.size() && (m_in[m_pos] == '-' || std::isdigit(uchar(m_in[m_pos])))) {
            ++m_pos;
            while (m_pos < m_in.size() && std::isdigit(uchar(m_in[m_pos])) && m_pos - numberStart < 11)
                ++m_pos;
            value = m_in.mid(numberStart, m_pos - numberStart).toLongLong(&hasValue);
        }
        // A single space ends a control word and is not text.
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        apply(word, hasValue, value, firstParagraph);
    }

    void apply(const QByteArray& word, bool hasValue, long long value, bool& firstParagraph)
    {
        CharState& s = state();
        // Clamping keeps int arithmetic small: \fs999999 becomes 100000, then 50000 points,
        // clamped to 1638.
        const int v = int(std::clamp<long long>(value, -100000, 100000));
        if (word == "fonttbl") {
            s.destination = CharState::Destination::FontTable;
        } else if (word == "colortbl") {
            s.destination = CharState::Destination::ColorTable;
            // A new colour table replaces any earlier one.
            m_colors.clear();
            m_colorStarted = false;
        } else if (word == "pict" || word == "stylesheet" || word == "info" || word == "header" || word == "footer"
                   || word == "footnote" || word == "object" || word == "fldinst" || word == "themedata"
                   || word == "latentstyles" || word == "listtable" || word == "listoverridetable"
                   || word == "rsidtbl" || word == "generator" || word == "xmlnstbl" || word == "datastore"
                   || word == "expandedcolortbl" || word == "NeXTGraphic" || word == "filetbl") {
            s.destination = CharState::Destination::Skip;
        } else if (s.destination == CharState::Destination::FontTable) {
            if (word == "f" && hasValue)
                m_currentFont = v;
        } else if (s.destination == CharState::Destination::ColorTable) {
            colorWord(word, v);
        } else if (s.destination == CharState::Destination::Skip) {
            return;
        } else if (word == "b") {
            // \b and \b1 turn bold on, \b0 turns it off; i and ul work the same way.
            s.bold = !hasValue || v != 0;
        } else if (word == "i") {
            s.italic = !hasValue || v != 0;
        } else if (word == "ul") {
            s.underline = !hasValue || v != 0;
        } else if (word == "ulnone") {
            s.underline = false;
        } else if (word == "plain") {
            s.bold = s.italic = s.underline = false;
            s.size = 12;
            s.color = 0;
        } else if (word == "f" && hasValue) {
            s.font = v;
        } else if (word == "fs" && hasValue && v > 0) {
            // Half-points: \fs24 gives 12 points, \fs21 gives 10.5.
            s.size = std::clamp(v / 2.0, 1.0, 1638.0);
        } else if (word == "cf" && hasValue) {
            s.color = v;
        } else if (word == "uc" && hasValue) {
            s.skipAfterUnicode = std::clamp(v, 0, 8);
        } else if (word == "u" && hasValue) {
            text(QChar(char16_t(v < 0 ? v + 65536 : v)));
            m_pendingSkip = s.skipAfterUnicode;
        } else if (word == "par" || word == "sect") {
            newParagraph(firstParagraph);
        } else if (word == "line") {
            text(QChar(QChar::LineSeparator));
        } else if (word == "tab") {
            text(QLatin1Char('\t'));
        } else if (word == "pard") {
            // \pard resets to a default, left-aligned paragraph.
            m_blockFormat = QTextBlockFormat();
            m_blockFormat.setAlignment(Qt::AlignLeft);
        } else if (word == "ql") {
            m_blockFormat.setAlignment(Qt::AlignLeft);
        } else if (word == "qc") {
            m_blockFormat.setAlignment(Qt::AlignHCenter);
        } else if (word == "qr") {
            m_blockFormat.setAlignment(Qt::AlignRight);
        } else if (word == "qj") {
            m_blockFormat.setAlignment(Qt::AlignJustify);
        } else if (word == "emdash") {
            text(QChar(0x2014));
        } else if (word == "endash") {
            text(QChar(0x2013));
        } else if (word == "bullet") {
            text(QChar(0x2022));
        } else if (word == "lquote") {
            text(QChar(0x2018));
        } else if (word == "rquote") {
            text(QChar(0x2019));
        } else if (word == "ldblquote") {
            text(QChar(0x201C));
        } else if (word == "rdblquote") {
            text(QChar(0x201D));
        }
    }

    void colorWord(const QByteArray& word, int v)
    {
        if (word == "red")
            m_color.setRed(std::clamp(v, 0, 255));
        else if (word == "green")
            m_color.setGreen(std::clamp(v, 0, 255));
        else if (word == "blue")
            m_color.setBlue(std::clamp(v, 0, 255));
        else
            return;
        // Only a red, green or blue word marks the entry as having components.
        m_colorStarted = true;
    }

    // A reference to the caller's bytes: the Reader must not outlive them, which read() ensures by
    // using a temporary.
    const QByteArray& m_in;
    qsizetype m_pos = 0;
    QTextCursor m_cursor;
    QList<CharState> m_stack;
    // Count of '{' beyond kMaxDepth still waiting for their '}'.
    int m_overflow = 0;
    QTextBlockFormat m_blockFormat;
    QString m_pending;
    QTextCharFormat m_pendingFormat;
    int m_pendingSkip = 0;
    QMap<int, QString> m_fonts;
    // The \f number of the font-table entry being read.
    int m_currentFont = 0;
    QString m_fontName;
    QList<QColor> m_colors;
    QColor m_color = QColor(0, 0, 0);
    bool m_colorStarted = false;
};

} // namespace

QByteArray write(const QTextDocument& document)
{
    // Font and colour tables first: gather what the text uses.
    // Without a family of its own, text is in a common sans-serif face.
    const QString defaultFamily = document.defaultFont().family();
    // Font 0 is the document's default family, so \deff0 and any fragment without a known family
    // fall back to it.
    QStringList fonts{defaultFamily.isEmpty() ? QStringLiteral("Helvetica") : defaultFamily};
    QList<QColor> colors;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QString family = format.fontFamilies().toStringList().value(0);
            if (!family.isEmpty() && !fonts.contains(family))
                fonts.append(family);
            if (format.hasProperty(QTextFormat::ForegroundBrush)) {
                const QColor color = format.foreground().color();
                if (!colors.contains(color))
                    colors.append(color);
            }
        }
    }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (int i = 0; i < fonts.size(); ++i)
        out += "{\\f" + QByteArray::number(i) + "\\fnil " + escapeText(fonts[i]) + ";}";
    // The table opens with ';', an empty entry 0 meaning the default, so colours[i] is written as
    // \cf(i+1).
    out += "}\n{\\colortbl;";
    for (const QColor& color : std::as_const(colors))
        out += "\\red" + QByteArray::number(color.red()) + "\\green" + QByteArray::number(color.green()) + "\\blue"
            + QByteArray::number(color.blue()) + ';';
    out += "}\n";

    const double defaultSize = document.defaultFont().pointSizeF() > 0 ? document.defaultFont().pointSizeF() : 12;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        out += "\\pard" + alignmentWord(block.blockFormat().alignment()) + ' ';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QString family = format.fontFamilies().toStringList().value(0);
            const double size = format.fontPointSize() > 0 ? format.fontPointSize() : defaultSize;
            // A fragment without a family finds no match, indexOf gives -1, and the group uses
            // font 0.
            out += "{\\f" + QByteArray::number(std::max<qsizetype>(0, fonts.indexOf(family)));
            // For example 10.5 points is written as \fs21.
            out += "\\fs" + QByteArray::number(qRound(size * 2));
            // Every property stated, on or off: some readers carry them across groups.
            out += format.fontWeight() >= QFont::Bold ? "\\b" : "\\b0";
            out += format.fontItalic() ? "\\i" : "\\i0";
            out += format.fontUnderline() ? "\\ul" : "\\ulnone";
            // A fragment without its own foreground writes \cf0, which the reader takes as the
            // default colour.
            out += "\\cf" + QByteArray::number(format.hasProperty(QTextFormat::ForegroundBrush)
                                                  ? colors.indexOf(format.foreground().color()) + 1
                                                  : 0);
            out += ' ' + escapeText(fragment.text()) + '}';
        }
        // \par goes only between blocks, so reading the output back gives the same number of
        // blocks.
        if (block.next().isValid())
            out += "\\par\n";
    }
    out += "}\n";
    return out;
}

// Replaces whatever the document held with the parsed RTF.
void read(const QByteArray& rtf, QTextDocument& document)
{
    Reader(rtf, document).run();
}

} // namespace RtfCodec
