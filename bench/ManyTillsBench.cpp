// Many tills selling at once, each a process of its own with its own registrar, while two of them
// suffer: their link to the server is cut at a random request (the request or its answer lost),
// the till freezes at a random request, stays frozen a while (holding whatever it holds) and is
// switched off, or it is switched off at a random moment. Each time it is started again, as the
// cashier would. The other tills go on as cashiers would: an order the server refused stays on
// the screen and is closed again.
//
// Each order carries its till and its number in its first line (dish = till, quantity =
// number), so what the registrars printed and what the server holds can be matched one to one.
// Printed: orders stored, receipts, duplicates and losses (both must be 0), the healthy tills'
// close times during the faults, and the longest wait a faulted till caused them (target: within
// the lock timeout).
//
//   kassa_many_tills_bench [--tills=8] [--orders=250] [--faulted=2] [--lock-timeout=2]
//                          [--pace-ms=40] [--seed=1]
#include "BenchTills.h"
#include "closing/PendingOrders.h"
#include "common/LocalFile.h"
#include "db/DbError.h"
#include "fiscal/FiscalDriver.h"
#include "support/BuildPaths.h"
#include "support/FaultRelay.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>

using namespace kassa;
using namespace kassa::bench;
using Clock = std::chrono::steady_clock;
using test::FaultRelay;

namespace {

constexpr int RestartMe = 3; // the till lost its link: the cashier starts it again
constexpr int CommonDishA = 40;
constexpr int CommonDishB = 41;

struct Options
{
    int tills = 8;
    int orders = 250;
    int faulted = 2;
    int lockTimeout = 2;
    int paceMs = 40;
    unsigned seed = 1;
};

ClosingInput numberedOrder(int till, int number, const fs::path &folder)
{
    return orderOf({menuLine(till + 1, number), menuLine(CommonDishA, 1), menuLine(CommonDishB, 2)},
                   folder, ReceiptVariant::Fiscal);
}

// A receipt the registrar closed: the order number it carries (the quantity of its first line).
std::vector<int> closedReceipts(const std::string &journal, int till)
{
    const std::string dish = "Блюдо домашнее номер " + std::to_string(till + 1);
    std::vector<int> numbers;
    std::istringstream in(journal);
    std::string line;
    int current = -1;
    bool next = false;
    while (std::getline(in, line)) {
        if (line.starts_with("КАССОВЫЙ ЧЕК №")) {
            current = -1;
        } else if (line == dish) {
            next = true;
            continue;
        } else if (next) {
            const size_t x = line.find(" x ");
            if (x != std::string::npos)
                current = std::atoi(line.c_str() + x + 3);
        } else if (line.starts_with("---- ЧЕК №") && line.ends_with(" ЗАКРЫТ ----")) {
            numbers.push_back(current);
        }
        next = false;
    }
    return numbers;
}

std::string journalOf(const fs::path &dir)
{
    return readFileBytes(dir / "fprn-journal.txt").value_or("");
}

// ---- a till ----

// Sells the orders of till `till` its registrar has not yet printed, up to `orders`, one every
// `paceMs`: the cashier goes on from the last receipt that came out. An order the server
// refused is pressed again; a faulted till stops there instead, its link being gone, and is
// started again.
int runTill(const std::string &database, const fs::path &dir, int till, int orders, int lockTimeout,
            int paceMs, bool faulted)
{
    ConnectParams params = test::testConnectParams("till");
    params.database = database;
    const std::unique_ptr<FiscalDriver> fiscal = createFiscalDriver(dir);
    std::unique_ptr<Till> t;
    try {
        t = std::make_unique<Till>(params, dir, lockTimeout, fiscal.get());
    } catch (const DbError &) {
        return RestartMe;
    }
    replayPendingOrders(dir, *t->write, t->dialogs, fiscal.get());
    while (!fs::exists(dir.parent_path() / "go"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::ofstream out(dir / "figures.txt", std::ios::app);
    auto slot = Clock::now();
    for (int number = static_cast<int>(closedReceipts(journalOf(dir), till).size()) + 1;
         number <= orders;) {
        std::this_thread::sleep_until(slot);
        slot = std::max(slot + std::chrono::milliseconds(paceMs), Clock::now());
        const auto start = Clock::now();
        const ClosingResult r = t->closing->close(numberedOrder(till, number, dir), t->screen);
        const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
        out << (r.stored     ? "stored "
                : r.closed() ? "pending "
                             : "failed ")
            << ms(Clock::now() - start) << " " << r.attempts << " " << ms(r.longestAttempt)
            << std::endl;
        if (r.closed())
            ++number;
        else if (faulted)
            return RestartMe;
    }
    if (!listPending(dir).empty()) {
        replayPendingOrders(dir, *t->write, t->dialogs, fiscal.get());
        if (!listPending(dir).empty())
            return RestartMe;
    }
    return 0;
}

// ---- the run ----

struct TillProcess
{
    std::vector<std::string> args;
    pid_t pid = -1;
    int restarts = 0;
    int cuts = 0;
    int kills = 0;
    double longestHoldMs = 0;
    std::string trouble; // set when the till ended in a way no cashier would accept
};

// Waits for the till to end on its own, `limit` at most; its exit status, or nothing.
std::optional<int> waitEnd(pid_t pid, std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (Clock::now() >= until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Drives one faulted till to its end: a fault at random times, a new start after each.
void suffer(const char *self, TillProcess &p, FaultRelay &relay, const Options &o, unsigned seed)
{
    std::mt19937 rng(seed);
    auto pick = [&](int from, int to) { return std::uniform_int_distribution(from, to)(rng); };
    const auto watchdog = std::chrono::seconds(120);
    auto startAgain = [&] {
        relay.restore();
        ++p.restarts;
        p.pid = startTill(self, p.args);
    };
    // The power goes; the server then sees the link close, as when only the program died.
    auto switchOffAndStartAgain = [&] {
        ::kill(p.pid, SIGKILL);
        ::waitpid(p.pid, nullptr, 0);
        relay.cutNow();
        ++p.kills;
        startAgain();
    };
    for (;;) {
        std::optional<int> ended = waitEnd(p.pid, std::chrono::milliseconds(pick(300, 1500)));
        if (!ended) {
            const int fault = pick(0, 2);
            if (fault == 2) {
                // Switched off at any moment: in a request, between two, or while the
                // registrar prints.
                switchOffAndStartAgain();
                continue;
            }
            if (fault == 0) {
                // The cable: the n-th request or its answer is lost, and the link with it.
                relay.cutAt(pick(1, 25),
                            pick(0, 1) ? FaultRelay::Loss::Request : FaultRelay::Loss::Response);
                ended = waitEnd(p.pid, watchdog);
                p.cuts += relay.cut();
            } else {
                // Frozen at its n-th request, a while, then switched off.
                relay.cutAt(pick(1, 25), FaultRelay::Loss::Hold);
                ended = waitEnd(p.pid, std::chrono::milliseconds(0));
                const auto until = Clock::now() + watchdog;
                while (!ended && !relay.holding() && Clock::now() < until)
                    ended = waitEnd(p.pid, std::chrono::milliseconds(2));
                if (!ended) {
                    const int holdMs = pick(0, 1500 * o.lockTimeout);
                    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
                    p.longestHoldMs = std::max<double>(p.longestHoldMs, holdMs);
                    switchOffAndStartAgain();
                    continue;
                }
            }
            if (!ended) {
                p.trouble = "a till with a cut link did not end within the watchdog";
                ::kill(p.pid, SIGKILL);
                ::waitpid(p.pid, nullptr, 0);
                return;
            }
        }
        if (*ended == 0) {
            relay.restore();
            return;
        }
        if (*ended != RestartMe) {
            p.trouble = "a till ended with status " + std::to_string(*ended);
            return;
        }
        startAgain();
    }
}

struct Line
{
    std::string state;
    double ms = 0;
    int attempts = 0;
    double longestAttemptMs = 0;
};

std::vector<Line> figuresOf(const fs::path &dir)
{
    std::vector<Line> lines;
    std::ifstream in(dir / "figures.txt");
    Line l;
    while (in >> l.state >> l.ms >> l.attempts >> l.longestAttemptMs)
        lines.push_back(l);
    return lines;
}

int64_t one(Transaction &tr, const std::string &sql)
{
    Query q(tr, sql);
    q.open();
    return q.field(0).asInt64();
}

int run(const char *self, const Options &o)
{
    test::TestDatabase db;
    seed(db.db());
    const fs::path root =
        fs::temp_directory_path() / ("kassa-many-tills-" + std::to_string(getpid()));
    fs::remove_all(root);
    std::vector<std::unique_ptr<FaultRelay>> relays;
    std::vector<TillProcess> tills(static_cast<size_t>(o.tills));
    for (int i = 0; i < o.tills; ++i) {
        const bool faulted = i < o.faulted;
        const fs::path dir = root / ("till" + std::to_string(i));
        fs::create_directories(dir);
        fs::copy_file(kassa::test::built::fprnPlugin, dir / "AddIn.FprnM45.so");
        std::string database = db.params().database;
        if (faulted) {
            relays.push_back(std::make_unique<FaultRelay>());
            database = relays.back()->through(database);
        }
        TillProcess &p = tills[static_cast<size_t>(i)];
        p.args = {"--till",
                  database,
                  dir.string(),
                  std::to_string(i),
                  std::to_string(o.orders),
                  std::to_string(o.lockTimeout),
                  std::to_string(o.paceMs),
                  faulted ? "faulted" : "healthy"};
        p.pid = startTill(self, p.args);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // every till connected
    const auto start = Clock::now();
    std::ofstream(root / "go") << "go";

    std::vector<std::thread> faults;
    for (int i = 0; i < o.faulted; ++i)
        faults.emplace_back(suffer, self, std::ref(tills[static_cast<size_t>(i)]),
                            std::ref(*relays[static_cast<size_t>(i)]), std::cref(o),
                            o.seed * 1000 + static_cast<unsigned>(i));
    for (int i = o.faulted; i < o.tills; ++i) {
        TillProcess &p = tills[static_cast<size_t>(i)];
        const std::optional<int> exit = waitEnd(p.pid, std::chrono::minutes(10));
        if (exit != 0)
            p.trouble = exit ? "a healthy till ended with status " + std::to_string(*exit)
                             : "a healthy till did not finish";
        if (!exit) {
            ::kill(p.pid, SIGKILL);
            ::waitpid(p.pid, nullptr, 0);
        }
    }
    const double healthySeconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (std::thread &t : faults)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // What the registrars printed, and what the server holds, per till and order number.
    int receipts = 0, duplicates = 0, lost = 0, unprinted = 0, pendingLeft = 0;
    Transaction tr(db.db(), TransactionParams::read());
    std::map<std::pair<int, int>, int> storedCount;
    {
        Query q(tr, "SELECT KOD_BLUDO, KOLVO, COUNT(*) FROM ZAKAZ_STR WHERE KOD_BLUDO <= " +
                        std::to_string(o.tills) + " GROUP BY 1, 2");
        for (q.open(); !q.eof(); q.next())
            storedCount[{static_cast<int>(q.field(0).asInt64()) - 1,
                         static_cast<int>(q.field(1).asDouble())}] =
                static_cast<int>(q.field(2).asInt64());
    }
    for (int i = 0; i < o.tills; ++i) {
        const fs::path dir = root / ("till" + std::to_string(i));
        pendingLeft += static_cast<int>(listPending(dir).size());
        std::map<int, int> printed;
        for (int n : closedReceipts(journalOf(dir), i))
            ++printed[n];
        for (int n = 1; n <= o.orders; ++n) {
            const int p = printed.contains(n) ? printed[n] : 0;
            const auto it = storedCount.find({i, n});
            const int s = it == storedCount.end() ? 0 : it->second;
            receipts += p;
            duplicates += std::max(0, p - 1) + std::max(0, s - 1);
            lost += p > 0 && s == 0;  // paid and printed, not on the server
            lost += p == 0 && s == 0; // never sold: its till gave up before it
            unprinted += s > 0 && p == 0;
        }
        for (const auto &[n, count] : printed)
            if (n < 1 || n > o.orders)
                duplicates += count; // a receipt of no order
    }
    const int64_t stored = one(tr, "SELECT COUNT(*) FROM ZAKAZ");
    const bool whole =
        one(tr, "SELECT COUNT(*) FROM ZAKAZ WHERE STATUS IS DISTINCT FROM 5") == 0 &&
        one(tr, "SELECT COUNT(*) FROM ZAKAZ Z WHERE (SELECT COUNT(*) FROM ZAKAZ_STR S "
                "WHERE S.KOD_ZAKAZ = Z.KOD) <> 3") == 0 &&
        one(tr, "SELECT COUNT(*) FROM ZAKAZ_STR S WHERE NOT EXISTS (SELECT 1 FROM ZAKAZ Z "
                "WHERE Z.KOD = S.KOD_ZAKAZ)") == 0 &&
        one(tr, "SELECT COUNT(*) FROM MY_LOG WHERE TEXT STARTING WITH 'Текущий заказ'") == stored &&
        one(tr, "SELECT COUNT(DISTINCT NUMBER_ZAKAZ) FROM ZAKAZ") == stored;
    tr.rollbackQuietly();

    // The healthy tills, while the others suffered.
    std::vector<double> closeMs;
    double longestAttemptMs = 0;
    int healthyRefused = 0;
    for (int i = o.faulted; i < o.tills; ++i)
        for (const Line &l : figuresOf(root / ("till" + std::to_string(i)))) {
            closeMs.push_back(l.ms);
            longestAttemptMs = std::max(longestAttemptMs, l.longestAttemptMs);
            healthyRefused += l.state == "failed";
        }
    int cuts = 0, kills = 0, restarts = 0;
    double longestHoldMs = 0;
    std::string trouble;
    for (const TillProcess &p : tills) {
        cuts += p.cuts;
        kills += p.kills;
        restarts += p.restarts;
        longestHoldMs = std::max(longestHoldMs, p.longestHoldMs);
        if (!p.trouble.empty())
            trouble += "  " + p.trouble + "\n";
    }

    const int expected = o.tills * o.orders;
    std::printf("%d tills x %d orders, %d of them faulted: %d link cuts, %d switched off "
                "(some frozen first, up to %.0f ms), %d new starts; %.1f s (healthy tills "
                "%.1f s)\n",
                o.tills, o.orders, o.faulted, cuts, kills, longestHoldMs, restarts, seconds,
                healthySeconds);
    std::printf("orders stored %lld of %d, receipts %d, duplicates %d, lost %d, stored without "
                "receipt %d, pending records left %d, orders whole and numbered once: %s\n",
                static_cast<long long>(stored), expected, receipts, duplicates, lost, unprinted,
                pendingLeft, whole ? "yes" : "NO");
    std::printf("healthy tills: close p50 %.2f ms, p99 %.2f ms, max %.0f ms; %d presses refused "
                "and pressed again\n",
                percentile(closeMs, 0.5), percentile(closeMs, 0.99), percentile(closeMs, 1.0),
                healthyRefused);
    const double limitMs = 1000.0 * o.lockTimeout + 250;
    const bool stallOk = longestAttemptMs <= limitMs;
    std::printf("longest wait a faulted till caused a healthy one: %.0f ms (lock timeout %d s; "
                "target within it, with 250 ms for the attempt's own work): %s\n",
                longestAttemptMs, o.lockTimeout, stallOk ? "pass" : "FAIL");
    if (!trouble.empty())
        std::printf("trouble:\n%s", trouble.c_str());
    const bool ok = stored == expected && receipts == expected && duplicates == 0 && lost == 0 &&
                    unprinted == 0 && pendingLeft == 0 && whole && trouble.empty();
    std::printf("every sale once: %s\n", ok ? "pass" : "FAIL");
    fs::remove_all(root);
    return ok && stallOk ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if (argc == 9 && std::string(argv[1]) == "--till")
            return runTill(argv[2], argv[3], std::stoi(argv[4]), std::stoi(argv[5]),
                           std::stoi(argv[6]), std::stoi(argv[7]),
                           std::string(argv[8]) == "faulted");
        Options o;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            const auto value = [&](const char *name) {
                return a.starts_with(name) ? std::optional(std::stoi(a.substr(strlen(name))))
                                           : std::nullopt;
            };
            if (auto v = value("--tills="))
                o.tills = *v;
            else if (auto v = value("--orders="))
                o.orders = *v;
            else if (auto v = value("--faulted="))
                o.faulted = *v;
            else if (auto v = value("--lock-timeout="))
                o.lockTimeout = *v;
            else if (auto v = value("--pace-ms="))
                o.paceMs = *v;
            else if (auto v = value("--seed="))
                o.seed = static_cast<unsigned>(*v);
            else
                throw std::invalid_argument("unknown argument " + a);
        }
        if (o.tills < 1 || o.tills > Dishes / 2 || o.faulted < 0 || o.faulted > o.tills ||
            o.orders < 1)
            throw std::invalid_argument(
                "1 to 25 tills, at most that many faulted, 1 order or more");
        return run(argv[0], o);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
