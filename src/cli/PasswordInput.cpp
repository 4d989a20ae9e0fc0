#include "PasswordInput.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace PasswordInput {

namespace {

std::optional<std::string> readLine()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

std::optional<QString> read(const QString& prompt)
{
    std::optional<std::string> line;
    if (::isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s", qUtf8Printable(prompt));
        std::fflush(stderr);
        termios saved{};
        const bool haveTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
        if (haveTerminal) {
            termios silent = saved;
            silent.c_lflag &= ~tcflag_t(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
        }
        line = readLine();
        if (haveTerminal)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    } else {
        line = readLine();
    }
    if (!line)
        return std::nullopt;
    return QString::fromStdString(*line);
}

} // namespace PasswordInput
