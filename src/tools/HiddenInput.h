// A secret typed at the operator's tool: one line of standard input, not echoed on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kassa {

// On a terminal, `prompt` goes to standard error and the typed line is not shown; from a pipe
// the line is read as it comes. The line ending (LF or CR LF) is dropped. Throws
// std::runtime_error when standard input ends before a line.
std::string readHiddenLine(std::string_view prompt);

} // namespace kassa
