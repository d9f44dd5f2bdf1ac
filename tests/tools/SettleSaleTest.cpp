// kassa-util settle-sale, run as the administrator runs it on a till whose record of a sale is
// damaged: a real database with the till's closing script, the till's own database user, and
// the registrar emulator in the station folder.
#include "closing/PendingOrders.h"
#include "common/LocalFile.h"
#include "common/NetFile.h"
#include "db/Query.h"
#include "fiscal/FiscalDriver.h"
#include "fiscal/FiscalSalePrinting.h"
#include "startup/DbPassword.h"
#include "startup/DbUser.h"
#include "startup/SingleInstance.h"
#include "support/BuildPaths.h"
#include "support/ShellCommand.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kassa;
using namespace kassa::test;
namespace fs = std::filesystem;

namespace {

constexpr int64_t Key = 900;
constexpr int64_t Shift = 7;

struct ToolRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// The sale as the till would have kept it: one Борщ, its receipt printing.
PendingOrder keptSale(int64_t key, PendingPhase phase)
{
    PendingOrder p;
    p.phase = phase;
    p.zakaz.KOD = key;
    p.zakaz.KOD_SMENA = Shift;
    p.zakaz.KOD_MENU = 1;
    p.zakaz.KOD_PERSON = 3;
    p.zakaz.serverNow = DbTimestamp{{2026, 12, 13}, {10, 20, 30, 0}};
    p.zakaz.SUMMA = 100;
    ZakazStrRow line;
    line.KOD_BLUDO_CALC = 101;
    line.KOLVO = 1;
    line.CENA = 100;
    line.NAME_BLUDO = "Борщ";
    p.lines = {line};
    p.LogText = "Текущий заказ закрыт на сумму 100,00";
    p.userKod = 3;
    p.userLogin = "kassir";
    return p;
}

std::string osUser()
{
    const passwd *pw = ::getpwuid(::getuid());
    return pw ? pw->pw_name : "";
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

class SettleSale : public ::testing::Test
{
protected:
    SettleSale()
    {
        const fs::path &f = folder.path();
        writeNetFile(f, {"Local", t.params().database});
        // The till's own user and password: the command has no more rights than the till.
        writePswFile(f / PswFileName, t.tillUser().password());
        writeDbUser(f, t.tillUser().name());
        fs::copy_file(built::fprnPlugin, f / "AddIn.FprnM45.so");
        makeOwnFolder(pendingFolder(f));
        // Cut short in the middle of a line, as a power cut leaves a file the disk never got
        // whole.
        const std::string whole = serializePending(keptSale(Key, PendingPhase::Closing));
        damaged = whole.substr(0, whole.size() / 2);
        writeFileBytes(record(), damaged);
        exec("INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (7, 1, 1)");
    }

    void exec(const std::string &sql)
    {
        Transaction tr(t.db(), TransactionParams::write());
        Query(tr, sql).execute();
        tr.commit();
    }

    // The order as the till's two-step closing leaves it while its receipt prints: numbered,
    // STATUS 2, reserved by the till's own user.
    int64_t reserve(int64_t key)
    {
        Database till;
        till.open(t.tillUser().params());
        return reserveOrder(till, key, 7, 100).value();
    }

    void closeWhole(int64_t key)
    {
        exec("INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA) VALUES (" + std::to_string(key) +
             ", 7, 1, 100)");
        exec("INSERT INTO ZAKAZ_STR (KOD_ZAKAZ, KOLVO, CENA) VALUES (" + std::to_string(key) +
             ", 1, 100)");
        exec("EXECUTE PROCEDURE CLOSE_ZAKAZ (" + std::to_string(key) + ", 5, 0)");
    }

    void dropOrder(int64_t key)
    {
        exec("DELETE FROM ZAKAZ_STR WHERE KOD_ZAKAZ = " + std::to_string(key));
        exec("DELETE FROM ZAKAZ WHERE KOD = " + std::to_string(key));
    }

    // "absent", or the order's STATUS and how many lines it has.
    std::string order(int64_t key)
    {
        Transaction tr(t.db(), TransactionParams::read());
        Query q(tr, "SELECT Z.STATUS, (SELECT COUNT(*) FROM ZAKAZ_STR S WHERE S.KOD_ZAKAZ = Z.KOD) "
                    "FROM ZAKAZ Z WHERE Z.KOD = :K");
        q.setInt("K", key);
        q.open();
        if (q.eof())
            return "absent";
        return "status " + q.field(0).asText() + ", lines " + q.field(1).asText();
    }

    // Every event log entry as "who: text", oldest first.
    std::vector<std::string> log()
    {
        Transaction tr(t.db(), TransactionParams::read());
        Query q(tr, "SELECT NAME_PERSON, TEXT FROM MY_LOG ORDER BY KOD");
        std::vector<std::string> out;
        for (q.open(); !q.eof(); q.next())
            out.push_back(q.field(0).asText() + ": " + q.field(1).asText());
        return out;
    }

    ToolRun settle(const std::vector<std::string> &args)
    {
        std::string command = shellQuoted(built::util) + " settle-sale";
        for (const std::string &a : args)
            command += " " + shellQuoted(a);
        const fs::path out = folder.path() / "tool-out.txt";
        const fs::path err = folder.path() / "tool-err.txt";
        command += " >" + shellQuoted(out.string()) + " 2>" + shellQuoted(err.string());
        ToolRun r;
        r.status = runShell(command);
        r.out = readFileBytes(out).value_or("");
        r.err = readFileBytes(err).value_or("");
        fs::remove(out);
        fs::remove(err);
        return r;
    }
    ToolRun settle(int64_t key, const std::string &decision)
    {
        return settle({folder.path().string(), std::to_string(key), decision});
    }

    fs::path record(int64_t key = Key) const { return pendingFile(folder.path(), key); }
    fs::path note() const { return fs::path(record().string() + ".void"); }
    fs::path settled() const { return fs::path(record().string() + ".settled"); }

    void emulatorSettings(const std::string &lines)
    {
        std::ofstream(folder.path() / "fprn-emulator.ini", std::ios::trunc) << lines;
    }

    // A sale whose CloseCheck failed: its check stays open on the registrar.
    void leaveCheckOpen()
    {
        emulatorSettings("fail=CloseCheck:Нет бумаги\n");
        auto driver = createFiscalDriver(folder.path());
        FiscalSale sale;
        sale.lines = {{"Борщ", 100, 1}};
        ASSERT_TRUE(printFiscalSale(*driver, sale, {}).has_value());
        emulatorSettings("");
        ASSERT_EQ(checkOpen(), std::optional<bool>(true));
    }

    std::optional<bool> checkOpen()
    {
        auto driver = createFiscalDriver(folder.path());
        std::string why;
        const auto open = queryCheckOpen(*driver, why);
        driver->set("DeviceEnabled", false);
        return open;
    }

    // The registrar's memory: how many checks it annulled.
    std::string cancelledChecks()
    {
        const auto text = readFileBytes(folder.path() / "fprn-emulator-state.txt").value_or("");
        const size_t at = text.find("cancelled_count=");
        return at == std::string::npos ? "0" : text.substr(at + 16, text.find('\n', at) - at - 16);
    }

    // The record as the till left it, and nothing the command writes beside it.
    void expectRecordUntouched()
    {
        EXPECT_EQ(readFileBytes(record()), damaged);
        EXPECT_FALSE(fs::exists(note()));
        EXPECT_FALSE(fs::exists(settled()));
    }

    TestDatabase t;
    TempFolder folder;
    std::string damaged;
};

} // namespace

// The administrator's word decides a reserved order when no check is open: counted with the
// entries naming who decided, or withdrawn with the number it leaves as a gap. The record is then
// moved aside, and the same command again finds nothing to settle.
TEST_F(SettleSale, AReservedOrderIsCountedOrWithdrawnAsTheAdministratorSays)
{
    struct Case
    {
        const char *decision;
        const char *orderAfter;
        std::vector<std::string> logAdded; // the entries, {number} for the reserved number
    };
    const std::string who = osUser();
    const Case cases[] = {
        {"printed",
         "status 5, lines 1",
         {who +
              ": Продажа по заказу 900, чек которой не подтвердил регистратор: чек напечатан "
              "(заказ записывается). Ответ дал " +
              who,
          who + ": Заказ 900 закрыт администратором: чек напечатан"}},
        {"void",
         "absent",
         {who +
              ": Продажа по заказу 900, чек которой не подтвердил регистратор: чек не "
              "напечатан (продажа не состоялась). Ответ дал " +
              who,
          who + ": Заказ 900 (номер {number}) снят: чек не напечатан"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.decision);
        const int64_t number = reserve(Key);
        writeFileBytes(record(), damaged);
        const size_t logBefore = log().size();

        const ToolRun r = settle(Key, c.decision);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(order(Key), c.orderAfter);
        std::vector<std::string> added = log();
        added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(logBefore));
        std::vector<std::string> expected = c.logAdded;
        for (std::string &e : expected)
            if (const size_t at = e.find("{number}"); at != std::string::npos)
                e.replace(at, 8, std::to_string(number));
        EXPECT_EQ(added, expected);
        EXPECT_FALSE(fs::exists(record()));
        EXPECT_EQ(readFileBytes(settled()), damaged);
        EXPECT_TRUE(contains(r.out, "Заказ 900")) << r.out;

        const ToolRun again = settle(Key, c.decision);
        EXPECT_EQ(again.status, 1);
        EXPECT_TRUE(contains(again.err, "нет записи")) << again.err;
        EXPECT_EQ(order(Key), c.orderAfter);
        EXPECT_EQ(log().size(), logBefore + expected.size());

        fs::remove(settled());
        if (c.orderAfter != std::string("absent"))
            dropOrder(Key);
    }
}

// A check open on the registrar was never printed: the sale is void though the administrator
// said "printed", the check is annulled and the order withdrawn. The verdict is on disk before
// CancelCheck, so a run cut short right after it still withdraws at the next try instead of
// taking the vanished check for the administrator's "printed".
TEST_F(SettleSale, AnOpenCheckMakesTheSaleVoidWhateverTheAdministratorSaid)
{
    struct Case
    {
        const char *name;
        bool checkOpen;       // open now
        bool noteFromEarlier; // an earlier run wrote the verdict and annulled the check
    };
    const Case cases[] = {
        {"check open now", true, false},
        {"run cut short after CancelCheck", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cancelledBefore = cancelledChecks();
        const int64_t number = reserve(Key);
        writeFileBytes(record(), damaged);
        if (c.checkOpen)
            leaveCheckOpen();
        if (c.noteFromEarlier)
            writeFileBytes(note(), "verdict=void\nKOD=900\n");

        const ToolRun r = settle(Key, "printed");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(order(Key), "absent");
        EXPECT_EQ(log().back(), osUser() + ": Заказ 900 (номер " + std::to_string(number) +
                                    ") снят: чек не напечатан");
        EXPECT_EQ(checkOpen(), std::optional<bool>(false));
        EXPECT_EQ(cancelledChecks(),
                  c.checkOpen ? std::to_string(std::stoi(cancelledBefore) + 1) : cancelledBefore);
        EXPECT_TRUE(contains(readFileBytes(note()).value_or(""), "verdict=void"));
        EXPECT_FALSE(fs::exists(record()));
        EXPECT_TRUE(fs::exists(settled()));
        EXPECT_TRUE(contains(r.out, "не напечатан")) << r.out;
        EXPECT_TRUE(contains(r.out, "«printed»")) << r.out;

        fs::remove(note());
        fs::remove(settled());
    }
}

// An order the server does not hold as reserved: what can be settled is, nothing else changes.
TEST_F(SettleSale, AnOrderNotReservedOnTheServer)
{
    struct Case
    {
        const char *name;
        bool closed; // counted already; else absent
        const char *decision;
        int status;
        const char *said; // on the output for 0, on the errors for 1
    };
    const Case cases[] = {
        // Its lines are in the damaged record only: there is nothing to write it from.
        {"absent, printed", false, "printed", 1, "заказа 900 нет на сервере"},
        {"absent, void", false, "void", 0, "снимать нечего"},
        {"counted, printed", true, "printed", 0, "уже учтён"},
        // Counted though not printed: only the back office can undo a counted order.
        {"counted, void", true, "void", 1, "уже учтён на сервере как закрытый"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(record(), damaged);
        if (!c.closed && order(Key) != "absent")
            dropOrder(Key);
        if (c.closed && order(Key) == "absent")
            closeWhole(Key);
        const std::string before = order(Key);
        const size_t logBefore = log().size();

        const ToolRun r = settle(Key, c.decision);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_TRUE(contains(c.status == 0 ? r.out : r.err, c.said)) << r.out << r.err;
        EXPECT_EQ(order(Key), before);
        EXPECT_EQ(log().size(), logBefore);
        if (c.status == 0) {
            EXPECT_FALSE(fs::exists(record()));
            EXPECT_TRUE(fs::exists(settled()));
            fs::remove(settled());
        } else {
            expectRecordUntouched();
        }
    }
}

// Without the registrar's answer nothing is sure: the command stops before the server, with the
// reason, and leaves the record, the order and the registrar as they were.
TEST_F(SettleSale, WithoutTheRegistrarsAnswerNothingChanges)
{
    struct Case
    {
        const char *name;
        const char *emulatorIni; // nullptr: no driver in the folder at all
        const char *said;
    };
    const Case cases[] = {
        {"no driver", nullptr, "драйвер регистратора не загружен"},
        {"no status", "fail=GetStatus:Нет связи\n", "Нет связи"},
        {"not enabled", "fail=DeviceEnabled:Нет связи\n", "Нет связи"},
    };
    reserve(Key);
    const size_t logBefore = log().size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path plugin = folder.path() / "AddIn.FprnM45.so";
        if (!c.emulatorIni)
            fs::rename(plugin, folder.path() / "driver-aside.so");
        else
            emulatorSettings(c.emulatorIni);

        for (const char *decision : {"printed", "void"}) {
            const ToolRun r = settle(Key, decision);
            EXPECT_EQ(r.status, 1) << decision;
            EXPECT_TRUE(contains(r.err, c.said)) << r.err;
            EXPECT_TRUE(contains(r.err, "Ничего не изменено")) << r.err;
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
        EXPECT_EQ(order(Key), "status 2, lines 1");
        EXPECT_EQ(log().size(), logBefore);
        expectRecordUntouched();

        if (!c.emulatorIni)
            fs::rename(folder.path() / "driver-aside.so", plugin);
        emulatorSettings("");
    }
}

// What is refused before anything is touched: malformed arguments (the usage error), a record
// the till reads itself, a key with no record, a till running in the folder, and an open check
// that a newer sale's record may own.
TEST_F(SettleSale, RefusesWhatItMustNotSettle)
{
    reserve(Key);
    const size_t logBefore = log().size();
    const std::string f = folder.path().string();
    struct BadArgs
    {
        std::vector<std::string> args;
        const char *said;
    };
    const BadArgs bad[] = {
        {{f, "0", "void"}, "код заказа «0»"},
        {{f, "-900", "void"}, "код заказа «-900»"},
        {{f, "+900", "void"}, "код заказа «+900»"},
        {{f, "900x", "void"}, "код заказа «900x»"},
        {{f, "abc", "void"}, "код заказа «abc»"},
        {{f, "2147483648", "void"}, "код заказа «2147483648»"},
        {{f, "900", "Printed"}, "решение «Printed»"},
        {{f, "900", "yes"}, "решение «yes»"},
        {{f, "900", ""}, "решение «»"},
        {{f, "900"}, "usage:"},
        {{f, "900", "void", "extra"}, "usage:"},
    };
    for (const BadArgs &b : bad) {
        const ToolRun r = settle(b.args);
        EXPECT_EQ(r.status, 2) << b.said;
        EXPECT_TRUE(contains(r.err, b.said)) << r.err;
        EXPECT_TRUE(contains(r.err, "settle-sale STATION_FOLDER ORDER_KEY printed|void")) << r.err;
    }
    expectRecordUntouched();

    struct Refused
    {
        const char *name;
        std::function<void()> arrange;
        int64_t key;
        const char *said;
    };
    std::optional<SingleInstance> till;
    const Refused refused[] = {
        {"readable record",
         [&] { writeFileBytes(record(), serializePending(keptSale(Key, PendingPhase::Void))); },
         Key, "читается"},
        {"no record", [] {}, 901, "нет записи"},
        {"till running", [&] { till.emplace(SingleInstanceName, folder.path()); }, Key,
         "программа кассы работает"},
        {"open check owned by a newer sale",
         [&] {
             writeFileBytes(record(950), serializePending(keptSale(950, PendingPhase::Open)));
             leaveCheckOpen();
         },
         Key, "zakaz-950.pending"},
    };
    for (const Refused &c : refused) {
        SCOPED_TRACE(c.name);
        writeFileBytes(record(), damaged);
        c.arrange();
        const std::string recordBefore = readFileBytes(record()).value_or("");
        for (const char *decision : {"printed", "void"}) {
            const ToolRun r = settle(c.key, decision);
            EXPECT_EQ(r.status, 1) << decision;
            EXPECT_TRUE(contains(r.err, c.said)) << r.err;
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
        EXPECT_EQ(readFileBytes(record()), recordBefore);
        EXPECT_FALSE(fs::exists(note()));
        EXPECT_FALSE(fs::exists(settled()));
        EXPECT_EQ(order(Key), "status 2, lines 1");
        EXPECT_EQ(log().size(), logBefore);
        till.reset();
    }
    // The newer sale's check is still open: it is that sale's to settle.
    EXPECT_EQ(checkOpen(), std::optional<bool>(true));
}
