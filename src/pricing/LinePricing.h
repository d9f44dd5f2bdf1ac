// Line pricing: unit price, line sum, markup and discount of an order line, and the order total.
#pragma once

#include "db/WorkstationSettings.h"

#include <cstdint>
#include <span>
#include <string>

namespace kassa {

// Rounds to the nearest integer, halves to the even neighbour (10.5 gives 10, 11.5 gives 12),
// whatever the floating-point environment's rounding mode is. Amounts rounded with it are kopeck
// counts, far inside the 64-bit range; NaN or a value beyond that range throws
// std::overflow_error, like the processor's invalid-operation fault would.
int64_t R(long double x);

// The pricing values of the order in progress. They live for the whole run; order entry, the
// markups screen, the personal accounts and the reset write them. The defaults are those at
// program start.
struct OrderPricingState
{
    int32_t OrderMarkupPercent = 0; // 0 = no markup
    std::string OrderMarkupName;
    double OrderMarkupSum = 0; // whole-order markup found by the last totals run
    bool DiscountOn = false;   // a personal-account discount is in force
    int32_t DiscountMode = 1;  // the account's TIP; 1 caps a line's discount at its PERCENT2
    int32_t DiscountPercent = 0;
    int64_t AccountKod = 0; // LS.KOD of the assigned account
};

// What the pricing reads from an order line.
struct LineInput
{
    double CENA = 0;  // base unit price, roubles
    int SECTION = 0;  // menu section; 1 to 5 have a per-line markup switch
    double KOLVO = 0; // quantity, fractions allowed
    int PERCENT2 = 0; // the dish's maximum discount percent; the caller passes 0 for an empty one
};

// The calculated fields of a line.
struct LinePrice
{
    double MY_CENA = 0; // unit price charged, not rounded
    double SUMMA = 0;   // line sum, whole kopecks
    double NACENKA = 0; // markup of the whole line, not rounded
    double SKIDKA = 0;  // discount of the whole line, not rounded
};

// The discount percent of one line: 0 without an account discount; with mode 1 the account's
// percent capped by the dish's maximum; with any other mode the account's percent.
int EffectiveDiscountPercent(const LineInput &line, const OrderPricingState &state);

// Prices one line. Products and sums are formed in 80-bit extended precision; the discounted
// and marked-up unit prices, and the four results, are stored as doubles, and the results
// depend on exactly those steps, so the kopecks agree with the sums stored by other desks.
LinePrice priceLine(const LineInput &line, const OrderPricingState &state,
                    const PricingSettings &settings);

struct OrderTotals
{
    double base = 0;           // sum of KOLVO x CENA: undiscounted, without markup
    double lineSum = 0;        // sum of the lines' SUMMA
    double OrderMarkupSum = 0; // whole-order markup; 0 in per-line mode or below 1 %
    double due = 0;            // amount due: lineSum + OrderMarkupSum
};

// Adds up the lines of an order in table order, so that a caller can feed them straight from
// its table without gathering them first.
class OrderTotalsAccumulator
{
public:
    OrderTotalsAccumulator(const OrderPricingState &state, const PricingSettings &settings);

    void add(const LineInput &line);
    OrderTotals totals() const;

private:
    OrderPricingState state_; // copies: a caller may pass temporaries
    PricingSettings settings_;
    double base_ = 0;
    double lineSum_ = 0;
};

// The order total of all lines. The caller stores the result's OrderMarkupSum in its state.
OrderTotals orderTotals(std::span<const LineInput> lines, const OrderPricingState &state,
                        const PricingSettings &settings);

} // namespace kassa
