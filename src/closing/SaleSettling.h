// The fate of a sale kept on the till's disk, decided from its record, the registrar and the
// server: a counted order means its receipt printed, and a printed receipt means a counted
// order. Plain logic over three seams (the records, the server, the registrar), so that every
// kill point of two sales in a row can be tried on doubles in memory, and the till runs the same
// code against its files, Firebird and the registrar's driver.
//
// The rules that keep it sound:
// - a verdict goes to the record before the act it decides: "void" before CancelCheck and
//   before the withdrawal, "printed" before the order is finished or stored;
// - an open check belongs only to the newest record that may have opened it; any other record
//   never cancels a check;
// - a question only a supervisor can answer is a phase of the record: once asked, the registrar
//   is never asked about that sale again;
// - a supervisor's answer is kept in the record and logged in the transaction that acts on it.
#pragma once

#include "closing/PendingOrders.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kassa {

class DeviceWork;
class FiscalDriver;
class ReceiptPrinter;
struct FiscalSale;

// The server's words end with their own full stop; the sentence they go into has its own.
std::string withoutStop(std::string text);
// The box after a printed sale whose order could not be counted yet.
std::string pendingFailureText(int64_t key, const std::string &error);
// The box for a record that cannot be read: where it is and how the administrator settles it.
std::string damagedRecordText(const std::string &file, const std::string &error);

// What the server holds of a sale's order.
enum class OrderOnServer
{
    Absent,   // no row: never stored, or withdrawn
    Reserved, // committed with its number before its receipt printed (STATUS 2), not counted
    Closed,   // counted (any status above 2)
};

// The server as the settling needs it. Every act is one transaction of its own, which happened
// or did not; a throw leaves it unknown, and the next settling asks `state` again.
class SaleServer
{
public:
    virtual ~SaleServer() = default;

    // Whether a reserved order can be finished and withdrawn here: the database has the till's
    // closing script. Without it the till prints inside its one transaction.
    virtual bool twoStep() const = 0;
    virtual OrderOnServer state(int64_t key) = 0;
    // The reserved order counted with the sale's log entry (its close moment the reservation's),
    // and the supervisor's answer's entry when the record holds one.
    virtual void finish(const PendingOrder &sale) = 0;
    // The whole order written and counted with its log entry (and answer entry): a printed sale
    // whose order never reached the server.
    virtual void storeWhole(const PendingOrder &sale) = 0;
    // The reserved order removed, its number left as a gap, with a log entry naming the key and
    // the number (and the answer's entry).
    virtual void withdraw(const PendingOrder &sale) = 0;
};

// The records of kept sales, one per order key. `write` and `remove` are durable when they
// return; they throw when they could not be made so.
class SaleRecords
{
public:
    virtual ~SaleRecords() = default;

    struct Entry
    {
        std::string name;                  // the file, as the administrator finds it
        std::optional<PendingOrder> order; // nullopt: damaged or unreadable
        std::string error;                 // why it could not be read
    };

    virtual void write(const PendingOrder &sale) = 0;
    virtual void remove(int64_t key) = 0;
    // Every record, in key order.
    virtual std::vector<Entry> list() = 0;
};

// Who decides a sale the registrar cannot: asked with nothing held on the server; nullopt when
// no supervisor answered (the record waits, and is asked again at the next settling).
using AskSupervisor = std::function<std::optional<SupervisorAnswer>(const PendingOrder &)>;

// The seams of one settling run.
struct SettlingServices
{
    SaleRecords &records;
    SaleServer &server;
    FiscalDriver *fiscal = nullptr; // null: no driver loaded
    AskSupervisor askSupervisor;    // empty: nobody to ask (the record waits)
    ReceiptPrinter *page = nullptr; // printers of owed receipts; null: not yet set up
    ReceiptPrinter *serial = nullptr;
};

// What one settling run did, and what it has to tell.
struct SettlingReport
{
    int stored = 0;    // orders counted now (finished or written whole)
    int withdrawn = 0; // reserved orders removed: their receipts never printed
    int dropped = 0;   // records of sales already counted, or never made
    int kept = 0;      // records left for a later settling
    int printed = 0;   // owed receipts the printer took
    // Texts for the cashier, one per record that needs attention; each names its file once.
    struct Message
    {
        std::string key; // the record's file
        std::string text;
        // A cause of this till (a damaged record, a registrar that does not answer, a sale
        // waiting for its supervisor or its administrator) stays as it is until someone acts:
        // telling it at every press adds nothing. The server's refusals and a printer that did
        // not take an owed receipt may change between presses and are told each time.
        bool oncePerRun = false;
    };
    std::vector<Message> messages;
    bool registrarTouched = false; // the registrar was asked: disable it at the end
};

// Settles every record, in key order.
SettlingReport settleSales(SettlingServices &s);

// A record whose check may be open on the registrar: while one exists, no sale or report may
// start there (NewDocument would cancel that check, and its fate would never be known).
bool needsRegistrar(PendingPhase phase);

// The registrar's check and the sale it belongs to. The live closing calls it for its own sale
// (always the newest record); the settling for the owner of the registrar's check.
enum class CheckVerdict
{
    NotPrinted, // "void" is on disk; an open check has been cancelled (or will be by the next)
    Printed,    // "printed" is on disk: CloseCheck was sent and no check is open
    Vanished,   // no check open though CloseCheck was never sent: a supervisor's question
    Unknown,    // the registrar cannot answer, or the verdict could not be written: nothing done
};
CheckVerdict decideCheck(SaleRecords &records, FiscalDriver *fiscal, PendingOrder &sale,
                         std::string &why);

// The sale's own write transaction while it prints on the registrar.
class OpenSale
{
public:
    virtual ~OpenSale() = default;
    // Two-step: the order and its lines with their number, committed before the print.
    virtual void commitReservation() = 0;
    // One-step: the order counted with its log entry, committed after the print.
    virtual void commitClosed() = 0;
    // Never throws; leaves the transaction inactive.
    virtual void rollback() noexcept = 0;
};

// How a fiscal sale ended.
enum class SaleEnd
{
    Stored,      // printed and counted
    PrintedKept, // printed; the server did not take the order yet: its record stores it later
    NotPrinted,  // nothing printed; nothing counted (withdrawn, or the void record withdraws it)
    Doubt,       // whether it printed is unknown: the record keeps the sale
    NotStarted,  // nothing recorded, nothing committed: the order stays on the screen
};

struct SaleOutcome
{
    SaleEnd end = SaleEnd::NotStarted;
    std::string failure;                         // the driver's or the server's words, for the box
    bool failureIsError = false;                 // shown in the general error box
    std::string why;                             // why the registrar could not tell (Doubt)
    PendingPhase phase = PendingPhase::Printing; // the record's last phase on disk
    std::string storeError;                      // PrintedKept: why the order is not counted yet
    // Printed with a registrar's error after CloseCheck (told once the order is counted).
    std::string printedWithError;
    // The reservation's commit failed: the caller may try the closing again with a new key.
    bool reservationFailed = false;
    std::exception_ptr reservationError;
};

// One fiscal sale from its reservation (held in `open`) to its end: the record before the
// commit, the receipt with its phases on disk, then the order counted, or the verdict on disk
// and the order withdrawn. The write transaction is inactive when it returns.
SaleOutcome runFiscalSale(SaleRecords &records, SaleServer &server, FiscalDriver &fiscal,
                          OpenSale &open, PendingOrder sale, const FiscalSale &receipt,
                          DeviceWork *deviceWork);

} // namespace kassa
