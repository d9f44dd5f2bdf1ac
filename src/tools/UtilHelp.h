// kassa-util's help: the whole of it for --help, and the short usage a wrong call gets.
#pragma once

#include <string>
#include <string_view>

namespace kassa {

// Every command, one line each with its arguments, grouped by what it works on, under the
// general usage and the rule for passwords.
std::string utilHelp();

// For a wrong call: the command's own usage line when `command` is one of the tool's, else the
// general one; then where the whole help is.
std::string utilUsage(std::string_view command);

// Whether `command` is one of the tool's.
bool utilCommandKnown(std::string_view command);

} // namespace kassa
