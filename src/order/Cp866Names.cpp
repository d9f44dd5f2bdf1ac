#include "order/Cp866Names.h"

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
    {"\u00AD", ""},  // soft hyphen: invisible anyway
}};

} // namespace

std::string nearestCp866Form(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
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
