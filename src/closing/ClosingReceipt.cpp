/*
 * Rebuilds a receipt's closing part from a closing's input by pricing every line again with
 * priceLine, then, for a committed order, passes that part with the order's key, the open
 * transaction, `header` and `tail` to completeReceipt. Because the lines are priced from
 * ClosingInput alone, the same part can be made again later for an order whose receipt is still
 * owed.
 */
#include "closing/ClosingReceipt.h"

#include "closing/Closing.h"
#include "pricing/LinePricing.h"

namespace kassa {

ReceiptData receiptClosingPart(const ClosingInput &in, double MoneyGiven)
{
    ReceiptData d;
    d.typedAmount = in.CB_SummaKassa;
    d.MoneyGiven = MoneyGiven;
    d.perLine = in.pricingSettings.MarkupMode == MarkupMode::PerLine;
    d.OrderMarkupSum = in.pricing.OrderMarkupSum;
    d.DiscountPercent = in.pricing.DiscountPercent;
    for (const DbfLine &line : in.lines) {
        // A line with no KOLVO is priced and printed with quantity 0, and that same quantity goes
        // into the item.
        const LineInput li{line.CENA, line.SECTION, line.KOLVO.value_or(0), line.PERCENT2};
        const LinePrice p = priceLine(li, in.pricing, in.pricingSettings);
        d.items.push_back({line.NAME, line.CENA, li.KOLVO, p.NACENKA, p.SUMMA});
    }
    // The whole-order markup line appears only when it is switched on, the markup is at least one
    // kopeck after receiptKopecks, markups are not per line, and the cashier did not type the
    // amount. With PerLine mode, each line's NACENKA already carries the markup.
    d.markupLine = in.markupLineOn && receiptKopecks(in.pricing.OrderMarkupSum) > 0 && !d.perLine &&
                   !d.typedAmount;
    return d;
}

ReceiptData readReceiptData(const ClosedOrder &order, Transaction &read,
                            const std::vector<std::string> &header,
                            const std::vector<std::string> &tail)
{
    return completeReceipt(receiptClosingPart(order.input, order.result.MoneyGiven),
                           order.result.OrderKey, read, header, tail);
}

} // namespace kassa
