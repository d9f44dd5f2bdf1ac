// The closing's own parts shared by the attempt (Closing.cpp) and the receipt variants
// (ReceiptVariants.cpp); nothing outside the closing includes it.
#pragma once

#include "closing/Closing.h"
#include "closing/ClosingRows.h"
#include "closing/PendingOrders.h"
#include "closing/PendingSales.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "db/Transaction.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kassa {

namespace closing_detail {

inline int64_t kop(double roubles)
{
    return R(static_cast<long double>(roubles) * 100);
}

inline double roubles(int64_t kopecks)
{
    return static_cast<double>(kopecks) / 100;
}

// The write transaction of a closing. ZAKAZ is taken for protected write before the snapshot
// is, so the order numbers CLOSE_ZAKAZ hands out are counted over every order committed before
// ours, and a till that had to wait for another one's lock does not then fail on stale data.
inline void startClosingTransaction(Transaction &write)
{
    write.rollbackQuietly();
    write.startReserving({"ZAKAZ"});
}

inline bool fitsOrderKey(int64_t key)
{
    return key >= std::numeric_limits<int32_t>::min() && key <= std::numeric_limits<int32_t>::max();
}

// A statement of the closing that the server refused. Lock conflicts and any failure of
// CLOSE_ZAKAZ are worth another attempt with a new key; anything else ends the closing.
struct Retry
{
    std::string serverText;
};

// A failure before the commit: the cashier's words first, the server's after them.
inline std::string errorText(const std::exception &e)
{
    const auto *db = dynamic_cast<const DbError *>(&e);
    if (db && db->isConnectionLost())
        return std::string("Нет связи с сервером базы данных. Заказ не записан и остался на "
                           "экране.\n\n") +
               e.what();
    return e.what();
}

} // namespace closing_detail

namespace fs = std::filesystem;

struct OrderClosing::Impl
{
    Impl(ClosingServices services, ClosingOptions options)
        : s(services)
        , o(options)
        , qShift(s.read, SqlShiftCheck)
        , qKey(s.read, SqlNewOrderKey)
        , qMenu(s.read, SqlMenuRow)
        , qGroup(s.read, SqlGroupRow)
        , qNow(s.write, SqlServerNow)
        , qZakaz(s.write, SqlInsertZakaz)
        , qLine(s.write, SqlInsertZakazStr)
        , qClose(s.write, SqlCloseZakaz)
        , qAction(s.write, SqlInsertAction)
        , qMarkup(s.write, SqlMarkupLine)
    {
    }

    enum class Step
    {
        Done,
        Stop,
    };

    ClosingResult close(const ClosingInput &in, ClosingScreen &screen);
    Step attempt(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r);
    Step serverVariant(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r);
    Step fiscalVariant(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r);
    Step printAfterCommitVariant(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r,
                                 ReceiptPrinter *printer);
    // The receipt of a stored order of the page and serial variants, and the finishing steps
    // around it.
    void printStored(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r,
                     ReceiptPrinter *printer);
    // The receipt a page or serial sale owes from its commit on; none when nothing is printed.
    std::optional<OwedReceipt> owedReceipt(const ClosingInput &in, const ClosingResult &r) const;
    // The page and serial variants' printer; null for the others, and when none is set.
    ReceiptPrinter *printerAfterCommit(ReceiptVariant variant) const;

    enum class Commit
    {
        Done,   // stored
        Kept,   // the link broke while committing: kept in a pending record, screen reset
        Failed, // rolled back and shown
    };
    // Where a variant goes when its commit did not store the sale; nothing when it did.
    static std::optional<Step> unlessStored(Commit c)
    {
        switch (c) {
        case Commit::Failed:
            return Step::Stop;
        case Commit::Kept:
            return Step::Done; // nothing is printed for a sale whose storing is not yet known
        case Commit::Done:
            break;
        }
        return std::nullopt;
    }

    void commitWithLog(ClosingResult &r);
    // CommitWithLog for the variants that print nothing before it. A lock conflict is tried
    // again; a link cut while committing leaves the server's answer unknown, and since the
    // customer has paid, the sale is kept and stored later unless the server has it.
    Commit commitOrKeep(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r,
                        const std::optional<ActionRow> &action);
    Commit keepUnsure(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r,
                      const std::optional<ActionRow> &action, const std::string &error);
    PendingOrder pendingOf(const ClosingInput &in, const ClosingResult &r) const;
    // The run's pending sales, or this closing's own when the station gave none.
    PendingSales &pendingSales(const fs::path &folder);
    // A sale left in doubt on the screen, settled before the screen's order goes anywhere.
    enum class DoubtStep
    {
        Clear, // no doubt, or its sale was never made: close the screen's order as usual
        Done,  // its sale is stored: the screen's order was it, and it has been finished
        Stop,  // still unknown, or the screen's order changed since: the cashier was told
    };
    DoubtStep settleDoubt(const ClosingInput &in, ClosingScreen &screen, ClosingResult &r);
    // A box after the sale went through, with nothing held.
    void tell(ClosingResult &r, const std::string &text);
    // Every failure path: the write transaction rolled back, then the box.
    void fail(ClosingResult &r, std::string_view text, bool generalError);
    // A failed write step: another till's lock is worth a new attempt (thrown as Retry);
    // anything else ends the closing with the general error box.
    Step stopOrRetry(ClosingResult &r, const std::exception &e);
    bool printsNothing(const ClosingInput &in, const ClosingResult &r) const;
    bool printsNothingFor(const ClosingInput &in, double moneyGiven) const;

    ClosingServices s;
    ClosingOptions o;
    ReceiptPrinter *page = nullptr;
    ReceiptPrinter *serial = nullptr;

    Query qShift;
    Query qKey;
    const char *qKeySql = SqlNewOrderKey; // which key statement qKey holds
    Query qMenu;
    Query qGroup;
    Query qNow;
    Query qZakaz;
    Query qLine;
    Query qClose;
    const char *qCloseSql = SqlCloseZakaz; // which close qClose holds
    Query qAction;
    Query qMarkup;
    // The closing script's reservation, prepared once the database is known to have it.
    std::unique_ptr<Query> qReserve;

    std::unique_ptr<PendingSales> ownPending;
    // The order a press left on the screen while its sale's fate was unknown: a receipt that
    // may be out, or a commit cut off with the record of it not written.
    struct Doubt
    {
        int64_t key = 0;
        std::vector<DbfLine> lines;
    };
    std::optional<Doubt> doubt;

    std::chrono::steady_clock::time_point lockFrom;
    // A fiscal sale's first transaction, committed before its receipt printed.
    std::chrono::nanoseconds lockEarlier{0};
    // When that commit came: the attempt ends there; the print and the closing after it are
    // not waits for another till.
    std::optional<std::chrono::steady_clock::time_point> committedAt;
    // The rows of the attempt in progress, kept for the pending record.
    ZakazRow zakaz;
    std::vector<ZakazStrRow> rows;
    std::vector<LinePrice> prices;
};

} // namespace kassa
