// Workstation settings read from MY_PARAM on the real server, and the serial printer's memo rule.
#include "db/WorkstationSettings.h"

#include "db/DbError.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "support/SettingsRows.h"
#include "support/TestDatabase.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace kassa;
using namespace kassa::test;

namespace {

// Each test gets a fresh database with one read and one write transaction on it. SingleKeyCases
// calls store and clear many times on the same write transaction, so it stays usable after each
// commit.
struct WorkstationSettingsTest : ::testing::Test
{
    TestDatabase t;
    Transaction read{t.db(), TransactionParams::read()};
    Transaction write{t.db(), TransactionParams::write()};

    // Rows are committed before loading, so the reader sees them through the read transaction.
    void store(const std::vector<Param> &rows)
    {
        insertParams(write, rows);
        write.commit();
    }

    // Empties MY_PARAM so the next case starts from the defaults again.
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
    // RoundStep is counted in kopecks: 100 is the "1 р" step named in SingleKeyCases.
    EXPECT_EQ(s.pricing.RoundStep, 100);
    // All five sections take the markup.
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
    // Both limits are in seconds, as the bound cases in SingleKeyCases show: 3600 is an hour and
    // 600 ten minutes.
    EXPECT_EQ(s.LockTimeout, 30);
    EXPECT_EQ(s.FiscalTimeout, 20);
    EXPECT_FALSE(s.ComEnabled);
    EXPECT_EQ(s.ComPortName, "");
    EXPECT_EQ(s.ComBaud, 0);
    EXPECT_FALSE(s.ComCut);
    EXPECT_EQ(s.ComMode, 0);
    EXPECT_FALSE(s.ComCp866);
    // Receipt width in characters and chunk size used while no serial rows are read.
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
        {"FiscalTimeout", {}, 7},
        {"zakazcomexists"},
        {"PrtZakazCom", "/dev/ttyS1", 19200, 48.0, DayOne, "Bx"},
        {"LengthBufferCom", {}, 600},
        {"DisZakNac", "Надбавка:"},
        {"DisZakSkid", "Скидка по карте:"},
    });
    const WorkstationSettings s = loadWorkstationSettings(read);
    // ff2 turns windowLayout on although its row carries "x" and 7: a flag is on by presence
    // alone.
    EXPECT_TRUE(s.windowLayout);
    EXPECT_TRUE(s.NacFiskal);
    EXPECT_TRUE(s.fiskal);
    // NacAllSumma switches the markup to per line, and NacenkaOkr turns on rounding of lines.
    EXPECT_EQ(s.pricing.MarkupMode, MarkupMode::PerLine);
    EXPECT_TRUE(s.pricing.RoundLines);
    EXPECT_EQ(s.pricing.RoundStep, 500);
    // NoNacSecN sets index N−1: sections 2 and 5 give indices 1 and 4.
    EXPECT_EQ(s.pricing.NoLineMarkup, (std::array<bool, 5>{false, true, false, false, true}));
    EXPECT_TRUE(s.KassaSumma);
    // KassaTalon stored with 0 in its integer column is still on.
    EXPECT_TRUE(s.KassaTalon);
    EXPECT_EQ(s.DisZakItog, "Всего:");
    // The memo splits on CRLF or LF alike; the empty line in the middle is kept, and the trailing
    // break adds no empty last line.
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
    EXPECT_EQ(s.FiscalTimeout, 7);
    EXPECT_TRUE(s.ComEnabled);
    // One PrtZakazCom row feeds several fields: text to the port, integer to the baud rate, double
    // 48.0 to the width, the DayOne timestamp to code page 866, and memo "Bx" to cut and mode 2.
    EXPECT_EQ(s.ComPortName, "/dev/ttyS1");
    EXPECT_EQ(s.ComBaud, 19200);
    EXPECT_TRUE(s.ComCut);
    EXPECT_EQ(s.ComMode, 2);
    EXPECT_TRUE(s.ComCp866);
    EXPECT_EQ(s.ComWidth, 48);
    // LengthBufferCom is divided by four: 600 gives 150.
    EXPECT_EQ(s.ComChunk, 150);
    EXPECT_EQ(s.ComCaptionNac, "Надбавка:");
    EXPECT_EQ(s.ComCaptionSkid, "Скидка по карте:");
    // One key serves the total line of both receipts.
    EXPECT_EQ(s.ComCaptionItog, "Всего:");
}

TEST_F(WorkstationSettingsTest, SingleKeyCases)
{
    using Check = std::function<void(const WorkstationSettings &)>;
    // The row that enables the serial printer; without it the serial rows are passed over.
    const Param com{"zakazcomexists"};
    struct Case
    {
        const char *what;
        std::vector<Param> rows;
        Check check;
    };
    // Cases run one by one against an emptied table, each with its own rows and checks.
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
             // Serial rows without the enabling flag change nothing serial.
             EXPECT_EQ(s.ComPortName, "");
             EXPECT_EQ(s.ComBaud, 0);
             EXPECT_FALSE(s.ComCut);
             EXPECT_FALSE(s.ComCp866);
             EXPECT_EQ(s.ComWidth, 40);
             EXPECT_EQ(s.ComChunk, 250);
             EXPECT_EQ(s.ComCaptionNac, "Наценка:");
             EXPECT_EQ(s.ComCaptionSkid, "Скидка:");
             EXPECT_EQ(s.ComCaptionItog, "ИТОГО:");
             // DisZakItog is still read for the order display; only its copy into ComCaptionItog
             // needs the serial flag.
             EXPECT_EQ(s.DisZakItog, "Всего:");
         }},
        {"serial printer without its own rows keeps the defaults",
         {com},
         [](auto &s) {
             // The flag alone enables the printer and keeps the default width and chunk.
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
        // The port name beside a refused width shows the row was read, not passed over.
        {"width 200.6 rounds past the widest and keeps the default",
         {com, {"PrtZakazCom", "COM7", {}, 200.6}},
         [](auto &s) {
             EXPECT_EQ(s.ComWidth, 40);
             EXPECT_EQ(s.ComPortName, "COM7");
         }},
        {"width 2e9 keeps the default",
         {com, {"PrtZakazCom", "COM7", {}, 2e9}},
         [](auto &s) {
             // Widths far out of range, 2e9 and 1e300, are refused the same way while the row's
             // other columns are still read.
             EXPECT_EQ(s.ComWidth, 40);
             EXPECT_EQ(s.ComPortName, "COM7");
         }},
        {"width beyond the integers keeps the default",
         {com, {"PrtZakazCom", "COM7", {}, 1e300}},
         [](auto &s) {
             EXPECT_EQ(s.ComWidth, 40);
             EXPECT_EQ(s.ComPortName, "COM7");
         }},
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
             // A lowercase "a" gives mode 1 with no cut, unlike "A", which also cuts (see
             // RuleTable).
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
        // The bounds themselves are taken: the refusals above are the reader's, not a row
        // it never looked at.
        {"lock timeout of one second is taken",
         {{"LockTimeout", {}, 1}},
         [](auto &s) { EXPECT_EQ(s.LockTimeout, 1); }},
        {"lock timeout of an hour is taken",
         {{"LockTimeout", {}, 3600}},
         [](auto &s) { EXPECT_EQ(s.LockTimeout, 3600); }},
        // A driver given no time fails every receipt; one given ten minutes freezes a sale.
        {"registrar limit of zero keeps the default",
         {{"FiscalTimeout", {}, 0}},
         [](auto &s) { EXPECT_EQ(s.FiscalTimeout, 20); }},
        {"registrar limit above ten minutes keeps the default",
         {{"FiscalTimeout", {}, 601}},
         [](auto &s) { EXPECT_EQ(s.FiscalTimeout, 20); }},
        {"registrar limit of one second is taken",
         {{"FiscalTimeout", {}, 1}},
         [](auto &s) { EXPECT_EQ(s.FiscalTimeout, 1); }},
        {"registrar limit of ten minutes is taken",
         {{"FiscalTimeout", {}, 600}},
         [](auto &s) { EXPECT_EQ(s.FiscalTimeout, 600); }},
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
             // A NULL StepOkr reads as 0, which is no step, so 100 stays; every other NULL gives
             // an empty or zero value, including a width and chunk of 0.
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
             // DisZakItog read as NULL empties the serial total caption as well.
             EXPECT_EQ(s.ComCaptionItog, "");
         }},
    };
    for (const Case &c : cases) {
        // The trace names the failing case, since all cases share one test.
        SCOPED_TRACE(c.what);
        store(c.rows);
        c.check(loadWorkstationSettings(read));
        // Rows must not carry over into the next case, whose checks assume only its own rows.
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
        // The reader's error must name the key whose value has the wrong kind, here DAYS.
        EXPECT_NE(std::string(e.what()).find("DAYS"), std::string::npos) << e.what();
    }
}

// applyComMemoRule changes cut and mode in place from the memo text, or leaves them as they were.
TEST(WorkstationSettingsComMemo, RuleTable)
{
    // Each memo is applied over every starting pair, so a value the rule sets cannot pass for
    // one it leaves alone, nor the reverse.
    constexpr int Kept = -1;
    struct Case
    {
        const char *memo;
        int cut;  // 0, 1 or Kept
        int mode; // 0, 1, 2 or Kept
    };
    // Read from the table: an empty memo changes nothing. Exactly "Y" cuts with mode 0, and
    // exactly "N" does not cut, also with mode 0. A first letter A or a gives mode 1, and B or b
    // gives mode 2. "Y\r\n" is not "Y": it cuts but keeps the mode.
    const Case cases[] = {
        {"Y", 1, 0},     {"N", 0, 0},    {"", Kept, Kept}, {"A", 1, 1},     {"Abc", 1, 1},
        {"a", 0, 1},     {"b", 0, 2},    {"B12", 1, 2},    {"x", 0, Kept},  {"1", 1, Kept},
        {"No", 1, Kept}, {"n", 0, Kept}, {" ", 1, Kept},   {"Да", 0, Kept}, {"Y\r\n", 1, Kept},
        {"y", 0, Kept},  {"Bb", 1, 2},   {"ab", 0, 1},
    };
    // The four starting pairs cover cut off and on, and modes 0, 1 and 2, so every value the rule
    // sets differs from at least one start.
    const std::pair<bool, int> starts[] = {{false, 0}, {true, 1}, {true, 2}, {false, 2}};
    for (const Case &c : cases) {
        for (const auto &[startCut, startMode] : starts) {
            SCOPED_TRACE(std::string("memo \"") + c.memo + "\" over cut " +
                         std::to_string(startCut) + ", mode " + std::to_string(startMode));
            bool cut = startCut;
            int mode = startMode;
            applyComMemoRule(c.memo, cut, mode);
            // Kept means the value after the call equals the one it started from.
            EXPECT_EQ(cut, c.cut == Kept ? startCut : c.cut == 1);
            EXPECT_EQ(mode, c.mode == Kept ? startMode : c.mode);
        }
    }
}
