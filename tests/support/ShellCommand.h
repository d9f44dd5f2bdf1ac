// Commands run through the shell, for the tests of the operator's tools.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace kassa::test {

// A shell command's exit status; -1 when it did not exit normally.
inline int runShell(const std::string &command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `s` as one word of a shell command, whatever it holds.
inline std::string shellQuoted(const std::string &s)
{
    std::string r = "'";
    for (char c : s)
        r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

} // namespace kassa::test
