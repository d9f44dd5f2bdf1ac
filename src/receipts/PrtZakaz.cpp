#include "receipts/PrtZakaz.h"

#include "db/Codepage.h"
#include "pricing/NumberFormat.h"

#include <algorithm>

namespace kassa {

namespace {

// The UTF-8 characters of a text, each as its bytes; a broken sequence counts as one
// character per byte.
std::vector<std::string_view> characters(std::string_view utf8)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        size_t n = lead < 0x80           ? 1
                   : (lead >> 5) == 0x6  ? 2
                   : (lead >> 4) == 0xE  ? 3
                   : (lead >> 3) == 0x1E ? 4
                                         : 1;
        if (i + n > utf8.size())
            n = 1;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) {
                n = 1;
                break;
            }
        out.push_back(utf8.substr(i, n));
        i += n;
    }
    return out;
}

std::string twoDigits(int v)
{
    // Built by appending: the optimiser misreads a string put in front of another as an
    // overlapping copy.
    std::string text = v < 10 ? "0" : "";
    text += std::to_string(v);
    return text;
}

} // namespace

std::string toCp1251Lenient(std::string_view utf8)
{
    // Whole texts convert in one go; only a text with a character the code page lacks is
    // taken apart.
    try {
        return toCp1251(utf8);
    } catch (const CodepageError &) {
    }
    std::string out;
    for (std::string_view c : characters(utf8)) {
        try {
            out += toCp1251(c);
        } catch (const CodepageError &) {
            out += '?';
        }
    }
    return out;
}

std::string buildPrtZakaz(const DbTimestamp &serverNow, std::string_view userName,
                          double orderTotal, const std::vector<PrtZakazLine> &lines,
                          char decimalSeparator, char timeSeparator)
{
    const DbTime &t = serverNow.time;
    std::string text = twoDigits(t.hour) + timeSeparator + twoDigits(t.minute) + "." +
                       twoDigits(t.second) + ", " + toCp1251Lenient(userName) + ", " +
                       formatFixed(orderTotal, 2, decimalSeparator) + "\r\n";
    for (const PrtZakazLine &line : lines) {
        const std::vector<std::string_view> name = characters(line.NAME);
        std::string first16;
        for (size_t i = 0; i < 16 && i < name.size(); ++i)
            first16 += name[i];
        std::string cut = toCp1251Lenient(first16);
        cut.append(16 - std::min<size_t>(16, name.size()), '.');
        std::string sum = formatFixed(line.SUMMA, 2, decimalSeparator);
        if (sum.size() < 10)
            sum.insert(0, 10 - sum.size(), ' ');
        text += cut + sum + "\r\n";
    }
    return text;
}

} // namespace kassa
