#include "pricing/LinePricing.h"

#include "db/Rounding.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace kassa {

// The kopecks of every desk must come out the same, so intermediates are held exactly as wide
// as the processor's extended format; a platform with another long double would price
// differently.
static_assert(std::numeric_limits<long double>::digits == 64,
              "line pricing needs 80-bit extended long double");

namespace {

using Ext = long double;

bool lineMarkupSwitchedOff(int section, const PricingSettings &settings)
{
    return section >= 1 && section <= static_cast<int>(settings.NoLineMarkup.size()) &&
           settings.NoLineMarkup[static_cast<size_t>(section - 1)];
}

} // namespace

int64_t R(long double x)
{
    const long double whole = roundHalfEven(x);
    constexpr long double limit = 9223372036854775808.0L; // 2^63
    if (!(whole >= -limit && whole < limit))
        throw std::overflow_error("Invalid floating point operation");
    return static_cast<int64_t>(whole);
}

int EffectiveDiscountPercent(const LineInput &line, const OrderPricingState &state)
{
    if (!state.DiscountOn)
        return 0;
    if (state.DiscountMode == 1 && line.PERCENT2 < state.DiscountPercent)
        return line.PERCENT2;
    return state.DiscountPercent;
}

LinePrice priceLine(const LineInput &line, const OrderPricingState &state,
                    const PricingSettings &settings)
{
    const double cena = line.CENA;

    // Discounted unit price, not rounded.
    double b = cena;
    if (state.DiscountOn) {
        const int percent = EffectiveDiscountPercent(line, state);
        b = static_cast<double>(Ext(cena) - Ext(cena) * percent / 100);
    }

    // Marked-up unit price. The markup is taken from the base price, never from b.
    double c = cena;
    if (settings.MarkupMode == MarkupMode::PerLine &&
        !lineMarkupSwitchedOff(line.SECTION, settings)) {
        if (settings.RoundLines) {
            // Kopecks of the marked-up price, snapped to the step; with no markup this still
            // snaps the base price.
            // In 64 bits: any percent the markup list can hold, plus the hundred, fits.
            const int64_t kopecks = R(Ext(cena) * (100 + int64_t{state.OrderMarkupPercent}));
            const int64_t steps = R(Ext(kopecks) / settings.RoundStep);
            c = static_cast<double>(Ext(steps * settings.RoundStep) / 100);
        } else {
            c = static_cast<double>(Ext(cena) + Ext(R(Ext(cena) * state.OrderMarkupPercent)) / 100);
        }
    }

    LinePrice out;
    out.MY_CENA = static_cast<double>(Ext(b) + c - cena);
    out.NACENKA = static_cast<double>((Ext(c) - cena) * line.KOLVO);
    out.SKIDKA = static_cast<double>((Ext(cena) - b) * line.KOLVO);
    // The sum is taken from the unit price as stored, and the 0.0001 rouble makes an exact half
    // kopeck go up rather than to the even neighbour.
    const Ext sumKopecks = (Ext(line.KOLVO) * out.MY_CENA + 0.0001L) * 100;
    out.SUMMA = static_cast<double>(Ext(R(sumKopecks)) / 100);
    return out;
}

OrderTotalsAccumulator::OrderTotalsAccumulator(const OrderPricingState &state,
                                               const PricingSettings &settings)
    : state_(state)
    , settings_(settings)
{
}

void OrderTotalsAccumulator::add(const LineInput &line)
{
    base_ = static_cast<double>(Ext(base_) + Ext(line.KOLVO) * line.CENA);
    lineSum_ = static_cast<double>(Ext(lineSum_) + priceLine(line, state_, settings_).SUMMA);
}

OrderTotals OrderTotalsAccumulator::totals() const
{
    OrderTotals t;
    t.base = base_;
    t.lineSum = lineSum_;
    // One markup on the undiscounted base prices, rounded to whole kopecks.
    if (state_.OrderMarkupPercent >= 1 && settings_.MarkupMode == MarkupMode::WholeOrder)
        t.OrderMarkupSum =
            static_cast<double>(Ext(R(Ext(state_.OrderMarkupPercent) * base_)) / 100);
    t.due = static_cast<double>(Ext(lineSum_) + t.OrderMarkupSum);
    return t;
}

OrderTotals orderTotals(std::span<const LineInput> lines, const OrderPricingState &state,
                        const PricingSettings &settings)
{
    OrderTotalsAccumulator acc(state, settings);
    for (const LineInput &line : lines)
        acc.add(line);
    return acc.totals();
}

} // namespace kassa
