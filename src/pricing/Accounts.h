// Personal accounts: the list and its search, the card match, the cumulative discount from the
// thresholds, and the assignment of an account to the order. Widget-free.
#pragma once

#include "db/DbValue.h"
#include "db/LikePattern.h"
#include "pricing/LinePricing.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kassa {

class EventLog;
class Query;
class Transaction;

inline constexpr const char *ThresholdStatement = "select * from SKIDKA_NAKOPL\norder by SUMMA";
// The columns an assignment uses: the passport, status, date and notes (a BLOB each row) are
// nobody's business here, and thousands of rows are fetched at every search.
#define KASSA_ACCOUNT_COLUMNS                                                                      \
    "SELECT KOD, FIO, SUMMA, PERCENT, TIP, TIP_SKIDKI, SCANCODE, USE_NAC, PERCENT_NAC FROM LS "
inline constexpr const char *AccountListStatement = KASSA_ACCOUNT_COLUMNS "ORDER BY FIO";
// The text is a bound pattern with its wildcards escaped; both sides go through the server's
// own upper case of the collation, so ё finds Ё as a letter of the alphabet does its capital.
inline constexpr const char *AccountSearchStatement = KASSA_ACCOUNT_COLUMNS
    "WHERE UPPER(FIO COLLATE WIN1251) LIKE "
    "UPPER(CAST(:P AS VARCHAR(420) CHARACTER SET WIN1251) COLLATE WIN1251) ESCAPE '\\' "
    "ORDER BY FIO";
#undef KASSA_ACCOUNT_COLUMNS
inline constexpr const char *PeriodSumStatement =
    "SELECT SUM(KASSA) FROM ZAKAZ WHERE KOD_LS = :K AND DATE_OPEN > :DO AND DATE_OPEN <= :DC "
    "AND STATUS > 2";
// FIO is 100 characters; more cannot match, and the pattern must fit its cast.
inline constexpr int SearchTextMaxLength = 100;

// Purchases above SUMMA earn PERCENT.
struct DiscountThreshold
{
    double SUMMA = 0;
    int PERCENT = 0;
};

// Read once at start, ascending by sum.
std::vector<DiscountThreshold> loadThresholds(Transaction &read);

// Roubles as whole kopecks, halves to the even neighbour: sums added up in floating point
// compare by what they are in money, not by their last binary digit.
int64_t wholeKopecks(double roubles);

// The percent of the highest threshold strictly below the sum, or 0; compared in whole
// kopecks. Thresholds in ascending order.
int cumulativeDiscountPercent(std::span<const DiscountThreshold> thresholds, double sum);

// The days counted for a period sum: after `from`, up to and including `to`.
struct PurchasePeriod
{
    DbDate from;
    DbDate to;
};
// No period (a sum of 0) for `days` of 0 or less, or when the start would fall before the first
// date the server can hold.
std::optional<PurchasePeriod> purchasePeriod(DbDate today, int64_t days);

// The account's closed orders in the period; 0 without a period, for an account code that no
// order row can hold, or without orders.
double periodPurchaseSum(Transaction &read, int64_t accountKod, DbDate today, int64_t days);

// The server's date: the orders carry it, so the period is counted by it too.
DbDate serverToday(Transaction &read);

struct AccountRow
{
    int64_t KOD = 0;
    std::string FIO;
    double SUMMA = 0;
    int PERCENT = 0;
    int TIP = 0;
    int TIP_SKIDKI = 0;
    std::string SCANCODE; // the stored card code, raw bytes
    std::string USE_NAC;
    int32_t PERCENT_NAC = 0;
};

// The rows of an opened list or search query, in its order.
std::vector<AccountRow> readAccounts(Query &q);

// The first row whose stored card code is, byte for byte, the scanned text encoded from its code
// page 1251 bytes; none for a text that code page cannot hold.
std::optional<size_t> findAccountByCard(std::span<const AccountRow> rows,
                                        std::string_view scannedText);

// What assigning an account does to the order: the new pricing state and the log text.
struct AccountAssignment
{
    OrderPricingState state;
    std::string logText;
};
// `purchaseSum` only counts for a cumulative account.
AccountAssignment planAssignment(const AccountRow &row, const OrderPricingState &current,
                                 std::span<const DiscountThreshold> thresholds, double purchaseSum);

// The settings of the accounts that count in an assignment.
struct AccountSettings
{
    int PERIOD = 0;
    int DAYS = 0;
    std::span<const DiscountThreshold> thresholds;
};

// Assigns the account to the order, all or nothing: everything is read first (the period sum
// on the server), then the log entry is committed, and only then `state` takes the account, its
// discount and its markup. On any failure `state` is unchanged, nothing is logged and the write
// transaction is inactive. `today` is the server's date, asked for when not given.
AccountAssignment assignAccount(const AccountRow &row, OrderPricingState &state,
                                const AccountSettings &settings, Transaction &read,
                                Transaction &write, EventLog &log,
                                std::optional<DbDate> today = std::nullopt);

// The personal-account line of the order screens.
std::string discountLabelText(int percent);

} // namespace kassa
