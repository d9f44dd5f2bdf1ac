// The closing of an order against the real server and the registrar emulator: the rows, the
// summary file and the log of every kind of closing, the receipt's total, every failure path
// with nothing held while the cashier reads the box, and a printed sale that could not be
// stored.
#include "closing/Closing.h"
#include "ClosingSupport.h"
#include "closing/PendingOrders.h"
#include "closing/PendingSales.h"
#include "closing/Reports.h"
#include "common/LocalFile.h"
#include "db/Codepage.h"
#include "db/DbError.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "fiscal/FiscalDriver.h"
#include "pricing/NumberFormat.h"
#include "printers/PageReceiptPrinter.h"
#include "printers/SerialReceiptPrinter.h"
#include "receipts/PrtZakaz.h"
#include "support/BuildPaths.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <ibase.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace kassa;
using namespace kassa::test;
namespace fs = std::filesystem;

namespace {

class ClosingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        seed(tdb.db());
        log.setUser(Cashier, "kassir");
        // Whatever a box interrupts, this till holds nothing, and another till writes at once.
        dialogs.onBox = [this](const RecordingDialogs::Box &box) {
            EXPECT_FALSE(write.active()) << "box with the write transaction active: " << box.text;
            EXPECT_TRUE(otherTillWrites(tdb))
                << "another till waits while the box shows: " << box.text;
        };
    }

    ClosingInput input(const OrderSpec &spec, ReceiptVariant variant = ReceiptVariant::Server)
    {
        return orderInput(spec, variant, folder.path());
    }

    ClosingResult close(const ClosingInput &in)
    {
        screen.steps.clear();
        return closing.close(in, screen);
    }

    int64_t count(const std::string &sql) { return countRows(tdb.db(), sql); }

    std::string journal() const
    {
        return readFileBytes(folder.path() / "fprn-journal.txt").value_or("");
    }

    static size_t occurrences(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }

    // The total of the last receipt in the journal.
    std::string lastReceiptTotal() const
    {
        const std::string j = journal();
        const size_t at = j.rfind("ИТОГ: ");
        if (at == std::string::npos)
            return "no receipt";
        const size_t from = at + std::string("ИТОГ: ").size();
        return j.substr(from, j.find('\n', from) - from);
    }

    // A sale kept on the till's disk by an earlier run, stopped at `phase`.
    PendingOrder writeRecord(int64_t key, PendingPhase phase)
    {
        PendingOrder p;
        p.phase = phase;
        p.zakaz.KOD = key;
        p.zakaz.KOD_SMENA = Shift;
        p.zakaz.KOD_MENU = Menu;
        p.zakaz.KOD_PERSON = Cashier;
        p.zakaz.serverNow = {{2026, 12, 13}, {10, 20, 30, 0}};
        p.zakaz.SUMMA = 100;
        p.zakaz.NAME_NACENKA = "Имя\tс\nсимволами\\";
        p.lines.push_back({11, 1, 100, 101, "Борщ", 0, 0, 40, "Горячее", 900, "Кухня №1"});
        p.LogText = "Текущий заказ закрыт на сумму 100,00 наценка: 0,00";
        p.userKod = 6;
        p.userLogin = "smena2";
        writePending(folder.path(), p);
        return p;
    }

    // A check left open on the registrar, as a sale stopped part way leaves it.
    void openCheck()
    {
        fiscal->set("DeviceEnabled", true);
        fiscal->set("Password", std::string("1"));
        fiscal->set("Mode", int64_t{1});
        ASSERT_EQ(fiscal->call("NewDocument"), 0);
        fiscal->set("Name", std::string("Борщ"));
        fiscal->set("Price", 100.0);
        fiscal->set("Quantity", 1.0);
        fiscal->set("Department", int64_t{0});
        ASSERT_EQ(fiscal->call("Registration"), 0);
    }

    void emulatorSettings(const std::string &lines)
    {
        std::ofstream(folder.path() / "fprn-emulator.ini", std::ios::trunc) << lines;
    }

    TestDatabase tdb;
    Transaction read{tdb.db(), TransactionParams::read()};
    Transaction write{tdb.db(), TransactionParams::write(1)};
    EventLog log{write};
    RecordingDialogs dialogs;
    TempFolder folder;
    std::unique_ptr<FiscalDriver> fiscal = emulatorIn(folder.path());
    RecordingScreen screen;
    OrderClosing closing{ClosingServices{read, write, log, dialogs, fiscal.get()},
                         ClosingOptions{3, std::chrono::milliseconds(0)}};
};

std::string hhmmss(const DbTime &t)
{
    auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    return two(t.hour) + ":" + two(t.minute) + "." + two(t.second);
}

} // namespace

// Every kind of closing on a comma station: the order row, its lines, the log entry and the
// summary file, byte for byte.
TEST_F(ClosingTest, StoresOrderLinesLogAndSummary)
{
    struct Case
    {
        const char *name;
        OrderSpec order;
        ReceiptVariant variant = ReceiptVariant::Server;
        bool summaKassa = false;
        const char *panel1 = "";
        bool talon = false;
        double summaTalon = 0;
        // expected
        double summa, kassaSumma, nacenka;
        int percentNacenka;
        const char *log;
        const char *summary; // after the time, UTF-8, "|" for CR LF
        const char *panel1After;
        std::optional<int64_t> kodLs = {};
    };
    OrderPricingState tenPercent;
    tenPercent.OrderMarkupPercent = 10;
    tenPercent.OrderMarkupName = "Банкет";
    OrderPricingState account;
    account.DiscountOn = true;
    account.DiscountMode = 1;
    account.DiscountPercent = 10;
    account.AccountKod = 77;
    const Case cases[] = {
        {"whole-order markup",
         {{dish(12, "Котлета по-киевски", 12.34, 1), dish(13, "Компот", 5.05, 3)}, tenPercent},
         ReceiptVariant::Server,
         false,
         "50",
         false,
         0,
         30.24,
         0,
         0,
         10,
         "Текущий заказ закрыт на сумму 27,49 наценка: 2,75",
         ", kassir, 30,24|Котлета по-киевс     12,34|Компот..........     15,15|",
         "50"},
        {"per-line markup",
         {{dish(12, "Котлета по-киевски", 12.34, 1)}, tenPercent, MarkupMode::PerLine},
         ReceiptVariant::Server,
         false,
         "",
         false,
         0,
         13.57,
         0,
         1.23,
         0,
         "Текущий заказ закрыт на сумму 13,57 наценка производилась по строкам",
         ", kassir, 13,57|Котлета по-киевс     13,57|",
         "0,00"},
        {"typed amount 80 on 100",
         {{dish(11, "Борщ", 100, 1)}},
         ReceiptVariant::Server,
         true,
         "80",
         false,
         0,
         100,
         20,
         0,
         0,
         "Текущий заказ закрыт суммой 80. Сумма заказа 100,00",
         ", kassir, 100,00|Борщ............    100,00|",
         "80"},
        {"typed amount on a zero order",
         {{dish(11, "Борщ", 0, 1)}},
         ReceiptVariant::Server,
         true,
         "50",
         false,
         0,
         0,
         -50,
         0,
         0,
         "Текущий заказ закрыт суммой 50. Сумма заказа 0,00",
         ", kassir, 0,00|Борщ............      0,00|",
         "50"},
        // 0.1 × 3 sums to 0.30000000000000004: a typed 0,3 is the whole sum, not above it.
        {"typed amount equal to an inexact sum",
         {{dish(14, "Хлеб", 0.1, 3)}},
         ReceiptVariant::Server,
         true,
         "0,3",
         false,
         0,
         0.3,
         0,
         0,
         0,
         "Текущий заказ закрыт суммой 0,3. Сумма заказа 0,30",
         ", kassir, 0,30|Хлеб............      0,30|",
         "0,3"},
        {"coupons above the order",
         {{dish(11, "Борщ", 100, 2), dish(13, "Компот", 5.05, 10)}},
         ReceiptVariant::Server,
         false,
         "",
         true,
         300,
         250.5,
         250.5,
         0,
         0,
         "Текущий заказ закрыт на сумму 250,50 наценка: 0,00",
         ", kassir, 250,50|Борщ............    200,00|Компот..........     50,50|",
         "0,00"},
        {"coupons below the order",
         {{dish(11, "Борщ", 100, 2), dish(13, "Компот", 5.05, 10)}},
         ReceiptVariant::Server,
         false,
         "",
         true,
         100,
         250.5,
         100,
         0,
         0,
         "Текущий заказ закрыт на сумму 250,50 наценка: 0,00",
         ", kassir, 250,50|Борщ............    200,00|Компот..........     50,50|",
         "0,00"},
        {"coupons ignored by the page printer",
         {{dish(11, "Борщ", 100, 1)}},
         ReceiptVariant::PagePrinter,
         false,
         "",
         true,
         100,
         100,
         0,
         0,
         0,
         "Текущий заказ закрыт на сумму 100,00 наценка: 0,00",
         ", kassir, 100,00|Борщ............    100,00|",
         "0,00"},
        {"account discount capped by the dish",
         {{dish(11, "Борщ", 100, 1, 5), dish(13, "Компот", 5.05, 1)}, account},
         ReceiptVariant::Server,
         false,
         "",
         false,
         0,
         100.05,
         0,
         0,
         0,
         "Текущий заказ закрыт на сумму 100,05 наценка: 0,00",
         ", kassir, 100,05|Борщ............     95,00|Компот..........      5,05|",
         "0,00",
         77},
        // The summary cuts by characters, and one that code page 1251 lacks becomes "?".
        {"dish gone from the menu",
         {{dish(99, "Суши 寿司 и ролл большой", 3, 1)}},
         ReceiptVariant::Server,
         false,
         "",
         false,
         0,
         3,
         0,
         0,
         0,
         "Текущий заказ закрыт на сумму 3,00 наценка: 0,00",
         ", kassir, 3,00|Суши ?? и ролл б      3,00|",
         "0,00"},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClosingInput in = input(c.order, c.variant);
        in.CB_SummaKassa = c.summaKassa;
        in.Panel1 = c.panel1;
        in.TalonUsed = c.talon;
        in.SummaTalon = c.summaTalon;
        const ClosingResult r = close(in);
        ASSERT_EQ(r.outcome, ClosingOutcome::Stored)
            << (dialogs.boxes.empty() ? std::string() : dialogs.boxes.back().text);
        EXPECT_FALSE(write.active());
        EXPECT_EQ(r.LogText, c.log);
        EXPECT_EQ(r.Panel1, c.panel1After);
        EXPECT_TRUE(screen.reset());
        ++number;

        Transaction tr(tdb.db(), TransactionParams::read());
        Query z(tr, "SELECT * FROM ZAKAZ WHERE KOD = :K");
        z.setInt("K", r.OrderKey);
        z.open();
        ASSERT_FALSE(z.eof());
        EXPECT_EQ(z["KOD_SMENA"].asInt64(), Shift);
        EXPECT_EQ(z["KOD_MENU"].asInt64(), Menu);
        EXPECT_EQ(z["KOD_PERSON"].asInt64(), Cashier);
        EXPECT_EQ(z["STATUS"].asInt(), 5);
        EXPECT_EQ(z["NUMBER_ZAKAZ"].asInt(), number);
        EXPECT_DOUBLE_EQ(z["SUMMA"].asDouble(), c.summa);
        EXPECT_EQ(z["NEW_SUMMA"].asDouble(), 0);
        EXPECT_EQ(z["KASSA_SUMMA"].asDouble(), c.kassaSumma) << "stored in whole kopecks";
        EXPECT_DOUBLE_EQ(z["NACENKA"].asDouble(), c.nacenka);
        EXPECT_EQ(z["PERCENT_NACENKA"].asInt(), c.percentNacenka);
        EXPECT_EQ(z["NAME_NACENKA"].asText(), c.order.pricing.OrderMarkupName);
        EXPECT_EQ(z["KOD_LS"].optInt64(), c.kodLs);
        EXPECT_EQ(z["FLAG_SKIDKA"].asInt(), c.kodLs ? 1 : 0);
        EXPECT_EQ(z["TIP_LS"].asInt(), c.kodLs ? 1 : 0);
        EXPECT_EQ(z["PERCENT"].asInt(), c.kodLs ? 10 : 0);
        const DbTime timeOpen = z["TIME_OPEN"].asTime();

        Query l(tr, "SELECT * FROM ZAKAZ_STR WHERE KOD_ZAKAZ = :K ORDER BY KOD");
        l.setInt("K", r.OrderKey);
        l.open();
        for (const DbfLine &line : c.order.lines) {
            ASSERT_FALSE(l.eof());
            const bool known = line.KOD != 99;            // on the menu
            const bool grouped = known && line.KOD != 14; // and its group too
            EXPECT_EQ(l["KOD_BLUDO_CALC"].asInt64(), line.KOD);
            EXPECT_EQ(l["KOLVO"].asDouble(), *line.KOLVO);
            EXPECT_EQ(l["PRINT_SECTION"].asInt(), 1);
            EXPECT_EQ(l["STATUS"].asInt(), 1);
            EXPECT_EQ(l["KOD_BLUDO"].asInt64(), known ? 90 + line.KOD : 0);
            EXPECT_EQ(l["NAME_BLUDO"].asText().empty(), !known);
            EXPECT_EQ(l["KOD_GROUP"].asInt64(), grouped ? 40 : 0);
            EXPECT_EQ(l["NAME_GROUP"].asText(), grouped ? "Горячее" : "");
            EXPECT_EQ(l["KOD_PARTNER"].asInt64(), grouped ? 900 : 0);
            EXPECT_EQ(l["NAME_PARTNER"].asText(), grouped ? "Кухня №1" : "");
            if (!known) {
                EXPECT_EQ(l["CENA"].asDouble(), 0);
            }
            // Mode 1 caps the account's 10 % by the dish's maximum, an empty one giving none.
            EXPECT_EQ(l["PERCENT"].asInt(), c.kodLs ? line.PERCENT2 : 0);
            EXPECT_EQ(l["ENABLE_PERCENT"].asInt(), c.kodLs ? 1 : 0);
            l.next();
        }
        EXPECT_TRUE(l.eof()) << "one line per order line";

        Query g(tr, "SELECT K_LOGIN, NAME_PERSON, ARM, TEXT FROM MY_LOG ORDER BY KOD DESC");
        g.open();
        EXPECT_EQ(g["TEXT"].asText(), c.log);
        EXPECT_EQ(g["ARM"].asText(), "Касса");
        EXPECT_EQ(g["K_LOGIN"].asInt64(), Cashier);
        EXPECT_EQ(g["NAME_PERSON"].asText(), "kassir");

        std::string summary = hhmmss(timeOpen) + c.summary;
        std::ranges::replace(summary, '|', '\n');
        std::string expected;
        for (char ch : summary)
            expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        EXPECT_EQ(readFileBytes(folder.path() / "PrtZakaz.txt"), toCp1251(expected));

        const int64_t actions = count(
            "SELECT COUNT(*) FROM ACTIONS_TURN WHERE KOD_ZAKAZ = " + std::to_string(r.OrderKey) +
            " AND STATUS = 10 AND KOD_ACTION = 10 AND KOD_PERSON = 5");
        EXPECT_EQ(actions, c.variant == ReceiptVariant::Server ? 1 : 0);
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

// Refusals before anything is written: the order stays, nothing reaches the server.
TEST_F(ClosingTest, RefusalsWriteNothing)
{
    struct Case
    {
        const char *name;
        std::vector<DbfLine> lines;
        bool summaKassa;
        const char *panel1;
        const char *message; // empty: no box
        std::vector<std::string> steps;
        ClosingOutcome outcome = ClosingOutcome::NotStored;
    };
    const Case cases[] = {
        {"typed above the sum",
         {dish(11, "Борщ", 100, 1)},
         true,
         "100,01",
         "При закрытии чека указанная вручную сумма (100,01) оказалась больше суммы заказа "
         "(100,00. Заказ не закрыт !!!",
         {"untickSummaKassa"}},
        {"zero order at zero",
         {dish(11, "Борщ", 0, 1)},
         true,
         "",
         "Невозможно закрыть заказ нулевой суммой !!!",
         {"untickSummaKassa"}},
        {"money display not a number",
         {dish(11, "Борщ", 100, 1)},
         false,
         ",",
         "«,» не является числом",
         {}},
        {"three decimals typed",
         {dish(11, "Борщ", 100, 1)},
         false,
         "12,345",
         "В сумме «12,345» больше двух знаков после запятой: сумма указывается в рублях и "
         "копейках.",
         {}},
        {"more digits than an amount holds",
         {dish(11, "Борщ", 100, 1)},
         true,
         "10000000",
         "Сумма «10000000» слишком велика: наибольшая сумма 9999999,99.",
         {}},
        {"empty order", {}, false, "", "", {"pressReset"}, ClosingOutcome::EmptyOrder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.boxes.clear();
        ClosingInput in = input({c.lines});
        in.CB_SummaKassa = c.summaKassa;
        in.Panel1 = c.panel1;
        const ClosingResult r = close(in);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_FALSE(r.closed());
        EXPECT_EQ(screen.steps, c.steps);
        if (*c.message) {
            EXPECT_EQ(dialogs.texts(), std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(dialogs.boxes.empty());
        }
        EXPECT_EQ(count("SELECT GEN_ID(MY_GEN, 0) FROM RDB$DATABASE"), 0) << "no key taken";
        EXPECT_FALSE(fs::exists(folder.path() / "PrtZakaz.txt"));
    }
}

// Every way a closing can fail: the message, shown with the write transaction rolled back and
// another till able to write (checked at every box), nothing stored, nothing pending, the
// order kept on the screen.
TEST(ClosingFailures, EveryFailureLetsGoFirstAndKeepsTheOrder)
{
    using Arrange = std::function<void(Database &, const fs::path &)>;
    struct Case
    {
        const char *name;
        ReceiptVariant variant;
        Arrange arrange;
        std::string message; // the whole text, or with `part` its beginning
        bool part = false;
        bool talon = false;
        bool withDriver = true;
        std::vector<std::string> steps = {"ClearDishButtons"};
        const char *contains = ""; // the server's own words
    };
    const std::string ecr = "Проблемы с фискальным регистратором. Драйвер ККМ Сообщает об ошибке: "
                            "\"Нет бумаги";
    auto fails = [](std::string member) -> Arrange {
        return [member](Database &, const fs::path &dir) { emulatorFails(dir, member); };
    };
    auto sql = [](std::vector<std::string> statements) -> Arrange {
        return [statements](Database &db, const fs::path &) {
            for (const std::string &s : statements)
                exec(db, s);
        };
    };
    const std::vector<Case> cases = {
        {"registrar not ready", ReceiptVariant::Fiscal, fails("ResultCode"), ecr + "\""},
        {"check not opened", ReceiptVariant::Fiscal, fails("NewDocument"), ecr + "\""},
        {"sale line refused", ReceiptVariant::Fiscal, fails("Registration"), ecr + "\""},
        {"coupon caption", ReceiptVariant::Fiscal, fails("AddField"), ecr + " AddField\"", false,
         true},
        {"coupon caption printed", ReceiptVariant::Fiscal, fails("PrintField"),
         ecr + " PrintField\"", false, true},
        {"coupon discount", ReceiptVariant::Fiscal, fails("SummDiscount"), ecr + "\"", false, true},
        {"check not closed", ReceiptVariant::Fiscal, fails("CloseCheck"), ecr + "\""},
        {"no driver", ReceiptVariant::Fiscal, sql({}),
         "Фискальный регистратор недоступен: драйвер ККМ не загружен. Заказ не закрыт и остался "
         "на экране.",
         false, false, false},
        {"CLOSE_ZAKAZ fails every time",
         ReceiptVariant::Server,
         sql({"CREATE EXCEPTION E_TEST 'Закрытие запрещено'",
              "CREATE TRIGGER ZAKAZ_TEST FOR ZAKAZ BEFORE UPDATE AS BEGIN EXCEPTION E_TEST; END"}),
         "Заказ не закрыт: сервер отклонил закрытие 3 раза подряд. Ответ сервера: \"exception",
         true,
         false,
         true,
         {},
         "Закрытие запрещено"},
        {"summary file cannot be written",
         ReceiptVariant::Server,
         [](Database &, const fs::path &dir) { fs::create_directory(dir / "PrtZakaz.txt"); },
         "Не записывается файл",
         true,
         false,
         true,
         {},
         "PrtZakaz.txt"},
        {"shift closed",
         ReceiptVariant::Server,
         sql({"UPDATE SMENA SET STATUS = 10"}),
         "Смена не открыта, обратитесь к начальнику смены.",
         false,
         false,
         true,
         {"endProgram"}},
        {"new shift",
         ReceiptVariant::Server,
         sql({"UPDATE SMENA SET STATUS = 10",
              "INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (8, 3, 1)"}),
         "Открыта новая смена. Программу необходимо перезапустить !",
         false,
         false,
         true,
         {"endProgram"}},
        {"new menu",
         ReceiptVariant::Server,
         sql({"UPDATE SMENA SET KOD_MENU = 4"}),
         "Произошла замена действующего меню. Программу необходимо перезапустить !",
         false,
         false,
         true,
         {"endProgram"}},
        {"log entry refused",
         ReceiptVariant::Server,
         sql({"CREATE EXCEPTION E_LOG 'Журнал недоступен'",
              "CREATE TRIGGER MY_LOG_TEST FOR MY_LOG BEFORE INSERT AS BEGIN "
              "IF (NEW.TEXT STARTING WITH 'Текущий') THEN EXCEPTION E_LOG; END"}),
         "exception",
         true,
         false,
         true,
         {"ClearDishButtons"},
         "Журнал недоступен"},
        {"key beyond the order column",
         ReceiptVariant::Server,
         sql({"SET GENERATOR MY_GEN TO 2147483647"}),
         "Код нового заказа 2147483648 из генератора MY_GEN не помещается в поле ZAKAZ.KOD. "
         "Заказ не закрыт. Обратитесь к администратору базы данных.",
         false,
         false,
         true,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a fresh server and registrar.
        TestDatabase db;
        seed(db.db());
        TempFolder dir;
        fs::copy_file(kassa::test::built::fprnPlugin, dir.path() / "AddIn.FprnM45.so");
        auto driver = c.withDriver ? createFiscalDriver(dir.path()) : nullptr;
        Transaction rd(db.db(), TransactionParams::read());
        Transaction wr(db.db(), TransactionParams::write(1));
        EventLog lg(wr);
        lg.setUser(Cashier, "kassir");
        RecordingDialogs boxes;
        boxes.onBox = [&](const RecordingDialogs::Box &box) {
            EXPECT_FALSE(wr.active()) << box.text;
            EXPECT_TRUE(otherTillWrites(db)) << box.text;
        };
        OrderClosing oc({rd, wr, lg, boxes, driver.get()}, {3, std::chrono::milliseconds(0)});
        c.arrange(db.db(), dir.path());

        ClosingInput in = orderInput({{dish(11, "Борщ", 100, 1), dish(13, "Компот", 5.05, 2)}},
                                     c.variant, dir.path());
        in.TalonUsed = c.talon;
        in.SummaTalon = c.talon ? 50 : 0;
        in.Panel1 = "200";
        RecordingScreen scr;
        const ClosingResult r = oc.close(in, scr);
        EXPECT_FALSE(r.closed());
        EXPECT_FALSE(r.stored);
        EXPECT_FALSE(wr.active());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        if (c.part) {
            EXPECT_TRUE(boxes.boxes[0].text.starts_with(c.message)) << boxes.boxes[0].text;
        } else {
            EXPECT_EQ(boxes.boxes[0].text, c.message);
        }
        EXPECT_NE(boxes.boxes[0].text.find(c.contains), std::string::npos);
        EXPECT_EQ(scr.steps, c.steps);
        EXPECT_EQ(countRows(db.db(), "SELECT (SELECT COUNT(*) FROM ZAKAZ) + "
                                     "(SELECT COUNT(*) FROM ZAKAZ_STR) + "
                                     "(SELECT COUNT(*) FROM ACTIONS_TURN) FROM RDB$DATABASE"),
                  0)
            << "nothing stored";
        EXPECT_TRUE(listPending(dir.path()).empty()) << "nothing printed, nothing pending";
        if (driver) {
            EXPECT_EQ(driver->getInt("CheckState"), 0) << "no check left open on the registrar";
        }
    }
}

// The fiscal receipt's total is what the customer owes: the account discount is registered,
// then the coupons up to what remains, in whole kopecks.
TEST_F(ClosingTest, FiscalReceiptTotalIsTheAmountDue)
{
    struct Case
    {
        const char *name;
        OrderSpec order;
        const char *total; // "no receipt" when nothing is printed
        bool markupLine = true;
        double coupons = 0;
        bool summaKassa = false;
        const char *panel1 = "";
        bool noPrint = false;
    };
    OrderPricingState tenPercent;
    tenPercent.OrderMarkupPercent = 10;
    tenPercent.OrderMarkupName = "Банкет";
    OrderPricingState capped;
    capped.DiscountOn = true;
    capped.DiscountMode = 1;
    capped.DiscountPercent = 10;
    capped.AccountKod = 77;
    OrderPricingState whole = capped;
    whole.DiscountMode = 2;
    whole.DiscountPercent = 100;
    OrderPricingState tenOff = capped;
    tenOff.DiscountMode = 2;
    OrderPricingState both = tenOff;
    both.OrderMarkupPercent = 10;
    const std::vector<DbfLine> two = {dish(12, "Котлета по-киевски", 12.34, 1),
                                      dish(13, "Компот", 5.05, 3)};
    const std::vector<DbfLine> soup = {dish(11, "Борщ", 100, 1, 5), dish(13, "Компот", 5.05, 1)};
    const Case cases[] = {
        {"whole-order markup with its line", {two, tenPercent}, "30.24"},
        {"whole-order markup without its line", {two, tenPercent}, "27.49", false},
        {"per-line markup", {two, tenPercent, MarkupMode::PerLine}, "30.22"},
        {"per-line markup and a discount", {two, both, MarkupMode::PerLine}, "27.48"},
        {"discount capped by the dish", {soup, capped}, "100.05"},
        {"whole order discounted", {soup, whole}, "0.00"},
        {"coupons below the order", {soup}, "55.05", true, 50},
        {"coupons above the order", {soup}, "0.00", true, 300},
        {"coupons after the account discount", {soup, tenOff}, "44.55", true, 50},
        {"typed amount", {soup}, "80.00", true, 0, true, "80"},
        {"typed amount of nothing", {soup}, "no receipt", true, 0, true, "0"},
        {"no receipt wanted", {soup}, "no receipt", true, 0, false, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(folder.path() / "fprn-journal.txt");
        ClosingInput in = input(c.order, ReceiptVariant::Fiscal);
        in.markupLineOn = c.markupLine;
        in.TalonUsed = c.coupons > 0;
        in.SummaTalon = c.coupons;
        in.CB_SummaKassa = c.summaKassa;
        in.Panel1 = c.panel1;
        in.CB_NoPrintCheck = c.noPrint;
        const ClosingResult r = close(in);
        ASSERT_EQ(r.outcome, ClosingOutcome::Stored)
            << (dialogs.boxes.empty() ? "" : dialogs.boxes.back().text);
        EXPECT_EQ(lastReceiptTotal(), c.total) << journal();
        EXPECT_EQ(r.printed, std::string(c.total) != "no receipt");
        if (c.markupLine && c.order.pricing.OrderMarkupPercent &&
            c.order.mode == MarkupMode::WholeOrder) {
            EXPECT_NE(journal().find("Банкет\n    2.75 x 1 = 2.75"), std::string::npos)
                << journal();
        }
        if (c.coupons > 0) {
            EXPECT_NE(journal().find("**__Скидка на сумму талонов__**"), std::string::npos);
            EXPECT_NE(std::ranges::find(screen.steps, "couponsPrinted"), screen.steps.end());
        }
        std::vector<std::string> finishing;
        for (const std::string &step : screen.steps)
            if (step != "couponsPrinted" && !step.starts_with("Panel1="))
                finishing.push_back(step);
        EXPECT_EQ(finishing, (std::vector<std::string>{"ClearDishButtons", "ReleaseOrderScreen",
                                                       "ResetAfterClose"}));
        EXPECT_TRUE(listPending(folder.path()).empty());
    }
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The receipt came out but the order could not be committed: the screen is cleared as after a
// sale, the order waits in its record and is stored once, with its own key, never printed again:
// by the next closing, or by the next start of the program.
enum class StoredBy
{
    NextClosing,
    Restart,
};

void PrintTo(StoredBy by, std::ostream *os)
{
    *os << (by == StoredBy::NextClosing ? "the next closing" : "a restart");
}

class PrintedButNotStored : public ClosingTest, public ::testing::WithParamInterface<StoredBy>
{
};

TEST_P(PrintedButNotStored, IsStoredOnceLater)
{
    exec(tdb.db(), "CREATE EXCEPTION E_LOG 'Журнал недоступен'");
    exec(tdb.db(), "CREATE TRIGGER MY_LOG_TEST FOR MY_LOG BEFORE INSERT AS BEGIN "
                   "IF (NEW.TEXT STARTING WITH 'Текущий') THEN EXCEPTION E_LOG; END");
    const ClosingInput sale = input({{dish(11, "Борщ", 100, 2)}}, ReceiptVariant::Fiscal);
    const ClosingResult r = close(sale);
    EXPECT_EQ(r.outcome, ClosingOutcome::Pending);
    EXPECT_TRUE(r.printed);
    EXPECT_TRUE(r.closed()) << "the cashier gives the change: the customer has the receipt";
    EXPECT_TRUE(screen.reset());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_NE(dialogs.boxes[0].text.find("напечатан"), std::string::npos);
    EXPECT_NE(dialogs.boxes[0].text.find("Журнал недоступен"), std::string::npos);
    EXPECT_EQ(occurrences(journal(), " ЗАКРЫТ ----"), 1u);
    ASSERT_EQ(listPending(folder.path()).size(), 1u);
    // Committed before its receipt printed, the order waits with its number, closed for none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE STATUS > 2"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE STATUS = 2 AND NUMBER_ZAKAZ = 1"), 1);

    // While the server still refuses, the next closing keeps the record and fails itself.
    dialogs.boxes.clear();
    const ClosingInput next = input({{dish(13, "Компот", 5.05, 1)}}, ReceiptVariant::Server);
    EXPECT_FALSE(close(next).closed());
    EXPECT_EQ(listPending(folder.path()).size(), 1u);

    exec(tdb.db(), "DROP TRIGGER MY_LOG_TEST");
    dialogs.boxes.clear();
    if (GetParam() == StoredBy::NextClosing) {
        const ClosingResult later = close(next);
        ASSERT_EQ(later.outcome, ClosingOutcome::Stored);
        EXPECT_EQ(
            count("SELECT NUMBER_ZAKAZ FROM ZAKAZ WHERE KOD = " + std::to_string(later.OrderKey)),
            2)
            << "the earlier sale keeps its place";
    } else {
        // A new run: its own connection, transactions and closing.
        Database db;
        tdb.openOther(db);
        Transaction restartedWrite(db, TransactionParams::write(1));
        const ReplayResult replay =
            replayPendingOrders(folder.path(), restartedWrite, dialogs, fiscal.get());
        EXPECT_EQ(replay.stored, 1);
        EXPECT_EQ(replay.kept, 0);
        EXPECT_FALSE(restartedWrite.active());
    }
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(listPending(folder.path()).empty());
    EXPECT_EQ(occurrences(journal(), " ЗАКРЫТ ----"), 1u) << "the stored sale is not printed again";
    const std::string key = std::to_string(r.OrderKey);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE KOD = " + key +
                    " AND STATUS = 5 AND NUMBER_ZAKAZ = 1 AND SUMMA = 200"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ_STR WHERE KOD_ZAKAZ = " + key + " AND KOLVO = 2"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MY_LOG WHERE K_LOGIN = 5 AND TEXT = "
                    "'Текущий заказ закрыт на сумму 200,00 наценка: 0,00'"),
              1);
}

INSTANTIATE_TEST_SUITE_P(Closing, PrintedButNotStored,
                         ::testing::Values(StoredBy::NextClosing, StoredBy::Restart),
                         [](const auto &info) {
                             return info.param == StoredBy::NextClosing ? "ByTheNextClosing"
                                                                        : "ByARestart";
                         });

// At start-up every record is settled: printed ones stored once, the ones a crash left in
// the middle of printing decided by the registrar, the ones already stored dropped.
TEST_F(ClosingTest, StartUpSettlesEveryPendingRecord)
{
    auto record = [&](int64_t key, PendingPhase phase) { writeRecord(key, phase); };
    record(1001, PendingPhase::Printed);  // stored
    record(1002, PendingPhase::Printed);  // already on the server: dropped
    record(1003, PendingPhase::Printing); // stopped before the check opened: dropped
    record(1004, PendingPhase::Closing);  // CloseCheck sent and no check open: printed, stored
    exec(tdb.db(), "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS) VALUES (1002, 7, 5)");
    std::ofstream(pendingFile(folder.path(), 1005)) << "phase=printed\nKOD=10"; // cut short

    ReplayResult r = replayPendingOrders(folder.path(), write, dialogs, fiscal.get());
    EXPECT_EQ(r.stored, 2);
    EXPECT_EQ(r.dropped, 2);
    EXPECT_EQ(r.kept, 1);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_NE(dialogs.boxes[0].text.find("Повреждена"), std::string::npos);
    EXPECT_EQ(listPending(folder.path()).size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE KOD IN (1001, 1004) AND STATUS = 5 AND "
                    "NAME_NACENKA = 'Имя' || ASCII_CHAR(9) || 'с' || ASCII_CHAR(10) || "
                    "'символами\\' AND DATE_OPEN = '2026-12-13' AND TIME_OPEN = '10:20:30'"),
              2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE KOD = 1002"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE KOD = 1003"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ_STR WHERE KOD_ZAKAZ IN (1001, 1004)"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MY_LOG WHERE K_LOGIN = 6 AND NAME_PERSON = 'smena2'"), 2);
    EXPECT_TRUE(journal().empty()) << "nothing printed at start-up";
    EXPECT_FALSE(fiscal->getBool("DeviceEnabled")) << "the registrar is let go after settling";

    // A check the registrar still holds open was never printed, however far its record got
    // (a crash right after NewDocument leaves it "printing"): annulled, its record goes.
    fs::remove(pendingFile(folder.path(), 1005));
    int64_t key = 1006;
    for (PendingPhase phase : {PendingPhase::Printing, PendingPhase::Open, PendingPhase::Closing}) {
        SCOPED_TRACE(static_cast<int>(phase));
        openCheck();
        record(++key, phase);
        dialogs.boxes.clear();
        r = replayPendingOrders(folder.path(), write, dialogs, fiscal.get());
        EXPECT_EQ(r.dropped, 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE KOD = " + std::to_string(key)), 0);
        EXPECT_EQ(fiscal->getInt("CheckState"), 0) << "the unfinished check is annulled";
        EXPECT_TRUE(listPending(folder.path()).empty());
        EXPECT_TRUE(dialogs.boxes.empty());
    }
    EXPECT_EQ(occurrences(journal(), "АННУЛИРОВАН"), 3u);
}

// A receipt that may be out is never printed twice and never left without its order: the
// registrar is asked whether the check is still open whenever the driver fails from CloseCheck
// on, at once, at the next press or at the next start.
TEST_F(ClosingTest, RegistrarFailureAfterTheCheckMayBeClosedIsAskedNotAssumed)
{
    const ClosingInput sale = input({{dish(11, "Борщ", 100, 2)}}, ReceiptVariant::Fiscal);
    const auto receipts = [&] { return occurrences(journal(), " ЗАКРЫТ ----"); };
    const auto orders = [&] { return count("SELECT COUNT(*) FROM ZAKAZ WHERE STATUS = 5"); };

    // The link fails after the device closed the check: asked at once, it is printed.
    emulatorSettings("fail-after=CloseCheck:Нет связи\n");
    ClosingResult r = close(sale);
    EXPECT_EQ(r.outcome, ClosingOutcome::Stored);
    EXPECT_TRUE(r.printed);
    EXPECT_TRUE(screen.reset());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_NE(dialogs.boxes[0].text.find("Нет связи"), std::string::npos);
    EXPECT_NE(dialogs.boxes[0].text.find("Чек напечатан, заказ записан"), std::string::npos);
    EXPECT_EQ(receipts(), 1u);
    EXPECT_EQ(orders(), 1);
    EXPECT_TRUE(listPending(folder.path()).empty());

    // The same, with the registrar not answering afterwards: the sale is kept in doubt and the
    // order stays; the next press, once the registrar answers, finishes it without a receipt.
    emulatorSettings("fail-after=CloseCheck:Нет связи\nfail=GetStatus:Нет связи\n");
    dialogs.boxes.clear();
    r = close(sale);
    EXPECT_EQ(r.outcome, ClosingOutcome::NotStored);
    EXPECT_FALSE(screen.reset());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_NE(dialogs.boxes[0].text.find("не отвечает, напечатан ли чек"), std::string::npos)
        << dialogs.boxes[0].text;
    EXPECT_EQ(receipts(), 2u);
    EXPECT_EQ(orders(), 1);
    ASSERT_EQ(listPending(folder.path()).size(), 1u);

    // Still no answer: the press refuses rather than print a second receipt.
    emulatorSettings("fail=GetStatus:Нет связи\n");
    dialogs.boxes.clear();
    r = close(sale);
    EXPECT_EQ(r.outcome, ClosingOutcome::NotStored);
    EXPECT_EQ(receipts(), 2u);
    EXPECT_EQ(orders(), 1);

    emulatorSettings("");
    dialogs.boxes.clear();
    r = close(sale);
    EXPECT_EQ(r.outcome, ClosingOutcome::Stored);
    EXPECT_TRUE(screen.reset());
    EXPECT_EQ(receipts(), 2u) << "the sale in doubt is not printed again";
    EXPECT_EQ(orders(), 2);
    EXPECT_TRUE(listPending(folder.path()).empty());

    // A failure while the check is still open on the registrar: it is annulled, nothing stored,
    // and the next press prints the one receipt of the sale.
    emulatorSettings("fail=CloseCheck:Нет бумаги\n");
    dialogs.boxes.clear();
    r = close(sale);
    EXPECT_EQ(r.outcome, ClosingOutcome::NotStored);
    EXPECT_EQ(fiscal->getInt("CheckState"), 0);
    EXPECT_EQ(occurrences(journal(), "АННУЛИРОВАН"), 1u);
    EXPECT_TRUE(listPending(folder.path()).empty());
    emulatorSettings("");
    r = close(sale);
    EXPECT_EQ(r.outcome, ClosingOutcome::Stored);
    EXPECT_EQ(receipts(), 3u);
    EXPECT_EQ(orders(), 3);
}

// A driver that hangs in CloseCheck or crashes mid-sale: the press ends with a box and the sale
// is whole or absent; the fresh driver finds the check open and annuls it.
TEST_F(ClosingTest, HungOrCrashedDriverEndsThePressWithNothingHalfDone)
{
    struct Case
    {
        const char *settings;
        const char *expected;
    };
    const Case cases[] = {
        {"hang=CloseCheck", "не ответил за 1 с"},
        {"crash=Registration", "завершился аварийно"},
    };
    const auto quick = createFiscalDriver(folder.path(), kFiscalProgId, std::chrono::seconds(1));
    OrderClosing quickClosing{ClosingServices{read, write, log, dialogs, quick.get()},
                              ClosingOptions{3, std::chrono::milliseconds(0)}};
    const ClosingInput sale = input({{dish(11, "Борщ", 100, 2)}}, ReceiptVariant::Fiscal);
    const auto receipts = [&] { return occurrences(journal(), " ЗАКРЫТ ----"); };
    const auto orders = [&] { return count("SELECT COUNT(*) FROM ZAKAZ WHERE STATUS = 5"); };
    size_t annulled = 0;
    int64_t stored = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        emulatorSettings(std::string(c.settings) + "\n");
        dialogs.boxes.clear();
        screen.steps.clear();
        const auto started = std::chrono::steady_clock::now();
        ClosingResult r = quickClosing.close(sale, screen);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_EQ(r.outcome, ClosingOutcome::NotStored);
        EXPECT_FALSE(screen.reset());
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_NE(dialogs.boxes[0].text.find(c.expected), std::string::npos)
            << dialogs.boxes[0].text;
        EXPECT_EQ(receipts(), static_cast<size_t>(stored));
        EXPECT_EQ(orders(), stored);
        EXPECT_EQ(occurrences(journal(), "АННУЛИРОВАН"), ++annulled);
        EXPECT_EQ(quick->getInt("CheckState"), 0);
        EXPECT_TRUE(listPending(folder.path()).empty());

        emulatorSettings("");
        dialogs.boxes.clear();
        screen.steps.clear();
        r = quickClosing.close(sale, screen);
        EXPECT_EQ(r.outcome, ClosingOutcome::Stored);
        EXPECT_TRUE(dialogs.boxes.empty());
        EXPECT_EQ(receipts(), static_cast<size_t>(++stored));
        EXPECT_EQ(orders(), stored);
    }
}

// A sale in doubt settled by the next start: stored once from its record, never printed again.
TEST_F(ClosingTest, SaleInDoubtIsSettledByTheNextStart)
{
    emulatorSettings("fail-after=CloseCheck:Нет связи\nfail=GetStatus:Нет связи\n");
    const ClosingResult r = close(input({{dish(11, "Борщ", 100, 2)}}, ReceiptVariant::Fiscal));
    EXPECT_EQ(r.outcome, ClosingOutcome::NotStored);
    emulatorSettings("");
    dialogs.boxes.clear();
    const ReplayResult replay = replayPendingOrders(folder.path(), write, dialogs, fiscal.get());
    EXPECT_EQ(replay.stored, 1);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE STATUS = 5 AND KOD = " +
                    std::to_string(r.OrderKey)),
              1);
    EXPECT_EQ(occurrences(journal(), " ЗАКРЫТ ----"), 1u);
}

// A record whose check was left open must be settled before anything can cancel that check:
// a new sale or a Z report first annuls it and drops the record, so the next start never stores
// a sale that was not paid.
TEST_F(ClosingTest, OpenCheckOfACrashedSaleIsSettledBeforeTheNextSaleOrReport)
{
    for (const bool report : {false, true}) {
        SCOPED_TRACE(report ? "a Z report" : "a new sale");
        openCheck();
        const int64_t crashed = report ? 2002 : 2001;
        writeRecord(crashed, PendingPhase::Open);
        dialogs.boxes.clear();
        if (report) {
            PendingSales pending(folder.path(), write, dialogs);
            pending.setFiscal(fiscal.get());
            dialogs.answers = {true}; // to the Z report's question
            const ReportResult rr =
                runReport(ReportKind::Z,
                          ReportContext{0, false, fiscal.get(), dialogs, write, log, &pending});
            EXPECT_EQ(rr, ReportResult::Printed);
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].kind, RecordingDialogs::Box::Question);
            dialogs.boxes.clear();
        } else {
            EXPECT_EQ(close(input({{dish(13, "Компот", 5.05, 1)}}, ReceiptVariant::Fiscal)).outcome,
                      ClosingOutcome::Stored);
        }
        EXPECT_TRUE(listPending(folder.path()).empty());
        ReplayResult later = replayPendingOrders(folder.path(), write, dialogs, fiscal.get());
        EXPECT_EQ(later.stored, 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE KOD = " + std::to_string(crashed)), 0)
            << "the unpaid sale is never stored";
        EXPECT_TRUE(dialogs.boxes.empty());
    }
    EXPECT_EQ(occurrences(journal(), "АННУЛИРОВАН"), 2u);
}

// A check gone from the registrar though this till never sent CloseCheck: only a supervisor who
// saw the till can tell whether it was printed. The answer and who gave it are logged; no answer
// leaves the record for the next start, asked once in the run.
TEST_F(ClosingTest, VanishedCheckIsDecidedByASupervisor)
{
    struct Case
    {
        const char *name;
        std::optional<SupervisorAnswer> answer;
        int stored;
        const char *logged; // a part of the supervisor's log entry, "" for none
    };
    const Case cases[] = {
        {"printed", SupervisorAnswer{true, 1, "admin"}, 1, "чек напечатан"},
        {"not printed", SupervisorAnswer{false, 1, "admin"}, 0, "чек не напечатан"},
        {"no answer", std::nullopt, 0, ""},
    };
    int64_t key = 3000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PendingOrder sale = writeRecord(++key, PendingPhase::Open);
        PendingSales pending(folder.path(), write, dialogs);
        pending.setFiscal(fiscal.get());
        int asked = 0;
        pending.setAskPrinted([&](const PendingOrder &p) {
            ++asked;
            EXPECT_FALSE(write.active());
            EXPECT_EQ(p.zakaz.KOD, key);
            EXPECT_NE(pendingSaleDescription(p).find("Борщ"), std::string::npos);
            return c.answer;
        });
        dialogs.boxes.clear();
        pending.settle();
        pending.settle();
        EXPECT_EQ(asked, 1) << "asked once in the run";
        const std::string k = std::to_string(key);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE KOD = " + k), c.stored);
        EXPECT_EQ(listPending(folder.path()).size(), c.answer ? 0u : 1u);
        EXPECT_FALSE(pending.registrarBusy()) << "its check is not open: sales may go on";
        if (*c.logged) {
            EXPECT_EQ(count("SELECT COUNT(*) FROM MY_LOG WHERE K_LOGIN = 1 AND NAME_PERSON = "
                            "'admin' AND TEXT CONTAINING '" +
                            k + "' AND TEXT CONTAINING '" + c.logged + "'"),
                      1);
        } else {
            EXPECT_EQ(dialogs.boxes.size(), 1u) << "reported once";
            fs::remove(pendingFile(folder.path(), key));
        }
        (void)sale;
    }
}

// Another user of the computer puts a record of a "printed" sale into the till's folder: the
// till never stores it, tells the administrator once, and leaves the file for them.
TEST_F(ClosingTest, ARecordAnotherUserPutInTheFolderIsNeverStored)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    writeRecord(5001, PendingPhase::Printed);
    const fs::path forged = pendingFile(folder.path(), 5001);
    ASSERT_EQ(::chown(forged.c_str(), 65534, 65534), 0);
    PendingSales pending(folder.path(), write, dialogs);
    pending.setFiscal(fiscal.get());
    dialogs.boxes.clear();
    pending.settle();
    pending.settle();
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE KOD = 5001"), 0);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_NE(dialogs.boxes[0].text.find("принадлежит другому пользователю"), std::string::npos)
        << dialogs.boxes[0].text;
    EXPECT_TRUE(fs::exists(forged));
}

// An older record left waiting for a supervisor must never take a newer sale's open check: the
// question is kept on disk, so the next start asks the supervisor and not the registrar, and only
// the newest sale may own the check that is open.
TEST_F(ClosingTest, AnOlderRecordNeverTakesANewerSalesOpenCheck)
{
    // Sale A: its check gone though CloseCheck was never sent; nobody answers at this start.
    writeRecord(4001, PendingPhase::Open);
    PendingSales first(folder.path(), write, dialogs);
    first.setFiscal(fiscal.get());
    first.setAskPrinted([](const PendingOrder &) { return std::nullopt; });
    first.settle();
    EXPECT_FALSE(first.registrarBusy()) << "sales go on while A waits for its supervisor";

    // Sale B is cut with its check still open: CloseCheck never reached the device and the
    // registrar did not answer afterwards.
    emulatorSettings("fail=CloseCheck:Нет связи\nfail=GetStatus:Нет связи\n");
    const ClosingResult b = close(input({{dish(11, "Борщ", 100, 1)}}, ReceiptVariant::Fiscal));
    ASSERT_EQ(b.outcome, ClosingOutcome::NotStored);
    emulatorSettings("");

    // The next start: A goes to its supervisor, B's check is cancelled and B is not counted.
    dialogs.boxes.clear();
    PendingSales next(folder.path(), write, dialogs);
    next.setFiscal(fiscal.get());
    std::vector<int64_t> asked;
    next.setAskPrinted([&](const PendingOrder &p) -> std::optional<SupervisorAnswer> {
        asked.push_back(p.zakaz.KOD);
        return SupervisorAnswer{false, 1, "admin"};
    });
    next.settle();
    EXPECT_EQ(asked, std::vector<int64_t>{4001});
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE STATUS > 2"), 0)
        << "nothing counted without its receipt";
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ"), 0) << "B's reservation withdrawn";
    EXPECT_EQ(occurrences(journal(), " ЗАКРЫТ ----"), 0u);
    EXPECT_EQ(occurrences(journal(), "АННУЛИРОВАН"), 1u);
    EXPECT_TRUE(listPending(folder.path()).empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM MY_LOG WHERE TEXT CONTAINING 'Заказ " +
                    std::to_string(b.OrderKey) + " (номер 1) снят: чек не напечатан'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MY_LOG WHERE TEXT CONTAINING '4001' AND TEXT "
                    "CONTAINING 'чек не напечатан' AND NAME_PERSON = 'admin'"),
              1);
}

// The cashier left the payment, or ended the program, while a box of the settling was up: the
// closing makes no sale.
TEST_F(ClosingTest, PaymentLeftDuringTheSettlingMakesNoSale)
{
    struct LeavingScreen : RecordingScreen
    {
        bool abandoned() const override { return left; }
        bool left = false;
    } leaving;
    fs::create_directories(pendingFolder(folder.path()));
    std::ofstream(pendingFile(folder.path(), 4001)) << "phase=printed\nKOD=10"; // damaged: a box
    dialogs.onBox = [&](const RecordingDialogs::Box &) { leaving.left = true; };
    const ClosingResult r =
        closing.close(input({{dish(11, "Борщ", 100, 1)}}, ReceiptVariant::Fiscal), leaving);
    EXPECT_FALSE(r.closed());
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ"), 0);
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(leaving.steps.empty());
}

// Another till holding its lock longer than the timeout: the closing gives up after its
// attempts with the server's text, stores nothing and keeps the order.
TEST_F(ClosingTest, LockHeldByAnotherTillEndsInAClearMessage)
{
    Database other;
    tdb.openOther(other);
    Transaction holder(other, TransactionParams::write());
    Query hold(holder, "INSERT INTO ZAKAZ (KOD) VALUES (-5)");
    hold.execute();

    OrderClosing impatient({read, write, log, dialogs, nullptr}, {2, std::chrono::milliseconds(0)});
    dialogs.onBox = [this](const RecordingDialogs::Box &) { EXPECT_FALSE(write.active()); };
    screen.steps.clear();
    const ClosingResult r = impatient.close(input({{dish(11, "Борщ", 100, 1)}}), screen);
    EXPECT_EQ(r.outcome, ClosingOutcome::NotStored);
    EXPECT_EQ(r.attempts, 2);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(dialogs.boxes[0].text.starts_with(
        "Заказ не закрыт: сервер отклонил закрытие 2 раза подряд. Ответ сервера: \""))
        << dialogs.boxes[0].text;
    EXPECT_NE(dialogs.boxes[0].text.find("lock"), std::string::npos) << dialogs.boxes[0].text;
    EXPECT_FALSE(screen.reset());
    holder.rollback();
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ"), 0);
}

// Tills closing at the same moment: every order stored, numbered 1…N in the shift without a
// gap or a repeat, however their transactions interleave; and no closing waits long for
// another, also when fiscal sales close their orders in a second transaction after the print
// (two of those meeting must not wait for each other until the lock timeout).
TEST_F(ClosingTest, TillsClosingTogetherNumberTheShiftWithoutRepeats)
{
    constexpr int Tills = 3;
    constexpr int Orders = 12;
    struct Till
    {
        Database db;
        std::unique_ptr<Transaction> read, write;
        std::unique_ptr<EventLog> log;
        RecordingDialogs dialogs;
        TempFolder folder;
        std::unique_ptr<FiscalDriver> fiscal;
        std::unique_ptr<OrderClosing> closing;
        int stored = 0;
        std::chrono::nanoseconds longestAttempt{0};
    };
    for (const ReceiptVariant variant : {ReceiptVariant::Server, ReceiptVariant::Fiscal}) {
        const bool fiscalSales = variant == ReceiptVariant::Fiscal;
        SCOPED_TRACE(fiscalSales ? "fiscal" : "server");
        TestDatabase server;
        seed(server.db());
        std::vector<std::unique_ptr<Till>> tills;
        for (int i = 0; i < Tills; ++i) {
            auto t = std::make_unique<Till>();
            server.openOther(t->db);
            t->read = std::make_unique<Transaction>(t->db, TransactionParams::read());
            t->write = std::make_unique<Transaction>(t->db, TransactionParams::write(10));
            t->log = std::make_unique<EventLog>(*t->write);
            t->log->setUser(Cashier, "kassir");
            if (fiscalSales)
                t->fiscal = emulatorIn(t->folder.path());
            t->closing = std::make_unique<OrderClosing>(
                ClosingServices{*t->read, *t->write, *t->log, t->dialogs, t->fiscal.get()},
                ClosingOptions{3, std::chrono::milliseconds(5)});
            tills.push_back(std::move(t));
        }
        std::vector<std::thread> threads;
        for (auto &t : tills)
            threads.emplace_back([&, till = t.get()] {
                RecordingScreen scr;
                for (int n = 0; n < Orders; ++n) {
                    const ClosingInput in =
                        orderInput({{dish(11, "Борщ", 100, 1), dish(13, "Компот", 5.05, 2)}},
                                   variant, till->folder.path());
                    const ClosingResult r = till->closing->close(in, scr);
                    if (r.stored)
                        ++till->stored;
                    till->longestAttempt = std::max(till->longestAttempt, r.longestAttempt);
                }
            });
        for (auto &th : threads)
            th.join();
        for (auto &t : tills) {
            EXPECT_EQ(t->stored, Orders)
                << (t->dialogs.boxes.empty() ? "" : t->dialogs.boxes[0].text);
            // The lock timeout is 10 s; the closings themselves take milliseconds.
            EXPECT_LT(t->longestAttempt, std::chrono::seconds(5));
            t->closing.reset();
        }
        const auto rows = [&](const std::string &sql) { return countRows(server.db(), sql); };
        EXPECT_EQ(rows("SELECT COUNT(*) FROM ZAKAZ WHERE STATUS = 5"), Tills * Orders);
        EXPECT_EQ(rows("SELECT COUNT(DISTINCT NUMBER_ZAKAZ) FROM ZAKAZ"), Tills * Orders);
        EXPECT_EQ(rows("SELECT MAX(NUMBER_ZAKAZ) FROM ZAKAZ"), Tills * Orders);
        EXPECT_EQ(rows("SELECT COUNT(*) FROM ZAKAZ_STR"), 2 * Tills * Orders);
        EXPECT_EQ(rows("SELECT COUNT(*) FROM ACTIONS_TURN"), fiscalSales ? 0 : Tills * Orders);
    }
}

// While this till's registrar prints a slow receipt, nothing of its sale is held on the server:
// another till writes to the order table without waiting and closes its own order before this
// receipt is out, and nobody counts this order as closed until it is. Its number was taken
// before the print, so it stays first.
TEST_F(ClosingTest, AnotherTillClosesWhileThisRegistrarPrints)
{
    emulatorSettings("delay=CloseCheck:1500\n");
    std::atomic<bool> printed = false;
    ClosingResult a;
    std::thread tillA([&] {
        a = closing.close(input({{dish(11, "Борщ", 100, 1)}}, ReceiptVariant::Fiscal), screen);
        printed = true;
    });
    // CloseCheck is sent once the record says "closing"; the registrar then takes its 1.5 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool closingSent = false;
    while (!closingSent && !printed && std::chrono::steady_clock::now() < deadline) {
        for (const fs::path &file : listPending(folder.path()))
            closingSent =
                closingSent || readFileBytes(file).value_or("").starts_with("phase=closing\n");
        if (!closingSent)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(closingSent) << "waited 20 s for the receipt's CloseCheck to be sent";

    EXPECT_TRUE(otherTillWrites(tdb)) << "a write to the order table waits for the printing till";
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE STATUS = 2 AND NUMBER_ZAKAZ = 1"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE STATUS > 2"), 0)
        << "an order counted as closed before its receipt is out";
    {
        Database other;
        tdb.openOther(other);
        Transaction otherRead(other, TransactionParams::read());
        Transaction otherWrite(other, TransactionParams::write(1));
        EventLog otherLog(otherWrite);
        otherLog.setUser(Cashier, "kassir");
        RecordingDialogs otherDialogs;
        TempFolder otherFolder;
        OrderClosing tillB({otherRead, otherWrite, otherLog, otherDialogs, nullptr},
                           {1, std::chrono::milliseconds(0)});
        RecordingScreen otherScreen;
        const ClosingResult b = tillB.close(
            orderInput({{dish(13, "Компот", 5.05, 1)}}, ReceiptVariant::Server, otherFolder.path()),
            otherScreen);
        EXPECT_EQ(b.outcome, ClosingOutcome::Stored)
            << (otherDialogs.boxes.empty() ? "" : otherDialogs.boxes[0].text);
        EXPECT_FALSE(printed) << "the other till's closing waited for this receipt";
        EXPECT_EQ(count("SELECT NUMBER_ZAKAZ FROM ZAKAZ WHERE KOD = " + std::to_string(b.OrderKey)),
                  2);
    }
    tillA.join();
    EXPECT_EQ(a.outcome, ClosingOutcome::Stored);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE STATUS = 5 AND NUMBER_ZAKAZ = 1 AND KOD = " +
                    std::to_string(a.OrderKey)),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MY_LOG WHERE TEXT STARTING WITH 'Текущий заказ закрыт'"),
              2);
    EXPECT_EQ(occurrences(journal(), " ЗАКРЫТ ----"), 1u);
    EXPECT_TRUE(listPending(folder.path()).empty());
    // The wait other tills can meet is the two short transactions, not the 1.5 s print.
    EXPECT_LT(a.lockHeld, std::chrono::milliseconds(1000));
}

// A receipt that fails once the order is on the server with its number: the order is withdrawn
// and its number left as a gap, never given twice. A server that refuses the withdrawal leaves
// the sale's record void; the next press withdraws it before it sells.
TEST_F(ClosingTest, ReceiptFailedAfterTheNumberWasTakenLeavesAGapNeverATwin)
{
    for (const bool withdrawRefused : {false, true}) {
        SCOPED_TRACE(withdrawRefused ? "withdrawal refused at first" : "withdrawn at once");
        TestDatabase fresh;
        seed(fresh.db());
        TempFolder dir;
        auto driver = emulatorIn(dir.path());
        Transaction rd(fresh.db(), TransactionParams::read());
        Transaction wr(fresh.db(), TransactionParams::write(1));
        EventLog lg(wr);
        lg.setUser(Cashier, "kassir");
        RecordingDialogs boxes;
        boxes.onBox = [&](const RecordingDialogs::Box &box) {
            EXPECT_FALSE(wr.active()) << box.text;
            EXPECT_TRUE(otherTillWrites(fresh)) << box.text;
        };
        OrderClosing till({rd, wr, lg, boxes, driver.get()}, {3, std::chrono::milliseconds(0)});
        const auto rows = [&](const std::string &sql) { return countRows(fresh.db(), sql); };
        if (withdrawRefused) {
            exec(fresh.db(), "CREATE EXCEPTION E_KEEP 'Удаление запрещено'");
            exec(fresh.db(), "CREATE TRIGGER ZAKAZ_KEEP FOR ZAKAZ BEFORE DELETE AS BEGIN "
                             "EXCEPTION E_KEEP; END");
        }
        emulatorFails(dir.path(), "CloseCheck");
        const ClosingInput sale =
            orderInput({{dish(11, "Борщ", 100, 1)}}, ReceiptVariant::Fiscal, dir.path());
        RecordingScreen scr;
        const ClosingResult failed = till.close(sale, scr);
        EXPECT_EQ(failed.outcome, ClosingOutcome::NotStored);
        EXPECT_FALSE(scr.reset()) << "the order stays on the screen";
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find("Нет бумаги"), std::string::npos) << boxes.boxes[0].text;
        EXPECT_EQ(rows("SELECT COUNT(*) FROM ZAKAZ WHERE STATUS > 2"), 0);
        EXPECT_EQ(rows("SELECT COUNT(*) FROM MY_LOG WHERE TEXT STARTING WITH 'Текущий'"), 0);
        if (withdrawRefused) {
            // Still on the server, counted by none; the void record is the till's reminder.
            EXPECT_EQ(rows("SELECT COUNT(*) FROM ZAKAZ WHERE STATUS = 2"), 1);
            const auto files = listPending(dir.path());
            ASSERT_EQ(files.size(), 1u);
            const auto record = parsePending(readFileBytes(files[0]).value_or(""));
            ASSERT_TRUE(record);
            EXPECT_EQ(record->phase, PendingPhase::Void);
            exec(fresh.db(), "DROP TRIGGER ZAKAZ_KEEP");
        } else {
            EXPECT_EQ(rows("SELECT COUNT(*) FROM ZAKAZ") + rows("SELECT COUNT(*) FROM ZAKAZ_STR"),
                      0);
            EXPECT_TRUE(listPending(dir.path()).empty());
        }

        // The next press withdraws what is left and sells under the next number.
        std::ofstream(dir.path() / "fprn-emulator.ini", std::ios::trunc); // the paper is back
        boxes.boxes.clear();
        const ClosingResult sold = till.close(sale, scr);
        EXPECT_EQ(sold.outcome, ClosingOutcome::Stored)
            << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
        EXPECT_NE(sold.OrderKey, failed.OrderKey);
        EXPECT_TRUE(listPending(dir.path()).empty());
        EXPECT_EQ(rows("SELECT COUNT(*) FROM ZAKAZ"), 1);
        EXPECT_EQ(rows("SELECT COUNT(*) FROM ZAKAZ_STR"), 1);
        EXPECT_EQ(rows("SELECT NUMBER_ZAKAZ FROM ZAKAZ WHERE STATUS = 5 AND KOD = " +
                       std::to_string(sold.OrderKey)),
                  2)
            << "number 1 is the failed receipt's gap";
    }
}

// A refused CLOSE_ZAKAZ is tried again from the start with a new key: the refused attempt
// leaves nothing behind, and the order takes the shift's next number.
TEST_F(ClosingTest, RefusedCloseIsTriedAgainWithANewKey)
{
    exec(tdb.db(), "CREATE EXCEPTION E_ONCE 'Занято'");
    exec(tdb.db(), "CREATE TRIGGER ZAKAZ_ONCE FOR ZAKAZ BEFORE UPDATE AS BEGIN "
                   "IF (NEW.KOD = 1) THEN EXCEPTION E_ONCE; END");
    const ClosingResult r = close(input({{dish(11, "Борщ", 100, 1)}}));
    ASSERT_EQ(r.outcome, ClosingOutcome::Stored);
    EXPECT_EQ(r.attempts, 2);
    EXPECT_EQ(r.OrderKey, 2);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ_STR WHERE KOD_ZAKAZ = 1"), 0);
    EXPECT_EQ(count("SELECT NUMBER_ZAKAZ FROM ZAKAZ WHERE KOD = 2"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MY_LOG"), 1);
}

namespace {

// A port that takes the receipt or refuses as told.
class ScriptedPort : public SerialPort
{
public:
    bool open(const SerialPortParams &) override { return opens; }
    bool write(const std::string &bytes, std::chrono::milliseconds) override
    {
        if (!writes)
            return false;
        sent += bytes;
        return true;
    }
    void close() override {}

    bool opens = true;
    bool writes = true;
    std::string sent;
};

} // namespace

// The receipts printed after the commit: the order is stored whatever the printer does, and a
// receipt the printer did not take stays owed by the sale's record until it does; the screen is
// free for the next order, without this customer's discount or markup.
TEST_F(ClosingTest, PrintedAfterCommitOwesTheReceiptUntilThePrinterTakesIt)
{
    OrderPricingState account;
    account.DiscountOn = true;
    account.DiscountPercent = 10;
    account.AccountKod = 3;
    const OrderSpec order({dish(101, "Борщ", 100, 1, 5), dish(103, "Компот", 5.05, 2)}, account);

    struct Case
    {
        const char *name;
        bool opens, writes;
        const char *box;
        bool owed; // the printer did not take the receipt: the sale's record still owes it
    };
    const Case cases[] = {
        {"printed", true, true, nullptr, false},
        {"port does not open", false, true,
         "Ошибка соединения с портом /dev/ttyUSB7 ! Проверте правильность выбора порта и "
         "скорости обмена.",
         true},
        {"every send fails", true, false, SerialPrintErrorText, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto port = std::make_unique<ScriptedPort>();
        ScriptedPort &p = *port;
        p.opens = c.opens;
        p.writes = c.writes;
        SerialReceiptSettings s;
        SerialReceiptPrinter printer(read, dialogs, std::move(port), {"/dev/ttyUSB7", 9600}, s,
                                     {"Кафе"}, {}, [](int) { return true; });
        closing.setSerialPrinter(&printer);
        dialogs.boxes.clear();
        const int64_t before = count("SELECT COUNT(*) FROM ZAKAZ");
        const ClosingResult r = close(input(order, ReceiptVariant::Serial));
        EXPECT_TRUE(r.stored);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ"), before + 1);
        // The sale went through: the screen is free for the next order either way.
        EXPECT_TRUE(screen.reset());
        if (c.box) {
            ASSERT_FALSE(dialogs.boxes.empty());
            EXPECT_EQ(dialogs.boxes.front().text, c.box);
            EXPECT_EQ(dialogs.boxes.back().title, "Печать чека") << "the cashier's way out";
        } else {
            EXPECT_TRUE(dialogs.boxes.empty());
        }
        EXPECT_EQ(fs::exists(pendingFile(folder.path(), r.OrderKey)), c.owed);
        if (c.owed) {
            // Owed, not lost: the next press prints it, with the stored order's number, before
            // its own sale, and the record goes once the printer took it.
            p.opens = p.writes = true;
            p.sent.clear();
            const ClosingResult next = close(input(order, ReceiptVariant::Serial));
            EXPECT_TRUE(next.stored);
            EXPECT_TRUE(listPending(folder.path()).empty());
            EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE KOD = " + std::to_string(r.OrderKey) +
                            " AND STATUS = 5"),
                      1);
        }
        if (c.opens && c.writes) {
            // The number, date and time the server gave the order, read back after the commit;
            // the discount actually given: 5 % on the soup (its cap), nothing on the compote.
            Query q(read, "SELECT NUMBER_ZAKAZ, DATE_CLOSE, TIME_CLOSE FROM ZAKAZ WHERE KOD = :K");
            q.setInt("K", r.OrderKey);
            q.open();
            const std::string head = "N " + q["NUMBER_ZAKAZ"].asText() + "   \xEE\xF2 " +
                                     formatDate(q["DATE_CLOSE"].asDate()) + " / " +
                                     formatTime(q["TIME_CLOSE"].asTime()) + "\r\n";
            q.close();
            EXPECT_EQ(p.sent.substr(0, 6 + head.size()), "\xCA\xE0\xF4\xE5\r\n" + head);
            EXPECT_NE(p.sent.find("\xD1\xEA\xE8\xE4\xEA\xE0:" + std::string(29, '.') + "5,00\r\n"),
                      std::string::npos);
        }
    }
    closing.setSerialPrinter(nullptr);

    // The page printer without a default printer: the general error box, the order stored, and
    // its receipt owed; "Печать чека" tries again at once, and so does the next press.
    int tries = 0;
    PageReceiptPrinter page(read, dialogs, {}, {}, {}, [&]() -> std::unique_ptr<QPrinter> {
        ++tries;
        return nullptr;
    });
    closing.setPagePrinter(&page);
    dialogs.boxes.clear();
    dialogs.answers = {true}; // "Печать чека" once, then the cashier gives up
    const ClosingResult r = close(input(order, ReceiptVariant::PagePrinter));
    EXPECT_TRUE(r.stored);
    EXPECT_EQ(tries, 2);
    ASSERT_EQ(dialogs.boxes.size(), 4u);
    EXPECT_EQ(dialogs.boxes[0].kind, RecordingDialogs::Box::Error);
    EXPECT_EQ(dialogs.boxes[1].title, "Печать чека");
    EXPECT_TRUE(screen.reset());
    EXPECT_TRUE(fs::exists(pendingFile(folder.path(), r.OrderKey)));
    dialogs.boxes.clear();
    close(input(order, ReceiptVariant::PagePrinter));
    EXPECT_EQ(tries, 4) << "the owed receipt tried first, then the new sale's";
    EXPECT_TRUE(fs::exists(pendingFile(folder.path(), r.OrderKey)));
    closing.setPagePrinter(nullptr);
}

// A receipt owed by a kept sale is the receipt its closing would have printed: the same bytes
// from the serial printer, the markup line's name and sum and the number read from the server;
// the page printer prints it as any receipt, its failure told in its own box.
TEST_F(ClosingTest, OwedReceiptIsTheReceiptTheClosingWouldHavePrinted)
{
    OrderPricingState tenPercent;
    tenPercent.OrderMarkupPercent = 10;
    tenPercent.OrderMarkupName = "Банкет";
    ClosingInput in = input({{dish(101, "Борщ", 100, 1), dish(103, "Компот", 5.05, 3)}, tenPercent},
                            ReceiptVariant::Serial);
    in.Panel1 = "200,00";

    auto port = std::make_unique<ScriptedPort>();
    const ScriptedPort &closed = *port;
    SerialReceiptPrinter printer(read, dialogs, std::move(port), {"/dev/ttyUSB7", 9600}, {},
                                 {"Кафе"}, {"Спасибо"}, [](int) { return true; });
    closing.setSerialPrinter(&printer);
    const ClosingResult r = close(in);
    closing.setSerialPrinter(nullptr);
    ASSERT_EQ(r.outcome, ClosingOutcome::Stored);
    ASSERT_NE(closed.sent.find(toCp1251("Банкет")), std::string::npos)
        << "the markup line is on it";

    const ReceiptData part = receiptClosingPart(in, r.MoneyGiven);
    EXPECT_TRUE(part.header.empty() && part.tail.empty() && part.NUMBER_ZAKAZ.empty())
        << "the closing's part holds nothing of the printer's or the server's";
    auto port2 = std::make_unique<ScriptedPort>();
    const ScriptedPort &owed = *port2;
    SerialReceiptPrinter later(read, dialogs, std::move(port2), {"/dev/ttyUSB7", 9600}, {},
                               {"Кафе"}, {"Спасибо"}, [](int) { return true; });
    EXPECT_TRUE(later.printOwed(part, r.OrderKey));
    EXPECT_EQ(owed.sent, closed.sent);

    PageReceiptPrinter page(read, dialogs, {}, {}, {}, [] { return nullptr; });
    EXPECT_FALSE(page.printOwed(part, r.OrderKey));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, RecordingDialogs::Box::Error);
    EXPECT_NE(dialogs.boxes[0].text.find("Чек не напечатан"), std::string::npos);
}

// The receipt a kept sale owes comes out once its order is on the server, stored from the
// record or found there, and only through the printer it is owed on. Until that printer is
// there (at start) the record stays, its order stored once. The record goes only once the
// printer took the receipt: a print that fails is tried again at the next settling, and so is a
// server part that cannot be read.
TEST_F(ClosingTest, OwedReceiptIsPrintedOnceItsOrderIsOnTheServer)
{
    OwedReceipt page;
    page.printer = OwedPrinter::Page;
    page.closingPart.MoneyGiven = 100;
    page.closingPart.items.push_back({"Борщ", 100, 1, 0, 100});
    OwedReceipt serial = page;
    serial.printer = OwedPrinter::Serial;
    const auto owing = [&](int64_t key, const OwedReceipt &receipt) {
        PendingOrder p = writeRecord(key, PendingPhase::Printed);
        p.receipt = receipt;
        writePending(folder.path(), p);
    };
    const auto kept = [&](int64_t key) {
        const auto text = readFileBytes(pendingFile(folder.path(), key));
        const auto p = text ? parsePending(*text) : std::nullopt;
        return p && p->receipt;
    };
    const auto orders = [&](int64_t key) {
        return count("SELECT COUNT(*) FROM ZAKAZ WHERE KOD = " + std::to_string(key));
    };
    owing(5001, page);
    owing(5002, serial);
    exec(tdb.db(),
         "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, NUMBER_ZAKAZ) VALUES (5002, 7, 5, 41)");

    PendingSales pending(folder.path(), write, dialogs);
    KeptReceipts pagePrinter(read, write), serialPrinter(read, write);

    // At start: stored, kept, nobody told; a second settling does not store it again.
    for (int settling = 1; settling <= 2; ++settling) {
        SCOPED_TRACE(settling);
        const ReplayResult r = pending.settle();
        EXPECT_EQ(r.stored, settling == 1 ? 1 : 0);
        EXPECT_EQ(r.kept, 2);
        EXPECT_EQ(r.printed, 0);
        EXPECT_TRUE(kept(5001));
        EXPECT_TRUE(kept(5002));
        EXPECT_EQ(orders(5001), 1);
        EXPECT_EQ(orders(5002), 1);
    }
    EXPECT_TRUE(dialogs.boxes.empty());

    // The page printer only: the page receipt comes out with the order's number; the serial one
    // waits for its own printer.
    pending.setPrinters(&pagePrinter, nullptr);
    ReplayResult r = pending.settle();
    EXPECT_EQ(r.printed, 1);
    EXPECT_EQ(r.stored, 0);
    EXPECT_EQ(r.kept, 1);
    ASSERT_EQ(pagePrinter.receipts.size(), 1u);
    const KeptReceipts::Receipt &printed = pagePrinter.receipts[0];
    EXPECT_EQ(printed.key, 5001);
    EXPECT_TRUE(printed.owed);
    EXPECT_EQ(printed.data.NUMBER_ZAKAZ,
              std::to_string(count("SELECT NUMBER_ZAKAZ FROM ZAKAZ WHERE KOD = 5001")));
    EXPECT_FALSE(printed.data.NUMBER_ZAKAZ.empty());
    EXPECT_EQ(printed.data.items, page.closingPart.items);
    EXPECT_EQ(printed.data.MoneyGiven, 100);
    EXPECT_FALSE(fs::exists(pendingFile(folder.path(), 5001)));
    EXPECT_TRUE(kept(5002));

    // The serial printer fails (and says so in its own box): the receipt stays owed and is
    // tried again, until the printer takes it.
    pending.setPrinters(&pagePrinter, &serialPrinter);
    serialPrinter.answer = false;
    for (int settling = 1; settling <= 2; ++settling) {
        r = pending.settle();
        EXPECT_EQ(r.printed, 0);
        EXPECT_TRUE(kept(5002));
    }
    serialPrinter.answer = true;
    r = pending.settle();
    EXPECT_EQ(r.printed, 1);
    ASSERT_EQ(serialPrinter.receipts.size(), 3u);
    EXPECT_EQ(serialPrinter.receipts[2].data.NUMBER_ZAKAZ, "41");
    EXPECT_EQ(pagePrinter.receipts.size(), 1u);
    EXPECT_TRUE(listPending(folder.path()).empty());
    EXPECT_EQ(orders(5002), 1);

    // The server's part cannot be read: nothing printed, the cashier told, the receipt kept
    // with the stored order for the next settling.
    owing(5003, page);
    dialogs.boxes.clear();
    pagePrinter.unreadable = "Нет связи с сервером";
    r = pending.settle();
    EXPECT_EQ(r.stored, 1);
    EXPECT_EQ(r.kept, 1);
    EXPECT_EQ(r.printed, 0);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_NE(dialogs.boxes[0].text.find("Чек по заказу 5003 не напечатан: Нет связи с сервером. "
                                         "Заказ записан на сервер; чек напечатается"),
              std::string::npos)
        << dialogs.boxes[0].text;
    EXPECT_TRUE(kept(5003));
    pagePrinter.unreadable.reset();
    dialogs.boxes.clear();
    r = pending.settle();
    EXPECT_EQ(r.printed, 1);
    EXPECT_EQ(pagePrinter.of(5003).size(), 1u);
    EXPECT_EQ(orders(5003), 1);
    EXPECT_TRUE(listPending(folder.path()).empty());
    EXPECT_TRUE(dialogs.boxes.empty());
}

// A database the back office made, without the till's closing script: the till closes every
// fiscal sale in one transaction, the receipt printed inside it, and loses none, whether the
// receipt prints, fails before its check closes, or fails after it.
TEST(OneStepClosing, ADatabaseWithoutTheTillsScriptClosesEverySale)
{
    TestDatabase tdb(ClosingScript::Absent);
    seed(tdb.db());
    TempFolder folder;
    const std::unique_ptr<FiscalDriver> fiscal = emulatorIn(folder.path());
    Transaction read(tdb.db(), TransactionParams::read());
    Transaction write(tdb.db(), TransactionParams::write(1));
    EventLog log(write);
    log.setUser(Cashier, "kassir");
    RecordingDialogs dialogs;
    RecordingScreen screen;
    OrderClosing closing(ClosingServices{read, write, log, dialogs, fiscal.get()},
                         ClosingOptions{3, std::chrono::milliseconds(0)});
    const auto settings = [&](const char *lines) {
        std::ofstream(folder.path() / "fprn-emulator.ini", std::ios::trunc) << lines;
    };
    const auto count = [&](const std::string &sql) { return countRows(tdb.db(), sql); };
    const OrderSpec order({dish(11, "Борщ", 100, 1)});

    struct Case
    {
        const char *name;
        const char *emulator;
        ClosingOutcome outcome;
        int64_t counted; // orders counted so far
    };
    const Case cases[] = {
        {"printed", "", ClosingOutcome::Stored, 1},
        {"refused before the check closed", "fail=CloseCheck:Нет бумаги\n",
         ClosingOutcome::NotStored, 1},
        {"failed after the check closed", "fail-after=CloseCheck:Нет связи\n",
         ClosingOutcome::Stored, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings(c.emulator);
        const ClosingResult r = closing.close(orderInput(order, ReceiptVariant::Fiscal,
                                                         folder.path()),
                                              screen);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_FALSE(write.active());
        EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE STATUS = 5 AND DATE_CLOSE IS NOT NULL"),
                  c.counted);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ"), c.counted) << "nothing reserved, ever";
        const std::string journal =
            readFileBytes(folder.path() / "fprn-journal.txt").value_or("");
        size_t receipts = 0;
        for (size_t p = journal.find(" ЗАКРЫТ ----"); p != std::string::npos;
             p = journal.find(" ЗАКРЫТ ----", p + 1))
            ++receipts;
        EXPECT_EQ(static_cast<int64_t>(receipts), c.counted);
        EXPECT_TRUE(listPending(folder.path()).empty());
    }
    settings("");
    PendingSales pending(folder.path(), write, dialogs);
    EXPECT_FALSE(pending.twoStep());
}
