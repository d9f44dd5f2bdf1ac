// X and Z reports against the registrar emulator and the real server: every refusal and driver
// failure as one table, each box checked to be shown with nothing held on the server. A Z report
// is asked for and an X report told as printed.
#include "closing/Reports.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "fiscal/FiscalDriver.h"
#include "support/BuildPaths.h"
#include "support/RecordingDialogs.h"
#include "support/TestDatabase.h"
#include "support/TillChecks.h"

#include <fstream>
#include <gtest/gtest.h>
#include <ibase.h>
#include <optional>
#include <sstream>
#include <unistd.h>

using namespace kassa;
using namespace kassa::test;
namespace fs = std::filesystem;

namespace {

// Expected when the emulator fails ResultCode or GetStatus. The emulator's configured failure text
// appears quoted inside it.
const char *const DriverError =
    "Проблемы с фискальным регистратором. Драйвер ККМ Сообщает об ошибке: \"Нет бумаги\"";
// Expected from an X report whose SetMode fails; ZFailed below is expected from a Z report whose
// Report call fails.
const char *const XFailed =
    "Неудачная попытка получить X-отчёт, проверте наличие бумаги или попробуйте закрыть смену "
    "воспользовавшись панелью настройки кассы !";
const char *const ZFailed =
    "Неудачная попытка получить Z-отчёт, проверте наличие бумаги или попробуйте закрыть смену "
    "воспользовавшись панелью настройки кассы !";

// A journal the emulator never created reads as an empty string, so the searches below still work
// for a report that printed nothing.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads through its own read transaction, separate from the report's write one, ordered by KOD so
// that the last text is the newest entry.
std::vector<std::string> logEntryTexts(TestDatabase &t)
{
    Transaction tr(t.db(), TransactionParams::read());
    Query q(tr, "SELECT TEXT FROM MY_LOG ORDER BY KOD");
    std::vector<std::string> texts;
    for (q.open(); !q.eof(); q.next())
        texts.push_back(q["TEXT"].asText());
    return texts;
}

TEST(Reports, EveryPathAgainstTheEmulator)
{
    struct Case
    {
        const char *name;
        ReportKind kind;
        // Status 3 is refused, while 2 and below may take reports, as the cases and the question
        // check below show.
        int status = 2;
        bool orderOpen = false;
        bool driver = true;
        // Written into the emulator's state file before the driver is created.
        const char *state = "session_opened=1\n"; // the registrar's memory before
        // Written into the emulator's ini as a fail= line; when it is empty, only a bare newline
        // is written.
        const char *fail = "";                    // emulator failure: member:text
        // Makes a trigger reject the report's log entry.
        bool logFails = false;
        ReportResult result;
        std::optional<std::string> box; // nothing shown when empty
        // When empty, the journal must hold no ОТЧЁТ anywhere.
        const char *journalHas = "";    // "" = nothing printed
        const char *journalLacks = "";
        // Means exactly one new MY_LOG entry, Снят X-отчёт or Снят Z-отчёт.
        bool logged = false;
        bool answer = true; // to the Z report's question
    };
    const std::string cancelFailed =
        "В кассе имеется открытый чек, попытка отменить его закончилась неудачно. Попробуйте "
        "закрыть смену воспользовавшись панелью настройки кассы !";
    // Positional, in the field order of Case. A declined Z leaves both the open check and the
    // shift alone. At status 1, an open check of one line is cancelled before the Z report. When
    // the cancel fails, no report is tried. The log-failure case still finds X-ОТЧЁТ in the
    // journal.
    const Case cases[] = {
        {"X printed", ReportKind::X, 2, false, true, "session_opened=1\n", "", false,
         ReportResult::Printed, "X-отчёт напечатан.", "X-ОТЧЁТ", "", true},
        {"Z declined: nothing printed, the shift stays", ReportKind::Z, 2, false, true,
         "session_opened=1\ncheck_state=1\n", "", false, ReportResult::Declined, std::nullopt, "",
         "ЗАКРЫТА", false, false},
        {"Z printed by an administrator", ReportKind::Z, 0, false, true, "session_opened=1\n", "",
         false, ReportResult::Printed, std::nullopt, "ЗАКРЫТА", "", true},
        {"Z cancels an open check first", ReportKind::Z, 1, false, true,
         "session_opened=1\ncheck_state=1\ncheck_lines=1\ncheck_kop=500\n", "", false,
         ReportResult::Printed, std::nullopt, "Z-ОТЧЁТ", "", true},
        {"Z: the cancel fails, no report tried", ReportKind::Z, 2, false, true,
         "session_opened=1\ncheck_state=1\n", "CancelCheck:Нет бумаги", false,
         ReportResult::DriverFailed, cancelFailed, "", "Z-ОТЧЁТ", false},
        {"status 3: refused, the driver untouched", ReportKind::X, 3, false, true,
         "session_opened=1\n", "", false, ReportResult::Refused,
         "Получить X отчёт может сотрудник со статусом не ниже кассира !!!", "", "", false},
        {"status 3, Z", ReportKind::Z, 3, false, true, "session_opened=1\n", "", false,
         ReportResult::Refused, "Получить Z отчёт может сотрудник со статусом не ниже кассира !!!",
         "", "", false},
        {"an order is open", ReportKind::Z, 2, true, true, "session_opened=1\n", "", false,
         ReportResult::Refused, "Сначала закройте или сбросте заказ !", "", "", false},
        {"no fiscal shift", ReportKind::X, 2, false, true, "session_opened=0\n", "", false,
         ReportResult::DriverFailed, "Программа не обнаружила открытой смены !", "", "", false},
        {"the device is not ready", ReportKind::X, 2, false, true, "session_opened=1\n",
         "ResultCode:Нет бумаги", false, ReportResult::DriverFailed, DriverError, "", "", false},
        {"GetStatus fails", ReportKind::Z, 2, false, true, "session_opened=1\n",
         "GetStatus:Нет бумаги", false, ReportResult::DriverFailed, DriverError, "", "", false},
        {"SetMode fails", ReportKind::X, 2, false, true, "session_opened=1\n", "SetMode:Нет бумаги",
         false, ReportResult::DriverFailed, XFailed, "", "", false},
        {"Report fails", ReportKind::Z, 2, false, true, "session_opened=1\n", "Report:Нет бумаги",
         false, ReportResult::DriverFailed, ZFailed, "", "ЗАКРЫТА", false},
        {"no driver loaded", ReportKind::X, 2, false, false, "session_opened=1\n", "", false,
         ReportResult::Refused,
         "Фискальный регистратор недоступен: драйвер не загружен при запуске программы. Отчёт "
         "не снят.",
         "", "", false},
        {"printed, but the log entry fails", ReportKind::X, 2, false, true, "session_opened=1\n",
         "", true, ReportResult::LogFailed, "report log refused", "X-ОТЧЁТ", "", false},
    };

    TestDatabase t;
    {
        Transaction ddl(t.db(), TransactionParams::write());
        // Created once. The per-case trigger raises it, and its message is the box text of the
        // log-failure case.
        Query(ddl, "CREATE EXCEPTION E_REPORT_LOG 'report log refused'").execute();
        ddl.commit();
    }
    // One root per process id, so concurrent test runs do not share emulator folders.
    const fs::path root = fs::temp_directory_path() / ("kassa-reports-" + std::to_string(getpid()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            Transaction ddl(t.db(), TransactionParams::write());
            // CREATE OR ALTER redefines the trigger for each case. When active, it rejects any
            // entry containing '-', which both Снят X-отчёт and Снят Z-отчёт do. The inactive
            // empty body keeps an earlier case's trigger from reaching the next case.
            Query(ddl, c.logFails ? "CREATE OR ALTER TRIGGER T_REPORT_LOG FOR MY_LOG ACTIVE BEFORE "
                                    "INSERT AS BEGIN IF (NEW.TEXT CONTAINING '-') THEN EXCEPTION "
                                    "E_REPORT_LOG; END"
                                  : "CREATE OR ALTER TRIGGER T_REPORT_LOG FOR MY_LOG INACTIVE "
                                    "BEFORE INSERT AS BEGIN END")
                .execute();
            ddl.commit();
        }
        // The case's index in the array names its folder: 0, 1, 2 and so on under root.
        const fs::path folder = root / std::to_string(&c - cases);
        // Clears a folder left by an earlier run, since folders are kept whenever the test has
        // failed.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The driver is created from this folder, so each case has its own plugin copy, state file
        // and journal.
        fs::copy_file(kassa::test::built::fprnPlugin, folder / "AddIn.FprnM45.so");
        std::ofstream(folder / "fprn-emulator-state.txt") << c.state;
        std::ofstream(folder / "fprn-emulator.ini") << (*c.fail ? "fail=" : "") << c.fail << "\n";
        // Null stands for a driver that was not loaded at start-up.
        std::unique_ptr<FiscalDriver> driver = c.driver ? createFiscalDriver(folder) : nullptr;

        Transaction write(t.db(), TransactionParams::write());
        EventLog log(write);
        log.setUser(5, "kassir");
        RecordingDialogs dialogs;
        // Runs for every box. No box may be shown while the write transaction is held, and another
        // till must still be able to log meanwhile.
        dialogs.onBox = [&](const RecordingDialogs::Box &) {
            EXPECT_FALSE(write.active()) << "a box while the write transaction is held";
            EXPECT_TRUE(otherTillCanLog(t)) << "another till waits behind the box";
        };
        dialogs.answers = {c.answer};
        // Counted before the report, so the logged check below demands exactly one new entry.
        const size_t logBefore = logEntryTexts(t).size();
        // A transaction left open by something earlier is not the report's to keep.
        write.start();

        const ReportResult result = runReport(
            c.kind, ReportContext{c.status, c.orderOpen, driver.get(), dialogs, write, log});
        EXPECT_EQ(result, c.result);
        // Whatever the outcome, runReport must leave the transaction it was handed ended.
        EXPECT_FALSE(write.active());
        // A Z report that nothing refuses asks first, before the registrar is touched.
        std::vector<RecordingDialogs::Box> boxes = dialogs.boxes;
        // These conditions are the complement of the refusals: status at most 2, no open order,
        // and a driver present. The declined and cancel-failure cases are asked too. The question
        // is removed so that the remaining boxes are compared the same way as for X.
        if (c.kind == ReportKind::Z && c.status <= 2 && !c.orderOpen && c.driver) {
            ASSERT_FALSE(boxes.empty()) << "no question before the Z report";
            EXPECT_EQ(boxes[0].kind, RecordingDialogs::Box::Question);
            EXPECT_EQ(boxes[0].text, "Снять Z-отчёт? Смена на регистраторе будет закрыта.");
            boxes.erase(boxes.begin());
        }
        if (c.box) {
            // Beyond the question there is only one box, the result's message, matched as a
            // substring.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].text.find(*c.box), std::string::npos) << boxes[0].text;
        } else {
            EXPECT_TRUE(boxes.empty()) << boxes.front().text;
        }
        const std::string journal = readFile(folder / "fprn-journal.txt");
        if (*c.journalHas)
            EXPECT_NE(journal.find(c.journalHas), std::string::npos) << journal;
        else
            EXPECT_EQ(journal.find("ОТЧЁТ"), std::string::npos) << journal;
        // Covers what must not have happened, such as the shift closing on a declined or failed Z.
        if (*c.journalLacks) {
            EXPECT_EQ(journal.find(c.journalLacks), std::string::npos) << journal;
        }
        const std::vector<std::string> texts = logEntryTexts(t);
        if (c.logged) {
            ASSERT_EQ(texts.size(), logBefore + 1);
            EXPECT_EQ(texts.back(), c.kind == ReportKind::X ? "Снят X-отчёт" : "Снят Z-отчёт");
        } else {
            EXPECT_EQ(texts.size(), logBefore);
        }
        // Refused or declined reports must not reach the registrar at all, so no journal file may
        // exist.
        if (!c.driver || c.status > 2 || c.orderOpen || !c.answer) {
            EXPECT_FALSE(fs::exists(folder / "fprn-journal.txt")) << "the driver was touched";
        }
        // The driver is released before its folder is removed. HasFailure covers the whole test,
        // so after the first failing case every later folder is kept as well.
        driver.reset();
        if (!HasFailure())
            fs::remove_all(folder);
    }
}

} // namespace
