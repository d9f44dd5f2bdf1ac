// Settling the sales this till keeps on its disk: printed ones stored on the server, ones never
// printed dropped, and the registrar asked about a check whose fate the till did not see.
#pragma once

#include "closing/PendingOrders.h"
#include "closing/SaleSettling.h"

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

// Asked with nothing held on the server; nullopt when no supervisor answered (the record waits
// for the next start).
using AskPrinted = AskSupervisor;

// What one settling run did.
struct ReplayResult
{
    int stored = 0;    // orders counted now
    int withdrawn = 0; // reserved orders removed: their receipts never printed
    int dropped = 0;   // records of orders already counted, or of sales never made
    int kept = 0;      // records left for a later settling, ones owing a receipt among them
    int printed = 0;   // owed receipts the printer took
    bool messageShown = false;
};

// What of the till's own scripts the database holds.
struct TillProcedures
{
    bool twoStep = false;      // till-closing.sql: reserve, finish, withdraw
    bool checkedClose = false; // till-user.sql: KASSA_CLOSE_ZAKAZ
    bool checkedKey = false;   // till-user.sql: KASSA_NEW_ORDER_KEY
    // The statements that close a new order and take its key on this database.
    const char *closeStatement() const;
    const char *orderKeyStatement() const;
};

// The sales this till keeps on its disk, settled against Firebird and the registrar's driver.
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
    // start, before the payment screen has its printers) is counted but kept, so that the first
    // settling with the printer prints its receipt; none is printed before the order is counted.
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

    // Whether the database finishes and withdraws reserved orders (the till's closing script):
    // asked of the server once per run.
    bool twoStep();
    // What of the till's scripts the database holds, asked once per run; without an answer
    // (the server out of reach) none, and the closing fails on its own statements first.
    TillProcedures procedures();

    // The seams the closing's own sale goes through.
    SaleRecords &records();
    SaleServer &server();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The sale as a supervisor is shown it: key, server time, total and lines.
std::string pendingSaleDescription(const PendingOrder &p);

// Start-up's settling with a one-off PendingSales (no supervisor to ask).
ReplayResult replayPendingOrders(const std::filesystem::path &folder, Transaction &write,
                                 Dialogs &dialogs, FiscalDriver *fiscal);

// The records as files of the till's folder, written durably.
class FileSaleRecords : public SaleRecords
{
public:
    explicit FileSaleRecords(std::filesystem::path programFolder);
    void write(const PendingOrder &sale) override;
    void remove(int64_t key) override;
    std::vector<Entry> list() override;

private:
    std::filesystem::path folder_;
};

// Statements of the till's closing script (sql/till-closing.sql).
inline constexpr const char *SqlReserveZakaz =
    "EXECUTE PROCEDURE KASSA_RESERVE_ZAKAZ (:KOD_ZAKAZA)";
inline constexpr const char *SqlFinishZakaz = "EXECUTE PROCEDURE KASSA_FINISH_ZAKAZ (:KOD_ZAKAZA)";
inline constexpr const char *SqlWithdrawZakaz =
    "EXECUTE PROCEDURE KASSA_WITHDRAW_ZAKAZ (:KOD_ZAKAZA)";
// The close of an order the till has just inserted, checked on the server (the till user's
// script, sql/till-user.sql): the till's role may close nothing else.
inline constexpr const char *SqlCheckedCloseZakaz =
    "EXECUTE PROCEDURE KASSA_CLOSE_ZAKAZ (:KOD_ZAKAZA, :STATUS_CLOSE, :MY_KOD_SMENA)";
// The next order key, one step forward only (sql/till-user.sql).
inline constexpr const char *SqlCheckedNewOrderKey = "SELECT KOD FROM KASSA_NEW_ORDER_KEY";
// How many of the closing script's three procedures are present, and whether the checked close
// and the checked key are.
inline constexpr const char *SqlTillProcedures =
    "SELECT COALESCE(SUM(IIF(RDB$PROCEDURE_NAME IN ('KASSA_RESERVE_ZAKAZ', "
    "'KASSA_FINISH_ZAKAZ', 'KASSA_WITHDRAW_ZAKAZ'), 1, 0)), 0), "
    "COALESCE(SUM(IIF(RDB$PROCEDURE_NAME = 'KASSA_CLOSE_ZAKAZ', 1, 0)), 0), "
    "COALESCE(SUM(IIF(RDB$PROCEDURE_NAME = 'KASSA_NEW_ORDER_KEY', 1, 0)), 0) "
    "FROM RDB$PROCEDURES";
// The event log's word when the database has no closing script.
inline constexpr const char *OneStepClosingLogText =
    "Закрытие заказа в одной транзакции: в базе нет процедур кассы (till-closing.sql)";

// Asked inside `write` when it is active, which it leaves as it was; otherwise in a
// transaction of its own, leaving `write` inactive.
TillProcedures databaseTillProcedures(Transaction &write);

} // namespace kassa
