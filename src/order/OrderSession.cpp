/*
 * Keeps the order being entered: its local lines in OrderTables, its pricing state and its due
 * sum. Each change writes its log entry before it touches the lines. The shift check reuses one
 * prepared query. open() starts the write transaction and empties the lines. changePortions() and
 * setCurrentQuantity() edit TKassa's current line. recalc() prices the lines read through TCount
 * and stores the due sum that due() and dueKopecks() report. pricedLines() prices the lines again,
 * this time from TKassa.
 */
#include "order/OrderSession.h"

#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "pricing/Accounts.h"
#include "pricing/NumberFormat.h"

namespace kassa {

namespace {

LineInput lineInput(const DbfLine &l)
{
    // A line with no stored quantity is priced as zero portions.
    return {l.CENA, l.SECTION, l.KOLVO.value_or(0), l.PERCENT2};
}

} // namespace

bool lineQuantityAccepted(double value)
{
    // Zero and below pass so that the line can be removed. 0.00005 and 10000 are refused, while
    // 0.0001 and 9999 pass.
    return value <= 0 || (value >= MinLineQuantity && value <= MaxLineQuantity);
}

std::string lineQuantityBoundsMessage()
{
    return "Количество должно быть от " + formatGeneral(MinLineQuantity) + " до " +
           formatGeneral(MaxLineQuantity) + " ! Строку удаляет количество 0.";
}

OrderSession::OrderSession(const std::filesystem::path &folder, OrderLinks links,
                           const PricingSettings &pricingSettings)
    : tables(folder)
    , links_(links)
    , pricingSettings_(pricingSettings)
{
}

OrderSession::~OrderSession() = default;

ShiftState OrderSession::shift(std::optional<int64_t> menuKod)
{
    if (!shiftQuery_)
        shiftQuery_ = std::make_unique<Query>(links_.read, OpenShiftStatement);
    Query &q = *shiftQuery_;
    q.open();
    ShiftState state = ShiftState::Open;
    // A missing row for the open-shift statement means no shift. The menu check runs only when a
    // code is given.
    if (q.eof())
        state = ShiftState::NotOpen;
    // Compared as the decimal texts they are, so a menu code the server widens stays equal.
    else if (menuKod && q["KOD_MENU"].asText() != std::to_string(*menuKod))
        state = ShiftState::MenuReplaced;
    q.close();
    return state;
}

void OrderSession::restartWrite()
{
    if (links_.write.active())
        links_.write.rollback();
    links_.write.start();
}

void OrderSession::open(OpenedBy by, const LoginResults &user)
{
    if (by == OpenedBy::DishCell) {
        // DiscountMode goes back to 1 with the percent at 0, the same values that reset() sets.
        pricing.DiscountOn = false;
        pricing.DiscountMode = 1;
        pricing.DiscountPercent = 0;
    }
    if (!links_.write.active())
        links_.write.start();
    links_.log.insertEntry(LogModuleKassa, OrderOpenedLogText);
    tables.emptyOrder();
    open_ = true;
    due_ = 0;
    if (by == OpenedBy::DishCell) {
        pricing.OrderMarkupPercent = user.UserMarkupPercent;
        // A zero markup percent leaves the name empty, even when the login has one.
        pricing.OrderMarkupName = user.UserMarkupPercent != 0 ? user.UserMarkupName : std::string();
        pricing.OrderMarkupSum = 0;
    }
}

void OrderSession::logCommitted(const std::string &text)
{
    links_.log.WriteLog(LogModuleKassa, text);
}

double OrderSession::changePortions(const OrderDish &dish, int delta, LogSum sum)
{
    DbfView &TKassa = tables.TKassa;
    const bool found = TKassa.locateKod(static_cast<int32_t>(dish.kod));
    // Worked: a found line with KOLVO 2 and delta -1 gives 1 and is rewritten. With KOLVO 1 it
    // gives 0, q is 0, the log shows quantity 0 and the line is deleted. A dish with no line gives
    // 1 whatever delta is.
    const double kolvo = found ? TKassa.current().KOLVO.value_or(0) + delta : 1;
    const double q = kolvo > 0 ? kolvo : 0;

    std::string sumText;
    switch (sum) {
    case LogSum::Fixed2:
        // A price of 12.5 with q 3 logs 37.50.
        sumText = formatFixed(dish.cena * q, 2);
        break;
    case LogSum::General:
        sumText = formatGeneral(dish.cena * q);
        break;
    case LogSum::Priced:
        sumText = formatGeneral(
            priceLine({dish.cena, dish.section, q, dish.maxPercent}, pricing, pricingSettings_)
                .SUMMA);
        break;
    }
    // The log write comes before the table change, so if it throws, TKassa is left as it was.
    logCommitted(dish.name + ", кол-во: " + formatGeneral(q) + ", сумма: " + sumText);

    if (found) {
        if (kolvo > 0)
            TKassa.setKolvo(kolvo);
        else
            TKassa.deleteCurrent();
    } else {
        DbfLine line;
        line.KOD = dish.kod;
        line.NAME = dish.name;
        line.CENA = dish.cena;
        line.KOLVO = 1;
        line.SECTION = dish.section;
        line.PERCENT2 = dish.maxPercent;
        TKassa.append(line);
    }
    return q;
}

void OrderSession::setCurrentQuantity(double value, const std::string &typed)
{
    DbfView &TKassa = tables.TKassa;
    const DbfLine line = TKassa.current();
    // The current line is read before the transaction restarts. Its logged sum uses the new value:
    // price 20 with value 1.5 logs a sum of 30.
    restartWrite();
    logCommitted(line.NAME + ", кол-во: " + typed + ", сумма: " + formatGeneral(line.CENA * value));
    if (value > 0)
        TKassa.setKolvo(value);
    else
        TKassa.deleteCurrent();
}

void OrderSession::logReset()
{
    restartWrite();
    logCommitted(OrderResetLogText);
}

void OrderSession::reset()
{
    pricing.DiscountOn = false;
    pricing.DiscountMode = 1;
    pricing.DiscountPercent = 0;
    // The markup name and sum are left as they are. open() by a dish cell overwrites both, and
    // recalc() rewrites the sum.
    pricing.OrderMarkupPercent = 0;
    tables.emptyOrder();
    open_ = false;
    due_ = 0;
}

OrderTotals OrderSession::recalc(std::vector<PricedLine> *priced)
{
    OrderTotalsAccumulator acc(pricing, pricingSettings_);
    // Read through TCount, which opens and closes its own view, so TKassa's cursor does not move.
    std::vector<DbfLine> lines = tables.countLines();
    for (const DbfLine &line : lines)
        acc.add(lineInput(line));
    const OrderTotals totals = acc.totals();
    pricing.OrderMarkupSum = totals.OrderMarkupSum;
    // Worked: lines summing to 500 with a whole-order markup of 50 give a due of 550.
    due_ = totals.lineSum + totals.OrderMarkupSum;
    // Priced once the markup sum is in `pricing`, as a later pricedLines() would price them.
    if (priced)
        *priced = priceAll(std::move(lines));
    return totals;
}

int64_t OrderSession::dueKopecks() const
{
    return wholeKopecks(due_);
}

std::vector<OrderSession::PricedLine> OrderSession::pricedLines() const
{
    // Priced from TKassa with the pricing as it stands now. This matches recalc() only while no
    // change has come in between.
    return priceAll(tables.TKassa.lines());
}

std::vector<OrderSession::PricedLine> OrderSession::priceAll(std::vector<DbfLine> lines) const
{
    std::vector<PricedLine> out;
    out.reserve(lines.size());
    for (DbfLine &line : lines) {
        const LinePrice price = priceLine(lineInput(line), pricing, pricingSettings_);
        out.push_back({std::move(line), price});
    }
    return out;
}

} // namespace kassa
