// The registrar's access codes held by the till; the registrar (and its emulator) is set up
// with the same ones.
#pragma once

#include <string_view>

namespace kassa {

inline constexpr std::string_view kFiscalSalePassword = "1";     // sale mode, Mode 1
inline constexpr std::string_view kFiscalXReportPassword = "22"; // X report mode, Mode 2
inline constexpr std::string_view kFiscalZReportPassword = "33"; // Z report mode, Mode 3

} // namespace kassa
