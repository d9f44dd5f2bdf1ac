// The pattern of a substring search with LIKE … ESCAPE '\', for text typed by the cashier.
#pragma once

#include <string>
#include <string_view>

namespace kassa {

// "%" + the text with "\", "%" and "_" escaped + "%": every character matches only itself.
inline std::string likeContainsPattern(std::string_view text)
{
    std::string p = "%";
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_')
            p += '\\';
        p += c;
    }
    p += '%';
    return p;
}

} // namespace kassa
