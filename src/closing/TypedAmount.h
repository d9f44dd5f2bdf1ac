// The money a cashier types, as the closing takes it: the amount a display may hold and the one
// check of a typed text, shared by the payment screen's keypads and the closing itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kassa {

// The most a money display holds: seven digits of roubles and two of kopecks, 9 999 999,99. A
// closing on the typed amount books that amount on the registrar as one price, and the
// registrar takes prices up to ten million roubles; no canteen order comes near it.
inline constexpr size_t AmountRoubleDigits = 7;
inline constexpr size_t AmountDecimals = 2;

// The one check of a money text as it reaches a closing or the coupon sum, whatever typed it
// (the keypad, a keyboard wedge, a paste): nullopt for an amount the keypad could have typed,
// else the message to show. Digits with at most one separator; at most AmountDecimals after it
// and at most AmountRoubleDigits before it, leading zeros aside.
std::optional<std::string> typedAmountRefusal(std::string_view text, char separator);

} // namespace kassa
