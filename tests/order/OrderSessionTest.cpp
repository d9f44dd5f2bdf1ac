// The order without its screens: the shift check, the two ways an order opens, portions on two
// dishes with their log entries, the keypad's quantity bounds, the reset and the totals, against
// the real server.
#include "order/OrderSession.h"

#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"
#include "support/TillChecks.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace kassa;
using namespace kassa::test;

namespace {

// Runs one statement in its own write transaction and commits it, so the row is visible to any
// transaction that starts afterwards, but not to the fixture's read transaction, which is already
// open.
void exec(TestDatabase &t, const std::string &sql)
{
    Transaction tr(t.db(), TransactionParams::write());
    Query(tr, sql).execute();
    tr.commit();
}

// The code and price are what the expected log entries use: 101 at 12.25 gives "12,25" for one
// portion and 24.5 for two.
const OrderDish Borsch{101, "Борщ", 12.25, 1, 0};
const OrderDish Bread{102, "Хлеб", 2, 2, 0};

class OrderSessionTest : public ::testing::Test
{
protected:
    // Every test gets menus 1 and 2. openShift names one of them, and the shift test asks about
    // the other.
    void SetUp() override
    {
        exec(t, "INSERT INTO SPISOK_MENU (KOD) VALUES (1)");
        exec(t, "INSERT INTO SPISOK_MENU (KOD) VALUES (2)");
    }
    // Adds a shift row with KOD 7 and STATUS 1 for the given menu. No test here calls it twice.
    void openShift(int menu)
    {
        exec(t, "INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (7, " + std::to_string(menu) +
                    ", 1)");
    }

    // Only this test's entries: the schema's own rows are none.
    std::vector<std::string> log() { return logTexts(t); }

    // A line reduced to its code and quantity, compared as a whole, so each step's expected lines
    // can be written as {kod, kolvo}.
    struct Kolvo
    {
        int64_t kod;
        double kolvo;
        bool operator==(const Kolvo &) const = default;
    };
    // Lines in TKassa's file order. A line with no quantity shows as -1, so it cannot match any
    // expected quantity.
    std::vector<Kolvo> lines()
    {
        std::vector<Kolvo> out;
        for (const DbfLine &l : order.tables.TKassa.lines())
            out.push_back({l.KOD, l.KOLVO.value_or(-1)});
        return out;
    }

    // Members are built in declaration order: both transactions need the database, the event log
    // needs the write transaction, and the session needs all of them.
    TestDatabase t;
    TempFolder folder;
    Transaction read{t.db(), TransactionParams::read()};
    Transaction write{t.db(), TransactionParams::write()};
    EventLog eventLog{write};
    // The markup test changes MarkupMode after construction and expects recalc to follow it.
    PricingSettings settings;
    OrderSession order{folder.path(), OrderLinks{read, write, eventLog}, settings};
};

// shift(nullopt) only asks whether a shift row is visible. With a menu it also compares that menu
// with the shift's: menu 1 gives Open, menu 2 gives MenuReplaced.
TEST_F(OrderSessionTest, ShiftIsOpenOnlyWithARowAndTheMenuTheScreenWasBuiltFor)
{
    EXPECT_EQ(order.shift(std::nullopt), ShiftState::NotOpen);
    EXPECT_EQ(order.shift(1), ShiftState::NotOpen);
    openShift(1);
    read.commit(); // a fresh snapshot, as the till's read transaction sees a new shift
    EXPECT_EQ(order.shift(std::nullopt), ShiftState::Open);
    EXPECT_EQ(order.shift(1), ShiftState::Open);
    EXPECT_EQ(order.shift(2), ShiftState::MenuReplaced);
}

// Each round first dirties the pricing and adds a stale line with code 999. The assertions then
// show what open clears: lines always, pricing only when opened by a cell. In that case the user's
// markup (5 %, its name) replaces the order's.
TEST_F(OrderSessionTest, OpeningByACellStartsThePricingAfreshAndByEntryKeepsIt)
{
    LoginResults user;
    user.UserMarkupPercent = 5;
    user.UserMarkupName = "Обслуживание";
    for (OpenedBy by : {OpenedBy::DishCell, OpenedBy::Entry}) {
        SCOPED_TRACE(by == OpenedBy::DishCell ? "cell" : "entry");
        // The second round must start from a closed order, just as the first one does.
        order.reset();
        order.pricing.DiscountOn = true;
        order.pricing.DiscountPercent = 10;
        order.pricing.OrderMarkupPercent = 3;
        order.pricing.OrderMarkupName = "Банкет";
        order.tables.TKassa.append({999, "старая строка", 1, 1, {}, {}, 1, 0});

        // In every test here, restartWrite comes before open.
        order.restartWrite();
        order.open(by, user);
        EXPECT_TRUE(order.isOpen());
        EXPECT_TRUE(order.tables.TKassa.isEmpty()) << "a new order has no lines";
        if (by == OpenedBy::DishCell) {
            EXPECT_FALSE(order.pricing.DiscountOn);
            EXPECT_EQ(order.pricing.DiscountPercent, 0);
            EXPECT_EQ(order.pricing.OrderMarkupPercent, 5);
            EXPECT_EQ(order.pricing.OrderMarkupName, "Обслуживание");
        } else {
            EXPECT_TRUE(order.pricing.DiscountOn);
            EXPECT_EQ(order.pricing.OrderMarkupPercent, 3);
            EXPECT_EQ(order.pricing.OrderMarkupName, "Банкет");
        }
        // The opening's entry waits for the first dish's and goes with it.
        EXPECT_FALSE(otherTillCanLog(t)) << "the opening holds the write transaction";
        order.changePortions(Borsch, +1, LogSum::Fixed2);
        EXPECT_TRUE(otherTillCanLog(t)) << "the dish's entry committed both";
    }
    // Each round logs one opening and one dish, so there are four entries. log() sees only this
    // test's rows.
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "Касса|Открыт новый заказ", "Касса|Борщ, кол-во: 1, сумма: 12,25",
                         "Касса|Открыт новый заказ", "Касса|Борщ, кол-во: 1, сумма: 12,25"}));
}

TEST_F(OrderSessionTest, PortionsOnTwoDishesChangeTheirOwnLinesWithOneEntryEach)
{
    order.restartWrite();
    order.open(OpenedBy::DishCell, {});
    struct Step
    {
        const OrderDish *dish;
        int delta;
        LogSum sum;
        double kolvo; // returned: the line's quantity now
        std::vector<Kolvo> lines;
        const char *entry;
    };
    // The LogSum mode sets the sum's format. Fixed2 gives two decimals ("2,00"), General drops
    // trailing zeros (2 × 12.25 gives "24,5"), and Priced gives the priced sum, here with no
    // markup, so 3 × 12.25 gives "36,75". Taking Bread from 1 to 0 removes its line but still logs
    // it.
    const Step steps[] = {
        {&Borsch, +1, LogSum::Fixed2, 1, {{101, 1}}, "Борщ, кол-во: 1, сумма: 12,25"},
        {&Bread, +1, LogSum::Fixed2, 1, {{101, 1}, {102, 1}}, "Хлеб, кол-во: 1, сумма: 2,00"},
        {&Borsch, +1, LogSum::General, 2, {{101, 2}, {102, 1}}, "Борщ, кол-во: 2, сумма: 24,5"},
        {&Borsch, +1, LogSum::Priced, 3, {{101, 3}, {102, 1}}, "Борщ, кол-во: 3, сумма: 36,75"},
        {&Bread, -1, LogSum::Fixed2, 0, {{101, 3}}, "Хлеб, кол-во: 0, сумма: 0,00"},
        // Taking a portion off a dish the order does not hold adds its line at one portion.
        {&Bread, -1, LogSum::Fixed2, 1, {{101, 3}, {102, 1}}, "Хлеб, кол-во: 1, сумма: 2,00"},
        {&Borsch, -1, LogSum::Fixed2, 2, {{101, 2}, {102, 1}}, "Борщ, кол-во: 2, сумма: 24,50"},
    };
    std::vector<std::string> expected{"Касса|Открыт новый заказ"};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.entry);
        EXPECT_EQ(order.changePortions(*s.dish, s.delta, s.sum), s.kolvo);
        EXPECT_EQ(lines(), s.lines);
        expected.push_back(std::string("Касса|") + s.entry);
        EXPECT_EQ(log(), expected);
        EXPECT_TRUE(otherTillCanLog(t)) << "every entry commits";
    }

    // Borsch 2 × 12.25 plus Bread 1 × 2 is 26.5, so 2650 kopecks.
    const OrderTotals totals = order.recalc();
    EXPECT_DOUBLE_EQ(totals.lineSum, 26.5);
    EXPECT_DOUBLE_EQ(order.due(), 26.5);
    EXPECT_EQ(order.dueKopecks(), 2650);
}

TEST_F(OrderSessionTest, PricedEntryAndTotalsFollowTheOrdersMarkup)
{
    order.restartWrite();
    order.open(OpenedBy::DishCell, {});
    order.pricing.OrderMarkupPercent = 10;
    order.changePortions(Borsch, +1, LogSum::Fixed2);
    order.changePortions(Borsch, +1, LogSum::Fixed2);
    order.changePortions(Bread, +1, LogSum::Fixed2);
    // Whole-order markup: 10 % of 26,50 on top, in whole kopecks, kept for the closing.
    order.recalc();
    EXPECT_DOUBLE_EQ(order.pricing.OrderMarkupSum, 2.65);
    EXPECT_EQ(order.dueKopecks(), 2915);

    // The lines priced with the totals, from the same read, are the ones pricedLines() gives
    // once the totals are known, in either markup mode.
    auto samePricing = [&] {
        std::vector<OrderSession::PricedLine> withTotals;
        order.recalc(&withTotals);
        const auto later = order.pricedLines();
        ASSERT_EQ(withTotals.size(), later.size());
        for (size_t i = 0; i < later.size(); ++i) {
            EXPECT_EQ(withTotals[i].line, later[i].line);
            EXPECT_DOUBLE_EQ(withTotals[i].price.MY_CENA, later[i].price.MY_CENA);
            EXPECT_DOUBLE_EQ(withTotals[i].price.SUMMA, later[i].price.SUMMA);
            EXPECT_DOUBLE_EQ(withTotals[i].price.NACENKA, later[i].price.NACENKA);
        }
    };
    samePricing();

    // With the markup per line, the whole-order markup sum falls to 0, and each line's SUMMA
    // carries the markup instead.
    settings.MarkupMode = MarkupMode::PerLine;
    order.recalc();
    EXPECT_EQ(order.pricing.OrderMarkupSum, 0) << "no whole-order markup per line";
    samePricing();
    const auto priced = order.pricedLines();
    ASSERT_EQ(priced.size(), 2u);
    EXPECT_EQ(priced[0].line.NAME, "Борщ");
    EXPECT_GT(priced[0].price.SUMMA, 24.5) << "the line carries its markup";
    // The goods list's entry writes the line as priced, markup included.
    order.changePortions(Bread, +1, LogSum::Priced);
    EXPECT_EQ(log().back(), "Касса|Хлеб, кол-во: 2, сумма: 4,4");
}

TEST_F(OrderSessionTest, KeypadQuantityIsBoundedAndLoggedAsTyped)
{
    struct Case
    {
        double value;
        bool accepted;
    };
    // Zero and negatives pass, since the message says a quantity of 0 deletes the line. Values
    // above 0 but below 0.0001 are refused, and so is anything above 9999.
    const Case cases[] = {{-5, true}, {0, true},    {0.00005, false}, {0.0001, true},
                          {1, true},  {9999, true}, {9999.5, false},  {1e300, false}};
    for (const Case &c : cases)
        EXPECT_EQ(lineQuantityAccepted(c.value), c.accepted) << c.value;
    EXPECT_EQ(lineQuantityBoundsMessage(),
              "Количество должно быть от 0,0001 до 9999 ! Строку удаляет количество 0.");

    order.restartWrite();
    order.open(OpenedBy::DishCell, {});
    order.changePortions(Borsch, +1, LogSum::Fixed2);
    order.changePortions(Bread, +1, LogSum::Fixed2);
    // setCurrentQuantity acts on the cursor's line, so the cursor is moved to Borsch first.
    ASSERT_TRUE(order.tables.TKassa.locateKod(101));
    // The entry keeps the typed text "0,5" and the unrounded sum: 0.5 × 12.25 = 6.125.
    order.setCurrentQuantity(0.5, "0,5");
    EXPECT_EQ(lines(), (std::vector<Kolvo>{{101, 0.5}, {102, 1}}));
    EXPECT_EQ(log().back(), "Касса|Борщ, кол-во: 0,5, сумма: 6,125");
    // A quantity of 0 removes Borsch's line and logs its sum as "0".
    order.setCurrentQuantity(0, "0");
    EXPECT_EQ(lines(), (std::vector<Kolvo>{{102, 1}}));
    EXPECT_EQ(log().back(), "Касса|Борщ, кол-во: 0, сумма: 0");
    EXPECT_TRUE(otherTillCanLog(t));
}

TEST_F(OrderSessionTest, ResetEmptiesAndClosesTheOrderAndLogsOnlyWhenAsked)
{
    order.restartWrite();
    order.open(OpenedBy::DishCell, {});
    order.changePortions(Borsch, +1, LogSum::Fixed2);
    order.pricing.DiscountOn = true;
    order.pricing.DiscountPercent = 7;
    order.pricing.OrderMarkupPercent = 10;
    order.recalc();
    // The count is taken after every entry the setup writes, so any entry written by reset would
    // show up.
    const size_t entries = log().size();

    // reset clears the lines and the pricing, closes the order and writes nothing to the log. Only
    // logReset adds an entry, and it commits it.
    order.reset();
    EXPECT_FALSE(order.isOpen());
    EXPECT_TRUE(order.tables.TKassa.isEmpty());
    EXPECT_FALSE(order.pricing.DiscountOn);
    EXPECT_EQ(order.pricing.DiscountPercent, 0);
    EXPECT_EQ(order.pricing.OrderMarkupPercent, 0);
    EXPECT_EQ(order.due(), 0);
    EXPECT_EQ(log().size(), entries) << "the payment's reset writes nothing";

    order.logReset();
    EXPECT_EQ(log().back(), "Касса|Сброшен текущий заказ");
    EXPECT_TRUE(otherTillCanLog(t)) << "nothing held after the reset";
}

} // namespace
