// Pending records: an order whose fiscal receipt is being printed or has been printed, or whose
// commit was cut off with the server's answer unknown, kept on the till's disk until the order
// is on the server, so that a sale is never lost and never stored or printed twice.
#pragma once

#include "closing/ClosingRows.h"
#include "receipts/ReceiptData.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kassa {

enum class PendingPhase
{
    Printing, // written before the check was opened on the registrar
    Open,     // the registrar opened the check; CloseCheck has not been sent
    Closing,  // CloseCheck is being sent: a check no longer open means a printed receipt
    Printed,  // the registrar closed the check, or the sale needs no receipt from this till:
              // the sale went through and the order is stored unless the server has it
    Void,     // the receipt is known not to have been printed: the order the sale committed
              // before printing (its number taken, not closed) is to be withdrawn
    Asking,   // only a supervisor can tell whether the receipt printed (its check vanished
              // though CloseCheck was never sent): the registrar is not asked again
    Committing, // a page or serial sale whose commit is being sent, its receipt owed: an order
                // on the server went through and owes the receipt; no order, no sale
};

// A supervisor's answer whether the receipt of a sale was printed, and who gave it.
struct SupervisorAnswer
{
    bool printed = false;
    int64_t kod = 0;
    std::string login;

    bool operator==(const SupervisorAnswer &) const = default;
};

// The printer a receipt is owed on.
enum class OwedPrinter
{
    Page,
    Serial,
};

// The receipt of a sale whose commit was cut off before its printer could print it: printed
// once the order is known to be on the server, and only then, so it always carries the order's
// number. The closing's part is kept (receiptClosingPart); the printer adds its header and tail
// and reads the rest from the server.
struct OwedReceipt
{
    OwedPrinter printer = OwedPrinter::Page;
    ReceiptData closingPart;
};

struct PendingOrder
{
    PendingPhase phase = PendingPhase::Printing;
    ZakazRow zakaz;
    std::vector<ZakazStrRow> lines;
    std::string LogText;
    int64_t userKod = 0; // the log entry's user: the cashier of the sale, not of the replay
    std::string userLogin;
    std::optional<ActionRow> action;    // the server variant's print request
    std::optional<OwedReceipt> receipt; // the page and serial variants' receipt, not yet printed
    // The supervisor's answer, kept until the act it decides is committed with its log entry.
    std::optional<SupervisorAnswer> answer;
};

// The records live in this folder of the program folder, one file per order.
std::filesystem::path pendingFolder(const std::filesystem::path &programFolder);
std::filesystem::path pendingFile(const std::filesystem::path &programFolder, int64_t orderKey);

// The phase as a record names it.
const char *pendingPhaseName(PendingPhase phase);

// UTF-8 "key=value" lines; texts escaped so that any value survives.
std::string serializePending(const PendingOrder &order);
// nullopt for a damaged record.
std::optional<PendingOrder> parsePending(std::string_view text);

// Written through a temporary, flushed to the disk and renamed (the folder flushed too; a
// folder made here is flushed into the program folder as well).
void writePending(const std::filesystem::path &programFolder, const PendingOrder &order);
void removePending(const std::filesystem::path &programFolder, int64_t orderKey);
// The record files present, in key order.
std::vector<std::filesystem::path> listPending(const std::filesystem::path &programFolder);

} // namespace kassa
