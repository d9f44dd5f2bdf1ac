#include "payment/Closing.h"

namespace kassa {

ReceiptVariant chooseReceiptVariant(bool printViaServer, bool ComEnabled, bool FiscalOn)
{
    if (printViaServer)
        return ReceiptVariant::Server;
    if (ComEnabled)
        return ReceiptVariant::Serial;
    if (FiscalOn)
        return ReceiptVariant::Fiscal;
    return ReceiptVariant::PagePrinter;
}

} // namespace kassa
