// The money keypads of the payment screen and the coupon dialog without their widgets: the
// display's edits, the physical keys that press keypad buttons, and the sums shown, worked out
// in whole kopecks.
#pragma once

#include "closing/TypedAmount.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kassa {

// One keypad display: its text and whether the decimal separator is in it.
struct KeypadEntry
{
    std::string text;
    bool KomaSet = false;

    // A digit beyond AmountRoubleDigits before the separator or AmountDecimals after it is not
    // typed: the display never holds more than an amount can, nor scrolls out of view.
    void digit(int d);
    // The separator goes in once; typing it again does nothing.
    void koma(char separator);
    // Deletes the last character; deleting the separator allows it again.
    void back(char separator);
    void clear();
};

// What a key of the physical keyboard does on a money keypad.
struct KeypadPress
{
    enum Kind
    {
        None,
        Digit,
        Back,
        Koma
    } kind = None;
    int digit = 0;

    bool operator==(const KeypadPress &) const = default;
};

// `qtKey` is the key code of a key press (Qt::Key). Digits of the main row and of the numeric
// pad, Backspace, and every key that carries the decimal point or comma: the comma, the full
// stop, the numeric pad's decimal (reported as either), the slash key that holds them on the
// Russian layout, and the letters "б" and "ю" that the Russian layout puts on the comma and
// full-stop keys.
KeypadPress keypadPressFor(int qtKey);

// Money in whole kopecks, halves to the even neighbour; std::overflow_error beyond 64 bits.
int64_t toKopecks(double roubles);
// Kopecks as "0.00" with the separator; a minus only below zero.
std::string kopecksText(int64_t kopecks, char separator);

// Reads a display: the number it holds, or std::runtime_error with the not-a-number message.
double displayNumber(std::string_view text, char separator);

// The change display after a keypad edit: empty while nothing is typed, else the money typed
// minus the order total. Negative when the money is short. A money text typedAmountRefusal
// refuses throws std::runtime_error with its message.
std::string changeText(std::string_view money, double summaZakaz, char separator);

// The three boxes of the coupon result dialog.
struct CouponSummary
{
    std::string orderText;     // "Сумма заказа"
    std::string couponText;    // "Сумма талонов"
    std::string remainCaption; // who owes whom
    std::string remainText;    // the difference, never negative
};
CouponSummary couponSummary(double summaZakaz, double summaTalon, char separator);

} // namespace kassa
