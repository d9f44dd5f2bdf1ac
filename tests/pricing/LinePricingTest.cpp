// Line prices, the halves-to-even rounding and the order total.
#include "pricing/LinePricing.h"
#include "pricing/NumberFormat.h"

#include <cfenv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

using namespace kassa;

namespace {

// This sets only the order markup, with the discount left off.
OrderPricingState noAccount(int markup = 0)
{
    OrderPricingState s;
    s.OrderMarkupPercent = markup;
    return s;
}

// This turns on an account discount with the given mode and percent.
OrderPricingState account(int percent, int mode, int markup = 0)
{
    OrderPricingState s = noAccount(markup);
    s.DiscountOn = true;
    s.DiscountMode = mode;
    s.DiscountPercent = percent;
    return s;
}

// Default settings are the whole-order mode without line rounding, as the cases below assume.
PricingSettings wholeOrder()
{
    return {};
}

PricingSettings perLine()
{
    PricingSettings p;
    p.MarkupMode = MarkupMode::PerLine;
    return p;
}

// The step is in kopecks: 10, 50, 100 and 500 are used below.
PricingSettings perLineRounded(int step)
{
    PricingSettings p = perLine();
    p.RoundLines = true;
    p.RoundStep = step;
    return p;
}

// Sections are numbered from 1, so the caller must pass a section from 1 up to the size of
// NoLineMarkup.
PricingSettings withSectionOff(PricingSettings p, int section)
{
    p.NoLineMarkup[static_cast<size_t>(section - 1)] = true;
    return p;
}

LineInput dish(double cena, double kolvo = 1, int section = 0, int percent2 = 0)
{
    // LineInput takes its fields in the order price, section, quantity, dish maximum percent.
    return {cena, section, kolvo, percent2};
}

struct LineCase
{
    const char *name;
    LineInput line;
    OrderPricingState state;
    PricingSettings settings;
    LinePrice want; // MY_CENA, SUMMA, NACENKA, SKIDKA
};

void expectPrices(const std::vector<LineCase> &cases)
{
    // A kopeck apart is far outside the margin; the unrounded values agree to a billionth.
    constexpr double eps = 1e-9;
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        const LinePrice got = priceLine(c.line, c.state, c.settings);
        EXPECT_NEAR(got.MY_CENA, c.want.MY_CENA, eps);
        EXPECT_NEAR(got.SUMMA, c.want.SUMMA, eps);
        EXPECT_NEAR(got.NACENKA, c.want.NACENKA, eps);
        EXPECT_NEAR(got.SKIDKA, c.want.SKIDKA, eps);
    }
}

} // namespace

TEST(PricingRound, HalvesGoToTheEvenNeighbour)
{
    const struct
    {
        long double x;
        int64_t want;
    } cases[] = {
        {0.5L, 0},
        {1.5L, 2},
        {2.5L, 2},
        {10.5L, 10},
        {11.5L, 12},
        {122.5L, 122},
        {-0.5L, 0},
        {-1.5L, -2},
        {-2.5L, -2},
        {2.4999999L, 2},
        {2.5000001L, 3},
        {-2.5000001L, -3},
        {std::nextafter(0.5L, 0.0L), 0},
        {std::nextafter(1.5L, 0.0L), 1},
        {4503599627370497.5L, 4503599627370498}, // beyond a double's fraction bits
        {4503599627370496.5L, 4503599627370496},
        {0.0L, 0},
        {-0.0L, 0},
        {1357.4L, 1357},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<double>(c.x));
        // R rounds to the nearest integer with exact halves going to the even one, so 122.5 gives
        // 122 and 11.5 gives 12. Values a hair below a half go down. The 2^52 + 0.5 cases need
        // long double precision to see the half at all.
        EXPECT_EQ(R(c.x), c.want);
    }
}

TEST(PricingRound, IgnoresTheFloatingPointRoundingMode)
{
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const int64_t results[] = {R(2.5L), R(3.5L), R(-2.5L), R(2.4L), R(2.6L), R(-2.6L)};
        // The normal rounding mode is restored before any assertion, so the checks and the tests
        // that follow run under the default mode.
        std::fesetround(FE_TONEAREST);
        SCOPED_TRACE(mode);
        EXPECT_EQ(std::vector<int64_t>(std::begin(results), std::end(results)),
                  (std::vector<int64_t>{2, 4, -2, 2, 3, -3}));
    }
}

TEST(PricingRound, RefusesWhatNoIntegerHolds)
{
    EXPECT_THROW(R(std::numeric_limits<long double>::quiet_NaN()), std::overflow_error);
    EXPECT_THROW(R(std::numeric_limits<long double>::infinity()), std::overflow_error);
    // 1e19 is above the int64 maximum of about 9.22e18. Exactly −2^63 fits and is returned as the
    // minimum.
    EXPECT_THROW(R(1e19L), std::overflow_error);
    EXPECT_EQ(R(-9223372036854775808.0L), std::numeric_limits<int64_t>::min());
}

TEST(LinePricing, Discounts)
{
    // Mode 1 discounts by the smaller of the account's and the dish's percent, and a dish maximum
    // of 0 allows no discount. 3 % of 10.15 is 0.3045, leaving a unit price of 9.8455. For 2.5
    // portions that is 24.61375, rounded to 24.61, while SKIDKA stays unrounded at 0.76125.
    expectPrices({
        {"mode 1 caps the account's 10 % at the dish's 5 %",
         dish(100.00, 1, 0, 5),
         account(10, 1),
         wholeOrder(),
         {95.00, 95.00, 0, 5.00}},
        {"another mode gives the account's percent",
         dish(100.00, 1, 0, 5),
         account(10, 0),
         wholeOrder(),
         {90.00, 90.00, 0, 10.00}},
        {"mode 2 is not a capping mode either",
         dish(100.00, 1, 0, 5),
         account(10, 2),
         wholeOrder(),
         {90.00, 90.00, 0, 10.00}},
        {"a cap above the account's percent changes nothing",
         dish(100.00, 1, 0, 15),
         account(10, 1),
         wholeOrder(),
         {90.00, 90.00, 0, 10.00}},
        {"empty maximum percent: no discount from a mode-1 account",
         dish(100.00, 1, 0, 0),
         account(10, 1),
         wholeOrder(),
         {100.00, 100.00, 0, 0}},
        {"an account's percent without DiscountOn counts for nothing",
         dish(100.00, 1, 0, 50),
         [] {
             OrderPricingState s = account(10, 0);
             s.DiscountOn = false;
             return s;
         }(),
         wholeOrder(),
         {100.00, 100.00, 0, 0}},
        {"fractional discount: unit price unrounded, sum in kopecks",
         dish(10.15, 1),
         account(3, 0),
         wholeOrder(),
         {9.8455, 9.85, 0, 0.3045}},
        {"discount of the whole line scales with the quantity",
         dish(10.15, 2.5),
         account(3, 0),
         wholeOrder(),
         {9.8455, 24.61, 0, 0.76125}},
    });
}

TEST(LinePricing, PerLineMarkupAndStepRounding)
{
    // 10 % of 12.34 is 1.234, rounded to 1.23, giving 13.57. With a step, 1357.4 kopecks are
    // rounded to the step: 10 gives 13.60, 50 gives 13.50, 100 gives 14.00 and 500 gives 15.00.
    // NACENKA is the snapped price minus the base. Three portions at 13.50 come to 40.50 with 3.48
    // of markup. The last case is 12.34 + 1.16 − 1.234 = 12.266.
    expectPrices({
        {"10 % on 12.34, markup rounded to kopecks",
         dish(12.34),
         noAccount(10),
         perLine(),
         {13.57, 13.57, 1.23, 0}},
        {"step 10", dish(12.34), noAccount(10), perLineRounded(10), {13.60, 13.60, 1.26, 0}},
        {"step 50", dish(12.34), noAccount(10), perLineRounded(50), {13.50, 13.50, 1.16, 0}},
        {"step 100", dish(12.34), noAccount(10), perLineRounded(100), {14.00, 14.00, 1.66, 0}},
        {"step 500", dish(12.34), noAccount(10), perLineRounded(500), {15.00, 15.00, 2.66, 0}},
        {"1045 kopecks over step 10 goes to the even 104",
         dish(9.50),
         noAccount(10),
         perLineRounded(10),
         {10.40, 10.40, 0.90, 0}},
        {"10.50 with no markup snaps down to 10.00",
         dish(10.50),
         noAccount(0),
         perLineRounded(100),
         {10.00, 10.00, -0.50, 0}},
        {"11.50 with no markup snaps up to 12.00",
         dish(11.50),
         noAccount(0),
         perLineRounded(100),
         {12.00, 12.00, 0.50, 0}},
        {"no markup still snaps the price, giving a negative markup",
         dish(12.34),
         noAccount(0),
         perLineRounded(100),
         {12.00, 12.00, -0.34, 0}},
        {"markup of the whole line scales with the quantity",
         dish(12.34, 3),
         noAccount(10),
         perLineRounded(50),
         {13.50, 40.50, 3.48, 0}},
        {"the whole-order mode leaves the lines without markup",
         dish(12.34),
         noAccount(10),
         wholeOrder(),
         {12.34, 12.34, 0, 0}},
        // Both are taken from the base price and added: 100 + 10 - 5, not 100 * 1.10 * 0.95.
        {"markup and discount each from the base price",
         dish(100.00, 2),
         account(5, 0, 10),
         perLine(),
         {105.00, 210.00, 20.00, 10.00}},
        {"stepped markup with a discount",
         dish(12.34),
         account(10, 0, 10),
         perLineRounded(50),
         {12.266, 12.27, 1.16, 1.234}},
    });
}

TEST(LinePricing, SectionSwitches)
{
    // A switched-off section keeps its base price, but the 5 % discount still applies: 20 − 1 =
    // 19. Sections 0 and 6 fall outside the switches and take the 10 % markup.
    const PricingSettings section2Off = withSectionOff(perLine(), 2);
    expectPrices({
        {"switched-off section keeps the base price, the discount stays",
         dish(20.00, 1, 2),
         account(5, 0, 10),
         section2Off,
         {19.00, 19.00, 0, 1.00}},
        {"a section without its switch gets the markup",
         dish(20.00, 1, 1),
         account(5, 0, 10),
         section2Off,
         {21.00, 21.00, 2.00, 1.00}},
        {"sections beyond 5 have no switch",
         dish(20.00, 1, 6),
         account(5, 0, 10),
         section2Off,
         {21.00, 21.00, 2.00, 1.00}},
        {"section 0 has no switch",
         dish(20.00, 1, 0),
         account(5, 0, 10),
         withSectionOff(perLine(), 1),
         {21.00, 21.00, 2.00, 1.00}},
        {"section 5 is the last with a switch",
         dish(20.00, 1, 5),
         noAccount(10),
         withSectionOff(perLine(), 5),
         {20.00, 20.00, 0, 0}},
        {"a switched-off section is not snapped to the step",
         dish(12.34, 1, 3),
         noAccount(0),
         withSectionOff(perLineRounded(100), 3),
         {12.34, 12.34, 0, 0}},
    });
}

// The line sum's bias and the width of the intermediates decide kopecks near a half. The
// expected sums below were worked out with exact rational arithmetic rounding each step to 64
// or 53 bits; doing the same steps in doubles, or summing the unrounded unit price, gives the
// neighbouring kopeck.
TEST(LinePricing, LineSumNearHalfKopecks)
{
    // In the last case the unit price is 245.73 + 17.20 (7 %) − 122.865 (50 %) = 140.065. Times
    // 1.46 that is 204.4949, so the sum is 204.49. NACENKA is 17.20 × 1.46 = 25.112 and SKIDKA is
    // 122.865 × 1.46 = 179.3829.
    expectPrices({
        {"0.5 of 10.05 gives 5.03",
         dish(10.05, 0.5),
         noAccount(),
         wholeOrder(),
         {10.05, 5.03, 0, 0}},
        {"0.5 of 10.25: 512.5 kopecks go up, not to the even 512",
         dish(10.25, 0.5),
         noAccount(),
         wholeOrder(),
         {10.25, 5.13, 0, 0}},
        {"1 % off 1.02, half a portion (doubles give 0.50)",
         dish(1.02, 0.5),
         account(1, 0),
         wholeOrder(),
         {1.0098, 0.51, 0, 0.0051}},
        {"1 % off 3.51 (doubles give 3.48)",
         dish(3.51),
         account(1, 0),
         wholeOrder(),
         {3.4749, 3.47, 0, 0.0351}},
        {"unit price read back as stored (unrounded it gives 204.50)",
         dish(245.73, 1.46),
         account(50, 0, 7),
         perLine(),
         {140.065, 204.49, 25.112, 179.3829}},
    });
}

TEST(LinePricing, EffectiveDiscountPercent)
{
    const struct
    {
        const char *name;
        OrderPricingState state;
        int percent2;
        int want;
    } cases[] = {
        {"no account", noAccount(), 5, 0},
        {"DiscountOn false hides the account's percent",
         [] {
             OrderPricingState s = account(10, 1);
             s.DiscountOn = false;
             return s;
         }(),
         5, 0},
        {"mode 1, dish maximum below", account(10, 1), 5, 5},
        {"mode 1, dish maximum equal", account(10, 1), 10, 10},
        {"mode 1, dish maximum above", account(10, 1), 15, 10},
        {"mode 1, empty dish maximum", account(10, 1), 0, 0},
        {"mode 0 ignores the maximum", account(10, 0), 5, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The effective percent is zero without DiscountOn. In mode 1 it is the smaller of the
        // account's and dish's percents, and 0 when the dish maximum is 0. Mode 0 ignores the dish
        // maximum.
        EXPECT_EQ(EffectiveDiscountPercent(dish(100.00, 1, 0, c.percent2), c.state), c.want);
    }
}

TEST(OrderTotals, MarkupModesAndPercents)
{
    const std::vector<LineInput> twoLines = {dish(12.34, 1), dish(5.05, 3)};
    const struct
    {
        const char *name;
        std::vector<LineInput> lines;
        OrderPricingState state;
        PricingSettings settings;
        // In whole-order mode the base is 12.34 + 3 × 5.05 = 27.49. The markup is 10 % of that
        // base, 2.749, rounded to 2.75, even when the lines are discounted. Discounted at 10 %,
        // the lines come to 11.11 + 13.64 = 24.75, so 27.50 is due.
        OrderTotals want; // base, lineSum, OrderMarkupSum, due
        const char *shown;
    } cases[] = {
        {"whole order 10 %: one markup on the base sum",
         twoLines,
         noAccount(10),
         wholeOrder(),
         {27.49, 27.49, 2.75, 30.24},
         "30,24"},
        {"122.5 kopecks of markup go to the even 122",
         {dish(12.25, 1)},
         noAccount(10),
         wholeOrder(),
         {12.25, 12.25, 1.22, 13.47},
         "13,47"},
        {"whole-order markup on the base prices of discounted lines",
         twoLines,
         account(10, 0, 10),
         wholeOrder(),
         {27.49, 24.75, 2.75, 27.50},
         "27,50"},
        {"markup 0", twoLines, noAccount(0), wholeOrder(), {27.49, 27.49, 0, 27.49}, "27,49"},
        {"a negative percent is no markup",
         twoLines,
         noAccount(-5),
         wholeOrder(),
         {27.49, 27.49, 0, 27.49},
         "27,49"},
        // 5.05 is stored as 5.0499999..., so its 10 % is 50 kopecks, not 51.
        {"per-line mode: the lines carry the markup, none on the order",
         twoLines,
         noAccount(10),
         perLine(),
         {27.49, 30.22, 0, 30.22},
         "30,22"},
        {"empty order", {}, noAccount(10), wholeOrder(), {0, 0, 0, 0}, "0,00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const OrderTotals got = orderTotals(c.lines, c.state, c.settings);
        EXPECT_DOUBLE_EQ(got.base, c.want.base);
        EXPECT_DOUBLE_EQ(got.lineSum, c.want.lineSum);
        EXPECT_DOUBLE_EQ(got.OrderMarkupSum, c.want.OrderMarkupSum);
        EXPECT_DOUBLE_EQ(got.due, c.want.due);
        // formatFixed shows the due sum with two decimals and a comma.
        EXPECT_EQ(formatFixed(got.due, 2), c.shown);
    }
}
