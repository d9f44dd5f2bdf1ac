// The page and serial receipt printers of this station, made from its settings and handed to
// the closing.
#pragma once

#include "printers/PageReceiptPrinter.h"
#include "printers/PrintQueue.h"

#include <functional>
#include <memory>

namespace kassa {

class OrderClosing;
class ReceiptPrinter;
class TillContext;
class Transaction;

// What the printers are made from: the station's settings and boxes, the connection's read
// transaction, the serial printer's pause, and where a page goes.
struct StationPrinterLinks
{
    TillContext &till;
    Transaction &read;
    // Shows the print notice for the given milliseconds and returns when it has closed; empty
    // where there is no screen to show it on.
    std::function<void(int)> printNotice;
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
