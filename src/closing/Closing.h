// The closing of an order into the server: the checks, the order and its lines in the write
// transaction, CLOSE_ZAKAZ, PrtZakaz.txt, the log text, and the receipt variant that prints or
// queues it. Widget-free: the payment screen, the tests and the benchmark drive it alike.
#pragma once

#include "closing/PendingSales.h"
#include "db/Transaction.h"
#include "order/DbfTable.h"
#include "pricing/LinePricing.h"
#include "startup/LoginResults.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kassa {

class DeviceWork;
class Dialogs;
class EventLog;
class FiscalDriver;
class Transaction;

// How the receipt leaves the till.
enum class ReceiptVariant
{
    Server,      // a print request in ACTIONS_TURN, committed with the order
    Serial,      // a receipt printer on a serial port; prints after the commit
    Fiscal,      // the fiscal registrar; prints between the order's commit and its closing
    PagePrinter, // the default page printer; prints after the commit
};

// "Через сервер" wins over everything; then the serial printer, then the registrar, and the
// page printer when none of them is set up.
ReceiptVariant chooseReceiptVariant(bool printViaServer, bool ComEnabled, bool FiscalOn);

// Attempts of one press when CLOSE_ZAKAZ fails or a write meets another till's lock. The wait
// for the lock is the write transaction's (DefaultWriteLockTimeoutSeconds, db/Transaction.h).
inline constexpr int ClosingAttempts = 3;

// Everything one press of "Чек" closes, as the screens hold it at that moment.
struct ClosingInput
{
    // TKassa: every live line in table order (KOD, NAME, CENA, KOLVO, SECTION, PERCENT2); the
    // calculated fields are priced again from `pricing` and `pricingSettings`.
    std::vector<DbfLine> lines;
    OrderPricingState pricing;
    PricingSettings pricingSettings;

    // The payment screen.
    double SummaZakaz = 0;
    bool TalonUsed = false;
    double SummaTalon = 0; // the coupon dialog's sum
    std::string Panel1;    // the money display's text, as typed ("" when empty)
    bool CB_SummaKassa = false;
    bool CB_NoPrintCheck = false;

    // The order's total as the order screen shows it, in whole kopecks: a number from the
    // order itself, never a display's text read back.
    int64_t totalKopecks = 0;

    // CurrentUserKod, CurrentUserName, CurrentShiftKod and CurrentMenuKod (the shift row taken
    // at login: its KOD and KOD_MENU go into the order).
    LoginResults login;

    // The station.
    std::filesystem::path folder; // the program folder: PrtZakaz.txt and the pending records
    char TimeSeparator = ':';
    ReceiptVariant variant = ReceiptVariant::PagePrinter;
    bool FiscalOn = false;    // KOD_ACTION of the server variant's request
    bool markupLineOn = true; // no `nac-fiskal` row: receipts carry the whole-order markup line
};

// The screen's side of a closing. The first three are the finishing steps the variants call in
// their own order (the fourth, CommitWithLog, is the core's own). The rest have empty defaults.
class ClosingScreen
{
public:
    virtual ~ClosingScreen() = default;

    // Every quantity button of the order screen in use hidden and without caption; the
    // personal-account lines of both order screens emptied and hidden.
    virtual void ClearDishButtons() = 0;
    // TKassa to its first line, the normal face colour, OrderOpen := false.
    virtual void ReleaseOrderScreen() = 0;
    // The main screen's reset in its payment-screen path, the markup labels hidden,
    // CB_SummaKassa unticked.
    virtual void ResetAfterClose() = 0;

    // A stored order whose receipt failed keeps its lines on the screen, but not its pricing:
    // the next order must not inherit this customer's discount or markup.
    virtual void resetPricing() {}
    // An order without lines: the main screen's reset.
    virtual void pressReset() {}
    // A refused typed amount: CB_SummaKassa unticked.
    virtual void untickSummaKassa() {}
    // The money display got "0" + separator + "00" because it was empty.
    virtual void setMoneyDisplay(const std::string & /*text*/) {}
    // The fiscal receipt carried the coupon discount: the coupon result dialog's three
    // displays emptied, SummaTalon := 0, TalonUsed := false.
    virtual void couponsPrinted() {}
    // The shift or the menu changed on the server: the main screen closes and the program ends.
    virtual void endProgram() {}
    // The payment was left or the program is ending (a stop button pressed while a box was
    // up): the closing makes no sale.
    virtual bool abandoned() const { return false; }
};

// What the server and the registrar hold for one closing, and what a press returns.
enum class ClosingOutcome
{
    Stored,      // committed: the order, its lines, the request or receipt, the log entry
    Pending,     // paid, but the commit failed: the order is kept in a pending record on this
                 // till and stored from it later (a page or serial receipt is printed then);
                 // the screen has been reset
    NotStored,   // refused or failed before the commit: nothing stored, the order kept
    EmptyOrder,  // no line: the screen was reset, nothing written
    ProgramEnds, // the shift or the menu changed: nothing stored, the program ends
};

struct ClosingResult
{
    ClosingOutcome outcome = ClosingOutcome::NotStored;
    bool stored = false;       // the order is on the server
    bool printed = false;      // a receipt came out of the registrar (fiscal variant)
    bool messageShown = false; // a box was shown (always with the write transaction inactive)

    // The sale went through (stored now or kept pending): show the change, close the screen.
    bool closed() const
    {
        return outcome == ClosingOutcome::Stored || outcome == ClosingOutcome::Pending;
    }

    // Working values of the last attempt.
    int64_t OrderKey = 0;
    double OrderTotal = 0;
    double AmountShortfall = 0;
    double LinesSum = 0;
    double MoneyGiven = 0;
    std::string LogText;
    std::string Panel1; // the money display after the closing ("0,00" when it was empty)
    int attempts = 0;   // closing attempts this press started (1 when no retry was needed)

    // How long the last attempt held the write transaction, from its start to its end (a
    // fiscal sale's two transactions together, the print between them not counted): the time
    // other tills' closings had to wait for this one.
    std::chrono::nanoseconds lockHeld{0};
    // The longest of this press's attempts, from its start to its commit or rollback: how long
    // one wait for another till's lock kept this till. A fiscal sale's attempt ends at its
    // first commit; each try at closing its order after the print counts as one of its own.
    std::chrono::nanoseconds longestAttempt{0};

    // Rows committed by this press.
    int zakazRows = 0;
    int zakazStrRows = 0;
    int actionsTurnRows = 0;
    int logRows = 0;
};

// Where a closing reaches the server, the registrar and the cashier: the connection's read and
// write transactions of Form_Base (never Form_Base itself), its event log, the Dialogs seam.
struct ClosingServices
{
    Transaction &read;
    Transaction &write;
    EventLog &log; // the user set at login; CommitWithLog writes through it
    Dialogs &dialogs;
    FiscalDriver *fiscal = nullptr; // null when the driver could not be loaded
    // The run's pending sales (settled at start and before X and Z reports too); without one
    // the closing keeps its own.
    PendingSales *pending = nullptr;
    // How the registrar's receipt is waited for; null runs it in place.
    DeviceWork *deviceWork = nullptr;
};

struct ClosingOptions
{
    int attempts = ClosingAttempts;
    // Between attempts, after the rollback: nothing is held while the till waits.
    std::chrono::milliseconds retryWait{100};
};

// A receipt printed after the commit (page and serial printers), set up by the station. It gets
// the committed order; true once the printer took the whole receipt, false (after the printer's
// own box) when it did not: the receipt then stays owed by the sale's record.
struct ClosedOrder;
struct ReceiptData;
class ReceiptPrinter
{
public:
    virtual ~ReceiptPrinter() = default;
    virtual bool print(const ClosedOrder &order) = 0;
    // The receipt owed by a sale's record, once its order is on the server: the closing's part
    // kept with the sale (receiptClosingPart), the printer's header and tail, the server's part
    // read for `orderKey`. False, after the printer's own box, when the printer did not take it
    // all; throws when nothing was printed (the server's part could not be read). A printer
    // that cannot print an owed receipt prints nothing.
    virtual bool printOwed(const ReceiptData & /*closingPart*/, int64_t /*orderKey*/)
    {
        return false;
    }
};

struct ClosedOrder
{
    const ClosingInput &input;
    const ClosingResult &result; // OrderKey, OrderTotal, MoneyGiven, AmountShortfall, LinesSum
};

// The closing of the program's run: statements are prepared once and reused by every press.
class OrderClosing
{
public:
    explicit OrderClosing(ClosingServices services, ClosingOptions options = {});
    ~OrderClosing();
    OrderClosing(const OrderClosing &) = delete;
    OrderClosing &operator=(const OrderClosing &) = delete;

    // The page and serial variants print through these once they are set; without one the
    // order is stored and nothing is printed.
    void setPagePrinter(ReceiptPrinter *printer);
    void setSerialPrinter(ReceiptPrinter *printer);

    // One press of "Чек": first the pending records of earlier sales, then the core and the
    // variant of `input.variant`. Never throws: every failure is rolled back, then shown.
    ClosingResult close(const ClosingInput &input, ClosingScreen &screen);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kassa
