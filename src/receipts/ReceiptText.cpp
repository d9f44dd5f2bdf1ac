/*
 * Formats money for receipts and turns UTF-8 receipt text into printer bytes: first to code page
 * 1251 through toCp1251Lenient, then, when asked, remapped byte by byte to 866.
 */
#include "receipts/ReceiptText.h"

#include "pricing/LinePricing.h"
#include "receipts/PrtZakaz.h"

#include <cstdlib>

namespace kassa {

std::string RubKopText(double x, std::string_view rub, std::string_view kop)
{
    // The sign comes from the kopeck count and the digits from its absolute value, so a count of
    // -105 gives "-", "1", rub, "05", kop; the kopeck part is padded to two digits.
    const int64_t k = R(static_cast<long double>(x) * 100);
    const int64_t a = k < 0 ? -k : k;
    // Built by appending: the optimiser misreads a string put in front of another as an
    // overlapping copy.
    std::string text = k < 0 ? "-" : "";
    text += std::to_string(a / 100);
    text += rub;
    if (a % 100 < 10)
        text += '0';
    text += std::to_string(a % 100);
    text += kop;
    return text;
}

std::string Cp866Text(std::string_view cp1251)
{
    std::string out(cp1251);
    for (char &c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 192 && b <= 239)
            c = static_cast<char>(b - 64);
        else if (b >= 240)
            c = static_cast<char>(b - 16);
        else if (b == 168)
            c = static_cast<char>(133);
        else if (b == 184)
            c = static_cast<char>(165);
    }
    return out;
}

std::string receiptBytes(std::string_view utf8, bool cp866)
{
    std::string bytes = toCp1251Lenient(utf8);
    return cp866 ? Cp866Text(bytes) : bytes;
}

} // namespace kassa
