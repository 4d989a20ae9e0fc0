#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QTextStream>

#include <type_traits>

// What ombrel-cli writes to the terminal. Names, paths and every other text
// that comes from a vault, a list, a record or the file system may hold
// characters that steer a terminal (an escape sequence that sets the title or
// hides text, a newline that starts a forged row, a bidi override that
// reorders one): each is written as a visible escape instead, in one form that
// can be read back unambiguously.
namespace Terminal {

// The text with every control character (C0 with ESC, newline, tab and CR;
// DEL; C1), every bidi embedding, override and isolate (U+202A..U+202E,
// U+2066..U+2069) and the backslash written as an escape: "\n", "\t", "\r",
// "\\", "\x1b" for the others below U+0080, "\u0085" and "\u202e" above.
QString shown(QStringView text);

// A stream on standard output or error through which every QString passes
// shown(): whatever it holds, nothing reaches the terminal raw. The program's
// own words (string literals), numbers and the manipulators go as they are;
// bytes (QByteArray) too, for a format with its own escaping (JSON).
class Printer
{
public:
    explicit Printer(FILE* file) : m_stream(file) {}

    Printer& operator<<(const QString& text)
    {
        m_stream << shown(text);
        return *this;
    }
    Printer& operator<<(QStringView text)
    {
        m_stream << shown(text);
        return *this;
    }
    Printer& operator<<(const char* words)
    {
        m_stream << words;
        return *this;
    }
    Printer& operator<<(const QByteArray& bytes)
    {
        m_stream << bytes;
        return *this;
    }
    Printer& operator<<(QChar character)
    {
        m_stream << shown(QStringView(&character, 1));
        return *this;
    }
    template <typename Number,
              typename = std::enable_if_t<std::is_arithmetic_v<Number> && !std::is_same_v<Number, char>
                                          && !std::is_same_v<Number, bool>>>
    Printer& operator<<(Number number)
    {
        m_stream << number;
        return *this;
    }
    Printer& operator<<(QTextStream& (*manipulator)(QTextStream&))
    {
        m_stream << manipulator;
        return *this;
    }
    void flush() { m_stream.flush(); }

private:
    QTextStream m_stream;
};

Printer& out();
Printer& err();

// Qt's log lines (warnings of the program's logging category and Qt's own)
// go to standard error through shown() as well.
void installLogHandler();

} // namespace Terminal
