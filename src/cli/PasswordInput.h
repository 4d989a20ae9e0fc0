#pragma once

#include <QString>

#include <optional>

// Reads passwords for the command line: from the terminal without echo, or,
// when standard input is not a terminal, one line of it per password. Only
// the line end is taken off; blanks are part of the password. A line that is
// not UTF-8 text (or holds a zero byte) is refused, never turned into other
// characters: the password would differ from the one the window types.
namespace PasswordInput {

// A password read: its text, or none, because the input ended or because
// the line was refused (why() then says why).
class Typed
{
public:
    Typed() = default;
    Typed(QString text) : m_text(std::move(text)) {}
    static Typed refused(QString why);

    bool has_value() const { return m_text.has_value(); }
    explicit operator bool() const { return has_value(); }
    const QString& operator*() const { return *m_text; }
    const QString* operator->() const { return &*m_text; }
    // Why there is no password: the refusal of the line read, or ifNothing
    // when the input had no line.
    QString why(const QString& ifNothing) const { return m_refusal.isEmpty() ? ifNothing : m_refusal; }
    std::optional<QString> text() const { return m_text; }

private:
    std::optional<QString> m_text;
    QString m_refusal;
};

Typed read(const QString& prompt);

} // namespace PasswordInput
