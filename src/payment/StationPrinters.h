// The page and serial receipt printers of this station, made from its settings and handed to
// the closing.
#pragma once

#include <memory>

namespace kassa {

class OrderClosing;
class Program;
class ReceiptPrinter;

struct StationPrinters
{
    std::unique_ptr<ReceiptPrinter> page;
    std::unique_ptr<ReceiptPrinter> serial;
};

// The serial printer only when the station has one; the page printer always (it is chosen
// when no other way out is set up).
std::unique_ptr<StationPrinters> attachStationPrinters(OrderClosing &closing, Program &program);

} // namespace kassa
