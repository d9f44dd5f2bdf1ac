// The fiscal driver over the real emulator plugin: sales, reports, failures on request, and the
// loader's refusals.
#include "fiscal/FiscalDriver.h"
#include "fiscal/FiscalAccessCodes.h"
#include "fiscal/HostedFiscalDriver.h"
#include "fiscal/PluginFiscalDriver.h"

#include "closing/Reports.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "support/BuildPaths.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kassa;
namespace fs = std::filesystem;
using Boxes = std::vector<std::string>;

namespace {

// One line of a test sale. The price and quantity go to the driver's Price and Quantity properties
// unchanged. The journal prints their product rounded to kopecks.
struct SaleLine
{
    std::string name;
    double price;
    double quantity;
};

// Each test gets its own folder holding a copy of the built emulator plugin. Every driver opened
// by the test works over that folder, so the journal, state and settings files it leaves there are
// what the test reads and writes.
class FiscalDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep parallel runs and separate tests out of each other's
        // files.
        folder_ = fs::temp_directory_path() /
                  ("kassa-fprn-" + std::to_string(getpid()) + "-" + test->name());
        // Clears out a folder with the same name, which a failed earlier run keeps. Otherwise its
        // journal and state would leak into this test.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The plugin is copied under the library name the loader looks for in the folder.
        // CreationFailsWithWhatAndWhere removes and replaces this same file.
        fs::copy_file(kassa::test::built::fprnPlugin, folder_ / "AddIn.FprnM45.so");
    }
    void TearDown() override
    {
        // After a failure the folder stays, so its journal and state files can be examined.
        if (!HasFailure())
            fs::remove_all(folder_);
    }

    // Every call makes a new driver over the same folder. A shift or check left by an earlier
    // driver is therefore found again; several tests rely on that.
    std::unique_ptr<FiscalDriver> open() { return createFiscalDriver(folder_); }

    // Reads the whole journal byte for byte. When the file does not exist the stream yields
    // nothing and the result is an empty string.
    std::string journal() const
    {
        std::ifstream in(folder_ / "fprn-journal.txt", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void writeSettings(const std::string &text) const
    {
        // Truncates and rewrites the settings file. The temporary stream is closed at the end of
        // the statement, before the next driver call reads the file.
        std::ofstream(folder_ / "fprn-emulator.ini", std::ios::binary | std::ios::trunc) << text;
    }

    // The till's sale: every driver step of a fiscal receipt, each expected to succeed.
    static void sell(FiscalDriver &d, const std::vector<SaleLine> &lines, double discount = 0,
                     const std::string &field = {})
    {
        // Enabling first also resets ResultCode, as RefusalsSetResultAndDescriptionAndPrintNothing
        // checks. The ASSERTs in this void helper only return from it, and the calling test then
        // goes on with its next line.
        d.set("DeviceEnabled", true);
        ASSERT_EQ(d.getInt("ResultCode"), 0) << d.getString("ECRErrorDescription");
        // A sale needs the sale code together with Mode 1. The refusal cases show NewDocument
        // failing under the X code.
        d.set("Password", std::string(kFiscalSalePassword));
        d.set("Mode", 1);
        d.set("TestMode", 0);
        ASSERT_EQ(d.call("NewDocument"), 0) << d.getString("ECRErrorDescription");
        d.set("TextWrap", 2);
        for (const SaleLine &line : lines) {
            d.set("Name", line.name);
            d.set("Price", line.price);
            d.set("Quantity", line.quantity);
            d.set("Department", 0);
            ASSERT_EQ(d.call("Registration"), 0) << d.getString("ECRErrorDescription");
        }
        // The field is printed bold and underlined. The first test finds it in the journal wrapped
        // as **__text__**.
        if (!field.empty()) {
            d.set("FontBold", true);
            d.set("FontUnderline", true);
            d.set("Caption", field);
            ASSERT_EQ(d.call("AddField"), 0);
            ASSERT_EQ(d.call("PrintField"), 0);
            d.set("FontBold", false);
            // Both font flags are cleared again, so later lines print plain.
            d.set("FontUnderline", false);
        }
        // The discount comes after all lines and before closing. It may not exceed the check:
        // 10.01 on a 10.00 check is refused.
        if (discount > 0) {
            d.set("Summ", discount);
            d.set("Destination", 0);
            ASSERT_EQ(d.call("SummDiscount"), 0) << d.getString("ECRErrorDescription");
        }
        d.set("TypeClose", 0);
        ASSERT_EQ(d.call("CloseCheck"), 0) << d.getString("ECRErrorDescription");
        // The device is left disabled; the next sale enables it again.
        d.set("DeviceEnabled", false);
    }

    // The till's X (z = false) or Z report, run by the report code the buttons run, as a
    // cashier with no order open who answers Да; its log entry goes to a database of this test's
    // own. The boxes it showed are in `reportBoxes`.
    ReportResult report(FiscalDriver &d, bool z)
    {
        // The till and its database are made on the first report only. All reports of a test then
        // share one event log, whose entries pile up in order.
        if (!reportTill_)
            reportTill_ = std::make_unique<ReportTill>();
        ReportTill &till = *reportTill_;
        // Only this report's message boxes remain in reportBoxes.
        till.dialogs.boxes.clear();
        till.dialogs.answers = {true}; // Да to the Z report's question
        // The report runs through runReport with the till's recording dialogs, write transaction
        // and event log. The driver under test is passed in as the registrar.
        const ReportResult r =
            runReport(z ? ReportKind::Z : ReportKind::X,
                      ReportContext{2, false, &d, till.dialogs, till.write, till.log, nullptr});
        reportBoxes = till.dialogs.texts();
        return r;
    }
    // The report entries in the event log.
    std::vector<std::string> reportLog()
    {
        std::vector<std::string> texts;
        // Before any report no database exists yet, so the log is empty.
        if (!reportTill_)
            return texts;
        // Reads through a separate read transaction on the till's database, ordered by KOD.
        Transaction read(reportTill_->t.db(), TransactionParams::read());
        Query q(read, "SELECT TEXT FROM MY_LOG ORDER BY KOD");
        for (q.open(); !q.eof(); q.next())
            texts.push_back(q["TEXT"].asText());
        return texts;
    }

    // Member order matters. The database is built first, the write transaction over it and the log
    // over that transaction. They are destroyed in reverse, so the log goes before its transaction
    // and the transaction before the database.
    struct ReportTill
    {
        ReportTill() { log.setUser(5, "kassir"); }
        kassa::test::TestDatabase t;
        Transaction write{t.db(), TransactionParams::write()};
        EventLog log{write};
        kassa::test::RecordingDialogs dialogs;
    };
    std::unique_ptr<ReportTill> reportTill_;
    std::vector<std::string> reportBoxes;

    fs::path folder_;
};

// Counts occurrences, overlapping ones included, because each search resumes one byte after the
// last match. For example, "aa" in "aaa" counts 2.
size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(FiscalDriverTest, SaleIsJournalledAndOpensAShiftThatOutlivesTheDriver)
{
    {
        auto d = open();
        EXPECT_FALSE(d->getBool("SessionOpened"));
        // Worked totals: 120 × 2 = 240.00, 35.50 × 1 = 35.50, and 99.99 × 0.5 = 49.995, which is
        // journalled as 50.00. Together that is 325.50, and less the 50 discount gives 275.50.
        sell(*d, {{"Борщ", 120, 2}, {"Компот", 35.5, 1}, {"Салат", 99.99, 0.5}}, 50,
             "Скидка на сумму талонов");
        EXPECT_TRUE(d->getBool("SessionOpened"));
        EXPECT_EQ(d->getInt("CheckState"), 0);
    }
    const std::string j = journal();
    // Exactly one shift is opened, by the first sale.
    EXPECT_EQ(count(j, "ОТКРЫТИЕ СМЕНЫ №1"), 1u) << j;
    for (const char *expected :
         {"КАССОВЫЙ ЧЕК №1", "Борщ\n    120.00 x 2 = 240.00\n", "Компот\n    35.50 x 1 = 35.50\n",
          // 49.995 roubles: the half kopeck goes up
          "Салат\n    99.99 x 0.5 = 50.00\n", "**__Скидка на сумму талонов__**\n",
          "Скидка на чек: -50.00\n", "ИТОГ: 275.50\n", "Наличными: 275.50\n"})
        EXPECT_NE(j.find(expected), std::string::npos) << expected << "\n--- journal:\n" << j;
    // The discount line comes after the sale lines and before the total.
    EXPECT_LT(j.find("Борщ"), j.find("Скидка на чек")) << j;
    EXPECT_LT(j.find("Скидка на чек"), j.find("ИТОГ")) << j;

    // A fresh driver finds the shift still open and no check pending. Its sale continues the
    // numbering at №2 without opening a second shift.
    auto again = open();
    EXPECT_TRUE(again->getBool("SessionOpened"));
    EXPECT_EQ(again->getInt("CheckState"), 0);
    sell(*again, {{"Чай", 15, 1}});
    EXPECT_EQ(count(journal(), "ОТКРЫТИЕ СМЕНЫ"), 1u);
    EXPECT_NE(journal().find("КАССОВЫЙ ЧЕК №2"), std::string::npos);
}

TEST_F(FiscalDriverTest, XReportKeepsTheShiftAndZClosesIt)
{
    auto d = open();
    // Before any sale there is no shift. The report fails with the till's message, and nothing
    // reaches the journal.
    EXPECT_EQ(report(*d, false), ReportResult::DriverFailed) << "no shift before the first sale";
    EXPECT_EQ(reportBoxes, Boxes{"Программа не обнаружила открытой смены !"});
    EXPECT_EQ(journal().find("X-ОТЧЁТ"), std::string::npos);
    // Totals for the X report: 180 + 20 × 2 = 220.00 in sales, less the 30 discount, gives 190.00
    // across two receipts.
    sell(*d, {{"Плов", 180, 1}}, 30);
    sell(*d, {{"Чай", 20, 2}});

    ASSERT_EQ(report(*d, false), ReportResult::Printed) << d->getString("ECRErrorDescription");
    EXPECT_EQ(reportBoxes, Boxes{"X-отчёт напечатан."});
    EXPECT_TRUE(d->getBool("SessionOpened"));
    EXPECT_FALSE(d->getBool("DeviceEnabled")) << "the registrar is let go after the report";
    std::string j = journal();
    const size_t x = j.find("X-ОТЧЁТ");
    ASSERT_NE(x, std::string::npos) << j;
    for (const char *expected : {"Чеков продажи: 2\n", "Сумма продаж: 220.00\n", "Скидки: 30.00\n",
                                 "Итог продаж: 190.00\n"})
        EXPECT_NE(j.find(expected, x), std::string::npos) << expected << "\n" << j;

    // Only the Z report asks its question, answered by the queued Да. The log then holds the X and
    // Z entries in the order they ran.
    ASSERT_EQ(report(*d, true), ReportResult::Printed) << d->getString("ECRErrorDescription");
    EXPECT_EQ(reportBoxes, Boxes{"Снять Z-отчёт? Смена на регистраторе будет закрыта."});
    EXPECT_EQ(reportLog(), (Boxes{"Снят X-отчёт", "Снят Z-отчёт"}));
    EXPECT_FALSE(d->getBool("SessionOpened"));
    j = journal();
    const size_t z = j.find("Z-ОТЧЁТ");
    ASSERT_NE(z, std::string::npos) << j;
    EXPECT_NE(j.find("Итог продаж: 190.00\n", z), std::string::npos) << j;
    EXPECT_NE(j.find("СМЕНА №1 ЗАКРЫТА", z), std::string::npos) << j;

    // The old driver is destroyed before the new one opens the same folder.
    d.reset();
    d = open();
    EXPECT_FALSE(d->getBool("SessionOpened"));
    // The registrar itself refuses a Z report without a shift, whatever the till checked.
    d->set("DeviceEnabled", true);
    d->set("Password", std::string(kFiscalZReportPassword));
    // These calls go straight to the driver, past runReport's own check for an open shift.
    d->set("Mode", 3);
    ASSERT_EQ(d->call("SetMode"), 0);
    d->set("ReportType", 1);
    EXPECT_NE(d->call("Report"), 0);

    // The next sale opens shift №2. Searching after that heading shows check numbers restarting at
    // №1.
    sell(*d, {{"Чай", 20, 1}});
    j = journal();
    EXPECT_NE(j.find("ОТКРЫТИЕ СМЕНЫ №2"), std::string::npos) << j;
    EXPECT_NE(j.find("КАССОВЫЙ ЧЕК №1", j.find("ОТКРЫТИЕ СМЕНЫ №2")), std::string::npos)
        << "check numbers start again in a new shift\n"
        << j;
}

TEST_F(FiscalDriverTest, CheckLeftOpenOutlivesTheDriverAndZCancelsIt)
{
    {
        auto d = open();
        d->set("DeviceEnabled", true);
        d->set("Password", std::string(kFiscalSalePassword));
        d->set("Mode", 1);
        ASSERT_EQ(d->call("NewDocument"), 0);
        d->set("Name", "Котлета");
        d->set("Price", 100.0);
        d->set("Quantity", 1.0);
        ASSERT_EQ(d->call("Registration"), 0);
        EXPECT_NE(d->getInt("CheckState"), 0);
    }
    // A new driver sees the open check.
    auto d = open();
    EXPECT_NE(d->getInt("CheckState"), 0);
    // The X report refuses while a check is open.
    EXPECT_EQ(report(*d, false), ReportResult::DriverFailed) << "no X report over an open check";
    ASSERT_EQ(reportBoxes.size(), 1u);
    // rfind at position 0 tests that the box text begins with the failure message.
    EXPECT_EQ(reportBoxes[0].rfind("Неудачная попытка получить X-отчёт", 0), 0u) << reportBoxes[0];
    // The Z report goes through, cancelling the open check of 100.00. It counts that check as
    // cancelled, not as a sale.
    ASSERT_EQ(report(*d, true), ReportResult::Printed) << d->getString("ECRErrorDescription");
    EXPECT_EQ(reportLog(), Boxes{"Снят Z-отчёт"});
    EXPECT_EQ(d->getInt("CheckState"), 0);
    const std::string j = journal();
    EXPECT_NE(j.find("ЧЕК №1 АННУЛИРОВАН, сумма 100.00"), std::string::npos) << j;
    const size_t z = j.find("Z-ОТЧЁТ");
    EXPECT_NE(j.find("Чеков продажи: 0\n", z), std::string::npos) << j;
    EXPECT_NE(j.find("Аннулировано чеков: 1 на сумму 100.00\n", z), std::string::npos) << j;
}

TEST_F(FiscalDriverTest, RefusalsSetResultAndDescriptionAndPrintNothing)
{
    // Each case names a refusal, the setup that leads to it, and the method that must then fail.
    struct Case
    {
        const char *what;
        std::function<void(FiscalDriver &)> setUp;
        const char *method;
    };
    // With price 0 the check is opened but gets no line, so Price and Quantity can be set by the
    // case itself. An ASSERT here only returns from the lambda.
    const auto openCheck = [](FiscalDriver &d, double price) {
        d.set("Password", std::string(kFiscalSalePassword));
        d.set("Mode", 1);
        ASSERT_EQ(d.call("NewDocument"), 0);
        if (price > 0) {
            d.set("Name", "Суп");
            d.set("Price", price);
            d.set("Quantity", 1.0);
            ASSERT_EQ(d.call("Registration"), 0);
        }
    };
    const Case cases[] = {
        {"device disabled", [](FiscalDriver &d) { d.set("DeviceEnabled", false); }, "GetStatus"},
        {"sale with the X code",
         [](FiscalDriver &d) {
             d.set("Password", std::string(kFiscalXReportPassword));
             d.set("Mode", 1);
         },
         "NewDocument"},
        {"Z mode with the X code",
         [](FiscalDriver &d) {
             d.set("Password", std::string(kFiscalXReportPassword));
             d.set("Mode", 3);
         },
         "SetMode"},
        {"sale line without a check", [](FiscalDriver &) {}, "Registration"},
        {"negative price",
         [&](FiscalDriver &d) {
             openCheck(d, 0);
             d.set("Price", -1.0);
             d.set("Quantity", 1.0);
         },
         "Registration"},
        {"discount above the check",
         [&](FiscalDriver &d) {
             openCheck(d, 10);
             d.set("Summ", 10.01);
         },
         "SummDiscount"},
        {"closing a check without sales", [&](FiscalDriver &d) { openCheck(d, 0); }, "CloseCheck"},
        {"cancelling without a check", [](FiscalDriver &) {}, "CancelCheck"},
        {"report type other than the mode",
         [](FiscalDriver &d) {
             d.set("Password", std::string(kFiscalXReportPassword));
             d.set("Mode", 2);
             ASSERT_EQ(d.call("SetMode"), 0);
             d.set("ReportType", 1);
         },
         "Report"},
    };
    // Every case runs on a new driver after the state file is removed, so it starts without a
    // shift or open check. The journal is kept and compared only before and after the failing
    // call.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(folder_ / "fprn-emulator-state.txt");
        auto d = open();
        d->set("DeviceEnabled", true);
        c.setUp(*d);
        const std::string before = journal();
        const int result = d->call(c.method);
        EXPECT_NE(result, 0);
        // The method's return value and ResultCode must agree. The description must be neither
        // empty nor the no-error text.
        EXPECT_EQ(d->getInt("ResultCode"), result);
        const std::string description = d->getString("ECRErrorDescription");
        EXPECT_FALSE(description.empty());
        EXPECT_NE(description, "Ошибок нет");
        EXPECT_EQ(journal(), before);
        // Enabling again starts afresh, as the till does before every try.
        d->set("DeviceEnabled", true);
        // Re-enabling resets ResultCode to 0 after a refusal.
        EXPECT_EQ(d->getInt("ResultCode"), 0);
    }
}

TEST_F(FiscalDriverTest, MembersFailOnRequestFromTheSettingsFile)
{
    auto d = open();
    // Written after the driver is opened, so the settings are read at use, not at creation. The
    // #-line ahead of it does not stop the fail line from taking effect.
    writeSettings("# paper ran out\nfail=Registration:Нет бумаги\n");
    d->set("DeviceEnabled", true);
    EXPECT_EQ(d->getInt("ResultCode"), 0);
    d->set("Password", std::string(kFiscalSalePassword));
    d->set("Mode", 1);
    ASSERT_EQ(d->call("NewDocument"), 0);
    EXPECT_NE(d->call("Registration"), 0);
    EXPECT_NE(d->getInt("ResultCode"), 0);
    EXPECT_EQ(d->getString("ECRErrorDescription"), "Нет бумаги");
    // Only the named member fails: the status read and check cancellation still succeed.
    EXPECT_EQ(d->call("GetStatus"), 0);
    EXPECT_EQ(d->call("CancelCheck"), 0);

    // The file is read at every use: the status read fails now, the sale line no longer does.
    writeSettings("fail = ResultCode : Нет связи с ККМ\n");
    EXPECT_NE(d->getInt("ResultCode"), 0);
    EXPECT_EQ(d->getString("ECRErrorDescription"), "Нет связи с ККМ");
    // The password set earlier still holds; only the mode is set again.
    d->set("Mode", 1);
    ASSERT_EQ(d->call("NewDocument"), 0);
    d->set("Name", "Чай");
    d->set("Price", 20.0);
    d->set("Quantity", 1.0);
    EXPECT_EQ(d->call("Registration"), 0);

    // A sale that fails on its last step is tried again from the start, and goes through.
    writeSettings("fail=CloseCheck:Ошибка печатающего устройства\n");
    // A failing CloseCheck leaves the check open, as CheckState shows.
    EXPECT_NE(d->call("CloseCheck"), 0);
    EXPECT_EQ(d->getString("ECRErrorDescription"), "Ошибка печатающего устройства");
    EXPECT_NE(d->getInt("CheckState"), 0);
    fs::remove(folder_ / "fprn-emulator.ini");
    // With the settings file gone, the whole sale runs again from NewDocument, over the check left
    // open, and its journalled total is 20.00.
    sell(*d, {{"Чай", 20, 1}});
    EXPECT_EQ(d->getInt("CheckState"), 0);
    EXPECT_NE(journal().find("ИТОГ: 20.00"), std::string::npos) << journal();

    writeSettings("fail=DeviceEnabled:Порт занят\n");
    // A failing DeviceEnabled leaves the device disabled and sets the description from the
    // settings.
    d->set("DeviceEnabled", true);
    EXPECT_FALSE(d->getBool("DeviceEnabled"));
    EXPECT_EQ(d->getString("ECRErrorDescription"), "Порт занят");
}

TEST_F(FiscalDriverTest, MisuseOfMembersThrowsNamingTheMember)
{
    auto d = open();
    // The cases are an unknown property read, an unknown property write, an unknown method, and a
    // property called as a method. Then come a method read as a property, a write to ResultCode, a
    // number given for the text Name, and the boolean SessionOpened read as text.
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"NoSuchProperty", [&] { d->get("NoSuchProperty"); }},
        {"Colour", [&] { d->set("Colour", 1); }},
        {"PrintCheque", [&] { d->call("PrintCheque"); }},
        {"Mode", [&] { d->call("Mode"); }},
        {"NewDocument", [&] { d->get("NewDocument"); }},
        {"ResultCode", [&] { d->set("ResultCode", 0); }},
        {"Name", [&] { d->set("Name", 5); }},
        {"SessionOpened", [&] { d->getString("SessionOpened"); }},
    };
    for (const auto &[member, action] : cases) {
        SCOPED_TRACE(member);
        // ADD_FAILURE is reached only if the action returns. An exception of any other type
        // escapes and fails the test in gtest.
        try {
            action();
            ADD_FAILURE() << "no exception";
        } catch (const FiscalDriverError &e) {
            EXPECT_NE(std::string(e.what()).find(member), std::string::npos) << e.what();
        }
    }
    // Names are matched without regard to case; numbers are taken for integers and back.
    d->set("mode", 2.0);
    EXPECT_EQ(d->getInt("MODE"), 2);
    d->set("Price", 7);
    EXPECT_EQ(d->getNumber("Price"), 7.0);
    // Texts longer than the first buffer come back whole.
    const std::string longName(5000, 'x');
    d->set("Name", longName + "й");
    EXPECT_EQ(d->getString("Name"), longName + "й");
}

TEST_F(FiscalDriverTest, CreationFailsWithWhatAndWhere)
{
    struct Case
    {
        const char *what;
        // A non-empty source is copied in, an empty one produces a text file, and nullptr leaves
        // no file at all.
        const char *source; // copied in as the plugin; nullptr: nothing, "": not a library
        const char *expected;
    };
    const Case cases[] = {
        {"missing", nullptr, "не найден"},
        {"not a library", "", "не загружен"},
        {"no functions", kassa::test::built::stubBarePlugin, "kassa_fprn_create"},
        {"old interface", kassa::test::built::stubOldPlugin, "интерфейс 0"},
    };
    // Each message must give both the reason and this full library path.
    const fs::path library = folder_ / "AddIn.FprnM45.so";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(library);
        // *c.source tells the empty text apart from a real path.
        if (c.source && *c.source)
            fs::copy_file(c.source, library);
        else if (c.source)
            std::ofstream(library) << "not a shared library\n";
        try {
            createFiscalDriver(folder_);
            ADD_FAILURE() << "created";
        } catch (const FiscalDriverError &e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
            EXPECT_NE(message.find(library.string()), std::string::npos) << message;
        }
    }
    // A name that climbs out of the folder is refused before anything is loaded.
    EXPECT_THROW(FiscalDriver::create(folder_, "../AddIn.FprnM45"), FiscalDriverError);
}

// Another user of the station's computer may put links or files of its own into the folder:
// the emulator writes none of its files through a link, makes them its user's alone, and
// believes no settings file another user owns or may write.
TEST_F(FiscalDriverTest, FilesAreNeverWrittenThroughALinkNorTakenFromAnotherUser)
{
    // The target lies outside the test folder. After every attempt it must still hold "keep".
    kassa::test::TempFolder elsewhere;
    const fs::path victim = elsewhere.path() / "victim.txt";
    std::ofstream(victim) << "keep";
    // Results are ignored and nothing is asserted here, since steps may fail when their files are
    // links. Only what happens to the target counts.
    const auto tryToSell = [](FiscalDriver &d) {
        d.set("DeviceEnabled", true);
        d.set("Password", std::string(kFiscalSalePassword));
        d.set("Mode", 1);
        d.call("NewDocument");
        d.set("Name", std::string("Хлеб"));
        d.set("Price", 10.0);
        d.set("Quantity", 1.0);
        d.call("Registration");
        d.set("TypeClose", 0);
        d.call("CloseCheck");
        d.set("DeviceEnabled", false);
    };
    const auto victimKept = [&] {
        std::ifstream in(victim);
        std::string text;
        std::getline(in, text);
        return text == "keep";
    };
    // Each of the two names in turn becomes a link to the target. The other name is removed first,
    // so only one link exists per pass.
    for (const char *linked : {"fprn-journal.txt", "fprn-emulator-state.txt.tmp"}) {
        SCOPED_TRACE(linked);
        fs::remove(folder_ / "fprn-journal.txt");
        fs::remove(folder_ / "fprn-emulator-state.txt.tmp");
        fs::create_symlink(victim, folder_ / linked);
        const auto d = open();
        tryToSell(*d);
        EXPECT_TRUE(victimKept()) << "written through the link";
    }
    // A pipe in the journal's place: the sale fails at once rather than waiting for a reader.
    fs::remove(folder_ / "fprn-journal.txt");
    // Opening a FIFO for writing normally blocks until some reader opens it. A driver that waited
    // would time out at its 5-second limit and throw.
    ASSERT_EQ(::mkfifo((folder_ / "fprn-journal.txt").c_str(), 0600), 0);
    {
        // The 5-second limit is the bound the elapsed-time check below compares against.
        const auto d = createFiscalDriver(folder_, kFiscalProgId, std::chrono::seconds(5));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_NO_THROW(tryToSell(*d)) << "the driver's host stopped waiting";
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }

    // The link gone, the files are made the user's alone.
    fs::remove(folder_ / "fprn-journal.txt");
    const auto d = open();
    sell(*d, {{"Хлеб", 10, 1}});
    for (const char *file : {"fprn-journal.txt", "fprn-emulator-state.txt"}) {
        // Neither group nor others may have any permission bit on the journal or state file.
        const auto perms = fs::status(folder_ / file).permissions();
        EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << file;
    }

    // A settings file that fails every sale, written by another user or writable by others,
    // changes nothing.
    if (::geteuid() != 0)
        return; // only root can give a file away
    writeSettings("fail=Registration:Нет бумаги\n");
    // The settings file now belongs to another user, so its fail line must be ignored. sell
    // asserts that every step succeeds.
    ASSERT_EQ(::chown((folder_ / "fprn-emulator.ini").c_str(), 65534, 65534), 0);
    sell(*d, {{"Хлеб", 10, 1}});
    ASSERT_EQ(::chown((folder_ / "fprn-emulator.ini").c_str(), 0, 0), 0);
    // The file belongs to root again but is writable by others, which must also be ignored.
    fs::permissions(folder_ / "fprn-emulator.ini", fs::perms::others_write, fs::perm_options::add);
    sell(*d, {{"Хлеб", 10, 1}});
    // Three Хлеб lines: one from the sale after the journal was removed, and one from each of the
    // two sales with the foreign settings file.
    EXPECT_EQ(count(journal(), "Хлеб"), 3u);
}

// A driver that hangs or crashes costs one call its error, never the program: the next call
// finds a fresh driver on the same registrar.
TEST_F(FiscalDriverTest, HangOrCrashFailsOneCallAndTheNextFindsAFreshDriver)
{
    // Each case makes the plugin hang or crash on one member. That member's access must throw, and
    // a plain sale right after must succeed.
    struct Case
    {
        const char *settings;
        std::function<void(FiscalDriver &)> step;
        const char *expected;
    };
    const Case cases[] = {
        {"hang=Registration", [](FiscalDriver &d) { d.call("Registration"); },
         "не ответил за 1 с: \"Registration\""},
        {"hang=Price", [](FiscalDriver &d) { d.set("Price", 5.0); },
         "не ответил за 1 с: \"Price\""},
        {"crash=Registration", [](FiscalDriver &d) { d.call("Registration"); },
         "завершился аварийно при обращении к \"Registration\""},
        {"crash=CheckState", [](FiscalDriver &d) { d.get("CheckState"); },
         "завершился аварийно при обращении к \"CheckState\""},
    };
    // The 1-second limit is the "за 1 с" that the hang messages quote.
    const auto d = createFiscalDriver(folder_, kFiscalProgId, std::chrono::seconds(1));
    // The journal is never cleared between cases, so after case k it holds k Хлеб receipts.
    size_t receipts = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        writeSettings(std::string(c.settings) + "\n");
        d->set("DeviceEnabled", true);
        const auto started = std::chrono::steady_clock::now();
        try {
            c.step(*d);
            ADD_FAILURE() << "answered";
        } catch (const FiscalDriverError &e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
        // Generous: the point is that the call returns at all.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
        // Empty settings end the injected fault before the recovering sale.
        writeSettings("");
        sell(*d, {{"Хлеб", 10, 1}});
        EXPECT_EQ(count(journal(), "Хлеб"), ++receipts);
    }
}

// A host that sends the start of its answer and then nothing more is as late as one that never
// answers: the call fails at its deadline and the host is stopped, for each way of stopping.
TEST(FiscalHost, AnAnswerThatStopsPartWayIsLate)
{
    // The host is a shell script standing in for the driver's host. It writes part of an answer,
    // or nothing, and then sleeps on without closing.
    struct Case
    {
        const char *what;
        const char *bytes; // what the host writes before it stops, as printf reads it
    };
    const Case cases[] = {
        {"within the length", "\\020\\000"},
        {"within the payload", "\\020\\000\\000\\000K"},
        {"nothing at all", ""},
    };
    kassa::test::TempFolder folder;
    const fs::path host = folder.path() / "stalling-host";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The stream is closed at the end of this scope, before the script runs. On Linux a
            // file still open for writing cannot be executed.
            std::ofstream out(host, std::ios::trunc);
            // eval "exec 1>&$1" points standard output at the descriptor number given as the first
            // argument. printf writes the partial bytes, and exec sleep 60 keeps the process alive
            // and silent.
            out << "#!/bin/sh\neval \"exec 1>&$1\"\nprintf '" << c.bytes << "'\nexec sleep 60\n";
        }
        // Replaces the permissions with read, write and execute for the owner only, so the script
        // can run.
        fs::permissions(host, fs::perms::owner_all);
        const auto started = std::chrono::steady_clock::now();
        try {
            // Creating the driver waits for the host's first answer. With only part of it sent,
            // the 500 ms deadline must end the wait with an error.
            HostedFiscalDriver driver(host, folder.path() / "none.so", folder.path().string(),
                                      std::chrono::milliseconds(500));
            ADD_FAILURE() << "a driver from a host that never finished its answer";
        } catch (const FiscalDriverError &e) {
            EXPECT_NE(std::string(e.what()).find("не ответил за"), std::string::npos) << e.what();
        }
        // A hang guard: the deadline is half a second, a host held to it ends well within.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    }
}

// The registrar must survive whatever the till sends it, in any order: the till's own
// sequences, with steps dropped, replaced by stray ones and failures switched on at random.
TEST_F(FiscalDriverTest, ArbitraryCallSequencesLeaveAConsistentDevice)
{
    using Step = std::pair<std::string, std::optional<FiscalValue>>; // no value: a method
    const std::string sale(kFiscalSalePassword), x(kFiscalXReportPassword),
        z(kFiscalZReportPassword);
    // Three till sequences: a sale with a field and discount, a report in mode 2, and a cancel
    // followed by a report in mode 3.
    const std::vector<std::vector<Step>> scripts = {
        {{"DeviceEnabled", true},
         {"Password", sale},
         {"Mode", 1},
         {"NewDocument", {}},
         {"Name", "Хлеб"},
         {"Price", 12.5},
         {"Quantity", 2.0},
         {"Registration", {}},
         {"Caption", "Спасибо"},
         {"AddField", {}},
         {"PrintField", {}},
         {"Summ", 5.0},
         {"SummDiscount", {}},
         {"TypeClose", 0},
         {"CloseCheck", {}},
         {"DeviceEnabled", false}},
        {{"DeviceEnabled", true},
         {"GetStatus", {}},
         {"Password", x},
         {"Mode", 2},
         {"SetMode", {}},
         {"ReportType", 2},
         {"Report", {}},
         {"DeviceEnabled", false}},
        {{"DeviceEnabled", true},
         {"GetStatus", {}},
         {"CancelCheck", {}},
         {"Password", z},
         {"Mode", 3},
         {"SetMode", {}},
         {"ReportType", 1},
         {"Report", {}},
         {"DeviceEnabled", false}},
    };
    // Stray steps with out-of-range, odd or repeated values and methods, dropped into the scripts
    // at random.
    const std::vector<Step> strays = {
        {"DeviceEnabled", false},
        {"Password", "9"},
        {"Mode", -7},
        {"Mode", 1},
        {"Name", "a\nb"},
        {"Price", -3.0},
        {"Price", 1e300},
        {"Price", std::nan("")},
        {"Price", 40},
        {"Quantity", 0.0004},
        {"Quantity", 1e9},
        {"Department", 100},
        {"Summ", 1e20},
        {"Summ", -5.0},
        {"Destination", 1},
        {"TypeClose", 9},
        {"ReportType", 0},
        {"FontBold", true},
        {"NewDocument", {}},
        {"Registration", {}},
        {"CloseCheck", {}},
        {"CancelCheck", {}},
        {"SetMode", {}},
        {"Report", {}},
        {"SummDiscount", {}},
        {"PrintField", {}},
    };
    // Members that the settings file is made to fail from time to time.
    const char *failing[] = {"Registration", "CloseCheck", "ResultCode", "DeviceEnabled",
                             "SetMode"};
    // A fixed seed makes every run produce the same sequence, so a failure repeats.
    std::mt19937 random(20240611);
    auto d = open();
    for (int round = 0; round < 600; ++round) {
        // The driver is reopened at rounds 149, 299, 449 and 599, four times in all, so persisted
        // state is reloaded mid-run.
        if (round % 150 == 149)
            d = open();
        // About one round in eight injects a failure. Of the rest, about one in three removes the
        // settings file, each by a fresh draw. Otherwise the previous settings stay.
        if (random() % 8 == 0)
            writeSettings(std::string("fail=") + failing[random() % std::size(failing)] + ":x\n");
        else if (random() % 3 == 0)
            fs::remove(folder_ / "fprn-emulator.ini");
        // The step is copied, so replacing it leaves the script untouched.
        for (Step step : scripts[random() % scripts.size()]) {
            // About one step in twelve is dropped and one in twelve replaced by a stray.
            const unsigned r = random() % 12;
            if (r == 0)
                continue;
            if (r == 1)
                step = strays[random() % strays.size()];
            // Results are ignored, but a throw from any step ends the test.
            if (step.second)
                d->set(step.first, *step.second);
            else
                d->call(step.first);
            const int64_t state = d->getInt("CheckState");
            // After every step, failed or not, CheckState must be 0 or 1.
            ASSERT_TRUE(state == 0 || state == 1) << state;
        }
    }
    const bool session = d->getBool("SessionOpened");
    const int64_t checkState = d->getInt("CheckState");
    // A fresh driver must load the same shift and check state that the last one held.
    d = open();
    EXPECT_EQ(d->getBool("SessionOpened"), session);
    EXPECT_EQ(d->getInt("CheckState"), checkState);
    const std::string j = journal();
    // Over the whole run, a closed receipt, a cancellation, an X report and a shift heading must
    // each have occurred at least once.
    for (const char *reached : {"ЗАКРЫТ ----", "АННУЛИРОВАН", "X-ОТЧЁТ", "СМЕНА №"})
        EXPECT_NE(j.find(reached), std::string::npos) << reached;
}

} // namespace

// An installed till loads its driver from the installed driver folder only, never from its
// station folder, which it writes; a build tree or a test keeps it in the station folder.
TEST(FiscalPluginPath, InstalledTillLoadsOnlyFromItsDriverFolder)
{
    const fs::path station = "/var/lib/kassa/station";
    struct Case
    {
        const char *what;
        fs::path running;
        fs::path library;
    };
    // Both ways of naming the installed binary folder lead to the driver folder. A build tree or
    // an empty running path keeps the library in the station folder.
    const Case cases[] = {
        {"installed", kassa::installedProgramBinFolder(),
         kassa::installedDriverFolder() / "AddIn.FprnM45.so"},
        {"installed, named another way", kassa::installedProgramBinFolder() / ".",
         kassa::installedDriverFolder() / "AddIn.FprnM45.so"},
        {"a build tree", "/work/build/src", station / "AddIn.FprnM45.so"},
        {"no executable known", "", station / "AddIn.FprnM45.so"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kassa::fiscalPluginPath(station, kFiscalProgId, c.running), c.library) << c.what;
    // Shows the installed and station cases really give different folders.
    EXPECT_NE(kassa::installedDriverFolder(), fs::path(station));
    // A name climbing out of the folder is refused even for an installed till.
    EXPECT_THROW(
        kassa::fiscalPluginPath(station, "../AddIn.FprnM45", kassa::installedProgramBinFolder()),
        FiscalDriverError);
}

// An installed till runs the installed host whatever its environment names; elsewhere the
// environment chooses, then a host beside the program.
TEST(FiscalHostPath, AnInstalledTillIgnoresTheEnvironment)
{
    kassa::test::TempFolder folder;
    // An empty file stands as a host beside the program in the build-tree cases.
    std::ofstream(folder.path() / "kassa-fiscal-host") << "";
    const fs::path installed = kassa::installedDriverFolder() / "kassa-fiscal-host";
    struct Case
    {
        const char *what;
        const char *chosen;
        fs::path running;
        fs::path host;
    };
    // For an installed till the named host and a missing name both give the installed host. In a
    // build tree a named host wins, and an empty name falls back to the file beside the program.
    const Case cases[] = {
        {"installed, a host named", "/tmp/other-host", kassa::installedProgramBinFolder(),
         installed},
        {"installed", nullptr, kassa::installedProgramBinFolder(), installed},
        {"a build tree, a host named", "/tmp/other-host", folder.path(), "/tmp/other-host"},
        {"a build tree", "", folder.path(), folder.path() / "kassa-fiscal-host"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kassa::fiscalHostPath(c.chosen, c.running), c.host) << c.what;
}
