// kassa-util run as the operator runs it, its input piped or typed on a terminal, for the tests
// of what it reads, prints and returns.
#pragma once

#include <string>
#include <vector>

namespace kassa::test {

struct ToolRun
{
    int status = -1; // exit status; -1 when it did not end in time
    std::string out;
    std::string err; // for a run on a terminal: everything the terminal showed
};

// The tool with `input` on a pipe as its standard input.
ToolRun runPiped(const std::vector<std::string> &args, const std::string &input);

// A line the operator types on the terminal once the tool has shown `prompt` and turned echo
// off.
struct Typed
{
    std::string prompt;
    std::string line; // with its line end
};

// The tool on a terminal, the operator typing each line as it is asked for.
ToolRun runOnTerminal(const std::vector<std::string> &args, const std::vector<Typed> &typed);
// The same with one answer, typed at the first prompt.
ToolRun runOnTerminal(const std::vector<std::string> &args, const std::string &typed);

} // namespace kassa::test
