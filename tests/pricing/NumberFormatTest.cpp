// Display formats of money and quantities and the reading of typed numbers.
#include "pricing/NumberFormat.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

using namespace kassa;

namespace {

// One value and the text it must format to.
struct FormatCase
{
    double v;
    const char *want;
};

} // namespace

// Expected digits come from the exact decimal value of each double, rounded half away from
// zero: 1.005 is stored just below 1.005 and 0.125 exactly.
TEST(NumberFormat, FixedTwoDecimals)
{
    // For example, 0.125 is exact and rounds up to "0,13", while 1.005 is stored below the half
    // and stays "1,00". A negative value that rounds to zero, -0.001, loses its sign, yet -0.005
    // gives "-0,01". The literal 9007199254740993.0 is stored as the nearest double,
    // 9007199254740992.
    const FormatCase cases[] = {
        {0.0, "0,00"},
        {-0.0, "0,00"},
        {1.5, "1,50"},
        {13.47, "13,47"},
        {30.240000000000002, "30,24"},
        {1.005, "1,00"},
        {1.115, "1,11"},
        {2.675, "2,67"},
        {0.045, "0,04"},
        {0.125, "0,13"},
        {0.375, "0,38"},
        {99.995, "100,00"},
        {9.995, "9,99"},
        {9.999, "10,00"},
        {0.995, "0,99"},
        {999999.995, "999999,99"},
        {-0.125, "-0,13"},
        {-1.005, "-1,00"},
        {-0.005, "-0,01"},
        {-0.001, "0,00"},
        {-0.34, "-0,34"},
        {123456789012.345, "123456789012,35"},
        {1e15, "1000000000000000,00"},
        {9007199254740993.0, "9007199254740992,00"},
        {std::numeric_limits<double>::denorm_min(), "0,00"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(formatFixed(c.v, 2), c.want);
    }
}

TEST(NumberFormat, FixedOtherDecimalsAndSeparators)
{
    // With no decimals, halves go away from zero in both directions: 2.5 gives "3" and -2.5 gives
    // "-3". NaN and infinity come out in capitals.
    EXPECT_EQ(formatFixed(2.5, 0), "3");
    EXPECT_EQ(formatFixed(-2.5, 0), "-3");
    EXPECT_EQ(formatFixed(0.4, 0), "0");
    EXPECT_EQ(formatFixed(9.8455, 4), "9,8455");
    EXPECT_EQ(formatFixed(1.5, 2, '.'), "1.50");
    EXPECT_EQ(formatFixed(std::nan(""), 2), "NAN");
    EXPECT_EQ(formatFixed(-std::numeric_limits<double>::infinity(), 2), "-INF");
}

TEST(NumberFormat, UpToDecimalsDropsTrailingZeros)
{
    const struct
    {
        double v;
        int decimals;
        const char *want;
    } cases[] = {
        {1.5, 3, "1,5"},       {2.0, 3, "2"},         {0.5, 3, "0,5"},
        {0.0, 3, "0"},         {-0.0, 4, "0"},        {1234.5, 3, "1234,5"},
        {1.0005, 3, "1"}, // stored just below the half
        {0.0005, 3, "0,001"},  {1.23456, 3, "1,235"}, {1.23456, 4, "1,2346"},
        {1.2345, 4, "1,2345"}, {0.9999, 3, "1"},      {0.9999, 4, "0,9999"},
        {-0.25, 3, "-0,25"},   {-0.0001, 3, "0"},     {1e15, 4, "1000000000000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(formatUpTo(c.v, c.decimals), c.want);
    }
    EXPECT_EQ(formatUpTo(0.5, 3, '.'), "0.5");
}

TEST(NumberFormat, GeneralFifteenSignificantDigits)
{
    // Positional form holds down to 0.00001, while 0.000001 and 1e15 switch to an exponent. 0.1 +
    // 0.2 shows "0,3" at fifteen significant digits, and 123456789012344.5 rounds half away to
    // ...345.
    const FormatCase cases[] = {
        {1.5, "1,5"},
        {3.0, "3"},
        {0.0, "0"},
        {-0.0, "0"},
        {100.0, "100"},
        {-2.25, "-2,25"},
        {0.1, "0,1"},
        {0.1 + 0.2, "0,3"},
        {12.34 * 3, "37,02"},
        {1.15 * 100, "115"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {123456789012345.0, "123456789012345"},
        {123456789012344.5, "123456789012345"}, // half away from zero, not to even
        {999999999999999.9, "1E15"},
        {1234567890123456.0, "1,23456789012346E15"},
        {1e15, "1E15"},
        {0.0001, "0,0001"},
        {0.00001, "0,00001"},
        {0.000012345678901234567, "0,0000123456789012346"},
        {0.000001, "1E-6"},
        {-1e-7, "-1E-7"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(formatGeneral(c.v), c.want);
    }
    EXPECT_EQ(formatGeneral(1.5, '.'), "1.5");
}

TEST(NumberFormatParse, AcceptsDigitsWithOneSeparator)
{
    const struct
    {
        const char *text;
        double want;
    } cases[] = {
        {"12", 12}, {"1,5", 1.5}, {"0,5", 0.5}, {",5", 0.5},      {"5,", 5},
        {"007", 7}, {"0", 0},     {"0,1", 0.1}, {"2,675", 2.675}, {"1234567,891", 1234567.891},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> got = parseDecimal(c.text, ',');
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.want); // the nearest double, as the literal
    }
    EXPECT_EQ(parseDecimal("1.5", '.'), 1.5);
}

TEST(NumberFormatParse, RejectsEverythingElse)
{
    // Four hundred nines are past the largest double, so the text is refused.
    const std::string tooLarge(400, '9');
    for (const char *text :
         {"", ",", ",,", "1,2,3", "1.5", "abc", "1a", "-1", "+1", " 1", "1 ", "1e3"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseDecimal(text, ','), std::nullopt);
    }
    EXPECT_EQ(parseDecimal("1,5", '.'), std::nullopt);
    EXPECT_EQ(parseDecimal(tooLarge, ','), std::nullopt);
}

// What the displays show is read back whole, the negative change included.
TEST(NumberFormatParse, DisplayedNumbersKeepTheirSign)
{
    // The signed reader allows one leading minus directly before the digits.
    EXPECT_EQ(parseSignedDecimal("-7,25", ','), -7.25);
    EXPECT_EQ(parseSignedDecimal("13,47", ','), 13.47);
    // formatFixed gives "-0,01" for -0.005, and that text reads back as -0.01.
    EXPECT_EQ(parseSignedDecimal(formatFixed(-0.005, 2, ','), ','), -0.01);
    for (const char *text : {"-", "--1", "-,", "- 1", "+1", "1-"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseSignedDecimal(text, ','), std::nullopt);
    }
}

TEST(NumberFormatParse, MessageNamesTheText)
{
    // The message quotes the refused text between « and ».
    EXPECT_EQ(notANumberMessage(","), "«,» не является числом");
}
