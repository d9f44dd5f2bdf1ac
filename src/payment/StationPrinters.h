// The page and serial receipt printers of this station, made from its settings and handed to
// the closing.
#pragma once

#include "payment/PageReceiptPrinter.h"
#include "payment/PrintQueue.h"

#include <memory>

namespace kassa {

class OrderClosing;
class ReceiptPrinter;
class TForm_White;
class TillContext;
class Transaction;

// What the printers are made from: the station's settings and boxes, the connection's read
// transaction, the pause screen of the serial printer, and where a page goes.
struct StationPrinterLinks
{
    TillContext &till;
    Transaction &read;
    TForm_White *white;
    PageReceiptPrinter::PrinterSource pagePrinter;
    PrintQueueStateSource pageQueueState;
};

struct StationPrinters
{
    std::unique_ptr<ReceiptPrinter> page;
    std::unique_ptr<ReceiptPrinter> serial;
};

// The serial printer only when the station has one; the page printer always (it is chosen
// when no other way out is set up).
std::unique_ptr<StationPrinters> attachStationPrinters(OrderClosing &closing,
                                                       const StationPrinterLinks &links);

} // namespace kassa
