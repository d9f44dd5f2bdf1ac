// The closing with the link to the server cut at every point: before each request of a 3-line
// closing reaches the server, and after the server has done it but before its answer arrives;
// and the till's process killed at every point of its closing, then started again.
// Whatever the point, every sale that went through is stored exactly once (at once, or from the
// till's pending record when it starts again), every receipt belongs to one stored order, no
// order is stored in part, the order is either still on the screen or went through, and this
// till holds nothing while it shows a box.
#include "ClosingSupport.h"
#include "db/EventLog.h"
#include "payment/PendingOrders.h"
#include "payment/PendingSales.h"
#include "payment/Reports.h"
#include "startup/LocalFile.h"
#include "support/FaultRelay.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"

#include <chrono>
#include <csignal>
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
    for (int n = 1; cut; ++n) {
        ASSERT_LT(n, 300) << "the closing never got past the cut";
        const std::string where = std::string(c.name) + ", request " + std::to_string(n);
        RecordingScreen screen;
        ClosingResult r;
        {
            RelayTill till(through, dialogs, fiscal.get());
            tillWrite = &till.write;
            relay.cutAt(n, c.loss);
            r = till.closing.close(orderInput(order, c.variant, folder.path()), screen);
            tillWrite = nullptr;
        } // a till on a dead link lets go of it without hanging
        cut = relay.cut();
        relay.restore();

        // The order went through (the screen is clear) or is still on the screen, told why.
        EXPECT_EQ(screen.reset(), r.closed()) << where;
        if (!r.stored) {
            ASSERT_TRUE(r.messageShown) << where;
            // In the cashier's words first; the server's own follow.
            EXPECT_EQ(dialogs.boxes.back().text.rfind(r.closed() ? "" : "Нет связи с сервером", 0),
                      0u)
                << where << ": " << dialogs.boxes.back().text;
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
        EXPECT_TRUE(listPending(folder.path()).empty()) << where;
        expectEverySaleOnce(tdb.db(), sales, c.variant,
                            readFileBytes(folder.path() / "fprn-journal.txt").value_or(""), where);
        if (HasFailure())
            break; // the first position that breaks a rule tells enough
    }
    EXPECT_GE(sales, 1);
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
                   int dieAfter = 0)
    {
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back("KASSA_CHILD_PASSWORD=" + params.password);
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = KASSA_CLOSING_CHILD, db = params.database, dir = folder.string(),
                    v = variant, n = std::to_string(dieAfter);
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
    fs::copy_file(KASSA_FPRN_PLUGIN, folder.path() / "AddIn.FprnM45.so");
    FaultRelay relay;
    ConnectParams through = tdb.params();
    through.database = relay.through(through.database);
    RecordingDialogs dialogs;

    for (int n = 1;; ++n) {
        ASSERT_LT(n, 300) << "the closing never finished";
        const std::string where = std::string(c.name) + ", killed at request " + std::to_string(n);
        relay.cutAt(n, FaultRelay::Loss::Hold);
        ClosingProcess till(through, folder.path(), fiscalVariant ? "fiscal" : "server");
        ASSERT_TRUE(till.started());
        std::optional<int> exit;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(exit = till.ended()) && !relay.holding()) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << where;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!exit)
            till.kill(); // stuck at its n-th request: the power goes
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
        if (exit) {
            EXPECT_EQ(*exit, 0) << where;
            break; // the closing ended before its n-th request: every step has been tried
        }
    }
    EXPECT_GE(countRows(tdb.db(), "SELECT COUNT(*) FROM ZAKAZ"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Process, ClosingKilled,
    ::testing::Values(CutCase{"Server", ReceiptVariant::Server, FaultRelay::Loss::Hold},
                      CutCase{"Fiscal", ReceiptVariant::Fiscal, FaultRelay::Loss::Hold}),
    [](const ::testing::TestParamInfo<CutCase> &info) { return std::string(info.param.name); });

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
        fs::copy_file(KASSA_FPRN_PLUGIN, folder.path() / "AddIn.FprnM45.so");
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
    // A closing of a warm till sends this many requests; the stall comes just before its last
    // two (the log entry and the commit), with everything else written.
    const int before = relay.requests();
    ASSERT_TRUE(
        stuck.closing.close(orderInput(order, ReceiptVariant::Server, folderA.path()), screenA)
            .stored);
    const int perClose = relay.requests() - before;
    relay.cutAt(perClose - 2, FaultRelay::Loss::Hold);
    std::thread stuckClosing([&] {
        RecordingScreen s;
        stuck.closing.close(orderInput(order, ReceiptVariant::Server, folderA.path()), s);
    });
    while (!relay.holding())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
    EXPECT_LT(took, std::chrono::seconds(3 * LockTimeout + 5)) << "three bounded waits at most";
    // Each attempt waited out the lock timeout, and no longer.
    EXPECT_GE(waited.longestAttempt, std::chrono::milliseconds(900 * LockTimeout));
    EXPECT_LT(waited.longestAttempt, std::chrono::seconds(LockTimeout + 2));

    relay.cutNow();
    stuckClosing.join();
    relay.restore();
    dialogsB.boxes.clear();
    const ClosingResult closed =
        other.close(orderInput(order, ReceiptVariant::Server, folderB.path()), screenB);
    EXPECT_TRUE(closed.stored) << (dialogsB.boxes.empty() ? "" : dialogsB.boxes.back().text);
    expectEverySaleOnce(tdb.db(), 3, ReceiptVariant::Server, "", "after the stall", 2);
}
