// The serial receipt printer after the commit: the receipt rendered, the port opened by name,
// every send bounded in time, the pauses shown through the print notice, the port closed.
#pragma once

#include "closing/Closing.h"
#include "printers/SerialPort.h"
#include "receipts/SerialReceipt.h"

#include <functional>
#include <memory>

namespace kassa {

class Dialogs;
class Transaction;

inline constexpr int PrintNoticeDelayMs = 2500;

class SerialReceiptPrinter : public ReceiptPrinter
{
public:
    // `pause` shows the print notice for the given milliseconds (Form_White on the station);
    // false when the program is ending meanwhile, which ends the receipt there.
    SerialReceiptPrinter(Transaction &read, Dialogs &dialogs, std::unique_ptr<SerialPort> port,
                         SerialPortParams params, SerialReceiptSettings settings,
                         std::vector<std::string> header, std::vector<std::string> tail,
                         std::function<bool(int)> pause);

    // False only when the port could not be opened: the stored order stays on the screen.
    // Failed sends are reported one by one and the receipt goes on.
    bool print(const ClosedOrder &order) override;
    bool printOwed(const ReceiptData &closingPart, int64_t orderKey) override;

    // The same for receipt data already gathered (the benchmark and the tests).
    bool send(const ReceiptData &data);

private:
    Transaction &read_;
    Dialogs &dialogs_;
    std::unique_ptr<SerialPort> port_;
    SerialPortParams params_;
    SerialReceiptSettings settings_;
    std::vector<std::string> header_;
    std::vector<std::string> tail_;
    std::function<bool(int)> pause_;
};

std::string serialOpenFailureText(const std::string &ComPortName);
extern const char *const SerialPrintErrorText;

} // namespace kassa
