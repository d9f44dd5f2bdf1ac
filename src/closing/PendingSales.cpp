/*
 * Settles the sales this till keeps as files against the Firebird server. FileSaleRecords writes,
 * removes and lists the record files in the program folder, and FirebirdSaleServer carries out
 * each server act in a reserving transaction that is retried on failure. Both share the one write
 * transaction, which every act rolls back before and after its work, so only what the work commits
 * itself survives. PendingSales::Impl holds the records, the server, the fiscal driver, the
 * printers and the supervisor question; settle passes them to settleSales and shows the collected
 * messages. Which till procedures the database holds is asked lazily, once, and that first
 * question also prepares the close, finish and withdraw statements.
 */
#include "closing/PendingSales.h"

#include "closing/Closing.h"
#include "closing/ClosingRows.h"
#include "closing/DurableFile.h"
#include "common/Dialogs.h"
#include "common/LocalFile.h"
#include "db/DbError.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "pricing/NumberFormat.h"

#include <cstdio>
#include <set>
#include <thread>

namespace kassa {

namespace fs = std::filesystem;

std::string pendingSaleDescription(const PendingOrder &p)
{
    const DbTimestamp &t = p.zakaz.serverNow;
    // For in-range fields the pattern yields 16 characters, and snprintf truncates rather than
    // overflows the 32-byte buffer.
    char when[32];
    std::snprintf(when, sizeof when, "%02d.%02d.%04d %02d:%02d", t.date.day, t.date.month,
                  t.date.year, t.time.hour, t.time.minute);
    std::string text = "Заказ " + std::to_string(p.zakaz.KOD) + " от " + when + ", сумма " +
                       formatFixed(p.zakaz.SUMMA, 2) + ":";
    for (const ZakazStrRow &l : p.lines)
        text += "\n  " + l.NAME_BLUDO + " × " + formatUpTo(l.KOLVO, 4);
    return text;
}

const char *TillProcedures::closeStatement() const
{
    return checkedClose ? SqlCheckedCloseZakaz : SqlCloseZakaz;
}

const char *TillProcedures::orderKeyStatement() const
{
    return checkedKey ? SqlCheckedNewOrderKey : SqlNewOrderKey;
}

// Each column counts matching procedures in RDB$PROCEDURES. twoStep needs all three closing
// procedures (a sum of 3), and each checked flag needs exactly one.
TillProcedures databaseTillProcedures(Transaction &write)
{
    const auto ask = [&write] {
        Query q(write, SqlTillProcedures);
        q.open();
        TillProcedures p;
        // With no row, all three flags stay false.
        if (!q.eof()) {
            p.twoStep = q.field(0).asInt64() == 3;
            p.checkedClose = q.field(1).asInt64() == 1;
            p.checkedKey = q.field(2).asInt64() == 1;
        }
        q.close();
        return p;
    };
    // Inside a closing's transaction the question must not end it.
    if (write.active())
        return ask();
    // An inactive `write` gets a transaction of its own. It is rolled back on success and on
    // failure alike, so `write` is left inactive and the exception is rethrown.
    try {
        write.start();
        const TillProcedures p = ask();
        write.rollbackQuietly();
        return p;
    } catch (...) {
        write.rollbackQuietly();
        throw;
    }
}

FileSaleRecords::FileSaleRecords(fs::path programFolder)
    : folder_(std::move(programFolder))
{
}

void FileSaleRecords::write(const PendingOrder &sale)
{
    writePending(folder_, sale);
}

void FileSaleRecords::remove(int64_t key)
{
    removePending(folder_, key);
}

std::vector<SaleRecords::Entry> FileSaleRecords::list()
{
    std::vector<Entry> out;
    // A file gone between listing and reading is skipped. An unreadable or unparsable one is still
    // listed, with error text and no order, so the caller can report it.
    for (const fs::path &file : listPending(folder_)) {
        Entry e;
        e.name = file.string();
        try {
            const auto bytes = readFileBytes(file);
            if (!bytes)
                continue; // gone since it was listed
            e.order = parsePending(*bytes);
            if (!e.order)
                e.error = "запись неполна или искажена";
        } catch (const std::exception &ex) {
            e.error = ex.what();
        }
        out.push_back(std::move(e));
    }
    return out;
}

namespace {

// The server's side of the settling: each act one transaction, tried again on another till's
// lock; the order table reserved from the start, as by every closing.
class FirebirdSaleServer : public SaleServer
{
public:
    // qClose has no SQL until procedures() learns which close statement this database uses.
    explicit FirebirdSaleServer(Transaction &w)
        : write(w)
        , qStatus(w, SqlOrderStatus)
        , qZakaz(w, SqlInsertZakaz)
        , qLine(w, SqlInsertZakazStr)
        , qClose(w)
        , qAction(w, SqlInsertAction)
        , log(w)
    {
    }

    bool twoStep() const override { return procedures().twoStep; }

    // The answer is cached in `known` for the object's life. If databaseTillProcedures throws,
    // `known` stays empty and the next call asks again; the members are mutable so this const
    // method can fill them.
    const TillProcedures &procedures() const
    {
        if (!known) {
            known = databaseTillProcedures(write);
            // Only now are the scripts' statements known to prepare.
            qClose.setSql(known->closeStatement());
            if (known->twoStep) {
                qFinish = std::make_unique<Query>(write, SqlFinishZakaz);
                qWithdraw = std::make_unique<Query>(write, SqlWithdrawZakaz);
            }
        }
        return *known;
    }

    OrderOnServer state(int64_t key) override
    {
        // Whatever `write` held is discarded first; the status is read in a short transaction that
        // is always rolled back.
        write.rollbackQuietly();
        try {
            write.start();
            qStatus.close();
            qStatus.setInt("K", key);
            qStatus.open();
            OrderOnServer s = OrderOnServer::Absent;
            // No row gives Absent, a status equal to ReceiptPrintingStatus gives Reserved, and a
            // null or any other status gives Closed.
            if (!qStatus.eof())
                s = !qStatus.field(0).isNull() &&
                            qStatus.field(0).asInt64() == ReceiptPrintingStatus
                        ? OrderOnServer::Reserved
                        : OrderOnServer::Closed;
            qStatus.close();
            write.rollbackQuietly();
            return s;
        } catch (...) {
            qStatus.close();
            write.rollbackQuietly();
            throw;
        }
    }

    void finish(const PendingOrder &p) override
    {
        // twoStep() also prepares qFinish, so this check must come before the dereference below.
        if (!twoStep())
            throw std::runtime_error("в базе нет процедур кассы (till-closing.sql)");
        act({"ZAKAZ"}, [&] {
            executeForOrder(*qFinish, p.zakaz.KOD);
            const std::optional<int64_t> number = qFinish->field("NUMBER_ZAKAZ").optInt64();
            const std::optional<int64_t> shift = qFinish->field("KOD_SMENA").optInt64();
            const bool shiftClosed = qFinish->field("SHIFT_CLOSED").optInt64().value_or(0) != 0;
            if (p.action)
                insertAction(qAction, p.zakaz.KOD, *p.action);
            logAnswer(p);
            log.setUser(p.userKod, p.userLogin);
            // The finish procedure's SHIFT_CLOSED flag adds an extra entry explaining an order
            // closed after its shift ended; a missing number or shift prints as "?".
            if (shiftClosed)
                log.insertEntry(LogModuleKassa,
                                "Заказ " + std::to_string(p.zakaz.KOD) + " (номер " +
                                    (number ? std::to_string(*number) : std::string("?")) +
                                    ") закрыт после закрытия смены " +
                                    (shift ? std::to_string(*shift) : std::string("?")) +
                                    ": чек напечатан до её закрытия");
            log.WriteLog(LogModuleKassa, p.LogText);
        });
    }

    void storeWhole(const PendingOrder &p) override
    {
        // Called before act so that the RDB$PROCEDURES query runs in its own transaction, not
        // inside the reserving one it would otherwise join.
        procedures(); // which close statement, asked outside the sale's transaction
        // Any refusal of CLOSE_ZAKAZ is worth another attempt, as in a closing.
        act({"ZAKAZ"}, [&] {
            insertZakaz(qZakaz, p.zakaz);
            for (const ZakazStrRow &row : p.lines)
                insertZakazStr(qLine, p.zakaz.KOD, row);
            try {
                closeZakaz(qClose, p.zakaz.KOD);
            } catch (const DbError &e) {
                // Any DbError from the close becomes Again, so act retries it even when it is not
                // a lock conflict. After the last attempt act throws runtime_error with this text.
                throw Again{e.what()};
            }
            if (p.action)
                insertAction(qAction, p.zakaz.KOD, *p.action);
            logAnswer(p);
            log.setUser(p.userKod, p.userLogin);
            log.WriteLog(LogModuleKassa, p.LogText);
        });
    }

    void withdraw(const PendingOrder &p) override
    {
        // Asked outside act, which prepares qWithdraw before the reserving transaction starts.
        const bool procedures = twoStep();
        act({"ZAKAZ", "ZAKAZ_STR"}, [&] {
            std::optional<int64_t> number;
            bool removed = false;
            if (procedures) {
                executeForOrder(*qWithdraw, p.zakaz.KOD);
                number = qWithdraw->field("NUMBER_ZAKAZ").optInt64();
                // A returned number means the procedure removed the order, leaving a gap in the
                // shift's numbers.
                removed = number.has_value();
            }
            const bool answered = logAnswer(p);
            if (removed) {
                // The gap in the shift's numbers is explained where the back office looks.
                log.setUser(p.userKod, p.userLogin);
                log.WriteLog(LogModuleKassa, "Заказ " + std::to_string(p.zakaz.KOD) + " (номер " +
                                                 std::to_string(*number) +
                                                 ") снят: чек не напечатан");
            } else if (answered) {
                // With nothing removed, only a logged supervisor answer is worth keeping;
                // otherwise nothing is.
                write.commit();
            } else {
                write.rollbackQuietly();
            }
        });
    }

private:
    // Thrown inside act's work to ask for another attempt whatever the cause.
    struct Again
    {
        std::string text;
    };

    // The supervisor's answer, in the transaction that acts on it.
    bool logAnswer(const PendingOrder &p)
    {
        // Returns whether an entry was written. The log's user is then the supervisor, which is
        // why callers set the sale's user again afterwards.
        if (!p.answer)
            return false;
        const SupervisorAnswer &a = *p.answer;
        log.setUser(a.kod, a.login);
        log.insertEntry(LogModuleKassa,
                        "Продажа по заказу " + std::to_string(p.zakaz.KOD) +
                            ", чек которой не подтвердил регистратор: " +
                            (a.printed ? "чек напечатан (заказ записывается)"
                                       : "чек не напечатан (продажа не состоялась)") +
                            ". Ответ дал " + a.login);
        return true;
    }

    // With attempts = 3, lock conflicts on attempts 1 and 2 each sleep `wait` and retry, and a
    // third conflict rethrows the DbError. Again on the third attempt throws runtime_error. Any
    // other exception rolls back and propagates at once. With attempts of 1 or less, the first
    // failure is final.
    template<class Work> void act(std::initializer_list<std::string_view> tables, Work work)
    {
        for (int attempt = 1;; ++attempt) {
            bool again = false;
            std::string text;
            try {
                write.rollbackQuietly();
                write.startReserving(tables);
                work();
                // Work that returns has committed what it keeps; anything left open is discarded
                // here.
                write.rollbackQuietly();
                return;
            } catch (const Again &a) {
                again = true;
                text = a.text;
            } catch (const DbError &e) {
                write.rollbackQuietly();
                if (!e.isLockConflict() || attempt >= attempts)
                    throw;
                again = true;
            } catch (...) {
                write.rollbackQuietly();
                throw;
            }
            write.rollbackQuietly();
            if (again && attempt >= attempts)
                throw std::runtime_error(text);
            std::this_thread::sleep_for(wait);
        }
    }

public:
    // Public so that PendingSales::setRetry can set them.
    int attempts = 3;
    std::chrono::milliseconds wait{100};

private:
    Transaction &write;
    Query qStatus;
    Query qZakaz;
    Query qLine;
    mutable Query qClose;
    Query qAction;
    mutable std::unique_ptr<Query> qFinish;
    mutable std::unique_ptr<Query> qWithdraw;
    mutable std::optional<TillProcedures> known;
    EventLog log;
};

} // namespace

struct PendingSales::Impl
{
    Impl(fs::path f, Transaction &w, Dialogs &d)
        : folder(std::move(f))
        , write(w)
        , dialogs(d)
        , records(folder)
        , server(w)
    {
    }

    fs::path folder;
    Transaction &write;
    Dialogs &dialogs;
    FileSaleRecords records;
    FirebirdSaleServer server;
    // Null pointers are passed as they stand to settleSales.
    FiscalDriver *fiscal = nullptr;
    ReceiptPrinter *page = nullptr;
    ReceiptPrinter *serial = nullptr;
    AskPrinted askPrinted;
    // What was told once in this run.
    std::set<std::string> reported;
    // Sales whose supervisor was asked in this run.
    std::set<int64_t> asked;
};

PendingSales::PendingSales(fs::path folder, Transaction &write, Dialogs &dialogs)
    : impl_(std::make_unique<Impl>(std::move(folder), write, dialogs))
{
}

PendingSales::~PendingSales() = default;

void PendingSales::setFiscal(FiscalDriver *fiscal)
{
    impl_->fiscal = fiscal;
}

void PendingSales::setPrinters(ReceiptPrinter *page, ReceiptPrinter *serial)
{
    impl_->page = page;
    impl_->serial = serial;
}

void PendingSales::setAskPrinted(AskPrinted ask)
{
    impl_->askPrinted = std::move(ask);
}

void PendingSales::setRetry(int attempts, std::chrono::milliseconds wait)
{
    impl_->server.attempts = attempts;
    impl_->server.wait = wait;
}

const fs::path &PendingSales::folder() const
{
    return impl_->folder;
}

bool PendingSales::twoStep()
{
    try {
        return impl_->server.twoStep();
    } catch (const std::exception &) {
        // Not known yet (the server out of reach): the one-transaction closing is right on
        // every database.
        return false;
    }
}

TillProcedures PendingSales::procedures()
{
    try {
        return impl_->server.procedures();
    } catch (const std::exception &) {
        return {};
    }
}

SaleRecords &PendingSales::records()
{
    return impl_->records;
}

SaleServer &PendingSales::server()
{
    return impl_->server;
}

ReplayResult PendingSales::settle()
{
    Impl &m = *impl_;
    // A supervisor who gave no answer is asked again at the next start, not at every press.
    AskSupervisor ask;
    // Each sale's supervisor is asked at most once per PendingSales object; a later ask returns
    // nullopt and the record is kept. Without askPrinted, `ask` stays empty.
    if (m.askPrinted)
        ask = [&m](const PendingOrder &sale) -> std::optional<SupervisorAnswer> {
            if (!m.asked.insert(sale.zakaz.KOD).second)
                return std::nullopt;
            return m.askPrinted(sale);
        };
    SettlingServices services{m.records, m.server, m.fiscal, ask, m.page, m.serial};
    const SettlingReport report = settleSales(services);
    ReplayResult result;
    result.stored = report.stored;
    result.withdrawn = report.withdrawn;
    result.dropped = report.dropped;
    result.kept = report.kept;
    result.printed = report.printed;
    std::string text;
    // Messages are joined by blank lines. One marked oncePerRun is shown only the first time its
    // key and text are seen.
    for (const SettlingReport::Message &msg : report.messages)
        if (!msg.oncePerRun || m.reported.insert(msg.key + '\n' + msg.text).second)
            text += (text.empty() ? "" : "\n\n") + msg.text;
    if (!text.empty()) {
        // The write transaction is rolled back before the dialog, so nothing is held on the server
        // while the user reads.
        m.write.rollbackQuietly();
        m.dialogs.information(text);
        result.messageShown = true;
    }
    return result;
}

// Lists and parses every record file on each call.
bool PendingSales::registrarBusy() const
{
    for (const SaleRecords::Entry &e : impl_->records.list())
        // A damaged record is not the registrar's business: its fate is the administrator's.
        if (e.order && needsRegistrar(e.order->phase))
            return true;
    return false;
}

ReplayResult replayPendingOrders(const fs::path &folder, Transaction &write, Dialogs &dialogs,
                                 FiscalDriver *fiscal)
{
    // A one-off object with no printers and no askPrinted: owed receipts are kept, no supervisor
    // is asked, and the once-per-run memory ends with it.
    PendingSales sales(folder, write, dialogs);
    sales.setFiscal(fiscal);
    return sales.settle();
}

} // namespace kassa
