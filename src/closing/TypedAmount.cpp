/*
 * Checks a typed money text in three steps: split it at the first separator, refuse anything but
 * digits with the shared not-a-number message, then refuse too many kopeck digits or significant
 * rouble digits.
 */
#include "closing/TypedAmount.h"

#include "pricing/NumberFormat.h"

#include <algorithm>

namespace kassa {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<std::string> typedAmountRefusal(std::string_view text, char separator)
{
    const size_t koma = text.find(separator);
    const std::string_view roubles = text.substr(0, koma);
    const std::string_view kopecks =
        koma == std::string_view::npos ? std::string_view() : text.substr(koma + 1);
    // A second separator lands among the kopecks and fails the digit test; a lone separator leaves
    // both parts empty and is refused.
    if (roubles.size() + kopecks.size() == 0 || !std::ranges::all_of(roubles, isDigit) ||
        !std::ranges::all_of(kopecks, isDigit))
        return notANumberMessage(text);
    // Only digits are left here; a wedge's endless run of them is cut short in the message.
    constexpr size_t shown = 20;
    const std::string quoted =
        "«" + std::string(text.substr(0, shown)) + (text.size() > shown ? "…»" : "»");
    if (kopecks.size() > AmountDecimals)
        return "В сумме " + quoted +
               " больше двух знаков после запятой: сумма указывается в рублях и копейках.";
    // Leading zeros do not count: in "0012345678" the first significant digit is at 2, leaving 8
    // digits, more than 7; all zeros pass.
    const size_t significant = roubles.find_first_not_of('0');
    if (significant != std::string_view::npos && roubles.size() - significant > AmountRoubleDigits)
        return "Сумма " + quoted + " слишком велика: наибольшая сумма " +
               std::string(AmountRoubleDigits, '9') + separator + std::string(AmountDecimals, '9') +
               ".";
    return std::nullopt;
}

} // namespace kassa
