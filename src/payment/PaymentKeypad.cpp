/*
 * Edits a keypad display's text, maps Qt key codes to keypad presses, and does the money
 * arithmetic in integer kopecks. Amounts are converted with toKopecks before any subtraction and
 * are formatted back by kopecksText.
 */
#include "payment/PaymentKeypad.h"

#include "pricing/LinePricing.h"
#include "pricing/NumberFormat.h"

#include <QtCore/qnamespace.h>
#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace kassa {

namespace {
// A letter key is reported by its upper-case letter: "Б" and "Ю".
constexpr int CyrillicBe = 0x0411;
constexpr int CyrillicYu = 0x042E;

// When digit locates the separator, any non-digit in the display counts as the separator.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void KeypadEntry::digit(int d)
{
    // The text itself tells which part the digit goes to: whoever cleared the display may not
    // have cleared KomaSet with it.
    const auto koma = std::ranges::find_if_not(text, isDigit);
    const bool kopecks = koma != text.end();
    // For "123,4" the first non-digit is at index 3, so one kopeck digit has been typed; "123" has
    // none, so all three digits are rouble digits.
    const auto typed = static_cast<size_t>(kopecks ? text.end() - koma - 1 : koma - text.begin());
    if (typed >= (kopecks ? AmountDecimals : AmountRoubleDigits))
        return;
    text += static_cast<char>('0' + d);
}

void KeypadEntry::koma(char separator)
{
    if (KomaSet)
        return;
    text += separator;
    KomaSet = true;
}

void KeypadEntry::back(char separator)
{
    if (text.empty())
        return;
    if (text.back() == separator)
        KomaSet = false;
    text.pop_back();
}

void KeypadEntry::clear()
{
    text.clear();
    KomaSet = false;
}

KeypadPress keypadPressFor(int qtKey)
{
    // Qt::Key_0 to Qt::Key_9 are consecutive codes, so subtracting Key_0 gives the digit.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return {KeypadPress::Digit, qtKey - Qt::Key_0};
    switch (qtKey) {
    case Qt::Key_Backspace:
        return {KeypadPress::Back, 0};
    case Qt::Key_Comma:
    case Qt::Key_Period:
    case Qt::Key_Slash:
    case Qt::Key_Question:
    case CyrillicBe:
    case CyrillicYu:
        return {KeypadPress::Koma, 0};
    default:
        return {};
    }
}

int64_t toKopecks(double roubles)
{
    return R(static_cast<long double>(roubles) * 100);
}

std::string kopecksText(int64_t kopecks, char separator)
{
    // The magnitude is taken in unsigned arithmetic, so negating the most negative value does not
    // overflow.
    const uint64_t magnitude =
        kopecks < 0 ? 0 - static_cast<uint64_t>(kopecks) : static_cast<uint64_t>(kopecks);
    // Built by appending: the optimiser misreads a string put in front of another as an
    // overlapping copy.
    std::string text = kopecks < 0 ? "-" : "";
    text += std::to_string(magnitude / 100);
    text += separator;
    // A kopeck part below ten gets a leading zero: -1205 becomes "-12,05" with a comma separator.
    if (magnitude % 100 < 10)
        text += '0';
    text += std::to_string(magnitude % 100);
    return text;
}

double displayNumber(std::string_view text, char separator)
{
    const auto value = parseSignedDecimal(text, separator);
    if (!value)
        throw std::runtime_error(notANumberMessage(text));
    return *value;
}

std::string changeText(std::string_view money, double summaZakaz, char separator)
{
    if (money.empty())
        return {};
    if (auto refusal = typedAmountRefusal(money, separator))
        throw std::runtime_error(*refusal);
    // Both amounts are rounded to kopecks before subtracting: 100,5 typed against a total of 87.25
    // gives 10050 - 8725 = 1325, shown as "13,25".
    return kopecksText(toKopecks(displayNumber(money, separator)) - toKopecks(summaZakaz),
                       separator);
}

CouponSummary couponSummary(double summaZakaz, double summaTalon, char separator)
{
    const int64_t order = toKopecks(summaZakaz);
    const int64_t coupons = toKopecks(summaTalon);
    const int64_t remain = order - coupons;
    // An order of 50000 kopecks against coupons of 60000 leaves -10000, so the caption says the
    // coupons exceeded the order and the text shows "100,00".
    return {kopecksText(order, separator), kopecksText(coupons, separator),
            remain >= 0 ? "Клиент должен доплатить:" : "Талоны превысили заказ на:",
            kopecksText(std::llabs(remain), separator)};
}

} // namespace kassa
