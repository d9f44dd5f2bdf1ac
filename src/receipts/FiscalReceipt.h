// A sale receipt for the fiscal registrar, its lines and discounts, and the kopecks it holds:
// the receipt's total is the amount the customer owes. Printing it is the fiscal driver's part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kassa {

struct LinePrice;

struct FiscalSaleLine
{
    std::string Name;
    double Price = 0; // roubles, whole kopecks
    double Quantity = 0;

    bool operator==(const FiscalSaleLine &) const = default;
};

struct FiscalSale
{
    std::vector<FiscalSaleLine> lines; // the markup line, when due, is the last
    int64_t discountKop = 0;           // the account discount; registered from one kopeck
    bool couponField = false;          // the caption "Скидка на сумму талонов"
    int64_t couponKop = 0;             // the coupon discount after the account discount
};

// Price × quantity of one sale line as the registrar books it: the price in whole kopecks,
// the quantity in thousandths, the product rounded to the kopeck (halves up).
int64_t registrarLineKop(double price, double quantity);

// The sum the registrar holds before discounts.
int64_t registrarSumKop(const std::vector<FiscalSaleLine> &lines);

// One order line as the registrar is to book it, never for less than the line's SUMMA, so the
// receipt's total comes down to the amount due by the account discount alone. The unit price
// is CENA, plus the line's share of its markup in per-line mode. A quantity in whole
// thousandths keeps that price × quantity, unless the registrar's rounding would book less than
// SUMMA; any other quantity (the table keeps four decimals, the registrar three) is one unit at
// the line's amount before the account discount, at least SUMMA, with quantity and unit price
// appended to the name: "Сыр 0,3334 x 100,00".
FiscalSaleLine fiscalSaleLine(const std::string &name, double cena, double kolvo,
                              const LinePrice &priced, bool perLine, char decimalSeparator);

} // namespace kassa
