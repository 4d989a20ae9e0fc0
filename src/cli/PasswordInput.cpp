/*
 * Reads one password per call from standard input and hands it back as a Typed. On a terminal it
 * prompts on standard error and turns off echo while the line is read. When standard input is not
 * a terminal, it reads one line with no prompt. The line's bytes go through
 * PasswordText::fromBytes, and any failure becomes the Typed's refusal.
 */
#include "PasswordInput.h"

#include "format/PasswordText.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace PasswordInput {

namespace {

// Returns nullopt when no line could be read (end of input or a stream error). A line that is
// present but empty is still returned.
std::optional<std::string> readLine()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    // Only one trailing CR is dropped, so a CRLF-ended line gives the same password as an LF-ended
    // one.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

Typed Typed::refused(QString why)
{
    Typed typed;
    // An empty reason stays empty, so why() then falls back to ifNothing, exactly as if the input
    // had ended.
    if (!why.isEmpty())
        why[0] = why[0].toUpper();
    typed.m_refusal = std::move(why);
    return typed;
}

Typed read(const QString& prompt)
{
    std::optional<std::string> line;
    // The prompt goes to standard error so standard output carries only the command's results.
    if (::isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s", qUtf8Printable(prompt));
        std::fflush(stderr);
        termios saved{};
        // If the terminal settings cannot be read, the line is still read, only with echo left on.
        const bool haveTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
        if (haveTerminal) {
            termios silent = saved;
            // TCSAFLUSH throws away input typed before the switch, both here and when the settings
            // are restored.
            silent.c_lflag &= ~tcflag_t(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
        }
        line = readLine();
        if (haveTerminal)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // Echo was off, so the user's Enter was not shown; this ends the prompt line.
        std::fprintf(stderr, "\n");
    } else {
        line = readLine();
    }
    if (!line)
        return {};
    auto text = PasswordText::fromBytes(QByteArray::fromStdString(*line));
    if (!text.ok())
        return Typed::refused(text.failure().detail);
    return std::move(text).value();
}

} // namespace PasswordInput
