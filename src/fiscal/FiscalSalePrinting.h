// A sale receipt printed on the fiscal registrar through the driver's members, and the
// registrar's word on an open check: what the closing and the settling of kept sales ask of it.
#pragma once

#include "receipts/FiscalReceipt.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kassa {

class FiscalDriver;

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
