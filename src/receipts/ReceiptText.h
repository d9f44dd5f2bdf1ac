// Texts shared by the printed receipts: sums in roubles and kopecks, and the code-page bytes a
// receipt printer is sent.
#pragma once

#include <string>
#include <string_view>

namespace kassa {

// x in whole kopecks (ties to the even kopeck) as roubles, the rouble word, two kopeck digits
// and the kopeck word: 125.5 with "р" and "к" gives "125р50к".
std::string RubKopText(double x, std::string_view rub, std::string_view kop);

// Code-page-1251 bytes with the Cyrillic letters moved to their code-page-866 places; every
// other byte passes unchanged, so printer commands and Latin text survive the conversion.
std::string Cp866Text(std::string_view cp1251);

// A receipt text as the printer gets it: UTF-8 to code page 1251 ("?" for a character it
// lacks), then to 866 when asked. One byte per character, so lengths count characters.
std::string receiptBytes(std::string_view utf8, bool cp866);

} // namespace kassa
