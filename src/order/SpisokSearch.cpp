/*
 * Reads a goods-list row's STATUS text as an integer, ignoring spaces at either end.
 */
#include "order/SpisokSearch.h"

#include <charconv>

namespace kassa {

bool spisokRowActive(const std::optional<std::string> &status)
{
    if (!status)
        return false;
    std::string_view s = *status;
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Null, empty, "1a", "0" and "-1" are inactive, while " 2 " reads as 2 and is active.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        return false;
    return value >= 1;
}

} // namespace kassa
