// Two fiscal sales in a row and the settlings after them, with the till's process killed at
// every step, the registrar answering CloseCheck in each way a device does or not answering at
// all, and a supervisor answering or not, every sequence of these within a budget tried on the
// doubles of SaleModel.h. After each, with the till healthy again: a counted order means its
// receipt printed, and a printed receipt means a counted order, once; only a supervisor's
// logged answer decides otherwise. Then scripted runs on the same doubles for the states an
// earlier settling got wrong: an unanswered question about a vanished check next to a newer
// sale's open check, and a death right after CancelCheck.
#include "SaleModel.h"

#include "closing/SaleSettling.h"
#include "receipts/FiscalReceipt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace kassa;
using namespace kassa::model;

namespace {

constexpr int64_t SaleA = 101;
constexpr int64_t SaleB = 102;
constexpr int64_t Sales[] = {SaleA, SaleB};
// Settlings of a healthy till that every record must be gone after.
constexpr int FinalSettlings = 3;

PendingOrder saleOf(int64_t key)
{
    PendingOrder p;
    p.phase = PendingPhase::Printing;
    p.zakaz.KOD = key;
    p.zakaz.SUMMA = 100;
    p.LogText =
        "Текущий заказ закрыт на сумму 100,00 наценка: 0,00 (заказ " + std::to_string(key) + ")";
    p.userKod = 5;
    p.userLogin = "kassir";
    return p;
}

FiscalSale receiptOf(int64_t key)
{
    FiscalSale s;
    s.lines.push_back({"Заказ " + std::to_string(key), 100, 1});
    return s;
}

const char *endText(SaleEnd end)
{
    switch (end) {
    case SaleEnd::Stored:
        return "stored";
    case SaleEnd::PrintedKept:
        return "printed, kept";
    case SaleEnd::NotPrinted:
        return "not printed";
    case SaleEnd::Doubt:
        return "doubt";
    case SaleEnd::NotStarted:
        return "not started";
    }
    return "?";
}

std::string answerText(const SupervisorAnswer &a)
{
    return std::string(a.printed ? "printed" : "not printed") + " by " + std::to_string(a.kod);
}

// One till: its records, its server and its registrar, which outlive its processes; and what a
// supervisor said while it ran.
class Till
{
public:
    Till(Explorer &explorer, Budget budget, bool twoStep)
        : run(explorer, budget)
        , records(run)
        , server(run, twoStep)
        , registrar(run)
    {
    }

    Run run;
    ModelRecords records;
    ModelServer server;
    ModelRegistrar registrar;

    std::map<int64_t, std::vector<SupervisorAnswer>> answers; // in the order given
    std::map<int64_t, int> asked;
    std::vector<std::string> faults; // rules broken while it ran

    // One process of the till: a stage that ends when the process dies or its work is done.
    template<class Work> void inProcess(std::string stage, bool healthy, Work work)
    {
        run.stage(stage, healthy);
        try {
            mayLoseCheck();
            work();
            if (run.dead())
                faults.push_back(stage + ": the process died and the code went on");
        } catch (const Killed &) {
        } catch (const std::exception &e) {
            faults.push_back(stage + ": an exception escaped: " + e.what());
        }
        if (run.swallowed())
            faults.push_back(stage + ": the process died and the code went on calling");
    }

    // While the till was down, the registrar may have been switched off and on, and annulled
    // the check it had open. Not one whose CloseCheck may have been sent: a check gone after
    // "closing" is the settling's evidence of a printed receipt, and a device that drops such a
    // check unprinted leaves no till a way to tell.
    void mayLoseCheck()
    {
        if (!registrar.open)
            return;
        const auto owner = records.held.find(registrar.open->key);
        if (owner != records.held.end() && owner->second.phase == PendingPhase::Closing)
            return;
        if (run.loss(std::to_string(registrar.open->key)))
            registrar.open.reset();
    }

    void settle()
    {
        SettlingServices s{records, server, &registrar,
                           [this](const PendingOrder &p) { return ask(p); }};
        const SettlingReport r = settleSales(s);
        if (run.explorer().tracing())
            run.note("settled: stored " + std::to_string(r.stored) + ", withdrawn " +
                     std::to_string(r.withdrawn) + ", dropped " + std::to_string(r.dropped) +
                     ", kept " + std::to_string(r.kept));
    }

    // A press of the receipt button: the settling first, then the sale unless a record may
    // still have its check open on the registrar.
    void sell(int64_t key)
    {
        settle();
        for (const SaleRecords::Entry &e : records.list())
            if (e.order && needsRegistrar(e.order->phase)) {
                run.note("refused: record " + std::to_string(e.order->zakaz.KOD) + " is " +
                         phaseText(e.order->phase));
                return;
            }
        std::vector<std::string> misuse;
        ModelOpenSale open(run, server, saleOf(key), misuse);
        run.selling = key;
        const auto noteMisuse = [&] {
            for (const std::string &m : misuse)
                faults.push_back("sale " + std::to_string(key) + ": " + m);
        };
        SaleOutcome out;
        try {
            out = runFiscalSale(records, server, registrar, open, saleOf(key), receiptOf(key),
                                nullptr);
        } catch (...) {
            noteMisuse();
            throw;
        }
        noteMisuse();
        if (open.active)
            faults.push_back("sale " + std::to_string(key) +
                             ": its write transaction was left active");
        run.note(std::string("sale ended: ") + endText(out.end));
    }

    // Before the healthy stages a supervisor may answer anything or nothing; then the truth,
    // which the registrar's journal holds.
    std::optional<SupervisorAnswer> ask(const PendingOrder &p)
    {
        const int64_t key = p.zakaz.KOD;
        ++asked[key];
        if (p.answer)
            faults.push_back("a supervisor was asked about " + std::to_string(key) +
                             " again, though its record holds the answer " + answerText(*p.answer));
        std::optional<SupervisorAnswer> a;
        if (run.healthy()) {
            a = SupervisorAnswer{registrar.printed(key) > 0, nextKod_++, "smena"};
        } else {
            static const char *const names[] = {"printed", "not printed", "no answer"};
            const int c = run.pick("supervisor", std::to_string(key), names, 3);
            if (c < 2)
                a = SupervisorAnswer{c == 0, nextKod_++, "smena"};
        }
        if (a)
            answers[key].push_back(*a);
        return a;
    }

    // Sale A, sale B, a restart, then healthy settlings.
    void play()
    {
        inProcess("sale A", false, [&] { sell(SaleA); });
        inProcess("sale B", false, [&] { sell(SaleB); });
        inProcess("restart", false, [&] { settle(); });
        settleHealthy();
    }

    void settleHealthy()
    {
        for (int i = 1; i <= FinalSettlings && !records.held.empty(); ++i)
            inProcess("final " + std::to_string(i), true, [&] { settle(); });
    }

    // The rules, once the till has settled everything it can.
    std::vector<std::string> broken() const
    {
        std::vector<std::string> out = faults;
        for (const auto &[key, sale] : records.held)
            out.push_back("record " + std::to_string(key) + " left, " + phaseText(sale.phase));
        for (const int64_t key : Sales) {
            const std::string k = std::to_string(key);
            const int receipts = registrar.printed(key);
            const auto c = server.counted.find(key);
            const int counted = c == server.counted.end() ? 0 : c->second;
            const OrderOnServer state = server.stateOf(key);
            if (receipts > 1)
                out.push_back(k + ": " + std::to_string(receipts) + " receipts printed");
            if (counted > 1)
                out.push_back(k + ": counted " + std::to_string(counted) + " times");
            if (state == OrderOnServer::Reserved)
                out.push_back(k + ": left reserved on the server");
            const auto given = answers.find(key);
            if (given != answers.end()) {
                // The last answer is the one acted on: an earlier one was lost with its process
                // before its record kept it.
                const SupervisorAnswer &last = given->second.back();
                if (counted != (last.printed ? 1 : 0))
                    out.push_back(k + ": counted " + std::to_string(counted) + " times, " +
                                  std::to_string(receipts) + " receipts, the supervisor said " +
                                  answerText(last));
                bool logged = false;
                for (const ModelServer::LogEntry &e : server.log)
                    logged = logged || (e.kind == ModelServer::LogEntry::Answer && e.key == key &&
                                        e.answer == last);
                if (!logged)
                    out.push_back(k + ": the supervisor's answer " + answerText(last) +
                                  " is not in the log");
            } else if (counted != receipts) {
                out.push_back(k + ": counted " + std::to_string(counted) + " times, " +
                              std::to_string(receipts) + " receipts");
            }
        }
        return out;
    }

    std::string describe() const
    {
        std::ostringstream s;
        s << "records:";
        for (const auto &[key, sale] : records.held) {
            s << " " << key << " " << phaseText(sale.phase);
            if (sale.answer)
                s << " (answer " << answerText(*sale.answer) << ")";
        }
        s << "\nserver (" << (server.twoStep() ? "two-step" : "one-step") << "):";
        for (const int64_t key : Sales) {
            const auto c = server.counted.find(key);
            s << " " << key << " " << stateText(server.stateOf(key)) << " counted "
              << (c == server.counted.end() ? 0 : c->second) << ";";
        }
        s << "\nregistrar: check open: "
          << (registrar.open ? std::to_string(registrar.open->key) : std::string("none"))
          << "; journal:";
        for (const ModelRegistrar::Check &c : registrar.journal)
            s << " " << c.key;
        s << "; cancelled " << registrar.cancelled << ", annulled by NewDocument "
          << registrar.annulled << "\nlog:";
        for (const ModelServer::LogEntry &e : server.log)
            s << "\n  " << e.key << ": " << e.text;
        s << "\nsupervisor:";
        for (const auto &[key, list] : answers)
            for (const SupervisorAnswer &a : list)
                s << " " << key << " " << answerText(a) << ";";
        return s.str();
    }

private:
    int64_t nextKod_ = 900;
};

struct Tally
{
    long paths = 0;
    long failed = 0;
    std::vector<std::string> reports; // the first few failures, told in full
    bool diverged = false;
    // That the runs reached what they are for.
    long counted[2] = {0, 0};
    long supervisorAnswered = 0;
    long checksCancelled = 0;
    long withdrawn = 0;
};

std::string join(const std::vector<std::string> &lines, const char *indent)
{
    std::string s;
    for (const std::string &l : lines)
        s += indent + l + "\n";
    return s;
}

// The run of `choices` again, told step by step.
std::string retell(const std::vector<int> &choices, Budget budget, bool twoStep)
{
    Explorer ex(choices);
    ex.setTracing(true);
    ex.begin();
    Till till(ex, budget, twoStep);
    till.play();
    return "broken:\n" + join(till.broken(), "  ") + "choices (other than the first option):\n" +
           join(ex.deviations(), "  ") + till.describe() + "\nthe run:\n" + join(ex.trace(), "  ");
}

Tally explore(bool twoStep, Budget budget)
{
    Tally t;
    Explorer ex;
    do {
        ex.begin();
        Till till(ex, budget, twoStep);
        till.play();
        ++t.paths;
        const std::vector<std::string> broken = till.broken();
        if (!broken.empty()) {
            ++t.failed;
            if (t.reports.size() < 3)
                t.reports.push_back(retell(ex.taken(), budget, twoStep));
        }
        for (int i = 0; i < 2; ++i)
            t.counted[i] += till.server.counted[Sales[i]] > 0;
        t.supervisorAnswered += !till.answers.empty();
        t.checksCancelled += till.registrar.cancelled > 0;
        t.withdrawn +=
            std::any_of(till.server.log.begin(), till.server.log.end(),
                        [](const auto &e) { return e.kind == ModelServer::LogEntry::Withdrawal; });
        t.diverged = t.diverged || ex.diverged();
    } while (!t.diverged && ex.advance());
    return t;
}

struct Exploration
{
    const char *name;
    bool twoStep;
    Budget budget;
};

void PrintTo(const Exploration &e, std::ostream *os)
{
    *os << e.name;
}

class TwoSalesKilledEverywhere : public testing::TestWithParam<Exploration>
{
};

TEST_P(TwoSalesKilledEverywhere, NoReceiptWithoutItsCountNorCountWithoutItsReceipt)
{
    const Exploration &e = GetParam();
    const Tally t = explore(e.twoStep, e.budget);
    std::cout << e.name << ": " << t.paths << " paths, " << t.failed << " broke the rule\n";
    RecordProperty("paths", std::to_string(t.paths));
    ASSERT_FALSE(t.diverged) << "a run did not repeat itself on replay";
    EXPECT_EQ(t.failed, 0) << t.failed << " of " << t.paths << " paths broke the rule; the first:\n"
                           << join(t.reports, "\n");
    // Not a vacuous pass: the runs sold, settled, cancelled, withdrew and asked.
    EXPECT_GT(t.counted[0], 0);
    EXPECT_GT(t.counted[1], 0);
    // A supervisor is asked only about a check gone before CloseCheck was sent.
    if (e.budget.losses > 0) {
        EXPECT_GT(t.supervisorAnswered, 0);
    }
    EXPECT_GT(t.checksCancelled, 0);
    if (e.twoStep) {
        EXPECT_GT(t.withdrawn, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoSalesKilledEverywhere,
                         testing::Values(
                             // Two deaths anywhere, one registrar query unanswered.
                             Exploration{"TwoStepKills", true, Budget{2, 1, 0}},
                             Exploration{"OneStepKills", false, Budget{2, 1, 0}},
                             // One death, and one server act or record write failing before or
                             // after it took effect.
                             Exploration{"TwoStepKillAndFailure", true, Budget{1, 1, 1}},
                             Exploration{"OneStepKillAndFailure", false, Budget{1, 1, 1}}),
                         [](const testing::TestParamInfo<Exploration> &i) {
                             return std::string(i.param.name);
                         });

// Scripted runs on the same doubles: the option of each choice point named, the first option
// elsewhere.
Explorer::Script scripted(std::function<const char *(const Explorer::Point &)> decide)
{
    return [decide = std::move(decide)](const Explorer::Point &p) {
        if (const char *want = decide(p))
            for (int i = 0; i < p.options; ++i)
                if (std::string_view(p.names[i]) == want)
                    return i;
        return 0;
    };
}

class TwoFaultsOnRecord : public testing::TestWithParam<bool>
{
};

// Sale A's check vanished while its record said "open" and no supervisor answered; sale B then
// died with its own check open at "closing". B's open check is no evidence about A: at the next
// start A goes to the supervisor, and B's check is cancelled with nothing counted for it.
TEST_P(TwoFaultsOnRecord, AnUnansweredVanishedCheckDoesNotTakeTheNextSalesCheck)
{
    const bool twoStep = GetParam();
    Explorer ex;
    ex.setScript(scripted([](const Explorer::Point &p) -> const char * {
        if (p.stage == "sale B" && p.what == "registrar.call" && p.detail == "CloseCheck")
            return "kill";
        if (p.what == "supervisor")
            return "no answer";
        return nullptr;
    }));
    ex.setTracing(true);
    Till till(ex, Budget{1, 0, 0}, twoStep);
    PendingOrder a = saleOf(SaleA);
    a.phase = PendingPhase::Open;
    till.records.held[SaleA] = a;
    if (twoStep)
        till.server.orders[SaleA] = OrderOnServer::Reserved;

    till.inProcess("start", false, [&] { till.settle(); });
    ASSERT_EQ(till.asked[SaleA], 1) << join(ex.trace(), "  ");
    till.inProcess("sale B", false, [&] { till.sell(SaleB); });
    ASSERT_TRUE(till.registrar.open && till.registrar.open->key == SaleB)
        << "sale B did not die with its check open:\n"
        << till.describe() << "\n"
        << join(ex.trace(), "  ");
    ASSERT_EQ(till.records.held.at(SaleB).phase, PendingPhase::Closing);
    const int askedBefore = till.asked[SaleA];
    const int queriedBefore = till.registrar.statusQueries;

    till.settleHealthy();
    const std::string told = till.describe() + "\n" + join(ex.trace(), "  ");
    EXPECT_GT(till.asked[SaleA], askedBefore) << told;
    // B's check is asked about once; A's never again.
    EXPECT_EQ(till.registrar.statusQueries - queriedBefore, 1) << told;
    EXPECT_FALSE(till.registrar.open) << told;
    EXPECT_TRUE(till.registrar.journal.empty()) << told;
    EXPECT_EQ(till.server.counted[SaleA], 0) << told;
    EXPECT_EQ(till.server.counted[SaleB], 0) << told;
    EXPECT_EQ(till.server.stateOf(SaleB), OrderOnServer::Absent) << told;
    EXPECT_EQ(till.broken(), std::vector<std::string>{}) << told;
}

// The same two records found together, as a till that kept the unanswered question only in its
// memory left them: A still "open", B "closing" with B's check open. The open check can only be
// the newest sale's; taken for A's, it would be cancelled as A's and leave B's "closing" with
// no check, which reads as printed.
TEST_P(TwoFaultsOnRecord, AnOlderRecordNeverTakesTheOpenCheck)
{
    const bool twoStep = GetParam();
    Explorer ex;
    ex.setTracing(true);
    Till till(ex, Budget{0, 0, 0, 0}, twoStep);
    PendingOrder a = saleOf(SaleA);
    a.phase = PendingPhase::Open;
    till.records.held[SaleA] = a;
    PendingOrder b = saleOf(SaleB);
    b.phase = PendingPhase::Closing;
    till.records.held[SaleB] = b;
    till.registrar.open = ModelRegistrar::Check{SaleB, {"Заказ 102"}};
    if (twoStep) {
        till.server.orders[SaleA] = OrderOnServer::Reserved;
        till.server.orders[SaleB] = OrderOnServer::Reserved;
    }

    till.settleHealthy();
    const std::string told = till.describe() + "\n" + join(ex.trace(), "  ");
    EXPECT_EQ(till.asked[SaleA], 1) << told;
    EXPECT_EQ(till.asked[SaleB], 0) << told;
    EXPECT_EQ(till.registrar.statusQueries, 1) << told;
    EXPECT_EQ(till.registrar.cancelled, 1) << told;
    EXPECT_EQ(till.server.counted[SaleA], 0) << told;
    EXPECT_EQ(till.server.counted[SaleB], 0) << told;
    EXPECT_EQ(till.broken(), std::vector<std::string>{}) << told;
}

// A record at "closing" with its check open: the settling cancels the check and dies right
// after, before the withdrawal. With the check gone and CloseCheck once sent, only a verdict
// already on disk keeps the next settling from counting the sale as printed.
TEST_P(TwoFaultsOnRecord, DeathAfterCancelCheckCountsNothing)
{
    const bool twoStep = GetParam();
    Explorer ex;
    bool killed = false;
    ex.setScript(scripted([&](const Explorer::Point &p) -> const char * {
        if (p.what == "registrar.done" && p.detail == "CancelCheck") {
            killed = true;
            return "kill";
        }
        return nullptr;
    }));
    ex.setTracing(true);
    Till till(ex, Budget{1, 0, 0}, twoStep);
    PendingOrder a = saleOf(SaleA);
    a.phase = PendingPhase::Closing;
    till.records.held[SaleA] = a;
    till.registrar.open = ModelRegistrar::Check{SaleA, {"Заказ 101"}};
    if (twoStep)
        till.server.orders[SaleA] = OrderOnServer::Reserved;

    till.inProcess("start", false, [&] { till.settle(); });
    ASSERT_TRUE(killed) << join(ex.trace(), "  ");
    ASSERT_EQ(till.registrar.cancelled, 1);

    till.settleHealthy();
    const std::string told = till.describe() + "\n" + join(ex.trace(), "  ");
    EXPECT_EQ(till.server.counted[SaleA], 0) << told;
    EXPECT_EQ(till.server.stateOf(SaleA), OrderOnServer::Absent) << told;
    EXPECT_TRUE(till.registrar.journal.empty()) << told;
    EXPECT_EQ(till.broken(), std::vector<std::string>{}) << told;
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoFaultsOnRecord, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "TwoStep" : "OneStep");
                         });

} // namespace
