// Personal accounts without screens: thresholds, periods, the search pattern, the card match,
// and against the server the period sum, the search and the assignment.
#include "pricing/Accounts.h"
#include "db/DbError.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Scramble.h"
#include "login/StaffCards.h"
#include "support/TestDatabase.h"
#include "support/TillChecks.h"
#include "tools/StaffSecrets.h"

#include <gtest/gtest.h>

using namespace kassa;
using kassa::test::TestDatabase;

namespace {

// Each pair is a purchase sum and the percent it earns once the sum is strictly above it. Several
// tests below share this list.
const std::vector<DiscountThreshold> Thresholds{{1000, 3}, {5000, 5}};

} // namespace

TEST(CumulativeDiscount, HighestThresholdStrictlyBelowTheSumInWholeKopecks)
{
    double tenOrders = 0;
    for (int i = 0; i < 10; ++i)
        tenOrders += 100.10; // 1000.9999999999999 in binary: still 1001 roubles in money
    struct Case
    {
        const char *name;
        std::vector<DiscountThreshold> thresholds;
        double sum;
        int percent;
    } cases[] = {
        {"nothing bought", Thresholds, 0, 0},
        {"on the first threshold", Thresholds, 1000.00, 0},
        {"a kopeck above it", Thresholds, 1000.01, 3},
        {"on the second", Thresholds, 5000.00, 3},
        {"above the second", Thresholds, 6000, 5},
        {"no thresholds", {}, 6000, 0},
        {"sum added up in floating point", {{1001, 3}}, tenOrders, 0},
        {"threshold added up in floating point", {{tenOrders, 3}}, 1001.00, 0},
        {"a zero threshold", {{0, 1}, {1000, 3}}, 0.01, 1},
    };
    // The percent comes from the highest threshold the sum exceeds, with both sides compared in
    // whole kopecks. A sum of 1000.00 earns 0, 1000.01 earns 3 and 5000.00 earns 3. The
    // floating-point 1000.999… counts as 100100 kopecks, equal to the threshold, so it earns 0.
    for (const Case &c : cases)
        EXPECT_EQ(cumulativeDiscountPercent(c.thresholds, c.sum), c.percent) << c.name;
}

TEST(PurchasePeriod, DaysBeforeTodayOrNoneAtAll)
{
    const DbDate today{2024, 3, 1};
    struct Case
    {
        const char *name;
        int64_t days;
        std::optional<DbDate> from;
    } cases[] = {
        {"one day", 1, DbDate{2024, 2, 29}},
        {"over a leap day", 30, DbDate{2024, 1, 31}},
        {"zero days", 0, std::nullopt},
        {"negative", -5, std::nullopt},
        {"back to the first server date", 738945, DbDate{1, 1, 1}},
        {"beyond it", 738946, std::nullopt},
        {"the largest setting", 2147483647, std::nullopt},
    };
    for (const Case &c : cases) {
        // The period runs from the given number of days before today up to today. Zero or negative
        // days give no period. The earliest server date is reachable, but one day further, or the
        // largest int, gives none.
        const auto p = purchasePeriod(today, c.days);
        ASSERT_EQ(p.has_value(), c.from.has_value()) << c.name;
        if (p) {
            EXPECT_EQ(p->from, *c.from) << c.name;
            // Whenever a period exists, its end is today.
            EXPECT_EQ(p->to, today) << c.name;
        }
    }
}

TEST(AccountSearch, EveryCharacterOfThePatternIsLiteral)
{
    EXPECT_EQ(likeContainsPattern(""), "%%");
    EXPECT_EQ(likeContainsPattern("иван"), "%иван%");
    // The pattern is wrapped in '%'. Each '%', '_' and backslash gets a backslash so it matches
    // only itself. The quote is left alone because search() binds the pattern as a parameter. An
    // empty text gives "%%", which matches every name.
    EXPECT_EQ(likeContainsPattern("10%_a\\b'"), "%10\\%\\_a\\\\b'%");
}

TEST(AccountCard, MatchedByExactBytes)
{
    // A card whose stored code holds bytes that no text conversion keeps: 0x98 (no letter of
    // code page 1251) and a zero byte, which would end a C string.
    const Bytes pad = KeyedXor(CardCodeKey, std::string(2, '\0'));
    // Each byte of code is XORed with the pad, so that encoding code yields the key followed by
    // 0x98 and a zero byte, as the next assertion checks.
    const std::string code{static_cast<char>(pad[0] ^ '\x98'), pad[1]};
    const std::string key(CardCodeKey);
    ASSERT_EQ(EncodeCardCode(code), key + std::string("\x98\x00", 2));
    // The helper builds a row that has only a code and stored card bytes, which is all the card
    // match reads.
    auto withCard = [](int64_t kod, std::string bytes) {
        AccountRow r;
        r.KOD = kod;
        r.SCANCODE = std::move(bytes);
        return r;
    };
    // Rows 3 and 4 differ from the card by one byte, missing or extra. Only an exact byte match
    // may pick a row.
    const std::vector<AccountRow> rows{
        withCard(1, EncodeCardCode("123")),
        withCard(2, EncodeCardCode("abc")),
        withCard(3, key + "\x98"),                         // the card up to its zero byte
        withCard(4, key + std::string("\x98\x00\x01", 3)), // the card and one byte more
        withCard(5, EncodeCardCode(code)),
    };
    // The result is an index into rows, not a KOD: index 4 is the account with KOD 5, and "abc" is
    // at index 1.
    EXPECT_EQ(findAccountByCard(rows, code), 4u);
    EXPECT_EQ(findAccountByCard(rows, "abc"), 1u);
    EXPECT_EQ(findAccountByCard(rows, "ABC"), std::nullopt) << "bytes, not letters";
    EXPECT_EQ(findAccountByCard(rows, "999"), std::nullopt);
    // An empty list finds nothing.
    EXPECT_EQ(findAccountByCard({}, code), std::nullopt);
}

TEST(AccountAssignmentPlan, FixedCumulativeMarkupAndLogText)
{
    OrderPricingState user;
    user.OrderMarkupPercent = 10;
    user.OrderMarkupName = "Зал";
    AccountRow fixed;
    // This value does not fit in 32 bits, so truncating it anywhere along the way would be caught.
    fixed.KOD = 5000000000LL;
    fixed.FIO = "Иванов";
    fixed.SUMMA = 9999;
    fixed.PERCENT = 7;
    fixed.TIP = 1;
    fixed.TIP_SKIDKI = 1;
    fixed.USE_NAC = "N";
    fixed.PERCENT_NAC = 20;
    AccountRow cumulative = fixed;
    cumulative.TIP_SKIDKI = 0;
    cumulative.TIP = 0;
    cumulative.USE_NAC = "Y";

    // With TIP 1 the percent is the row's PERCENT of 7, and neither SUMMA nor the thresholds
    // matter. USE_NAC 'N' leaves the user's 10 % "Зал" markup in place.
    const AccountAssignment a = planAssignment(fixed, user, Thresholds, 6000);
    EXPECT_TRUE(a.state.DiscountOn);
    EXPECT_EQ(a.state.AccountKod, 5000000000LL) << "account codes keep 64 bits";
    EXPECT_EQ(a.state.DiscountMode, 1);
    EXPECT_EQ(a.state.DiscountPercent, 7);
    EXPECT_EQ(a.state.OrderMarkupPercent, 10) << "the markup in force stays";
    EXPECT_EQ(a.state.OrderMarkupName, "Зал");
    EXPECT_EQ(a.logText, "Назначен Л/Сч \"Иванов\". Скидка = 7%, наценка = 10%");

    // TIP 0 takes the percent from the thresholds: 1000.01 is a kopeck above 1000, so 3. USE_NAC
    // 'Y' replaces the markup with PERCENT_NAC 20 and a name built from FIO.
    const AccountAssignment b = planAssignment(cumulative, user, Thresholds, 1000.01);
    EXPECT_EQ(b.state.DiscountPercent, 3);
    EXPECT_EQ(b.state.DiscountMode, 0);
    EXPECT_EQ(b.state.OrderMarkupPercent, 20);
    EXPECT_EQ(b.state.OrderMarkupName, "Л/Сч. Иванов");
    EXPECT_EQ(b.logText, "Назначен Л/Сч \"Иванов\". Скидка = 3%, наценка = 20%");
}

// Against the server.

namespace {

// Each statement is committed in its own write transaction, so the reads that follow see it.
void exec(TestDatabase &t, const std::string &sql)
{
    Transaction tr(t.db(), TransactionParams::write());
    Query(tr, sql).execute();
    tr.commit();
}

// Status 3 is the default. The period-sum test counts status 3 as closed and status 2 as not.
// std::to_string writes the sum with six decimals.
void addOrder(TestDatabase &t, int kod, int64_t account, const char *date, double kassa,
              int status = 3)
{
    exec(t, "INSERT INTO ZAKAZ (KOD, KOD_LS, DATE_OPEN, KASSA, STATUS) VALUES (" +
                std::to_string(kod) + ", " + std::to_string(account) + ", '" + date + "', " +
                std::to_string(kassa) + ", " + std::to_string(status) + ")");
}

void addAccount(TestDatabase &t, int64_t kod, const std::string &fio)
{
    Transaction tr(t.db(), TransactionParams::write());
    // The code and name are bound as parameters, so quotes and backslashes in a name are stored as
    // typed. Every such account gets TIP 1, TIP_SKIDKI 1 and no markup.
    Query q(tr, "INSERT INTO LS (KOD, FIO, USE_NAC, PERCENT_NAC, PERCENT, TIP, TIP_SKIDKI) "
                "VALUES (:K, :F, 'N', 0, 0, 1, 1)");
    q.setInt("K", kod);
    q.setText("F", fio);
    q.execute();
    tr.commit();
}

std::vector<std::string> search(TestDatabase &t, const std::string &text)
{
    Transaction read(t.db(), TransactionParams::read());
    Query q(read, AccountSearchStatement);
    // The typed text goes through likeContainsPattern before binding, as a till would send it. The
    // names come back in whatever order the statement returns them.
    q.setText("P", likeContainsPattern(text));
    q.open();
    std::vector<std::string> names;
    for (const AccountRow &r : readAccounts(q))
        names.push_back(r.FIO);
    return names;
}

} // namespace

TEST(AccountsOnServer, PeriodSumCountsTheAccountsClosedOrdersOfThePeriod)
{
    TestDatabase t;
    const DbDate today{2024, 3, 10};
    addOrder(t, 1, 7, "2024-03-10", 100.10); // today
    addOrder(t, 2, 7, "2024-03-04", 100.10); // the first day of a 7-day period
    addOrder(t, 3, 7, "2024-03-03", 500);    // the day before it: outside
    addOrder(t, 4, 7, "2024-03-11", 500);    // tomorrow
    addOrder(t, 5, 8, "2024-03-09", 500);    // another account
    addOrder(t, 6, 7, "2024-03-09", 500, 2); // not closed
    Transaction read(t.db(), TransactionParams::read());
    // Seven days covers orders 1 and 2: 100.10 + 100.10 = 200.20, or 20020 kopecks. Eight days
    // adds order 3's 500, giving 70020. Orders 4, 5 and 6 never count: one is dated after today,
    // one belongs to account 8, and one has status 2. wholeKopecks absorbs the inexact binary sum.
    EXPECT_EQ(wholeKopecks(periodPurchaseSum(read, 7, today, 7)), 20020);
    EXPECT_EQ(wholeKopecks(periodPurchaseSum(read, 7, today, 8)), 70020);
    EXPECT_EQ(wholeKopecks(periodPurchaseSum(read, 7, today, 1)), 10010) << "today alone";
    // Zero days, or the largest setting, gives no period and therefore a zero sum.
    EXPECT_EQ(periodPurchaseSum(read, 7, today, 0), 0);
    EXPECT_EQ(periodPurchaseSum(read, 7, today, 2147483647), 0);
    EXPECT_EQ(periodPurchaseSum(read, 9, today, 7), 0) << "no orders: an empty sum";
    // 2^32 + 7 cut to 32 bits would be account 7.
    EXPECT_EQ(periodPurchaseSum(read, (int64_t{1} << 32) + 7, today, 7), 0);
    // The server's own date is only checked for being plausible, since its value depends on the
    // clock.
    const DbDate serverDay = serverToday(read);
    EXPECT_GT(serverDay.year, 2000);
}

TEST(AccountsOnServer, SearchIsCaseBlindAndLiteral)
{
    TestDatabase t;
    int64_t kod = 0;
    // The names test case folding of Cyrillic letters including Ё, a quote, and the LIKE specials.
    // "Скидка 100" and "axb" would also match if '%' or '_' were treated as wildcards.
    for (const char *fio : {"Иванов Пётр", "ООО «Ёлка»", "д'Артаньян", "Скидка 10%", "Скидка 100",
                            "a_b", "axb", "back\\slash"})
        addAccount(t, ++kod, fio);
    using V = std::vector<std::string>;
    EXPECT_EQ(search(t, "иванов"), V{"Иванов Пётр"});
    EXPECT_EQ(search(t, "ПЁТР"), V{"Иванов Пётр"});
    EXPECT_EQ(search(t, "ёлка"), V{"ООО «Ёлка»"});
    EXPECT_EQ(search(t, "д'а"), V{"д'Артаньян"});
    EXPECT_EQ(search(t, "10%"), V{"Скидка 10%"});
    EXPECT_EQ(search(t, "_"), V{"a_b"});
    EXPECT_EQ(search(t, "\\"), V{"back\\slash"});
    EXPECT_EQ(search(t, "нет такого"), V{});
    // A search text of the greatest allowed length still runs and matches nothing.
    EXPECT_EQ(search(t, std::string(SearchTextMaxLength, 'x')), V{});
}

TEST(AccountsOnServer, StaffAndAccountCardsMatchTheSameWay)
{
    TestDatabase t;
    for (int kod = 1; kod <= 4; ++kod)
        exec(t, "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON) VALUES (" + std::to_string(kod) +
                    ", 'p" + std::to_string(kod) + "', 2)");
    for (int kod = 1; kod <= 4; ++kod)
        addAccount(t, kod, "Счёт " + std::to_string(kod));
    // Written as the demo and the back office write them; a reader on a Russian layout sends
    // letters for the keys of the Latin ones.
    fillStaffSecrets(t.db(), "table\tkod\tlogin\tpassword\tstatus\tcard\n"
                             "PERSON\t1\tp1\tx\t2\t7700000011\n"
                             "PERSON\t2\tp2\tx\t2\tЙЦУКЕН42\n"
                             "PERSON\t3\tp3\tx\t2\tКАРТА№5\n"
                             "PERSON\t4\tp4\tx\t2\t\n"
                             "LS\t1\t\t\t\t9900000011\n"
                             "LS\t2\t\t\t\tЁлка-7\n"
                             "LS\t3\t\t\t\tКАРТА№5\n"
                             "LS\t4\t\t\t\t\n");
    Transaction read(t.db(), TransactionParams::read());
    Query list(read, AccountListStatement);
    list.open();
    const std::vector<AccountRow> accounts = readAccounts(list);
    ASSERT_EQ(accounts.size(), 4u);

    struct Case
    {
        const char *name;
        const char *scanned;
        int64_t staff;   // 0: no one
        int64_t account; // 0: no account
    } cases[] = {
        {"digits, staff", "7700000011", 1, 0},
        {"digits, account", "9900000011", 0, 1},
        {"Cyrillic capitals, staff", "ЙЦУКЕН42", 2, 0},
        {"Cyrillic with Ё, account", "Ёлка-7", 0, 2},
        {"a sign of the code page beyond the alphabet", "КАРТА№5", 3, 3},
        {"the same letters in small", "йцукен42", 0, 0},
        {"Ё read as Е", "Елка-7", 0, 0},
        {"a character the code page cannot hold", "КАРТА☕5", 0, 0},
        {"none of them", "漢字", 0, 0},
        {"nothing scanned", "", 0, 0},
    };
    // Staff and account lookups must agree in every case. Only the exact characters match, so
    // small letters, Е for Ё, characters outside the code page and an empty scan find nobody. The
    // "КАРТА№5" case finds staff 3 and account 3 at once.
    for (const Case &c : cases) {
        const auto person = findStaffCard(read, c.scanned);
        EXPECT_EQ(person ? person->kod : 0, c.staff) << c.name;
        const auto row = findAccountByCard(accounts, c.scanned);
        EXPECT_EQ(row ? accounts[*row].KOD : 0, c.account) << c.name;
    }
}

TEST(AccountsOnServer, AssignmentIsAllOrNothing)
{
    TestDatabase t;
    exec(t, "INSERT INTO LS (KOD, FIO, SUMMA, PERCENT, TIP, TIP_SKIDKI, USE_NAC, PERCENT_NAC) "
            "VALUES (7, 'Петров', 0, 0, 0, 2, 'Y', 15)");
    addOrder(t, 1, 7, "2024-03-09", 3000);
    addOrder(t, 2, 7, "2024-03-10", 3000);
    Transaction read(t.db(), TransactionParams::read());
    Transaction write(t.db(), TransactionParams::write());
    EventLog log(write);
    log.setUser(3, "kassir");
    Query q(read, AccountListStatement);
    q.open();
    const AccountRow row = readAccounts(q).at(0);

    OrderPricingState state;
    // The account has TIP 0, so its percent comes from the thresholds over the period sum. With
    // the period on and 7 days, the two orders add up to 6000, which is above 5000, so 5 %.
    const AccountSettings periodOn{1, 7, Thresholds};
    // A log entry that cannot be written (the login too long for its column): nothing changes.
    log.setUser(3, std::string(60, 'x'));
    EXPECT_THROW(assignAccount(row, state, periodOn, read, write, log, DbDate{2024, 3, 10}),
                 DbError);
    // The state is only changed once everything has been written. After the failure the state is
    // as before, the write transaction is ended, and another till is not blocked.
    EXPECT_FALSE(state.DiscountOn);
    EXPECT_EQ(state.OrderMarkupPercent, 0);
    EXPECT_FALSE(write.active());
    EXPECT_TRUE(kassa::test::otherTillCanWrite(t));

    log.setUser(3, "kassir");
    // Today is passed in, so both orders fall inside the period whatever the server's date.
    assignAccount(row, state, periodOn, read, write, log, DbDate{2024, 3, 10});
    EXPECT_TRUE(state.DiscountOn);
    EXPECT_EQ(state.AccountKod, 7);
    EXPECT_EQ(state.DiscountPercent, 5);
    EXPECT_EQ(state.OrderMarkupPercent, 15);
    EXPECT_EQ(state.OrderMarkupName, "Л/Сч. Петров");
    EXPECT_FALSE(write.active());
    EXPECT_TRUE(kassa::test::otherTillCanWrite(t));
    // The failed attempt left no entry; only the successful assignment is logged.
    EXPECT_EQ(
        kassa::test::logTexts(t),
        (std::vector<std::string>{"Касса|Назначен Л/Сч \"Петров\". Скидка = 5%, наценка = 15%"}));

    // Without the period the running total counts: 0 here.
    assignAccount(row, state, {0, 7, Thresholds}, read, write, log);
    EXPECT_EQ(state.DiscountPercent, 0);
}
