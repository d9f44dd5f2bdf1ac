// The money keypad of the payment screen and the coupon dialog without widgets: what the keys
// type, which physical keys press them, and the change and coupon sums in whole kopecks.
#include "payment/PaymentKeypad.h"

#include <QtCore/qnamespace.h>
#include <gtest/gtest.h>
#include <stdexcept>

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
}

} // namespace
