// PrtZakaz.txt: the summary of the order being closed, for other programs of the station.
#pragma once

#include "db/DbValue.h"

#include <string>
#include <string_view>
#include <vector>

namespace kassa {

inline constexpr const char *PrtZakazFileName = "PrtZakaz.txt";

struct PrtZakazLine
{
    std::string NAME; // UTF-8
    double SUMMA = 0;
};

// The whole file in code page 1251, every line ended by CR LF: the server time as
// "hh<sep>mm.ss", the cashier and the order total; then per line the name made exactly 16
// characters (cut, or padded with "."), and the sum padded on the left to 10. Lengths count
// characters, not bytes; a character that code page 1251 lacks is written as "?".
std::string buildPrtZakaz(const DbTimestamp &serverNow, std::string_view userName,
                          double orderTotal, const std::vector<PrtZakazLine> &lines,
                          char decimalSeparator, char timeSeparator);

// UTF-8 text as code page 1251, a character by character, "?" for one the code page lacks.
std::string toCp1251Lenient(std::string_view utf8);

} // namespace kassa
