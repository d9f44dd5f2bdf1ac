// The closing's part of a receipt, taken from the press that closed the order: the receipts'
// own data knows nothing of a closing, so what a press hands the printers is turned into it here.
#pragma once

#include "receipts/ReceiptData.h"

#include <string>
#include <vector>

namespace kassa {

struct ClosedOrder;
struct ClosingInput;
class Transaction;

// The closing's part of a receipt: the lines priced as the closing priced them, the money given
// and whether the receipt carries the whole-order markup line. No header or tail (the printer's)
// and nothing the server gives the order; a sale whose commit was cut off keeps this part until
// its order is known to be on the server.
ReceiptData receiptClosingPart(const ClosingInput &in, double MoneyGiven);

// The receipt of a committed order: the closing's part, `header` and `tail`, the server's part.
ReceiptData readReceiptData(const ClosedOrder &order, Transaction &read,
                            const std::vector<std::string> &header,
                            const std::vector<std::string> &tail);

} // namespace kassa
