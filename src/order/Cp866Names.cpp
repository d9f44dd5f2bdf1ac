#include "order/Cp866Names.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kassa {

namespace {

// What each mark becomes. Only marks with an obvious plain form and no place in code page 866
// are here ("№" and the no-break space have one there and stay); a letter of another alphabet
// has none and is refused with its name, rather than stored as something else.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> Replacements{{
    {"«", "\""},
    {"»", "\""},
    {"„", "\""},
    {"“", "\""},
    {"”", "\""},
    {"‘", "'"},
    {"’", "'"},
    {"‚", "'"},
    {"–", "-"},
    {"—", "-"},
    {"‐", "-"},
    {"‑", "-"},
    {"−", "-"},
    {"…", "..."},
    {"\u00AD", ""}, // soft hyphen: invisible anyway
}};

// Every replacement starts with one of a few lead bytes (0xC2, 0xE2); Cyrillic letters start
// with others. Whole menus pass here at start, and most names hold none of those bytes at all.
constexpr bool startsReplacement(unsigned char byte)
{
    for (const auto &[from, to] : Replacements)
        if (static_cast<unsigned char>(from.front()) == byte)
            return true;
    return false;
}

constexpr std::array<bool, 256> ReplacementLeads = [] {
    std::array<bool, 256> leads{};
    for (int b = 0; b < 256; ++b)
        leads[b] = startsReplacement(static_cast<unsigned char>(b));
    return leads;
}();

bool isReplacementLead(char c)
{
    return ReplacementLeads[static_cast<unsigned char>(c)];
}

} // namespace

std::string nearestCp866Form(std::string_view utf8)
{
    if (std::none_of(utf8.begin(), utf8.end(), isReplacementLead))
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        if (!isReplacementLead(utf8[i])) {
            out += utf8[i++];
            continue;
        }
        bool replaced = false;
        for (const auto &[from, to] : Replacements)
            if (utf8.substr(i).starts_with(from)) {
                out += to;
                i += from.size();
                replaced = true;
                break;
            }
        if (!replaced)
            out += utf8[i++];
    }
    return out;
}

} // namespace kassa
