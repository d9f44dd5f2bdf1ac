// A sale receipt on the fiscal registrar, through the driver's members, and the kopecks it
// holds: the receipt's total is the amount the customer owes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kassa {

class FiscalDriver;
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

// The driver's failure text: the registrar's own description in the box's fixed wording, with
// the member named for AddField and PrintField.
std::string fiscalFailureMessage(std::string_view description, std::string_view member = {});

// The moments of a sale the caller keeps on its disk: after each, a crash leaves a record that
// tells how far the sale went. An exception from a step before `closed` ends the sale there
// (CloseCheck is then never sent) and goes to the caller.
struct FiscalSaleSteps
{
    std::function<void()> opening; // NewDocument is sent next: a check may exist from here on
    std::function<void()> opened;  // NewDocument succeeded: the check is open on the registrar
    std::function<void()> closing; // CloseCheck is sent next
    std::function<void()> closed;  // CloseCheck succeeded: the receipt is out
};

// Prints one sale receipt: enable, sale mode, the lines, the account discount, the coupon
// field and discount, close. nullopt on success, else the message to show; on failure the
// registrar is left as it is, enabled and with whatever check it has open: whether that check
// was printed is for the caller to ask the registrar (queryCheckOpen).
std::optional<std::string> printFiscalSale(FiscalDriver &driver, const FiscalSale &sale,
                                           const FiscalSaleSteps &steps);

// The registrar's answer whether a check is open: enable, ResultCode, GetStatus, CheckState.
// nullopt, with the reason in `why`, when it cannot answer.
std::optional<bool> queryCheckOpen(FiscalDriver &driver, std::string &why);

} // namespace kassa
