// The closing with the link to the server cut at every point: before each request (each packet
// of the wire protocol) of a 3-line closing reaches the server, and after the server has done
// it but before its answer arrives;
// and the till's process killed at every point of its closing, then started again; and the
// receipt of a page-printer sale whose commit was cut off, printed once its order is stored.
// Whatever the point, every sale that went through is stored exactly once (at once, or from the
// till's pending record when it starts again), every receipt belongs to one stored order, no
// order is stored in part, the order is either still on the screen or went through, and this
// till holds nothing while it shows a box.
#include "ClosingSupport.h"
#include "closing/PendingOrders.h"
#include "closing/PendingSales.h"
#include "closing/Reports.h"
#include "common/LocalFile.h"
#include "db/EventLog.h"
#include "support/BuildPaths.h"
#include "support/FaultRelay.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"
#include "support/WireProtocol.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

using namespace kassa;
using namespace kassa::test;

namespace {

// A till of its own, connected through the relay.
struct RelayTill
{
    RelayTill(const ConnectParams &params, Dialogs &dialogs, FiscalDriver *fiscal)
        : opened((db.open(params), true))
        , closing(ClosingServices{read, write, log, dialogs, fiscal},
                  ClosingOptions{3, std::chrono::milliseconds(0)})
    {
        log.setUser(Cashier, "kassir");
    }

    Database db;
    bool opened;
    Transaction read{db, TransactionParams::read()};
    Transaction write{db, TransactionParams::write(2)};
    EventLog log{write};
    OrderClosing closing;
};

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// What must hold on the server and in the registrar's journal once every pending record is
// settled, after any fault: `sales` orders, each whole, each with one log entry, and, as the
// variant prints, one print request or one receipt each.
void expectEverySaleOnce(Database &db, int64_t sales, ReceiptVariant variant,
                         const std::string &journal, const std::string &where,
                         int linesPerOrder = 3)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM ZAKAZ"), sales);
    EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM ZAKAZ WHERE STATUS IS DISTINCT FROM 5"), 0);
    EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM ZAKAZ z WHERE (SELECT COUNT(*) FROM ZAKAZ_STR s "
                            "WHERE s.KOD_ZAKAZ = z.KOD) <> " +
                                std::to_string(linesPerOrder)),
              0);
    EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM ZAKAZ_STR s WHERE NOT EXISTS (SELECT 1 FROM "
                            "ZAKAZ z WHERE z.KOD = s.KOD_ZAKAZ)"),
              0);
    EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM MY_LOG WHERE TEXT STARTING WITH 'Текущий заказ "
                            "закрыт'"),
              sales);
    if (variant == ReceiptVariant::Server) {
        EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM ACTIONS_TURN a WHERE EXISTS (SELECT 1 FROM "
                                "ZAKAZ z WHERE z.KOD = a.KOD_ZAKAZ)"),
                  sales);
        EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM ACTIONS_TURN"), sales);
    } else {
        EXPECT_EQ(static_cast<int64_t>(occurrences(journal, " ЗАКРЫТ ----")), sales);
    }
}

struct CutCase
{
    const char *name;
    ReceiptVariant variant;
    FaultRelay::Loss loss;
};

void PrintTo(const CutCase &c, std::ostream *os)
{
    *os << c.name;
}

class ClosingCut : public ::testing::TestWithParam<CutCase>
{
};

} // namespace

TEST_P(ClosingCut, EverySaleIsStoredOnceWhereverTheLinkBreaks)
{
    const CutCase c = GetParam();
    TestDatabase tdb;
    seed(tdb.db());
    TempFolder folder;
    const std::unique_ptr<FiscalDriver> fiscal = emulatorIn(folder.path());
    FaultRelay relay;
    ConnectParams through = tdb.params();
    through.database = relay.through(through.database);

    RecordingDialogs dialogs;
    Transaction *tillWrite = nullptr;
    dialogs.onBox = [&](const RecordingDialogs::Box &box) {
        if (tillWrite) {
            EXPECT_FALSE(tillWrite->active())
                << "box with the write transaction active: " << box.text;
        }
        EXPECT_TRUE(otherTillWrites(tdb, 10))
            << "another till still waits after the box: " << box.text;
    };

    const OrderSpec order({dish(11, "Борщ", 100, 1), dish(12, "Котлета по-киевски", 12.34, 2),
                           dish(13, "Компот", 5.05, 3)});
    int64_t sales = 0;
    bool cut = true;
    int positions = 0;     // requests cut at
    int uncutRequests = 0; // requests of the closing (and the detach) the cut no longer reached
    for (int n = 1; cut; ++n) {
        ASSERT_LT(n, 300) << "the closing never got past the cut";
        const std::string where = std::string(c.name) + ", request " + std::to_string(n);
        RecordingScreen screen;
        ClosingResult r;
        int sent = 0;
        {
            RelayTill till(through, dialogs, fiscal.get());
            tillWrite = &till.write;
            relay.cutAt(n, c.loss);
            sent = -relay.requests();
            r = till.closing.close(orderInput(order, c.variant, folder.path()), screen);
            tillWrite = nullptr;
        } // a till on a dead link lets go of it without hanging
        ASSERT_TRUE(relay.waitIdle(std::chrono::seconds(20)))
            << where << ": the till's connection still open 20 s after it went";
        sent += relay.requests();
        cut = relay.cut();
        relay.restore();
        if (cut)
            ++positions;
        else
            uncutRequests = sent;

        // The order went through (the screen is clear) or is still on the screen, told why.
        EXPECT_EQ(screen.reset(), r.closed()) << where;
        if (!r.stored) {
            ASSERT_TRUE(r.messageShown) << where;
            // In the cashier's words first; the server's own follow. A sale kept on the till
            // names its order and says it is kept: the fiscal one after its receipt is out,
            // the server's one as the link broke at its commit.
            const std::string &text = dialogs.boxes.back().text;
            const std::string key = std::to_string(r.OrderKey);
            std::string lead = "Нет связи с сервером";
            if (r.outcome == ClosingOutcome::Pending)
                lead = c.variant == ReceiptVariant::Fiscal
                           ? "Чек по заказу " + key +
                                 " напечатан, но заказ пока не записан на "
                                 "сервер: "
                           : "Связь с сервером прервалась при записи заказа " + key + ": ";
            EXPECT_EQ(text.rfind(lead, 0), 0u) << where << ": " << text;
            if (r.outcome == ClosingOutcome::Pending) {
                EXPECT_NE(text.find("хранится на этой кассе"), std::string::npos)
                    << where << ": " << text;
                EXPECT_GT(text.size(), lead.size() + 2) << where << ": the server's words are gone";
            }
        }
        if (r.closed())
            ++sales;

        // The till is started again: what it kept goes to the server, once.
        {
            RelayTill till(through, dialogs, fiscal.get());
            tillWrite = &till.write;
            replayPendingOrders(folder.path(), till.write, dialogs, fiscal.get());
            tillWrite = nullptr;
        }
        ASSERT_TRUE(relay.waitIdle(std::chrono::seconds(20)))
            << where << ": the restarted till's connection still open 20 s after it went";
        EXPECT_TRUE(listPending(folder.path()).empty()) << where;
        expectEverySaleOnce(tdb.db(), sales, c.variant,
                            readFileBytes(folder.path() / "fprn-journal.txt").value_or(""), where);
        if (HasFailure())
            break; // the first position that breaks a rule tells enough
    }
    EXPECT_GE(sales, 1);
    // Every request of the closing was a cut point: a run that covers fewer shows here.
    std::printf("%s: cut positions covered: %d of %d\n", c.name, positions, uncutRequests);
    RecordProperty("positions", positions);
    // The client may send one free-statement packet more in one run than in another, so an
    // earlier run may have been cut at a position this last one did not reach.
    if (!HasFailure()) {
        EXPECT_GE(positions, uncutRequests) << "positions the table never cut at";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Relay, ClosingCut,
    ::testing::Values(
        CutCase{"ServerRequestLost", ReceiptVariant::Server, FaultRelay::Loss::Request},
        CutCase{"ServerAnswerLost", ReceiptVariant::Server, FaultRelay::Loss::Response},
        CutCase{"FiscalRequestLost", ReceiptVariant::Fiscal, FaultRelay::Loss::Request},
        CutCase{"FiscalAnswerLost", ReceiptVariant::Fiscal, FaultRelay::Loss::Response}),
    [](const ::testing::TestParamInfo<CutCase> &info) { return std::string(info.param.name); });

namespace {

// The closing in a process of its own, which the test can kill.
class ClosingProcess
{
public:
    // `dieAfter` > 0: the process kills itself right after its n-th use of the driver.
    ClosingProcess(const ConnectParams &params, const fs::path &folder, const char *variant,
                   int dieAfter = 0, std::vector<std::string> extraEnv = {})
    {
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back("KASSA_CHILD_PASSWORD=" + params.password);
        for (std::string &e : extraEnv)
            env.push_back(std::move(e));
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = kassa::test::built::closingChild, db = params.database,
                    dir = folder.string(), v = variant, n = std::to_string(dieAfter);
        char *argv[] = {
            program.data(), db.data(), dir.data(), v.data(), dieAfter > 0 ? n.data() : nullptr,
            nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
    }
    ~ClosingProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // Its exit status once it has ended on its own.
    std::optional<int> ended()
    {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return std::nullopt;
    }
    void kill()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

class ClosingKilled : public ::testing::TestWithParam<CutCase>
{
};

} // namespace

TEST_P(ClosingKilled, TheNextStartSettlesEverySale)
{
    const CutCase c = GetParam();
    const bool fiscalVariant = c.variant == ReceiptVariant::Fiscal;
    TestDatabase tdb;
    seed(tdb.db());
    TempFolder folder;
    fs::copy_file(kassa::test::built::fprnPlugin, folder.path() / "AddIn.FprnM45.so");
    FaultRelay relay;
    ConnectParams through = tdb.params();
    through.database = relay.through(through.database);
    RecordingDialogs dialogs;

    int positions = 0; // requests the till was killed at, the server holding each
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 300) << "the closing never finished";
        const std::string where = std::string(c.name) + ", killed at request " + std::to_string(n);
        relay.cutAt(n, FaultRelay::Loss::Hold);
        const int before = relay.requests();
        ClosingProcess till(through, folder.path(), fiscalVariant ? "fiscal" : "server");
        ASSERT_TRUE(till.started());
        std::optional<int> exit;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(exit = till.ended()) && !relay.holding()) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp)
                << where << ": the till neither ended nor reached its request " << n;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The n-th request reached the server (a last one that wants no answer may have let
        // the till end on its own).
        const bool held = relay.holding();
        if (held) {
            if (!exit)
                till.kill(); // stuck waiting for the answer to its n-th request: the power goes
            ++positions;
        } else {
            ASSERT_TRUE(relay.waitIdle(std::chrono::seconds(20)))
                << where << ": the till's connection still open 20 s after it ended";
        }
        const int sent = relay.requests() - before;
        relay.cutNow();
        relay.restore();

        // Started again: the till settles what it kept, with the registrar's word.
        {
            const std::unique_ptr<FiscalDriver> fiscal =
                fiscalVariant ? createFiscalDriver(folder.path()) : nullptr;
            RelayTill again(through, dialogs, fiscal.get());
            replayPendingOrders(folder.path(), again.write, dialogs, fiscal.get());
        }
        EXPECT_TRUE(listPending(folder.path()).empty()) << where;
        // Whatever was stored is whole and, in the fiscal variant, has its one receipt; and
        // every receipt has its order.
        const int64_t stored = countRows(tdb.db(), "SELECT COUNT(*) FROM ZAKAZ");
        expectEverySaleOnce(tdb.db(), stored, c.variant,
                            readFileBytes(folder.path() / "fprn-journal.txt").value_or(""), where);
        if (HasFailure())
            break;
        if (exit && !held) {
            EXPECT_EQ(*exit, 0) << where;
            // The closing ended before its n-th request: every step has been tried.
            std::printf("%s: cut positions covered: %d of %d\n", c.name, positions, sent);
            RecordProperty("positions", positions);
            // The client may send one free-statement packet more in one run than in another,
            // so an earlier run may have reached a packet this last one did not: more positions
            // than this run's packets is whole coverage, fewer is not.
            EXPECT_GE(positions, sent) << "positions the table never killed at";
            break;
        }
    }
    EXPECT_GE(countRows(tdb.db(), "SELECT COUNT(*) FROM ZAKAZ"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Process, ClosingKilled,
    ::testing::Values(CutCase{"Server", ReceiptVariant::Server, FaultRelay::Loss::Hold},
                      CutCase{"Fiscal", ReceiptVariant::Fiscal, FaultRelay::Loss::Hold}),
    [](const ::testing::TestParamInfo<CutCase> &info) { return std::string(info.param.name); });

// The registrar hangs in CloseCheck; the till gives up, finds the check still open, cancels it
// and waits to withdraw its order behind another till's reservation of the order table, and is
// killed there. Started again, it counts nothing: the verdict "not printed" was on disk before the
// check was cancelled, so a check no longer open is not read as a printed receipt.
TEST(ClosingKilledAfterCancel, AnAnnulledCheckIsNeverCountedAsPrinted)
{
    TestDatabase tdb;
    seed(tdb.db());
    TempFolder folder;
    fs::copy_file(kassa::test::built::fprnPlugin, folder.path() / "AddIn.FprnM45.so");
    std::ofstream(folder.path() / "fprn-emulator.ini") << "hang=CloseCheck\n";
    const fs::path journalFile = folder.path() / "fprn-journal.txt";
    const auto phaseOnDisk = [&]() -> std::optional<PendingPhase> {
        for (const fs::path &file : listPending(folder.path()))
            if (const auto bytes = readFileBytes(file))
                if (const auto p = parsePending(*bytes))
                    return p->phase;
        return std::nullopt;
    };
    const auto waitFor = [](const std::function<bool()> &done, const char *what) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) {
                ADD_FAILURE() << "never saw: " << what;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };

    ClosingProcess till(tdb.params(), folder.path(), "fiscal", 0, {"KASSA_CHILD_DEADLINE_MS=1500"});
    ASSERT_TRUE(till.started());
    // CloseCheck has been sent and hangs: another till now reserves the order table.
    ASSERT_TRUE(waitFor([&] { return phaseOnDisk() == PendingPhase::Closing; }, "closing"));
    Database other;
    tdb.openOther(other);
    Transaction otherWrite(other, TransactionParams::write());
    otherWrite.startReserving({"ZAKAZ"});
    // The check is cancelled; the withdrawal waits for the other till: the power goes.
    ASSERT_TRUE(waitFor(
        [&] {
            return readFileBytes(journalFile).value_or("").find("АННУЛИРОВАН") != std::string::npos;
        },
        "the check cancelled"));
    till.kill();
    otherWrite.rollbackQuietly();

    // Started again: nothing counted, no receipt, the reservation withdrawn, the gap logged.
    {
        Database db;
        db.open(tdb.params());
        Transaction write(db, TransactionParams::write(2));
        RecordingDialogs dialogs;
        std::ofstream(folder.path() / "fprn-emulator.ini", std::ios::trunc) << "";
        const std::unique_ptr<FiscalDriver> fiscal = createFiscalDriver(folder.path());
        replayPendingOrders(folder.path(), write, dialogs, fiscal.get());
    }
    EXPECT_EQ(countRows(tdb.db(), "SELECT COUNT(*) FROM ZAKAZ WHERE STATUS > 2"), 0);
    EXPECT_EQ(countRows(tdb.db(), "SELECT COUNT(*) FROM ZAKAZ"), 0);
    EXPECT_EQ(countRows(tdb.db(), "SELECT COUNT(*) FROM MY_LOG WHERE TEXT CONTAINING 'снят: чек "
                                  "не напечатан'"),
              1);
    EXPECT_EQ(occurrences(readFileBytes(journalFile).value_or(""), " ЗАКРЫТ ----"), 0u);
    EXPECT_TRUE(listPending(folder.path()).empty());
}

// The till killed right after each of its uses of the registrar's driver in a sale, then, before
// any start-up settling, a new sale or a Z report on the same registrar, then the start: a
// check left open is cancelled before anything else can cancel it, a check closed is stored,
// and no sale ends up stored without its receipt or printed without its order.
TEST(ClosingKilledAtTheRegistrar, NoUnpaidSaleStoredAndNoReceiptWithoutItsOrder)
{
    enum class Next
    {
        Start,
        NewSale,
        ZReport,
    };
    for (const Next next : {Next::Start, Next::NewSale, Next::ZReport}) {
        TestDatabase tdb;
        seed(tdb.db());
        TempFolder folder;
        fs::copy_file(kassa::test::built::fprnPlugin, folder.path() / "AddIn.FprnM45.so");
        RecordingDialogs dialogs;
        int64_t sales = 0;
        for (int n = 1;; ++n) {
            ASSERT_LT(n, 200) << "the sale never finished";
            const std::string where = std::string(next == Next::Start     ? "start"
                                                  : next == Next::NewSale ? "new sale"
                                                                          : "Z report") +
                                      ", killed after driver use " + std::to_string(n);
            ClosingProcess till(tdb.params(), folder.path(), "fiscal", n);
            ASSERT_TRUE(till.started());
            std::optional<int> exit;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!(exit = till.ended())) {
                ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << where;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            {
                const std::unique_ptr<FiscalDriver> fiscal = createFiscalDriver(folder.path());
                RelayTill again(tdb.params(), dialogs, fiscal.get());
                if (next == Next::NewSale) {
                    RecordingScreen screen;
                    const OrderSpec order({dish(11, "Борщ", 100, 1),
                                           dish(12, "Котлета по-киевски", 12.34, 2),
                                           dish(13, "Компот", 5.05, 3)});
                    const ClosingResult r = again.closing.close(
                        orderInput(order, ReceiptVariant::Fiscal, folder.path()), screen);
                    EXPECT_EQ(r.outcome, ClosingOutcome::Stored) << where;
                } else if (next == Next::ZReport) {
                    PendingSales pending(folder.path(), again.write, dialogs);
                    pending.setFiscal(fiscal.get());
                    dialogs.answers.push_front(true); // Да to the Z report's question
                    runReport(ReportKind::Z, ReportContext{0, false, fiscal.get(), dialogs,
                                                           again.write, again.log, &pending});
                }
                replayPendingOrders(folder.path(), again.write, dialogs, fiscal.get());
                EXPECT_EQ(fiscal->getInt("CheckState"), 0)
                    << where << ": a check left open would stop every later sale";
            }
            EXPECT_TRUE(listPending(folder.path()).empty()) << where;
            const std::string journal =
                readFileBytes(folder.path() / "fprn-journal.txt").value_or("");
            sales = countRows(tdb.db(), "SELECT COUNT(*) FROM ZAKAZ");
            expectEverySaleOnce(tdb.db(), sales, ReceiptVariant::Fiscal, journal, where);
            if (HasFailure())
                return;
            if (*exit != 128 + SIGKILL) {
                EXPECT_EQ(*exit, 0) << where;
                break; // the sale ended before its n-th use of the driver: every step was tried
            }
        }
        EXPECT_GE(sales, 1);
    }
}

// A slice of the two-sale table the settling is proven over on doubles, played on the real
// registrar emulator and server: sale A killed after its a-th use of the driver, then sale B
// (whose press settles A first) killed after its b-th, the registrar hanging in B's CloseCheck
// on some rows; then a healthy start whose supervisor answers as the journal shows. On both
// closings: the two-step one, and the one-transaction one of a database without the till's
// script. After each row every record is settled and the journal's receipts are the counted
// orders, one each.
TEST(TwoSalesKilledOnTheRealRegistrar, EveryReceiptIsACountedOrderAndNoOther)
{
    struct Row
    {
        int a; // driver uses before sale A's process dies, 0: it does not
        int b;
        bool hangB; // the registrar does not answer sale B's CloseCheck
    };
    // Spread over the settling at B's press and both sales' checks, from opening to closing.
    const Row rows[] = {{3, 2, false},  {7, 9, false},   {12, 1, false},  {18, 25, false},
                        {24, 5, false}, {31, 14, false}, {38, 40, false}, {0, 22, false},
                        {9, 0, true},   {27, 0, true}};
    for (const ClosingScript script : {ClosingScript::Applied, ClosingScript::Absent}) {
        const char *mode = script == ClosingScript::Applied ? "two-step" : "one transaction";
        TestDatabase tdb(script);
        seed(tdb.db());
        TempFolder folder;
        fs::copy_file(kassa::test::built::fprnPlugin, folder.path() / "AddIn.FprnM45.so");
        const fs::path journalFile = folder.path() / "fprn-journal.txt";
        const fs::path settings = folder.path() / "fprn-emulator.ini";
        const auto receipts = [&] {
            return static_cast<int64_t>(
                occurrences(readFileBytes(journalFile).value_or(""), " ЗАКРЫТ ----"));
        };
        const auto counted = [&] {
            return countRows(tdb.db(), "SELECT COUNT(*) FROM ZAKAZ WHERE STATUS = 5");
        };
        int killed = 0;
        for (const Row &row : rows) {
            const std::string where = std::string(mode) + ", A killed at " + std::to_string(row.a) +
                                      ", B at " + std::to_string(row.b) +
                                      (row.hangB ? ", B's CloseCheck unanswered" : "");
            SCOPED_TRACE(where);
            for (const bool saleB : {false, true}) {
                const int dieAfter = saleB ? row.b : row.a;
                const bool hang = saleB && row.hangB;
                std::ofstream(settings, std::ios::trunc) << (hang ? "hang=CloseCheck\n" : "");
                ClosingProcess till(tdb.params(), folder.path(), "fiscal", dieAfter,
                                    {"KASSA_CHILD_DEADLINE_MS=1500"});
                ASSERT_TRUE(till.started());
                std::optional<int> exit;
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!(exit = till.ended())) {
                    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the till hangs";
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                killed += *exit == 128 + SIGKILL;
            }
            std::ofstream(settings, std::ios::trunc) << "";
            // The start: a supervisor who saw the till says what the journal shows, one sale at
            // a time, each answer acted on before the next question.
            {
                const std::unique_ptr<FiscalDriver> fiscal = createFiscalDriver(folder.path());
                RecordingDialogs dialogs;
                RelayTill again(tdb.params(), dialogs, fiscal.get());
                PendingSales pending(folder.path(), again.write, dialogs);
                pending.setFiscal(fiscal.get());
                pending.setAskPrinted([&](const PendingOrder &) {
                    return std::optional<SupervisorAnswer>(
                        SupervisorAnswer{receipts() > counted(), 1, "admin"});
                });
                pending.settle();
            }
            EXPECT_TRUE(listPending(folder.path()).empty());
            expectEverySaleOnce(tdb.db(), countRows(tdb.db(), "SELECT COUNT(*) FROM ZAKAZ"),
                                ReceiptVariant::Fiscal, readFileBytes(journalFile).value_or(""),
                                where);
            if (HasFailure())
                return;
        }
        EXPECT_GE(counted(), 1) << mode;
        EXPECT_GE(killed, 8) << mode << ": rows that killed nothing prove little";
    }
}

// A till stuck in the middle of its closing (its link stalled while it holds the order table)
// holds another till up for at most the lock timeout per attempt: the other's closing ends with
// a clear message, nothing stored, its order kept. Once the stuck till's link is cut, the other
// closes at once.
TEST(ClosingStall, AStuckTillHoldsTheOthersForAtMostTheLockTimeout)
{
    TestDatabase tdb;
    seed(tdb.db());
    TempFolder folderA, folderB;
    FaultRelay relay;
    ConnectParams through = tdb.params();
    through.database = relay.through(through.database);
    RecordingDialogs dialogsA, dialogsB;
    const OrderSpec order({dish(11, "Борщ", 100, 1), dish(13, "Компот", 5.05, 3)});

    RelayTill stuck(through, dialogsA, nullptr);
    RecordingScreen screenA;
    ASSERT_TRUE(
        stuck.closing.close(orderInput(order, ReceiptVariant::Server, folderA.path()), screenA)
            .stored);
    // A closing of a warm till sends the same requests every time; the stall comes at the
    // last statement before its commit (the log entry), with everything else written: the
    // server has it, the till waits for its answer.
    const int before = relay.requests();
    ASSERT_TRUE(
        stuck.closing.close(orderInput(order, ReceiptVariant::Server, folderA.path()), screenA)
            .stored);
    const std::vector<int> ops = relay.operations();
    int commit = 0;
    for (int i = before; i < static_cast<int>(ops.size()); ++i) {
        if (ops[static_cast<size_t>(i)] == wire::op_commit)
            commit = i;
    }
    int lastWrite = 0; // 1 = the closing's first request
    for (int i = before; i < commit; ++i) {
        if (ops[static_cast<size_t>(i)] == wire::op_execute)
            lastWrite = i - before + 1;
    }
    ASSERT_GT(lastWrite, 0) << "no statement before the closing's commit";
    relay.cutAt(lastWrite, FaultRelay::Loss::Hold);
    std::thread stuckClosing([&] {
        RecordingScreen s;
        stuck.closing.close(orderInput(order, ReceiptVariant::Server, folderA.path()), s);
    });
    if (!relay.waitHolding(std::chrono::seconds(60))) {
        relay.cutNow();
        stuckClosing.join();
        FAIL() << "the stuck till's closing never sent its request " << lastWrite << " within 60 s";
    }
    if (!stuck.write.active()) {
        relay.cutNow();
        stuckClosing.join();
        FAIL() << "the stall must come inside the stuck till's closing";
    }

    constexpr int LockTimeout = 1;
    Database db;
    tdb.openOther(db);
    Transaction read(db, TransactionParams::read());
    Transaction write(db, TransactionParams::write(LockTimeout));
    EventLog log(write);
    log.setUser(Cashier, "kassir");
    OrderClosing other(ClosingServices{read, write, log, dialogsB, nullptr},
                       ClosingOptions{3, std::chrono::milliseconds(0)});
    RecordingScreen screenB;
    const auto from = std::chrono::steady_clock::now();
    const ClosingResult waited =
        other.close(orderInput(order, ReceiptVariant::Server, folderB.path()), screenB);
    const auto took = std::chrono::steady_clock::now() - from;
    EXPECT_FALSE(waited.stored);
    EXPECT_FALSE(screenB.reset()) << "the order stays on the screen";
    ASSERT_FALSE(dialogsB.boxes.empty());
    EXPECT_NE(dialogsB.boxes.back().text.find("Заказ не закрыт"), std::string::npos)
        << dialogsB.boxes.back().text;
    // Each attempt waited out the lock timeout: load only makes a wait longer, so the lower
    // bound is tight. The upper bounds leave a loaded machine under the sanitizers its slack
    // and still tell the station's timeout from the default one (30 s an attempt) or none.
    constexpr auto Slack = std::chrono::seconds(6);
    EXPECT_GE(waited.longestAttempt, std::chrono::milliseconds(900 * LockTimeout));
    EXPECT_LT(waited.longestAttempt, std::chrono::seconds(LockTimeout) + Slack);
    EXPECT_LT(took, 3 * (std::chrono::seconds(LockTimeout) + Slack))
        << "three bounded waits at most";

    relay.cutNow();
    stuckClosing.join();
    relay.restore();
    dialogsB.boxes.clear();
    const ClosingResult closed =
        other.close(orderInput(order, ReceiptVariant::Server, folderB.path()), screenB);
    EXPECT_TRUE(closed.stored) << (dialogsB.boxes.empty() ? "" : dialogsB.boxes.back().text);
    expectEverySaleOnce(tdb.db(), 3, ReceiptVariant::Server, "", "after the stall", 2);
}

namespace {

// One till's folder and database behind a relay; at every box this till holds nothing and
// another till writes.
struct RelayRig
{
    RelayRig()
    {
        seed(tdb.db());
        through.database = relay.through(through.database);
        dialogs.onBox = [this](const RecordingDialogs::Box &box) {
            if (tillWrite) {
                EXPECT_FALSE(tillWrite->active())
                    << "box with the write transaction active: " << box.text;
            }
            EXPECT_TRUE(otherTillWrites(tdb, 10))
                << "another till still waits after the box: " << box.text;
        };
    }

    int64_t count(const std::string &sql) { return countRows(tdb.db(), sql); }
    int64_t orders(int64_t key)
    {
        return count("SELECT COUNT(*) FROM ZAKAZ WHERE KOD = " + std::to_string(key));
    }
    std::string number(int64_t key)
    {
        return std::to_string(
            count("SELECT NUMBER_ZAKAZ FROM ZAKAZ WHERE KOD = " + std::to_string(key)));
    }
    // Every stored order whole, with its one log entry.
    void expectWhole(int64_t sales)
    {
        EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ"), sales);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ WHERE STATUS IS DISTINCT FROM 5"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ZAKAZ z WHERE (SELECT COUNT(*) FROM ZAKAZ_STR s "
                        "WHERE s.KOD_ZAKAZ = z.KOD) <> 3"),
                  0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM MY_LOG WHERE TEXT STARTING WITH 'Текущий заказ "
                        "закрыт'"),
                  sales);
    }

    TestDatabase tdb;
    TempFolder folder;
    FaultRelay relay;
    ConnectParams through = tdb.params();
    RecordingDialogs dialogs;
    Transaction *tillWrite = nullptr;
};

// A page-printer sale of three dishes, paid with 300,00.
ClosingInput pageSale(const fs::path &folder)
{
    ClosingInput in =
        orderInput(OrderSpec({dish(11, "Борщ", 100, 1), dish(12, "Котлета по-киевски", 12.34, 2),
                              dish(13, "Компот", 5.05, 3)}),
                   ReceiptVariant::PagePrinter, folder);
    in.Panel1 = "300,00";
    return in;
}

// Which request of the till's next closing of `in` commits it. Two closings with no printer
// are made: the first prepares the statements, the second is counted; a warm closing sends the
// same requests every time, the commit the last of them that commits.
int commitRequest(RelayTill &till, FaultRelay &relay, const ClosingInput &in)
{
    RecordingScreen screen;
    EXPECT_TRUE(till.closing.close(in, screen).stored);
    const int before = relay.requests();
    EXPECT_TRUE(till.closing.close(in, screen).stored);
    const std::vector<int> ops = relay.operations();
    int commit = 0;
    for (size_t i = static_cast<size_t>(before); i < ops.size(); ++i) {
        if (ops[i] == wire::op_commit)
            commit = static_cast<int>(i) - before + 1;
    }
    EXPECT_GT(commit, 0) << "a closing that commits nothing";
    return commit;
}

struct OwedCase
{
    const char *name;
    FaultRelay::Loss loss; // Response: the server committed; Request: it never did
    bool startFirst;       // a start settles the record before the next closing
};

void PrintTo(const OwedCase &c, std::ostream *os)
{
    *os << c.name;
}

class OwedReceiptCut : public ::testing::TestWithParam<OwedCase>
{
};

} // namespace

// The link breaks at the commit of a page-printer sale and its record is written: nothing is
// printed then. The next closing stores it from the record or finds it stored, and prints its
// receipt, once, with the number the server gave it; a start before it (no printers yet) stores
// it but keeps the record, and the receipt comes out at the next closing.
TEST_P(OwedReceiptCut, IsPrintedOnceWithItsNumberWhenTheSaleIsSettled)
{
    const OwedCase c = GetParam();
    RelayRig rig;
    const ClosingInput in = pageSale(rig.folder.path());
    int64_t key = 0;
    {
        RelayTill till(rig.through, rig.dialogs, nullptr);
        rig.tillWrite = &till.write;
        const int commit = commitRequest(till, rig.relay, in);
        KeptReceipts printer(till.read, till.write);
        till.closing.setPagePrinter(&printer);
        rig.relay.cutAt(commit, c.loss);
        RecordingScreen screen;
        const ClosingResult r = till.closing.close(in, screen);
        rig.tillWrite = nullptr;
        ASSERT_TRUE(rig.relay.cut());
        ASSERT_EQ(r.outcome, ClosingOutcome::Pending)
            << (rig.dialogs.boxes.empty() ? "" : rig.dialogs.boxes.back().text);
        EXPECT_TRUE(screen.reset());
        EXPECT_TRUE(printer.receipts.empty()) << "no receipt before its order is known stored";
        ASSERT_EQ(rig.dialogs.boxes.size(), 1u);
        EXPECT_NE(rig.dialogs.boxes[0].text.find("Чек по заказу напечатается"), std::string::npos)
            << rig.dialogs.boxes[0].text;
        key = r.OrderKey;
        const std::optional<PendingOrder> kept =
            parsePending(readFileBytes(pendingFile(rig.folder.path(), key)).value_or(""));
        ASSERT_TRUE(kept && kept->receipt);
        EXPECT_EQ(kept->receipt->printer, OwedPrinter::Page);
        EXPECT_EQ(kept->receipt->closingPart, receiptClosingPart(in, 300));
    }
    rig.relay.restore();
    EXPECT_EQ(rig.orders(key), c.loss == FaultRelay::Loss::Response ? 1 : 0);

    if (c.startFirst) {
        RelayTill start(rig.through, rig.dialogs, nullptr);
        rig.tillWrite = &start.write;
        for (int run = 1; run <= 2; ++run) {
            replayPendingOrders(rig.folder.path(), start.write, rig.dialogs, nullptr);
            EXPECT_EQ(rig.orders(key), 1);
            EXPECT_EQ(listPending(rig.folder.path()).size(), 1u) << "kept for its receipt";
        }
        rig.tillWrite = nullptr;
        EXPECT_EQ(rig.dialogs.boxes.size(), 1u) << "the start tells nothing";
    }

    RelayTill next(rig.through, rig.dialogs, nullptr);
    rig.tillWrite = &next.write;
    KeptReceipts printer(next.read, next.write);
    next.closing.setPagePrinter(&printer);
    for (int sale = 1; sale <= 2; ++sale) {
        RecordingScreen screen;
        EXPECT_EQ(next.closing.close(in, screen).outcome, ClosingOutcome::Stored);
    }
    rig.tillWrite = nullptr;
    ASSERT_EQ(printer.of(key).size(), 1u);
    EXPECT_EQ(printer.receipts.size(), 3u);
    const KeptReceipts::Receipt &owed = printer.receipts[0];
    EXPECT_EQ(owed.key, key) << "printed by the settling, before the next sale's";
    EXPECT_TRUE(owed.owed);
    EXPECT_EQ(owed.data.NUMBER_ZAKAZ, "3") << "the sale kept its place";
    EXPECT_EQ(owed.data.NUMBER_ZAKAZ, rig.number(key));
    EXPECT_FALSE(owed.data.DATE_CLOSE.empty());
    EXPECT_EQ(owed.data.MoneyGiven, 300);
    EXPECT_EQ(owed.data.items, receiptClosingPart(in, 300).items);
    EXPECT_TRUE(listPending(rig.folder.path()).empty());
    EXPECT_EQ(rig.dialogs.boxes.size(), 1u);
    rig.expectWhole(5);
}

INSTANTIATE_TEST_SUITE_P(
    Relay, OwedReceiptCut,
    ::testing::Values(OwedCase{"CommittedThenNextClosing", FaultRelay::Loss::Response, false},
                      OwedCase{"NotCommittedThenNextClosing", FaultRelay::Loss::Request, false},
                      OwedCase{"CommittedThenStartThenClosing", FaultRelay::Loss::Response, true},
                      OwedCase{"NotCommittedThenStartThenClosing", FaultRelay::Loss::Request,
                               true}),
    [](const ::testing::TestParamInfo<OwedCase> &info) { return std::string(info.param.name); });

namespace {

class UnwritableRecord : public ::testing::TestWithParam<OwedCase>
{
};

} // namespace

// The link breaks at the commit of a sale that prints nothing and its record cannot be written
// (a file stands where the records' folder should be): the order stays on the screen, tied to
// its key. Once the link is back, the next press of the same order finishes it without a
// second order when the server had committed it, and stores it once when it had not.
TEST_P(UnwritableRecord, TheNextPressFinishesTheSaleOnce)
{
    const OwedCase c = GetParam();
    const bool committed = c.loss == FaultRelay::Loss::Response;
    RelayRig rig;
    ClosingInput in = pageSale(rig.folder.path());
    in.variant = ReceiptVariant::Server;
    RelayTill till(rig.through, rig.dialogs, nullptr);
    rig.tillWrite = &till.write;
    const int commit = commitRequest(till, rig.relay, in);
    std::ofstream(pendingFolder(rig.folder.path())) << "not a folder";

    rig.relay.cutAt(commit, c.loss);
    RecordingScreen screen;
    ClosingResult r = till.closing.close(in, screen);
    ASSERT_TRUE(rig.relay.cut());
    ASSERT_EQ(r.outcome, ClosingOutcome::NotStored);
    EXPECT_FALSE(screen.reset()) << "the order stays on the screen";
    ASSERT_EQ(rig.dialogs.boxes.size(), 1u);
    EXPECT_EQ(rig.dialogs.boxes[0].text.rfind("Связь с сервером прервалась", 0), 0u)
        << rig.dialogs.boxes[0].text;
    const int64_t key = r.OrderKey;
    EXPECT_EQ(rig.orders(key), committed ? 1 : 0);

    // The link is back and the till attaches again; its closing is the one that left the doubt.
    till.db.close();
    rig.relay.restore();
    till.db.open(rig.through);
    rig.dialogs.boxes.clear();
    screen.steps.clear();
    r = till.closing.close(in, screen);
    ASSERT_EQ(r.outcome, ClosingOutcome::Stored)
        << (rig.dialogs.boxes.empty() ? "" : rig.dialogs.boxes.back().text);
    EXPECT_TRUE(screen.reset());
    EXPECT_EQ(r.OrderKey == key, committed);
    EXPECT_EQ(rig.orders(r.OrderKey), 1);
    rig.expectWhole(3);

    // The doubt is over: the next press is a new sale.
    screen.steps.clear();
    const ClosingResult again = till.closing.close(in, screen);
    rig.tillWrite = nullptr;
    EXPECT_EQ(again.outcome, ClosingOutcome::Stored);
    EXPECT_NE(again.OrderKey, r.OrderKey);
    rig.expectWhole(4);
}

// A page-printer sale owes its receipt from before its commit: when that record cannot be
// written the sale is refused before anything reaches the server, and the same order goes
// through once the folder is writable again, its receipt printed once.
TEST(UnwritableRecordOfAPageSale, KeepsTheSaleOffTheServer)
{
    RelayRig rig;
    const ClosingInput in = pageSale(rig.folder.path());
    RelayTill till(rig.through, rig.dialogs, nullptr);
    rig.tillWrite = &till.write;
    KeptReceipts printer(till.read, till.write);
    till.closing.setPagePrinter(&printer);
    const fs::path records = pendingFolder(rig.folder.path());
    fs::remove_all(records);
    std::ofstream(records) << "not a folder";

    RecordingScreen screen;
    ClosingResult r = till.closing.close(in, screen);
    EXPECT_EQ(r.outcome, ClosingOutcome::NotStored);
    EXPECT_FALSE(screen.reset()) << "the order stays on the screen";
    ASSERT_EQ(rig.dialogs.boxes.size(), 1u);
    EXPECT_TRUE(printer.receipts.empty());
    rig.expectWhole(0);

    fs::remove(records);
    rig.dialogs.boxes.clear();
    screen.steps.clear();
    r = till.closing.close(in, screen);
    rig.tillWrite = nullptr;
    ASSERT_EQ(r.outcome, ClosingOutcome::Stored)
        << (rig.dialogs.boxes.empty() ? "" : rig.dialogs.boxes.back().text);
    EXPECT_TRUE(screen.reset());
    EXPECT_TRUE(rig.dialogs.boxes.empty()) << rig.dialogs.boxes.front().text;
    ASSERT_EQ(printer.receipts.size(), 1u);
    EXPECT_EQ(printer.of(r.OrderKey).size(), 1u);
    EXPECT_TRUE(listPending(rig.folder.path()).empty());
    rig.expectWhole(1);
}

INSTANTIATE_TEST_SUITE_P(
    Relay, UnwritableRecord,
    ::testing::Values(OwedCase{"Committed", FaultRelay::Loss::Response, false},
                      OwedCase{"NotCommitted", FaultRelay::Loss::Request, false}),
    [](const ::testing::TestParamInfo<OwedCase> &info) { return std::string(info.param.name); });
