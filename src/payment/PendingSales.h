// Settling the sales this till keeps on its disk: printed ones stored on the server, ones never
// printed dropped, and the registrar asked about a check whose fate the till did not see.
#pragma once

#include "payment/PendingOrders.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kassa {

class Dialogs;
class FiscalDriver;
class ReceiptPrinter;
class Transaction;

// A supervisor's answer whether the receipt of a sale was printed, and who gave it.
struct SupervisorAnswer
{
    bool printed = false;
    int64_t kod = 0;
    std::string login;
};

// Asked with nothing held on the server; nullopt when no supervisor answered (the record waits
// for the next start).
using AskPrinted = std::function<std::optional<SupervisorAnswer>(const PendingOrder &)>;

// What one settling run did.
struct ReplayResult
{
    int stored = 0;  // orders written to the server
    int dropped = 0; // records of orders already on the server, or never printed
    int kept = 0;    // records left for a later settling, stored ones owing a receipt among them
    int printed = 0; // owed receipts printed (or tried: a failed print is not tried again)
    bool messageShown = false;
};

// What the registrar tells of a sale's check once its printing did not end in a plain success.
enum class CheckFate
{
    NotPrinted, // no check of it is open (an open one has just been cancelled)
    Printed,    // CloseCheck was sent and no check is open: the receipt is out
    Vanished,   // the check is gone though CloseCheck was never sent by this till
    Unknown,    // the registrar cannot answer (the reason is given)
};

class PendingSales
{
public:
    PendingSales(std::filesystem::path folder, Transaction &write, Dialogs &dialogs);
    ~PendingSales();
    PendingSales(const PendingSales &) = delete;
    PendingSales &operator=(const PendingSales &) = delete;

    void setFiscal(FiscalDriver *fiscal);
    void setAskPrinted(AskPrinted ask);
    void setRetry(int attempts, std::chrono::milliseconds wait);
    // The printers of the receipts owed by kept sales. A record whose printer is not set (at
    // start, before the payment screen has its printers) is stored but kept, so that the first
    // settling with the printer prints its receipt; none is printed before the order is stored.
    void setPrinters(ReceiptPrinter *page, ReceiptPrinter *serial);
    const std::filesystem::path &folder() const;

    // Settles every record, before anything new goes to the server or the registrar. Its
    // messages are shown at the end, with the write transaction rolled back; a record that
    // cannot be settled for a cause of this till (damaged, no driver, a registrar that does
    // not answer) is reported once in the run, not at every closing.
    ReplayResult settle();

    // A record may still have its check open on the registrar: a sale or a report there now
    // would cancel it, so none may start until the record is settled.
    bool registrarBusy() const;

    // The fate of the check of a sale from the phase its record reached, asked of the registrar
    // (GetStatus, then CheckState). An open check is cancelled first.
    CheckFate checkFate(PendingPhase phase, std::string &why);

    enum class Store
    {
        Stored,
        AlreadyStored,
        Failed,
    };
    // Stores a printed sale as it was printed: same key, same rows, the sale's own log entry.
    // Tried again on another till's lock. Leaves the write transaction inactive.
    Store store(const PendingOrder &p, std::string &error);
    // Removes the order a fiscal sale committed before printing, once its receipt is known not
    // to have been printed (nothing happens to an order in any other status, or none). False,
    // with the server's words, when the server could not be asked. Leaves the write
    // transaction inactive.
    bool withdraw(int64_t orderKey, std::string &error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The sale as a supervisor is shown it: key, server time, total and lines.
std::string pendingSaleDescription(const PendingOrder &p);
// The box after a printed sale whose order could not be stored yet.
std::string pendingFailureText(int64_t key, const std::string &error);
// The server's words end with their own full stop; the sentence they go into has its own.
std::string withoutStop(std::string text);

// Start-up's settling with a one-off PendingSales (no supervisor to ask).
ReplayResult replayPendingOrders(const std::filesystem::path &folder, Transaction &write,
                                 Dialogs &dialogs, FiscalDriver *fiscal);

} // namespace kassa
