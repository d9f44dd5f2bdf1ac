/*
 * Reads one secret line from standard input. On a terminal the prompt goes to standard error, and
 * NoEcho turns echo off for the read, restoring the saved settings when it leaves scope, even if
 * getline throws.
 */
#include "tools/HiddenInput.h"

#include <iostream>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace kassa {

namespace {

// Echo off for its life, back as it was afterwards, whatever way the reading ends.
class NoEcho
{
public:
    NoEcho()
    {
        // If the settings cannot be read, nothing is changed and active_ stays false, so the
        // destructor restores nothing.
        if (tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH discards input typed before echo went off.
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~NoEcho()
    {
        if (active_)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    NoEcho(const NoEcho &) = delete;
    NoEcho &operator=(const NoEcho &) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

} // namespace

std::string readHiddenLine(std::string_view prompt)
{
    std::string line;
    bool got = false;
    if (isatty(STDIN_FILENO)) {
        std::cerr << prompt << std::flush;
        const NoEcho quiet;
        got = static_cast<bool>(std::getline(std::cin, line));
        // The typed Enter was not echoed, so the newline is written here.
        std::cerr << "\n";
    } else {
        got = static_cast<bool>(std::getline(std::cin, line));
    }
    if (!got)
        throw std::runtime_error("Нет строки на стандартном вводе");
    // This drops the CR of a CR LF ending.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace kassa
