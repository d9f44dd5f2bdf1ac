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

struct FiscalSaleLine
{
    std::string Name;
    double Price = 0; // whole kopecks
    double Quantity = 0;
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

// The driver's failure text: the registrar's own description in the box's fixed wording, with
// the member named for AddField and PrintField.
std::string fiscalFailureMessage(std::string_view description, std::string_view member = {});

// Prints one sale receipt: enable, sale mode, the lines, the account discount, the coupon
// field and discount, close. `opened` runs once the check is open on the registrar and
// `closed` once it has been closed (printed). nullopt on success, else the message to show;
// on failure the registrar is left as it is, enabled and with whatever check it has open.
std::optional<std::string> printFiscalSale(FiscalDriver &driver, const FiscalSale &sale,
                                           const std::function<void()> &opened,
                                           const std::function<void()> &closed);

} // namespace kassa
