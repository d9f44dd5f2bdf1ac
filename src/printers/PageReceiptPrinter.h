// The page receipt on the system's default printer (through the printing system, CUPS on
// Linux): one document per receipt, drawn by the page layout through a painter.
#pragma once

#include "closing/Closing.h"
#include "printers/PrintQueue.h"
#include "receipts/PageReceipt.h"

#include <QPrinter>

#include <functional>
#include <memory>

namespace kassa {

class Dialogs;
class Transaction;

// The default printer, or null when the system has none.
std::unique_ptr<QPrinter> defaultSystemPrinter();

// The print job's name: "Chek_<order number>_<hhmmss>" in plain ASCII letters, digits and
// underscores. The printing system and its queues (a PDF queue names its files by it) keep such
// a name as it is, where a Cyrillic one arrives mangled.
std::string receiptJobName(const ReceiptData &data);

class PageReceiptPrinter : public ReceiptPrinter
{
public:
    using PrinterSource = std::function<std::unique_ptr<QPrinter>()>;

    PageReceiptPrinter(Transaction &read, Dialogs &dialogs, PageReceiptSettings settings,
                       std::vector<std::string> header, std::vector<std::string> tail,
                       PrinterSource source = defaultSystemPrinter,
                       PrintQueueStateSource queueState = cupsPrintQueueState);

    // False, after the general error box, when nothing or not all was printed. Nothing is sent
    // to a queue that is stopped or whose printer is off line.
    bool print(const ClosedOrder &order) override;
    bool print(const ReceiptData &data);
    bool printOwed(const ReceiptData &closingPart, int64_t orderKey) override;

    // Pages of the last document.
    int pages() const { return pages_; }

private:
    Transaction &read_;
    Dialogs &dialogs_;
    PageReceiptSettings settings_;
    std::vector<std::string> header_;
    std::vector<std::string> tail_;
    PrinterSource source_;
    PrintQueueStateSource queueState_;
    int pages_ = 0;
};

} // namespace kassa
