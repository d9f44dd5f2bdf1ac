// Lower-case hex for byte strings on the operator tool's command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kassa {

std::string toHex(std::string_view bytes);
// nullopt for an odd length or a character that is not a hex digit.
std::optional<std::string> fromHex(std::string_view hex);

} // namespace kassa
