// Display texts of money and quantities, and reading a typed number: the one place the till turns
// its numbers into text and back, with its one decimal separator.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kassa {

// A Russian till shows, prints and reads money and quantities with a decimal comma whatever the
// system's locale says: a fresh kiosk often runs with an empty LANG, and a total shown "1.00"
// beside buttons reading "0,5" is two tills in one. Nothing here reads the process locale.
inline constexpr char DecimalSeparator = ',';

// Format "0.00" and the like: exactly `decimals` decimals (none and no separator for 0). The
// last digit is rounded half away from zero on the exact binary value of v, so 0.125 gives
// "0,13" while 1.005, stored as 1.00499999..., gives "1,00". A value that rounds to zero is
// shown without a minus. Non-finite values give "NAN", "INF" and "-INF".
std::string formatFixed(double v, int decimals, char separator = DecimalSeparator);

// Formats "0.###" (maxDecimals 3) and "0.####" (4): rounded as formatFixed, then trailing zeros
// dropped, and the separator too when no decimals remain: 1.5 gives "1,5", 2.0 gives "2".
std::string formatUpTo(double v, int maxDecimals, char separator = DecimalSeparator);

// General number format: the value rounded (half away from zero) to 15 significant digits,
// without trailing zeros: 1.5 gives "1,5", 3 gives "3", 0 gives "0". Fixed notation while the
// value has at most 15 integer digits and is at least 0.00001; beyond that the exponent form
// "1,5E20", "1E-6".
std::string formatGeneral(double v, char separator = DecimalSeparator);

// Reads a typed number: digits with at most one separator and at least one digit ("12", "1,5",
// ",5", "5,"). No sign, spaces, exponent or other characters; a lone separator, an empty text
// and a number too large for a double are rejected.
std::optional<double> parseDecimal(std::string_view text, char separator = DecimalSeparator);

// A number the program itself wrote into a display (the total, the change): parseDecimal's
// form with an optional leading minus, since money short of the total shows a negative change.
std::optional<double> parseSignedDecimal(std::string_view text, char separator = DecimalSeparator);

// The message shown when a typed text is not a number: «text» не является числом.
std::string notANumberMessage(std::string_view text);

} // namespace kassa
