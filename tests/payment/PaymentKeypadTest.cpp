// The money keypad of the payment screen and the coupon dialog without widgets: what the keys
// type, which physical keys press them, and the change and coupon sums in whole kopecks.
#include "payment/PaymentKeypad.h"
#include "pricing/NumberFormat.h"

#include <QtCore/qnamespace.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using namespace kassa;

namespace {

// Presses as typed: digits, 'k' the separator key, 'b' the back-arrow.
KeypadEntry type(const std::string &presses, char sep)
{
    KeypadEntry e;
    for (char c : presses) {
        if (c == 'k')
            e.koma(sep);
        else if (c == 'b')
            e.back(sep);
        else
            e.digit(c - '0');
    }
    return e;
}

TEST(PaymentKeypad, KeysTypeTheMoneyAndTheChangeFollows)
{
    struct Case
    {
        const char *name;
        const char *presses;
        char sep;
        double summaZakaz;
        const char *money;
        bool komaSet;
        const char *change; // "" while nothing is typed
    };
    const Case cases[] = {
        {"whole roubles", "500", ',', 123.45, "500", false, "376,55"},
        {"a second separator is ignored", "12kk5", ',', 10, "12,5", true, "2,50"},
        {"the separator deleted may be typed again", "5kbk2", ',', 1, "5,2", true, "4,20"},
        {"deleting a digit keeps the separator", "5k25b", ',', 0, "5,2", true, "5,20"},
        {"back on an empty display does nothing", "bb", ',', 10, "", false, ""},
        {"everything deleted empties the change", "1kb b", ',', 10, "", false, ""},
        {"money short: a negative change", "50", ',', 123.45, "50", false, "-73,45"},
        {"exact money: zero, never minus zero", "0k3", ',', 0.1 + 0.2, "0,3", true, "0,00"},
        {"a sum a double cannot hold exactly", "100", ',', 99.99, "100", false, "0,01"},
        {"a station with a full stop", "7k5", '.', 2.5, "7.5", true, "5.00"},
        {"a separator with nothing before it", "k5", ',', 0, ",5", true, "0,50"},
        {"a third decimal is not typed", "1k255", ',', 0, "1,25", true, "1,25"},
        {"a decimal deleted makes room", "1k25b7", ',', 0, "1,27", true, "1,27"},
        {"seven digits of roubles and no more", "123456789", ',', 0, "1234567", false,
         "1234567,00"},
        {"kopecks after seven digits", "1234567k89", ',', 1, "1234567,89", true, "1234566,89"},
        {"the largest amount", "99999999k999", ',', 0, "9999999,99", true, "9999999,99"},
        {"leading zeros take room too", "00000001", ',', 0, "0000000", false, "0,00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string presses = c.presses;
        std::erase(presses, ' ');
        const KeypadEntry e = type(presses, c.sep);
        EXPECT_EQ(e.text, c.money);
        EXPECT_EQ(e.KomaSet, c.komaSet);
        EXPECT_EQ(changeText(e.text, c.summaZakaz, c.sep), c.change);
    }
}

TEST(PaymentKeypad, ALoneSeparatorIsNotANumber)
{
    const KeypadEntry e = type("k", ',');
    try {
        changeText(e.text, 10, ',');
        FAIL() << "no error";
    } catch (const std::runtime_error &err) {
        EXPECT_STREQ(err.what(), "«,» не является числом");
    }
    EXPECT_THROW(displayNumber("", ','), std::runtime_error);
}

// The display's text decides where a digit goes, not the flag kept beside it: a screen that
// cleared one and not the other still types no third decimal.
TEST(PaymentKeypad, TheTextDecidesWhereADigitGoes)
{
    KeypadEntry kopecks{"12,34", false};
    kopecks.digit(5);
    EXPECT_EQ(kopecks.text, "12,34");
    KeypadEntry roubles{"1234567", true};
    roubles.digit(8);
    EXPECT_EQ(roubles.text, "1234567");
}

// Whatever the keys are pressed in, the display holds an amount the closing takes, or nothing
// of a number yet: every sequence of up to eight presses of zero, nine, the separator and the
// back-arrow, at both separators.
TEST(PaymentKeypad, TheKeysTypeNothingTheClosingRefuses)
{
    const std::string keys = "09kb";
    int sequences = 0;
    for (char sep : {',', '.'}) {
        std::vector<size_t> at;
        for (;;) {
            std::string presses;
            for (size_t i : at)
                presses += keys[i];
            const KeypadEntry e = type(presses, sep);
            ++sequences;
            EXPECT_LE(e.text.size(), AmountRoubleDigits + 1 + AmountDecimals) << presses;
            EXPECT_EQ(e.KomaSet, e.text.find(sep) != std::string::npos) << presses;
            const bool number = !e.text.empty() && e.text != std::string(1, sep);
            if (number) {
                EXPECT_EQ(typedAmountRefusal(e.text, sep), std::nullopt) << presses;
                EXPECT_NO_THROW(changeText(e.text, 0, sep)) << presses;
            }
            // The next sequence, as an odometer over the keys.
            size_t i = 0;
            while (i < at.size() && at[i] == keys.size() - 1)
                at[i++] = 0;
            if (i == at.size()) {
                if (at.size() == 8)
                    break;
                at.push_back(0);
            } else {
                ++at[i];
            }
        }
    }
    EXPECT_GT(sequences, 2 * 65536); // 4^8 at each separator, and the shorter ones
}

// A text that did not come through the keys: the amount it holds in kopecks, or the message.
TEST(PaymentKeypad, TypedAmountsTheClosingTakesOrRefuses)
{
    const std::string tooPrecise =
        " больше двух знаков после запятой: сумма указывается в рублях и копейках.";
    const std::string tooLarge = " слишком велика: наибольшая сумма 9999999,99.";
    struct Case
    {
        const char *name;
        std::string text;
        char sep;
        int64_t kopecks;     // when taken
        std::string refusal; // "" when taken
    };
    const Case cases[] = {
        {"whole roubles", "500", ',', 50000, ""},
        {"kopecks", "12,34", ',', 1234, ""},
        {"a tenth", "12,5", ',', 1250, ""},
        {"a separator with nothing after it", "5,", ',', 500, ""},
        {"a separator with nothing before it", ",05", ',', 5, ""},
        {"a station with a full stop", "7.25", '.', 725, ""},
        {"the largest amount", "9999999,99", ',', 999999999, ""},
        {"leading zeros aside", "0009999999,99", ',', 999999999, ""},
        {"a third decimal", "12,345", ',', 0, "В сумме «12,345»" + tooPrecise},
        {"a zero is a decimal too", "12,340", ',', 0, "В сумме «12,340»" + tooPrecise},
        {"a third decimal at a full stop", "0.001", '.', 0, "В сумме «0.001»" + tooPrecise},
        {"eight digits of roubles", "10000000", ',', 0, "Сумма «10000000»" + tooLarge},
        {"too large, with kopecks", "12345678,90", ',', 0, "Сумма «12345678,90»" + tooLarge},
        {"a wedge's endless digits", std::string(400, '9'), ',', 0,
         "Сумма «" + std::string(20, '9') + "…»" + tooLarge},
        {"nothing", "", ',', 0, "«» не является числом"},
        {"a lone separator", ",", ',', 0, "«,» не является числом"},
        {"the other station's separator", "1.5", ',', 0, "«1.5» не является числом"},
        {"two separators", "1,2,3", ',', 0, "«1,2,3» не является числом"},
        {"a minus", "-5", ',', 0, "«-5» не является числом"},
        {"a space between the thousands", "1 000", ',', 0, "«1 000» не является числом"},
        {"an exponent", "1e3", ',', 0, "«1e3» не является числом"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = typedAmountRefusal(c.text, c.sep);
        if (c.refusal.empty()) {
            ASSERT_EQ(refusal, std::nullopt);
            // What the closing then reads, exactly to the kopeck.
            const auto value = parseDecimal(c.text, c.sep);
            ASSERT_TRUE(value.has_value());
            EXPECT_EQ(toKopecks(*value), c.kopecks);
            EXPECT_NO_THROW(changeText(c.text, 0, c.sep));
            continue;
        }
        EXPECT_EQ(refusal, c.refusal);
        // The change display keeps to the same rule; an empty display is nothing typed yet.
        if (c.text.empty()) {
            EXPECT_EQ(changeText(c.text, 0, c.sep), "");
            continue;
        }
        try {
            changeText(c.text, 0, c.sep);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(e.what(), c.refusal);
        }
    }
}

TEST(PaymentKeypad, PhysicalKeysPressTheKeypad)
{
    using P = KeypadPress;
    struct Case
    {
        const char *name;
        int key;
        KeypadPress press;
    };
    const Case cases[] = {
        {"digit of the main row", Qt::Key_7, {P::Digit, 7}},
        {"zero", Qt::Key_0, {P::Digit, 0}},
        {"backspace", Qt::Key_Backspace, {P::Back, 0}},
        {"comma", Qt::Key_Comma, {P::Koma, 0}},
        {"full stop, also the numeric pad's decimal", Qt::Key_Period, {P::Koma, 0}},
        {"the slash key of the Russian full stop", Qt::Key_Slash, {P::Koma, 0}},
        {"Russian layout: б on the comma key", 0x0411, {P::Koma, 0}},
        {"Russian layout: ю on the full-stop key", 0x042E, {P::Koma, 0}},
        {"a letter", Qt::Key_A, {}},
        {"Enter is left to the default button", Qt::Key_Return, {}},
        {"Escape is left to the cancel button", Qt::Key_Escape, {}},
        {"minus", Qt::Key_Minus, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keypadPressFor(c.key), c.press);
    }
}

TEST(PaymentKeypad, CouponSummary)
{
    struct Case
    {
        const char *name;
        double order, coupons;
        const char *caption;
        const char *remain;
    };
    const Case cases[] = {
        {"coupons below the order", 250, 100, "Клиент должен доплатить:", "150,00"},
        {"coupons above the order", 250, 300, "Талоны превысили заказ на:", "50,00"},
        {"coupons equal to the order", 0.1 + 0.2, 0.3, "Клиент должен доплатить:", "0,00"},
        {"kopecks", 12.25, 12.5, "Талоны превысили заказ на:", "0,25"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CouponSummary s = couponSummary(c.order, c.coupons, ',');
        EXPECT_EQ(s.remainCaption, c.caption);
        EXPECT_EQ(s.remainText, c.remain);
    }
    const CouponSummary s = couponSummary(250, 300, ',');
    EXPECT_EQ(s.orderText, "250,00");
    EXPECT_EQ(s.couponText, "300,00");
}

TEST(PaymentKeypad, KopecksHalfToEven)
{
    EXPECT_EQ(toKopecks(0.125), 12);
    EXPECT_EQ(toKopecks(0.135), 14); // 0.135 is stored a little above
    EXPECT_EQ(toKopecks(-1.5), -150);
    EXPECT_EQ(kopecksText(-5, ','), "-0,05");
    EXPECT_EQ(kopecksText(0, '.'), "0.00");
    EXPECT_EQ(kopecksText(123456, ','), "1234,56");
    // Far beyond any amount: an error, never a wrapped number.
    EXPECT_THROW(toKopecks(1e300), std::overflow_error);
}

} // namespace
