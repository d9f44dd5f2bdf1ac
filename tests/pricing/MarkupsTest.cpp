// Named markups and the pricing settings against the server: applying, adding, deleting and
// switching, each with its rows, its log entry and the write transaction let go.
#include "pricing/Markups.h"
#include "db/DbError.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "support/TestDatabase.h"
#include "support/TillChecks.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kassa;
using namespace kassa::test;

namespace {

// t is declared before the transactions and the log, so it is built first, as the constructor's
// initializer list requires.
class MarkupsOnServer : public ::testing::Test
{
protected:
    MarkupsOnServer()
        : read(t.db(), TransactionParams::read())
        , write(t.db(), TransactionParams::write())
        , log(write)
    {
        log.setUser(1, "admin");
    }

    void exec(const std::string &sql)
    {
        Transaction tr(t.db(), TransactionParams::write());
        Query(tr, sql).execute();
        tr.commit();
    }

    // The settings rows as "NAME=INTEGER" in name order.
    std::vector<std::string> settingRows()
    {
        // A row stored without an integer reads back as empty text, giving entries such as
        // "NacAllSumma=".
        Transaction tr(t.db(), TransactionParams::read());
        Query q(tr, "SELECT NAME_PARAM, INTEGER_PARAM FROM MY_PARAM WHERE NAME_PARAM IN "
                    "('NacAllSumma', 'NacenkaOkr', 'StepOkr', 'NoNacSec1', 'NoNacSec2', "
                    "'NoNacSec3', 'NoNacSec4', 'NoNacSec5') ORDER BY NAME_PARAM");
        std::vector<std::string> rows;
        for (q.open(); !q.eof(); q.next())
            rows.push_back(q["NAME_PARAM"].asText() + "=" + q["INTEGER_PARAM"].asText());
        return rows;
    }

    // A released write transaction is one that is no longer active and leaves no lock behind for
    // another till's write.
    void expectLetGo()
    {
        EXPECT_FALSE(write.active());
        EXPECT_TRUE(otherTillCanWrite(t));
    }

    TestDatabase t;
    Transaction read;
    Transaction write;
    EventLog log;
};

} // namespace

TEST(NewMarkupCheck, FirstFailingCheckInOrder)
{
    struct Case
    {
        const char *name;
        const char *percent;
        NewMarkupProblem problem;
    } cases[] = {
        {"", "", NewMarkupProblem::NoName},         {"", "5", NewMarkupProblem::NoName},
        {"Зал", "", NewMarkupProblem::NoPercent},   {"Зал", "-5", NewMarkupProblem::NotDigits},
        {"Зал", "5%", NewMarkupProblem::NotDigits}, {"Зал", "1.5", NewMarkupProblem::NotDigits},
        {"Зал", " 5", NewMarkupProblem::NotDigits}, {"Зал", "0", NewMarkupProblem::None},
        {" Зал ", "15", NewMarkupProblem::None},
    };
    // The checks run in order, and the first failure is reported. An empty name comes first, then
    // an empty percent, then anything but plain digits, so a sign, a dot, '%' or a blank fails.
    // Blanks around the name and a percent of 0 pass.
    for (const Case &c : cases)
        EXPECT_EQ(checkNewMarkup(c.name, c.percent), c.problem) << c.name << "/" << c.percent;
    EXPECT_STREQ(newMarkupMessage(NewMarkupProblem::NotDigits),
                 "В поле \"Процент\" должно быть записано целое положительное число !");
}

TEST_F(MarkupsOnServer, AppliedMarkupsPriceTheOrder)
{
    // The markup with the leading blank and 0 % sorts first, because the list is ordered by
    // percent.
    exec("INSERT INTO MY_PARAM (NAME_PARAM, STRING_PARAM, INTEGER_PARAM) VALUES ('nacenka', "
         "'Банкет', 10)");
    exec("INSERT INTO MY_PARAM (NAME_PARAM, STRING_PARAM, INTEGER_PARAM) VALUES ('nacenka', "
         "' Без наценки', 0)");
    const std::vector<MarkupRow> rows = loadMarkups(read);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].STRING_PARAM, " Без наценки") << "ascending by percent";
    const MarkupRow &banket = rows[1];

    struct Case
    {
        const char *name;
        PricingSettings settings;
        std::vector<LineInput> lines;
        double markupSum;
        double due;
    };
    PricingSettings whole;
    PricingSettings perLine;
    perLine.MarkupMode = MarkupMode::PerLine;
    PricingSettings exempt = perLine;
    // Index 1 of NoLineMarkup is section 2.
    exempt.NoLineMarkup[1] = true; // section 2
    const Case cases[] = {
        {"whole order, one dish", whole, {{12.25, 1, 1, 0}}, 1.22, 13.47},
        {"whole order, two lines", whole, {{12.34, 1, 1, 0}, {5.05, 2, 3, 0}}, 2.75, 30.24},
        // 50.5 kopecks of markup on 5.05 go to the even 50.
        {"per line", perLine, {{12.34, 1, 1, 0}, {5.05, 2, 3, 0}}, 0, 13.57 + 16.65},
        {"per line, section 2 exempt",
         exempt,
         {{12.34, 1, 1, 0}, {5.05, 2, 3, 0}},
         0,
         13.57 + 15.15},
        {"empty order", whole, {}, 0, 0},
    };
    for (const Case &c : cases) {
        OrderPricingState state;
        // The markup's percent and name are copied into the order state.
        applyMarkup(state, &banket);
        EXPECT_EQ(state.OrderMarkupName, "Банкет");
        const OrderTotals totals = orderTotals(c.lines, state, c.settings);
        EXPECT_DOUBLE_EQ(totals.OrderMarkupSum, c.markupSum) << c.name;
        EXPECT_NEAR(totals.due, c.due, 1e-9) << c.name;
    }

    // An empty list applies no markup, and the log names none.
    OrderPricingState state;
    state.OrderMarkupPercent = 10;
    state.OrderMarkupName = "Зал";
    // A null markup clears both percent and name.
    applyMarkup(state, nullptr);
    EXPECT_EQ(state.OrderMarkupPercent, 0);
    EXPECT_EQ(state.OrderMarkupName, "");
    EXPECT_EQ(markupAppliedLogText("", 0), "Заказу назначена наценка \"\" 0 %");
}

TEST_F(MarkupsOnServer, AddedAndDeletedWithTheirLogEntries)
{
    // The name is stored as typed, blanks included.
    addMarkup(write, log, " Банкет ", "15");
    expectLetGo();
    std::vector<MarkupRow> rows = loadMarkups(read);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].STRING_PARAM, " Банкет ") << "taken as typed, blanks included";
    EXPECT_EQ(rows[0].INTEGER_PARAM, 15);

    // A percent the column cannot hold: nothing stored, nothing logged, nothing held.
    EXPECT_THROW(addMarkup(write, log, "Много", "99999999999"), DbError);
    expectLetGo();
    EXPECT_EQ(loadMarkups(read).size(), 1u);

    // The longest name the column holds is a name like any other.
    std::string longName;
    for (int i = 0; i < 250; ++i)
        longName += "Ж";
    // The largest int percent is accepted, and the next check prices with it.
    addMarkup(write, log, longName, "2147483647");
    expectLetGo();
    rows = loadMarkups(read);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].INTEGER_PARAM, 2147483647);
    {
        // An order closed with it keeps the name whole.
        Transaction tr(t.db(), TransactionParams::write());
        Query z(tr, "INSERT INTO ZAKAZ (KOD, NAME_NACENKA) VALUES (1, :N)");
        z.setText("N", rows[1].STRING_PARAM);
        EXPECT_NO_THROW(z.execute());
        tr.rollback();
    }
    // The percent priced: the hundred added in 64 bits, no wrap to a negative price.
    OrderPricingState huge;
    applyMarkup(huge, &rows[1]);
    PricingSettings perLine;
    perLine.MarkupMode = MarkupMode::PerLine;
    perLine.RoundLines = true;
    // 2147483647 % of 0.01 is about 214748.36 of markup. Rounded per line, the price stays within
    // half a kopeck of 214748.
    EXPECT_NEAR(priceLine({0.01, 1, 1, 0}, huge, perLine).MY_CENA, 214748.00, 0.005);

    EXPECT_EQ(deleteMarkup(write, log, rows[0]), DeleteOutcome::Deleted);
    expectLetGo();
    // Another till deleted it first: nothing to delete, nothing logged.
    EXPECT_EQ(deleteMarkup(write, log, rows[0]), DeleteOutcome::AlreadyGone);
    expectLetGo();
    // A key that now belongs to another setting is not a markup.
    exec("INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('fiskal')");
    Query k(read, "SELECT KOD FROM MY_PARAM WHERE NAME_PARAM = 'fiskal'");
    k.open();
    // A MarkupRow holds KOD, name and percent. This one reuses the KOD of a row that is not a
    // markup, and deleting it must leave that row alone.
    MarkupRow stale{k.field(0).asInt64(), "Старая", 5};
    EXPECT_EQ(deleteMarkup(write, log, stale), DeleteOutcome::AlreadyGone);
    expectLetGo();
    Query still(read, "SELECT COUNT(*) FROM MY_PARAM WHERE NAME_PARAM = 'fiskal'");
    still.open();
    EXPECT_EQ(still.field(0).asInt64(), 1);

    EXPECT_EQ(logTexts(t),
              (std::vector<std::string>{
                  "Касса|В арме Касса добавлена новая наценка \" Банкет \" 15 %",
                  "Касса|В арме Касса добавлена новая наценка \"" + longName + "\" 2147483647 %",
                  "Касса|Из арма Касса удалена наценка \" Банкет \" 15 %"}));
}

TEST_F(MarkupsOnServer, SettingsRowsLogAndMemoryFollowEachSwitch)
{
    struct Step
    {
        const char *name;
        // Each change is applied to a copy of the current settings. Rows then lists the settings
        // rows expected afterwards.
        std::function<void(PricingSettings &)> change;
        std::vector<std::string> rows;
        std::string log; // empty: nothing written
    };
    using V = std::vector<std::string>;
    const Step steps[] = {
        {"per line", [](auto &s) { s.MarkupMode = MarkupMode::PerLine; }, V{"NacAllSumma="},
         "Делать наценки построчно"},
        {"per line again", [](auto &s) { s.MarkupMode = MarkupMode::PerLine; }, V{"NacAllSumma="},
         ""},
        {"rounding", [](auto &s) { s.RoundLines = true; }, V{"NacAllSumma=", "NacenkaOkr="},
         "Результат в строке округлять"},
        {"step 50", [](auto &s) { s.RoundStep = 50; },
         V{"NacAllSumma=", "NacenkaOkr=", "StepOkr=50"},
         "Шаг округления наценки в строке: 50 копеек"},
        {"step 500", [](auto &s) { s.RoundStep = 500; },
         V{"NacAllSumma=", "NacenkaOkr=", "StepOkr=500"},
         "Шаг округления наценки в строке: 5 рублей"},
        {"step 500 again", [](auto &s) { s.RoundStep = 500; },
         V{"NacAllSumma=", "NacenkaOkr=", "StepOkr=500"}, ""},
        {"section 3 exempt", [](auto &s) { s.NoLineMarkup[2] = true; },
         V{"NacAllSumma=", "NacenkaOkr=", "NoNacSec3=", "StepOkr=500"},
         "Добавлен параметр запрещающий наценку по строкам для секции №3"},
        {"section 3 back", [](auto &s) { s.NoLineMarkup[2] = false; },
         V{"NacAllSumma=", "NacenkaOkr=", "StepOkr=500"},
         "Удалён параметр запрещающий наценку по строкам для секции №3"},
        {"whole order keeps rounding rows", [](auto &s) { s.MarkupMode = MarkupMode::WholeOrder; },
         V{"NacenkaOkr=", "StepOkr=500"}, "Делать наценки на всю сумму"},
        {"no rounding", [](auto &s) { s.RoundLines = false; }, V{"StepOkr=500"}, "Без округлений"},
        {"step 1 rouble", [](auto &s) { s.RoundStep = 100; }, V{"StepOkr=100"},
         "Шаг округления наценки в строке: 1 рубль"},
        {"step 10", [](auto &s) { s.RoundStep = 10; }, V{"StepOkr=10"},
         "Шаг округления наценки в строке: 10 копеек"},
    };
    // Another till's stray second step row is replaced along with the first.
    exec("INSERT INTO MY_PARAM (NAME_PARAM, INTEGER_PARAM) VALUES ('StepOkr', 10)");
    exec("INSERT INTO MY_PARAM (NAME_PARAM, INTEGER_PARAM) VALUES ('StepOkr', 10)");
    exec("DELETE FROM MY_PARAM WHERE NAME_PARAM = 'StepOkr'");

    PricingSettings current;
    size_t logCount = 0;
    // Presence of a row is the switch: NacAllSumma for per-line mode, NacenkaOkr for rounding,
    // NoNacSecN for an exempt section. StepOkr holds the step and stays after rounding is turned
    // off.
    for (const Step &s : steps) {
        PricingSettings wanted = current;
        s.change(wanted);
        // Only what differs is written, with one log entry. Setting the same value again returns
        // false and writes nothing. In every step current ends up equal to what was wanted.
        const bool wrote = storePricingSettings(write, read, log, current, wanted);
        EXPECT_EQ(wrote, !s.log.empty()) << s.name;
        EXPECT_EQ(settingRows(), s.rows) << s.name;
        const auto texts = logTexts(t);
        if (!s.log.empty()) {
            ++logCount;
            EXPECT_EQ(texts.back(), "Касса. Наценка|" + s.log) << s.name;
        }
        EXPECT_EQ(texts.size(), logCount) << s.name;
        // The step read back from the server must match the one kept in memory.
        EXPECT_EQ(readPricingSettings(read).RoundStep, current.RoundStep) << s.name;
        EXPECT_EQ(current.MarkupMode, wanted.MarkupMode) << s.name;
        EXPECT_EQ(current.RoundLines, wanted.RoundLines) << s.name;
        EXPECT_EQ(current.NoLineMarkup, wanted.NoLineMarkup) << s.name;
        expectLetGo();
    }

    // A write that fails (its log entry cannot be written): the setting in memory is what the
    // server holds, nothing stored, nothing held.
    exec("INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('NoNacSec5')"); // another till's switch
    // The overlong login makes the log insert fail, and the whole settings write fails with it.
    log.setUser(1, std::string(60, 'x'));
    PricingSettings wanted = current;
    wanted.MarkupMode = MarkupMode::PerLine;
    EXPECT_THROW(storePricingSettings(write, read, log, current, wanted), DbError);
    EXPECT_EQ(current.MarkupMode, MarkupMode::WholeOrder);
    // After the failure, current is read back from the server. It picks up the other till's
    // section-5 switch and keeps the whole-order mode and step 10.
    EXPECT_TRUE(current.NoLineMarkup[4]) << "read back from the server";
    EXPECT_EQ(current.RoundStep, 10);
    EXPECT_EQ(settingRows(), (V{"NoNacSec5=", "StepOkr=10"}));
    EXPECT_EQ(logTexts(t).size(), logCount);
    expectLetGo();
}
