// Workstation settings read from MY_PARAM on the real server, and the serial printer's memo rule.
#include "db/WorkstationSettings.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "support/TestDatabase.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace kassa;
using kassa::test::TestDatabase;

namespace {

// One MY_PARAM row; an unset column is stored as NULL.
struct Param
{
    std::string name;
    std::optional<std::string> text = {};
    std::optional<int64_t> integer = {};
    std::optional<double> real = {};
    std::optional<DbTimestamp> date = {};
    std::optional<std::string> memo = {};
};

constexpr DbTimestamp DayOne{{1899, 12, 31}, {0, 0, 0, 0}};

struct WorkstationSettingsTest : ::testing::Test
{
    TestDatabase t;
    Transaction read{t.db(), TransactionParams::read()};
    Transaction write{t.db(), TransactionParams::write()};

    void store(const std::vector<Param> &rows)
    {
        Query q(write, "INSERT INTO MY_PARAM (NAME_PARAM, STRING_PARAM, INTEGER_PARAM, "
                       "FLOAT_PARAM, DATE_PARAM, MEMO_PARAM) VALUES (:NM, :S, :I, :F, :D, :M)");
        for (const Param &p : rows) {
            q.setText("NM", p.name);
            p.text ? q.setText("S", *p.text) : q.setNull("S");
            p.integer ? q.setInt("I", *p.integer) : q.setNull("I");
            p.real ? q.setDouble("F", *p.real) : q.setNull("F");
            p.date ? q.setTimestamp("D", *p.date) : q.setNull("D");
            p.memo ? q.setMemo("M", *p.memo) : q.setNull("M");
            q.execute();
        }
        write.commit();
    }

    void clear()
    {
        Query(write, "DELETE FROM MY_PARAM").execute();
        write.commit();
    }
};

using Lines = std::vector<std::string>;

} // namespace

TEST_F(WorkstationSettingsTest, NoRowsGiveTheDefaults)
{
    const WorkstationSettings s = loadWorkstationSettings(read);
    EXPECT_FALSE(s.windowLayout);
    EXPECT_FALSE(s.NacFiskal);
    EXPECT_FALSE(s.fiskal);
    EXPECT_EQ(s.pricing.MarkupMode, MarkupMode::WholeOrder);
    EXPECT_FALSE(s.pricing.RoundLines);
    EXPECT_EQ(s.pricing.RoundStep, 100);
    EXPECT_EQ(s.pricing.NoLineMarkup, (std::array<bool, 5>{}));
    EXPECT_FALSE(s.KassaSumma);
    EXPECT_FALSE(s.KassaTalon);
    EXPECT_EQ(s.DisZakItog, "ИТОГО:");
    EXPECT_EQ(s.DisZakHead, Lines{});
    EXPECT_EQ(s.DisZakTail, Lines{});
    EXPECT_EQ(s.DisZakTab,
              "N  Наименование                                 К-во     Цена       Сумма");
    EXPECT_FALSE(s.DisZakTabE);
    EXPECT_EQ(s.NAME_RUB, "р");
    EXPECT_EQ(s.NAME_KOP, "к");
    EXPECT_EQ(s.PERIOD, 0);
    EXPECT_EQ(s.DAYS, 0);
    EXPECT_EQ(s.LS_ONLY_CARD, 0);
    EXPECT_FALSE(s.NoPrintCheckKassa);
    EXPECT_EQ(s.LockTimeout, 30);
    EXPECT_FALSE(s.ComEnabled);
    EXPECT_EQ(s.ComPortName, "");
    EXPECT_EQ(s.ComBaud, 0);
    EXPECT_FALSE(s.ComCut);
    EXPECT_EQ(s.ComMode, 0);
    EXPECT_FALSE(s.ComCp866);
    EXPECT_EQ(s.ComWidth, 40);
    EXPECT_EQ(s.ComChunk, 250);
    EXPECT_EQ(s.ComCaptionNac, "Наценка:");
    EXPECT_EQ(s.ComCaptionSkid, "Скидка:");
    EXPECT_EQ(s.ComCaptionItog, "ИТОГО:");
}

TEST_F(WorkstationSettingsTest, FullSetIsRead)
{
    // Flags carry stray values in their other columns, as rows edited by hand may: only
    // presence counts for them.
    store({
        {"ff2", "x", 7},
        {"nac-fiskal"},
        {"fiskal"},
        {"NacAllSumma"},
        {"NacenkaOkr"},
        {"StepOkr", {}, 500},
        {"KassaSumma"},
        {"KassaTalon", {}, 0},
        {"NoNacSec2"},
        {"NoNacSec5"},
        {"DisZakItog", "Всего:"},
        {"DisZakHead", {}, {}, {}, {}, "Кафе «Берёзка»\r\nул. Лесная, 1\n\nДобро пожаловать\r\n"},
        {"DisZakTail", {}, {}, {}, {}, "До свидания!"},
        {"DisZakTab", "N Блюдо Сумма"},
        {"DisZakTabE"},
        {"NAME_RUB", "руб."},
        {"NAME_KOP", "коп."},
        {"PERIOD", {}, 1},
        {"DAYS", {}, 30},
        {"LS_ONLY_CARD", {}, 1},
        {"NoPrintCheckKassa"},
        {"LockTimeout", {}, 45},
        {"zakazcomexists"},
        {"PrtZakazCom", "/dev/ttyS1", 19200, 48.0, DayOne, "Bx"},
        {"LengthBufferCom", {}, 600},
        {"DisZakNac", "Надбавка:"},
        {"DisZakSkid", "Скидка по карте:"},
    });
    const WorkstationSettings s = loadWorkstationSettings(read);
    EXPECT_TRUE(s.windowLayout);
    EXPECT_TRUE(s.NacFiskal);
    EXPECT_TRUE(s.fiskal);
    EXPECT_EQ(s.pricing.MarkupMode, MarkupMode::PerLine);
    EXPECT_TRUE(s.pricing.RoundLines);
    EXPECT_EQ(s.pricing.RoundStep, 500);
    EXPECT_EQ(s.pricing.NoLineMarkup, (std::array<bool, 5>{false, true, false, false, true}));
    EXPECT_TRUE(s.KassaSumma);
    EXPECT_TRUE(s.KassaTalon);
    EXPECT_EQ(s.DisZakItog, "Всего:");
    EXPECT_EQ(s.DisZakHead, (Lines{"Кафе «Берёзка»", "ул. Лесная, 1", "", "Добро пожаловать"}));
    EXPECT_EQ(s.DisZakTail, Lines{"До свидания!"});
    EXPECT_EQ(s.DisZakTab, "N Блюдо Сумма");
    EXPECT_TRUE(s.DisZakTabE);
    EXPECT_EQ(s.NAME_RUB, "руб.");
    EXPECT_EQ(s.NAME_KOP, "коп.");
    EXPECT_EQ(s.PERIOD, 1);
    EXPECT_EQ(s.DAYS, 30);
    EXPECT_EQ(s.LS_ONLY_CARD, 1);
    EXPECT_TRUE(s.NoPrintCheckKassa);
    EXPECT_EQ(s.LockTimeout, 45);
    EXPECT_TRUE(s.ComEnabled);
    EXPECT_EQ(s.ComPortName, "/dev/ttyS1");
    EXPECT_EQ(s.ComBaud, 19200);
    EXPECT_TRUE(s.ComCut);
    EXPECT_EQ(s.ComMode, 2);
    EXPECT_TRUE(s.ComCp866);
    EXPECT_EQ(s.ComWidth, 48);
    EXPECT_EQ(s.ComChunk, 150);
    EXPECT_EQ(s.ComCaptionNac, "Надбавка:");
    EXPECT_EQ(s.ComCaptionSkid, "Скидка по карте:");
    // One key serves the total line of both receipts.
    EXPECT_EQ(s.ComCaptionItog, "Всего:");
}

TEST_F(WorkstationSettingsTest, SingleKeyCases)
{
    using Check = std::function<void(const WorkstationSettings &)>;
    const Param com{"zakazcomexists"};
    struct Case
    {
        const char *what;
        std::vector<Param> rows;
        Check check;
    };
    const Case cases[] = {
        {"step not offered stays 1 р",
         {{"StepOkr", {}, 25}},
         [](auto &s) { EXPECT_EQ(s.pricing.RoundStep, 100); }},
        {"step 10 к", {{"StepOkr", {}, 10}}, [](auto &s) { EXPECT_EQ(s.pricing.RoundStep, 10); }},
        {"step 50 к", {{"StepOkr", {}, 50}}, [](auto &s) { EXPECT_EQ(s.pricing.RoundStep, 50); }},
        {"flag stored twice is on",
         {{"fiskal"}, {"fiskal"}},
         [](auto &s) { EXPECT_TRUE(s.fiskal); }},
        {"serial rows are ignored without zakazcomexists",
         {{"PrtZakazCom", "COM2", 9600, 32.0, DayOne, "Y"},
          {"LengthBufferCom", {}, 100},
          {"DisZakNac", "Н:"},
          {"DisZakSkid", "С:"},
          {"DisZakItog", "Всего:"}},
         [](auto &s) {
             EXPECT_FALSE(s.ComEnabled);
             EXPECT_EQ(s.ComPortName, "");
             EXPECT_EQ(s.ComBaud, 0);
             EXPECT_FALSE(s.ComCut);
             EXPECT_FALSE(s.ComCp866);
             EXPECT_EQ(s.ComWidth, 40);
             EXPECT_EQ(s.ComChunk, 250);
             EXPECT_EQ(s.ComCaptionNac, "Наценка:");
             EXPECT_EQ(s.ComCaptionSkid, "Скидка:");
             EXPECT_EQ(s.ComCaptionItog, "ИТОГО:");
             EXPECT_EQ(s.DisZakItog, "Всего:");
         }},
        {"serial printer without its own rows keeps the defaults",
         {com},
         [](auto &s) {
             EXPECT_TRUE(s.ComEnabled);
             EXPECT_EQ(s.ComWidth, 40);
             EXPECT_EQ(s.ComChunk, 250);
         }},
        {"width 40.5 to even 40",
         {com, {"PrtZakazCom", {}, {}, 40.5}},
         [](auto &s) { EXPECT_EQ(s.ComWidth, 40); }},
        {"width 41.5 to even 42",
         {com, {"PrtZakazCom", {}, {}, 41.5}},
         [](auto &s) { EXPECT_EQ(s.ComWidth, 42); }},
        {"width 40.6 to 41",
         {com, {"PrtZakazCom", {}, {}, 40.6}},
         [](auto &s) { EXPECT_EQ(s.ComWidth, 41); }},
        // A width past any paper would have the receipt built line by line in memory after
        // the order is committed; the widest paper is kept, rounding first.
        {"width 200 is kept",
         {com, {"PrtZakazCom", {}, {}, 200.0}},
         [](auto &s) { EXPECT_EQ(s.ComWidth, 200); }},
        {"width 200.5 to even 200 is kept",
         {com, {"PrtZakazCom", {}, {}, 200.5}},
         [](auto &s) { EXPECT_EQ(s.ComWidth, 200); }},
        {"width 200.6 rounds past the widest and keeps the default",
         {com, {"PrtZakazCom", {}, {}, 200.6}},
         [](auto &s) { EXPECT_EQ(s.ComWidth, 40); }},
        {"width 2e9 keeps the default",
         {com, {"PrtZakazCom", {}, {}, 2e9}},
         [](auto &s) { EXPECT_EQ(s.ComWidth, 40); }},
        {"width beyond the integers keeps the default",
         {com, {"PrtZakazCom", {}, {}, 1e300}},
         [](auto &s) { EXPECT_EQ(s.ComWidth, 40); }},
        {"buffer 10: 2.5 to even 2",
         {com, {"LengthBufferCom", {}, 10}},
         [](auto &s) { EXPECT_EQ(s.ComChunk, 2); }},
        {"buffer 14: 3.5 to even 4",
         {com, {"LengthBufferCom", {}, 14}},
         [](auto &s) { EXPECT_EQ(s.ComChunk, 4); }},
        {"buffer 1000",
         {com, {"LengthBufferCom", {}, 1000}},
         [](auto &s) { EXPECT_EQ(s.ComChunk, 250); }},
        {"code page 866 on exactly day one",
         {com, {"PrtZakazCom", {}, {}, {}, DayOne}},
         [](auto &s) { EXPECT_TRUE(s.ComCp866); }},
        {"a second after day one is not the marker",
         {com, {"PrtZakazCom", {}, {}, {}, DbTimestamp{{1899, 12, 31}, {0, 0, 1, 0}}}},
         [](auto &s) { EXPECT_FALSE(s.ComCp866); }},
        {"day zero is not the marker",
         {com, {"PrtZakazCom", {}, {}, {}, DbTimestamp{{1899, 12, 30}, {}}}},
         [](auto &s) { EXPECT_FALSE(s.ComCp866); }},
        {"memo letter a: no cut, mode 1",
         {com, {"PrtZakazCom", {}, {}, {}, {}, "a"}},
         [](auto &s) {
             EXPECT_FALSE(s.ComCut);
             EXPECT_EQ(s.ComMode, 1);
         }},
        // Zero would wait for ever, and an hour is a till that is stuck.
        {"lock timeout out of bounds keeps the default",
         {{"LockTimeout", {}, 0}},
         [](auto &s) { EXPECT_EQ(s.LockTimeout, 30); }},
        {"lock timeout of an hour and more keeps the default",
         {{"LockTimeout", {}, 3601}},
         [](auto &s) { EXPECT_EQ(s.LockTimeout, 30); }},
        {"rows with NULL values give the empty value, not the default",
         {{"StepOkr"},
          {"DisZakItog"},
          {"DisZakHead"},
          {"DisZakTail", {}, {}, {}, {}, ""},
          {"DisZakTab"},
          {"NAME_RUB"},
          {"NAME_KOP"},
          {"PERIOD"},
          {"DAYS"},
          {"LS_ONLY_CARD"},
          com,
          {"PrtZakazCom"},
          {"LengthBufferCom"},
          {"DisZakNac"},
          {"DisZakSkid"}},
         [](auto &s) {
             EXPECT_EQ(s.pricing.RoundStep, 100); // 0 is no step
             EXPECT_EQ(s.DisZakItog, "");
             EXPECT_EQ(s.DisZakHead, Lines{});
             EXPECT_EQ(s.DisZakTail, Lines{});
             EXPECT_EQ(s.DisZakTab, "");
             EXPECT_EQ(s.NAME_RUB, "");
             EXPECT_EQ(s.NAME_KOP, "");
             EXPECT_EQ(s.PERIOD, 0);
             EXPECT_EQ(s.DAYS, 0);
             EXPECT_EQ(s.LS_ONLY_CARD, 0);
             EXPECT_EQ(s.ComPortName, "");
             EXPECT_EQ(s.ComBaud, 0);
             EXPECT_FALSE(s.ComCut);
             EXPECT_EQ(s.ComMode, 0);
             EXPECT_FALSE(s.ComCp866);
             EXPECT_EQ(s.ComWidth, 0);
             EXPECT_EQ(s.ComChunk, 0);
             EXPECT_EQ(s.ComCaptionNac, "");
             EXPECT_EQ(s.ComCaptionSkid, "");
             EXPECT_EQ(s.ComCaptionItog, "");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store(c.rows);
        c.check(loadWorkstationSettings(read));
        clear();
    }
}

TEST_F(WorkstationSettingsTest, WrongKindOfValueIsAnErrorNamingTheKey)
{
    // A server whose column holds text where a number is wanted.
    Query(write, "ALTER TABLE MY_PARAM ALTER COLUMN INTEGER_PARAM TYPE VARCHAR(20)").execute();
    write.commit();
    Query(write, "INSERT INTO MY_PARAM (NAME_PARAM, INTEGER_PARAM) VALUES ('DAYS', 'тридцать')")
        .execute();
    write.commit();
    try {
        loadWorkstationSettings(read);
        FAIL() << "no error";
    } catch (const DbError &e) {
        EXPECT_NE(std::string(e.what()).find("DAYS"), std::string::npos) << e.what();
    }
}

TEST(WorkstationSettingsComMemo, RuleTable)
{
    struct Case
    {
        const char *memo;
        bool cut;
        int mode;
    };
    const Case cases[] = {
        {"Y", true, 0},  {"N", false, 0}, {"", false, 0},   {"A", true, 1},   {"Abc", true, 1},
        {"a", false, 1}, {"b", false, 2}, {"B12", true, 2}, {"x", false, 0},  {"1", true, 0},
        {"No", true, 0}, {"n", false, 0}, {" ", true, 0},   {"Да", false, 0}, {"Y\r\n", true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.memo);
        bool cut = false;
        int mode = 0;
        applyComMemoRule(c.memo, cut, mode);
        EXPECT_EQ(cut, c.cut);
        EXPECT_EQ(mode, c.mode);
    }
    // An empty memo decides nothing.
    bool cut = true;
    int mode = 2;
    applyComMemoRule("", cut, mode);
    EXPECT_TRUE(cut);
    EXPECT_EQ(mode, 2);
}
