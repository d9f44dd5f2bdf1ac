// The order being entered, without widgets: its lines, its pricing, the shift check, the opening,
// the portions and quantities with their log entries, the reset and the totals. The order screens
// of both layouts are views of it; the payment screen takes its total and the closing its lines
// and pricing from it.
#pragma once

#include "db/WorkstationSettings.h"
#include "order/OrderTables.h"
#include "pricing/LinePricing.h"
#include "startup/LoginResults.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kassa {

class EventLog;
class Query;
class Transaction;

inline constexpr const char *NoShiftText = "Смена не открыта, обратитесь к начальнику смены.";
inline constexpr const char *MenuReplacedText =
    "Произошла замена действующего меню. Программу необходимо перезапустить !";
inline constexpr const char *OrderOpenedLogText = "Открыт новый заказ";
inline constexpr const char *OrderResetLogText = "Сброшен текущий заказ";

// A dish as the order takes it: from a cell, a code or the goods list.
struct OrderDish
{
    int64_t kod = 0;
    std::string name;
    double cena = 0;
    int section = 0;
    int maxPercent = 0;
};

enum class ShiftState
{
    Open,
    NotOpen,
    MenuReplaced
};

// A dish cell starts the order afresh, with the cashier's own markup; a code, a scan or the
// goods list leave the pricing as the last reset or closing left it.
enum class OpenedBy
{
    DishCell,
    Entry
};

// The sum in a portion's log entry, each way of changing a line writing it as it always has
// (the back office reads these entries): price x quantity with two decimals (a dish cell), in
// the general format (a code or a scan), or the priced line sum in the general format (the
// goods list).
enum class LogSum
{
    Fixed2,
    General,
    Priced
};

// The database objects the order writes through; they belong to the connection holder.
struct OrderLinks
{
    Transaction &read;
    Transaction &write;
    EventLog &log;
};

// A quantity a line can keep: four decimals, and no real order holds more than this.
inline constexpr double MinLineQuantity = 0.0001;
inline constexpr double MaxLineQuantity = 9999;
// 0 and below remove the line.
bool lineQuantityAccepted(double value);
std::string lineQuantityBoundsMessage();

class OrderSession
{
public:
    // The local tables are made afresh in `folder`; `pricingSettings` are the station's, read
    // at start and kept by the caller for the whole run.
    OrderSession(const std::filesystem::path &folder, OrderLinks links,
                 const PricingSettings &pricingSettings);
    ~OrderSession();
    OrderSession(const OrderSession &) = delete;
    OrderSession &operator=(const OrderSession &) = delete;

    bool isOpen() const { return open_; }

    // The open shift, and whether its menu is still `menuKod` when one is given.
    ShiftState shift(std::optional<int64_t> menuKod);

    // The write transaction rolled back if active and started afresh.
    void restartWrite();
    // Opens a new order in the write transaction (started when it is not): its log entry is
    // inserted, to be committed with the entry of the first dish, and the lines are emptied.
    void open(OpenedBy by, const LoginResults &user);

    // The dish's line changed by `delta` portions; a new line starts at one portion whatever
    // `delta` is. The log entry is committed first, so an entry the server refuses leaves the
    // order as it was and a repeated press adds one portion, not two. Returns the line's
    // quantity now, 0 when it was removed.
    double changePortions(const OrderDish &dish, int delta, LogSum sum);
    // The current line's quantity set to `value` (0 and below remove it); `typed` is the text
    // the cashier entered, for the log. The entry goes first here too.
    void setCurrentQuantity(double value, const std::string &typed);

    // Writes the reset's entry in a fresh write transaction.
    void logReset();
    // The order emptied and closed, its pricing back to none.
    void reset();
    // Marks the order closed after a sale; the lines stay for the payment screen's reset.
    void markClosed() { open_ = false; }

    struct PricedLine;
    // The totals of the lines as they are; the whole-order markup sum is kept in `pricing`.
    // With `priced`, each line with its prices as pricedLines() would give them, from the same
    // read of the table.
    OrderTotals recalc(std::vector<PricedLine> *priced = nullptr);
    // What the order is due, as the last recalc() found it.
    double due() const { return due_; }
    int64_t dueKopecks() const;
    // Each line with its prices, in table order.
    struct PricedLine
    {
        DbfLine line;
        LinePrice price;
    };
    std::vector<PricedLine> pricedLines() const;

    OrderTables tables;
    OrderPricingState pricing;

private:
    void logCommitted(const std::string &text);
    std::vector<PricedLine> priceAll(std::vector<DbfLine> lines) const;

    OrderLinks links_;
    const PricingSettings &pricingSettings_;
    bool open_ = false;
    double due_ = 0;
    std::unique_ptr<Query> shiftQuery_; // prepared once: it runs at every dish press
};

} // namespace kassa
