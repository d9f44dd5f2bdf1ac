#include "receipts/FiscalReceipt.h"

#include "pricing/LinePricing.h"
#include "pricing/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kassa {

namespace {

int64_t kopecksOf(double roubles)
{
    return R(static_cast<long double>(roubles) * 100);
}

// n / d rounded to the nearest whole, halves away from zero, as the registrar rounds; d > 0.
int64_t divideHalfUp(int64_t n, int64_t d)
{
    return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

// A quantity the registrar takes as it is: a positive whole number of thousandths. The error
// of a quantity read from its decimal text is far below the tolerance even at the largest
// quantity the order table holds.
bool inWholeThousandths(double quantity)
{
    const long double milli = static_cast<long double>(quantity) * 1000;
    return milli >= 1 && std::fabs(milli - std::round(milli)) <= 1e-6L;
}

} // namespace

int64_t registrarLineKop(double price, double quantity)
{
    const int64_t priceKop = R(static_cast<long double>(price) * 100);
    const int64_t milli = R(static_cast<long double>(quantity) * 1000);
    const int64_t product = priceKop * milli;
    return product >= 0 ? (product + 500) / 1000 : -((-product + 500) / 1000);
}

int64_t registrarSumKop(const std::vector<FiscalSaleLine> &lines)
{
    int64_t sum = 0;
    for (const FiscalSaleLine &l : lines)
        sum += registrarLineKop(l.Price, l.Quantity);
    return sum;
}

FiscalSaleLine fiscalSaleLine(const std::string &name, double cena, double kolvo,
                              const LinePrice &priced, bool perLine, char decimalSeparator)
{
    double price = cena;
    if (perLine && kolvo != 0)
        price = cena + priced.NACENKA / kolvo;
    const int64_t priceKop = kopecksOf(price);
    const double registeredPrice = static_cast<double>(priceKop) / 100;
    const int64_t dueKop = kopecksOf(priced.SUMMA);
    if (inWholeThousandths(kolvo) && registrarLineKop(registeredPrice, kolvo) >= dueKop)
        return {name, registeredPrice, kolvo};

    // The amount before the account discount, so the receipt shows that discount as it does
    // for every other line; raised to SUMMA where SUMMA's half-kopeck bias or a price finer
    // than a kopeck comes out above it.
    const int64_t tenThousandths = R(static_cast<long double>(kolvo) * 10000);
    if (tenThousandths != 0 &&
        std::llabs(priceKop) > std::numeric_limits<int64_t>::max() / std::llabs(tenThousandths))
        throw std::overflow_error("Invalid floating point operation");
    const int64_t amountKop = std::max(divideHalfUp(priceKop * tenThousandths, 10000), dueKop);
    return {name + " " + formatUpTo(kolvo, 4, decimalSeparator) + " x " +
                formatFixed(registeredPrice, 2, decimalSeparator),
            static_cast<double>(amountKop) / 100, 1};
}

} // namespace kassa
