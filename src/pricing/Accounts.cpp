/*
 * Implements the personal-account rules: reading thresholds and account rows from the database,
 * matching a scanned card to a row, working out a cumulative discount from purchases in a period,
 * and assigning an account to the order's pricing state. Money sums are compared as whole kopecks
 * through R, so floating-point drift cannot change which threshold applies. assignAccount chains
 * the rest. It picks a purchase sum, lets planAssignment build the new state and log text, commits
 * the log entry, and only then copies the state to the caller.
 */
#include "pricing/Accounts.h"

#include "db/Codepage.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Scramble.h"
#include "db/Transaction.h"

#include <chrono>
#include <limits>

namespace kassa {

namespace {

using namespace std::chrono;

// The dates a server date column can hold.
constexpr year_month_day FirstServerDate{year{1}, month{1}, day{1}};

// Builds a calendar date from the year, month and day fields so that day arithmetic can be done
// with std::chrono.
sys_days toDays(const DbDate &d)
{
    return sys_days(year_month_day{year{d.year}, month{static_cast<unsigned>(d.month)},
                                   day{static_cast<unsigned>(d.day)}});
}

DbDate fromDays(sys_days d)
{
    const year_month_day ymd(d);
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

} // namespace

std::vector<DiscountThreshold> loadThresholds(Transaction &read)
{
    Query q(read, ThresholdStatement);
    std::vector<DiscountThreshold> rows;
    for (q.open(); !q.eof(); q.next())
        rows.push_back({q["SUMMA"].asDouble(), q["PERCENT"].asInt()});
    return rows;
}

int64_t wholeKopecks(double roubles)
{
    return R(static_cast<long double>(roubles) * 100);
}

int cumulativeDiscountPercent(std::span<const DiscountThreshold> thresholds, double sum)
{
    const int64_t s = wholeKopecks(sum);
    int percent = 0;
    // The thresholds are ascending, so the loop stops at the first one not strictly below the sum.
    // With 1000 roubles at 3 % and 5000 at 5 %, a sum of 5000.00 gives 3 and 5000.01 gives 5; no
    // thresholds give 0.
    for (const DiscountThreshold &t : thresholds) {
        if (wholeKopecks(t.SUMMA) >= s)
            break;
        percent = t.PERCENT;
    }
    return percent;
}

std::optional<PurchasePeriod> purchasePeriod(DbDate today, int64_t days)
{
    if (days <= 0)
        return std::nullopt;
    const sys_days to = toDays(today);
    // This counts the days from the first server date to today; a longer period would start before
    // any date the column can hold.
    const int64_t available = (to - sys_days(FirstServerDate)).count();
    if (days > available)
        return std::nullopt;
    // The query counts DATE_OPEN after `from` and up to today, so 30 days cover today and the 29
    // days before it.
    return PurchasePeriod{fromDays(to - std::chrono::days(days)), today};
}

double periodPurchaseSum(Transaction &read, int64_t accountKod, DbDate today, int64_t days)
{
    const auto period = purchasePeriod(today, days);
    // ZAKAZ.KOD_LS is a 32-bit column: a wider code cannot be on any order, and cut down to 32
    // bits it would count another account's orders.
    if (!period || accountKod < std::numeric_limits<int32_t>::min() ||
        accountKod > std::numeric_limits<int32_t>::max())
        return 0;
    Query q(read, PeriodSumStatement);
    q.setInt("K", accountKod);
    q.setDate("DO", period->from);
    q.setDate("DC", period->to);
    q.open();
    // A query with no row gives 0.
    return q.eof() ? 0 : q.field(0).asDouble();
}

DbDate serverToday(Transaction &read)
{
    // RDB$DATABASE holds a single row, so this yields the server's current date once.
    Query q(read, "SELECT CURRENT_DATE FROM RDB$DATABASE");
    q.open();
    return q.field(0).asDate();
}

std::vector<AccountRow> readAccounts(Query &q)
{
    std::vector<AccountRow> rows;
    // Reading starts at the query's current row, so the caller must open the query first.
    for (; !q.eof(); q.next()) {
        AccountRow r;
        r.KOD = q["KOD"].asInt64();
        r.FIO = q["FIO"].asText();
        r.SUMMA = q["SUMMA"].asDouble();
        r.PERCENT = q["PERCENT"].asInt();
        r.TIP = q["TIP"].asInt();
        r.TIP_SKIDKI = q["TIP_SKIDKI"].asInt();
        // Card codes are scrambled bytes, some of them no letter of the code page.
        r.SCANCODE = q["SCANCODE"].asBytes();
        r.USE_NAC = q["USE_NAC"].asText();
        // The value is read wide and then narrowed to the 32-bit field of the pricing state.
        r.PERCENT_NAC = static_cast<int32_t>(q["PERCENT_NAC"].asInt64());
        rows.push_back(std::move(r));
    }
    return rows;
}

std::optional<size_t> findAccountByCard(std::span<const AccountRow> rows,
                                        std::string_view scannedText)
{
    // Cards are written in code page 1251, as the staff cards and the back office write them: a
    // reader on a Russian layout sends letters, and only their 1251 bytes match. A character the
    // code page cannot hold is on no card.
    Bytes encoded;
    try {
        encoded = EncodeCardCode(toCp1251(scannedText));
    } catch (const CodepageError &) {
        return std::nullopt;
    }
    // The search is a linear scan; when card codes are duplicated, the first row in list order
    // wins.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].SCANCODE == encoded)
            return i;
    return std::nullopt;
}

AccountAssignment planAssignment(const AccountRow &row, const OrderPricingState &current,
                                 std::span<const DiscountThreshold> thresholds, double purchaseSum)
{
    AccountAssignment a{current, {}};
    OrderPricingState &s = a.state;
    s.DiscountOn = true;
    s.AccountKod = row.KOD;
    s.DiscountMode = row.TIP;
    // Only an account with USE_NAC "Y" sets the markup; otherwise the order keeps the markup it
    // already had.
    if (row.USE_NAC == "Y") {
        s.OrderMarkupPercent = row.PERCENT_NAC;
        s.OrderMarkupName = "Л/Сч. " + row.FIO;
    }
    // TIP_SKIDKI 1 takes a fixed percent from the row; any other value looks the percent up from
    // the thresholds by purchaseSum.
    s.DiscountPercent =
        row.TIP_SKIDKI == 1 ? row.PERCENT : cumulativeDiscountPercent(thresholds, purchaseSum);
    a.logText = "Назначен Л/Сч \"" + row.FIO + "\". Скидка = " + std::to_string(s.DiscountPercent) +
                "%, наценка = " + std::to_string(s.OrderMarkupPercent) + "%";
    return a;
}

AccountAssignment assignAccount(const AccountRow &row, OrderPricingState &state,
                                const AccountSettings &settings, Transaction &read,
                                Transaction &write, EventLog &log, std::optional<DbDate> today)
{
    double sum = row.SUMMA;
    // A fixed-percent account reads no purchase sum. With PERIOD 0 the row's stored SUMMA counts;
    // otherwise the closed orders of the last DAYS days replace it.
    if (row.TIP_SKIDKI != 1 && settings.PERIOD != 0) {
        const DbDate day = today ? *today : serverToday(read);
        sum = periodPurchaseSum(read, row.KOD, day, settings.DAYS);
    }
    AccountAssignment a = planAssignment(row, state, settings.thresholds, sum);
    // The write transaction is restarted for the log entry. Any failure there rolls it back and
    // rethrows before `state` is touched.
    try {
        write.restart();
        log.WriteLog(LogModuleKassa, a.logText);
    } catch (...) {
        write.rollbackQuietly();
        throw;
    }
    state = a.state;
    return a;
}

std::string discountLabelText(int percent)
{
    // A percent of 5 gives "Скидка 5 %".
    return "Скидка " + std::to_string(percent) + " %";
}

} // namespace kassa
