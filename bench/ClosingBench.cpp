// Speed of the order closing against the local server: a close of 5 and of 50 lines beside the
// same statements run bare, and tills closing at the same time in their own processes
// (--tills=N --orders=M), with the checks that every order was stored once and numbered once;
// a fiscal sale of 5 lines with the driver in its own process beside the same sale with the
// driver loaded into the till. With --fiscal-delay-ms=D the tills sell on their own registrar
// emulators, each taking D ms per receipt (a real registrar takes 1-2 s): a slow receipt must not
// keep the other tills waiting. That run takes minutes and is left to the hand that asks for it:
//
//   kassa_closing_bench --tills=4 --orders=30 --fiscal-delay-ms=1500
#include "BenchTills.h"
#include "closing/ClosingRows.h"
#include "common/LocalFile.h"
#include "fiscal/FiscalDriver.h"
#include "fiscal/PluginFiscalDriver.h"
#include "support/BuildPaths.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kassa;
using namespace kassa::bench;
using Clock = std::chrono::steady_clock;

namespace {

struct World
{
    test::TestDatabase db;
    fs::path folder =
        fs::temp_directory_path() / ("kassa-closing-bench-" + std::to_string(getpid()));
    std::unique_ptr<Till> till;

    World()
    {
        seed(db.db());
        fs::create_directories(folder);
        till = std::make_unique<Till>(db.params(), folder);
    }
    ~World()
    {
        till.reset();
        fs::remove_all(folder);
    }
};

std::unique_ptr<World> theWorld;

World &world()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

void closeOrders(benchmark::State &state, ReceiptVariant variant)
{
    Till &t = *world().till;
    const ClosingInput in = order(static_cast<int>(state.range(0)), t.folder, variant);
    for (auto _ : state) {
        const ClosingResult r = t.closing->close(in, t.screen);
        if (!r.stored)
            state.SkipWithError("the order was not stored");
    }
}

void BM_Close_ServerVariant(benchmark::State &state)
{
    closeOrders(state, ReceiptVariant::Server);
}

void BM_Close_NoPrint(benchmark::State &state)
{
    closeOrders(state, ReceiptVariant::PagePrinter);
}

// The statements of a close without a request, prepared once and run bare on the same
// transactions: what the closing costs above the server's own work. With `serverRequest` the
// print request row the server variant writes as well.
void bareClose(benchmark::State &state, bool serverRequest)
{
    Till &t = *world().till;
    const int lines = static_cast<int>(state.range(0));
    Query shift(*t.read, SqlShiftCheck);
    Query key(*t.read, SqlNewOrderKey);
    Query menu(*t.read, SqlMenuRow);
    Query group(*t.read, SqlGroupRow);
    Query now(*t.write, SqlServerNow);
    Query zakaz(*t.write, SqlInsertZakaz);
    Query line(*t.write, SqlInsertZakazStr);
    Query close(*t.write, SqlCloseZakaz);
    Query action(*t.write, SqlInsertAction);
    for (auto _ : state) {
        shift.open();
        benchmark::DoNotOptimize(shift["KOD"].asText());
        shift.close();
        key.open();
        ZakazRow row;
        row.KOD = key.field(0).asInt64();
        key.close();
        std::vector<ZakazStrRow> rows(static_cast<size_t>(lines));
        for (int k = 1; k <= lines; ++k) {
            ZakazStrRow &r = rows[static_cast<size_t>(k - 1)];
            menu.setInt("CP", k);
            menu.setInt("KM", Menu);
            menu.open();
            r.KOD_BLUDO = menu["KOD"].asInt64();
            r.NAME_BLUDO = menu["NAME"].asText();
            r.CENA = menu["CENA"].asDouble();
            group.setInt("KG", menu["KOD_MENU_GROUP"].asInt64());
            group.open();
            r.NAME_GROUP = group["NAME_GROUP"].asText();
            menu.close();
            group.close();
        }
        t.write->rollbackQuietly();
        t.write->startReserving({"ZAKAZ"});
        now.execute();
        row.serverNow = now.field("MYTIME").asTimestamp();
        row.KOD_SMENA = Shift;
        row.KOD_MENU = Menu;
        row.KOD_PERSON = 1;
        insertZakaz(zakaz, row);
        for (const ZakazStrRow &r : rows)
            insertZakazStr(line, row.KOD, r);
        closeZakaz(close, row.KOD);
        if (serverRequest)
            insertAction(action, row.KOD, {10, 10, 1});
        t.log->WriteLog(LogModuleKassa, "Текущий заказ закрыт на сумму 100,00 наценка: 0,00");
    }
}

void BM_Close_BareStatements(benchmark::State &state)
{
    bareClose(state, false);
}

// The bare side of the server variant, which also leaves its print request for the server.
void BM_Close_BareStatements_ServerRequest(benchmark::State &state)
{
    bareClose(state, true);
}

// ---- the registrar in its own process ----

// Closes `sales` fiscal orders of 5 lines and gives each one's time in milliseconds.
std::vector<double> fiscalSales(const ConnectParams &params, const fs::path &dir,
                                FiscalDriver &fiscal, int sales)
{
    Till till(params, dir, DefaultWriteLockTimeoutSeconds, &fiscal);
    const ClosingInput in = order(5, dir, ReceiptVariant::Fiscal);
    std::vector<double> ms;
    for (int i = 0; i < sales; ++i) {
        const auto start = Clock::now();
        if (!till.closing->close(in, till.screen).stored)
            throw std::runtime_error("a fiscal sale was not stored");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return ms;
}

// The same sale with the driver in the till and in the host, in alternating rounds so that the
// server's and the disk's drift falls on both alike.
int runFiscalComparison()
{
    const ConnectParams params = world().db.params();
    const fs::path root = world().folder / "fiscal";
    const fs::path inDir = root / "in-process", hostDir = root / "hosted";
    for (const fs::path &d : {inDir, hostDir}) {
        fs::create_directories(d);
        fs::copy_file(kassa::test::built::fprnPlugin, d / "AddIn.FprnM45.so",
                      fs::copy_options::overwrite_existing);
    }
    PluginFiscalDriver inProcess(fiscalPluginPath(inDir, kFiscalProgId), inDir.string());
    const std::unique_ptr<FiscalDriver> hosted = createFiscalDriver(hostDir);
    std::vector<double> in, host;
    for (int round = 0; round < 5; ++round) {
        for (double ms : fiscalSales(params, inDir, inProcess, 60))
            in.push_back(ms);
        for (double ms : fiscalSales(params, hostDir, *hosted, 60))
            host.push_back(ms);
    }
    const double inMedian = percentile(in, 0.5), hostMedian = percentile(host, 0.5);
    const double ratio = hostMedian / inMedian;
    std::printf("fiscal sale of 5 lines: driver in the till median %.2f ms (p99 %.2f), in its "
                "own process median %.2f ms (p99 %.2f)\n",
                inMedian, percentile(in, 0.99), hostMedian, percentile(host, 0.99));
    std::printf("own process %.2f x in the till (target <= 1.2): %s\n", ratio,
                ratio <= 1.2 ? "pass" : "FAIL");
    return ratio <= 1.2 ? 0 : 1;
}

// ---- tills in their own processes ----

struct TillFigures
{
    int stored = 0;
    int failed = 0;
    std::vector<double> closeMs;
    std::vector<double> lockMs;
};

// A worker: waits for the start signal, closes `orders` orders of 5 lines, writes its figures.
// With `fiscalDelayMs` > 0 it sells on a registrar emulator of its own that takes that long to
// close each receipt.
int runWorker(const std::string &database, const fs::path &dir, int orders, int fiscalDelayMs)
{
    ConnectParams params = test::testConnectParams("worker");
    params.database = database;
    std::unique_ptr<FiscalDriver> fiscal;
    if (fiscalDelayMs > 0) {
        fs::copy_file(kassa::test::built::fprnPlugin, dir / "AddIn.FprnM45.so",
                      fs::copy_options::overwrite_existing);
        std::ofstream(dir / "fprn-emulator.ini") << "delay=CloseCheck:" << fiscalDelayMs << "\n";
        fiscal = createFiscalDriver(dir);
    }
    Till till(params, dir, DefaultWriteLockTimeoutSeconds, fiscal.get());
    const ClosingInput in = order(5, dir, fiscal ? ReceiptVariant::Fiscal : ReceiptVariant::Server);
    while (!fs::exists(dir.parent_path() / "go"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::ofstream out(dir / "figures.txt");
    for (int i = 0; i < orders; ++i) {
        const auto start = Clock::now();
        const ClosingResult r = till.closing->close(in, till.screen);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        out << (r.stored ? "ok " : "failed ") << ms << " "
            << std::chrono::duration<double, std::milli>(r.lockHeld).count() << " " << r.attempts
            << "\n";
    }
    for (const auto &box : till.dialogs.boxes)
        std::fprintf(stderr, "till box: %s\n", box.text.c_str());
    out.close();
    till.closing.reset();
    return 0;
}

struct RunFigures
{
    int stored = 0, failed = 0, retried = 0;
    double seconds = 0;
    std::vector<double> closeMs, lockMs;
};

RunFigures runTills(const char *self, int tills, int orders, int fiscalDelayMs)
{
    test::TestDatabase db;
    seed(db.db());
    const fs::path root = fs::temp_directory_path() /
                          ("kassa-tills-" + std::to_string(getpid()) + "-" + std::to_string(tills));
    fs::remove_all(root);
    std::vector<pid_t> pids;
    for (int i = 0; i < tills; ++i) {
        const fs::path dir = root / ("till" + std::to_string(i));
        fs::create_directories(dir);
        pids.push_back(startTill(self, {"--worker", db.params().database, dir.string(),
                                        std::to_string(orders), std::to_string(fiscalDelayMs)}));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // every till connected
    const auto start = Clock::now();
    std::ofstream(root / "go") << "go";
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    RunFigures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int i = 0; i < tills; ++i) {
        std::ifstream in(root / ("till" + std::to_string(i)) / "figures.txt");
        std::string state;
        double ms = 0, lock = 0;
        int attempts = 0;
        while (in >> state >> ms >> lock >> attempts) {
            (state == "ok" ? f.stored : f.failed)++;
            f.retried += attempts > 1;
            f.closeMs.push_back(ms);
            f.lockMs.push_back(lock);
        }
    }

    // What the server holds: every order once, with its lines and its log entry, numbered
    // 1…N in the shift.
    Transaction tr(db.db(), TransactionParams::read());
    auto one = [&](const std::string &sql) {
        Query q(tr, sql);
        q.open();
        return q.field(0).asInt64();
    };
    const int64_t total = tills * orders;
    int64_t receipts = 0;
    for (int i = 0; i < tills; ++i) {
        const std::string journal =
            readFileBytes(root / ("till" + std::to_string(i)) / "fprn-journal.txt").value_or("");
        for (size_t p = journal.find(" ЗАКРЫТ ----"); p != std::string::npos;
             p = journal.find(" ЗАКРЫТ ----", p + 1))
            ++receipts;
    }
    const bool ok =
        one("SELECT COUNT(*) FROM ZAKAZ WHERE STATUS = 5 AND KOD_SMENA = 7") == total &&
        one("SELECT COUNT(DISTINCT NUMBER_ZAKAZ) FROM ZAKAZ") == total &&
        one("SELECT MIN(NUMBER_ZAKAZ) FROM ZAKAZ") == 1 &&
        one("SELECT MAX(NUMBER_ZAKAZ) FROM ZAKAZ") == total &&
        one("SELECT COUNT(*) FROM ZAKAZ Z WHERE (SELECT COUNT(*) FROM ZAKAZ_STR S "
            "WHERE S.KOD_ZAKAZ = Z.KOD) <> 5") == 0 &&
        one("SELECT COUNT(*) FROM MY_LOG WHERE TEXT STARTING WITH 'Текущий заказ'") == total &&
        (fiscalDelayMs > 0 ? receipts == total && one("SELECT COUNT(*) FROM ACTIONS_TURN") == 0
                           : one("SELECT COUNT(*) FROM ACTIONS_TURN") == total);
    std::printf("%d till(s) x %d orders: %s (stored %d, failed %d, closings that retried %d)\n",
                tills, orders, ok ? "all stored once, numbered 1..N" : "SERVER CHECK FAILED",
                f.stored, f.failed, f.retried);
    fs::remove_all(root);
    return f;
}

// Tills whose registrars take `delayMs` per receipt: together they sell at least 3 times as fast
// as one alone, and none waits for another's receipt (p99 close within 1.5 receipt times).
int runFiscalTillComparison(const char *self, int tills, int orders, int delayMs)
{
    const RunFigures one = runTills(self, 1, orders, delayMs);
    const RunFigures many = runTills(self, tills, orders, delayMs);
    const double rate1 = one.stored / one.seconds;
    const double rateN = many.stored / many.seconds;
    const double p99 = percentile(many.closeMs, 0.99);
    std::printf("registrar taking %d ms per receipt\n", delayMs);
    std::printf("one till:  %.3f orders/s, close median %.1f ms, p99 %.1f ms\n", rate1,
                percentile(one.closeMs, 0.5), percentile(one.closeMs, 0.99));
    std::printf("%d tills:  %.3f orders/s together, close median %.1f ms, p99 %.1f ms\n", tills,
                rateN, percentile(many.closeMs, 0.5), p99);
    std::printf("write transaction held per sale (its two transactions, the print between them "
                "not counted): median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                percentile(many.lockMs, 0.5), percentile(many.lockMs, 0.99),
                percentile(many.lockMs, 1.0));
    const bool rateOk = rateN >= 3 * rate1;
    const bool tailOk = p99 <= 1.5 * delayMs;
    std::printf("combined rate %.2f x one till (target >= 3): %s\n", rateN / rate1,
                rateOk ? "pass" : "FAIL");
    std::printf("p99 close %.2f x the receipt time (target <= 1.5): %s\n", p99 / delayMs,
                tailOk ? "pass" : "FAIL");
    return many.failed == 0 && rateOk && tailOk ? 0 : 1;
}

int runTillComparison(const char *self, int tills, int orders)
{
    const RunFigures one = runTills(self, 1, orders, 0);
    const RunFigures many = runTills(self, tills, orders, 0);
    const double rate1 = one.stored / one.seconds;
    const double rateN = many.stored / many.seconds;
    const double median1 = percentile(one.closeMs, 0.5);
    const double p99 = percentile(many.closeMs, 0.99);
    std::printf("one till:  %.1f orders/s, close median %.2f ms, p99 %.2f ms, lock held median "
                "%.2f ms\n",
                rate1, median1, percentile(one.closeMs, 0.99), percentile(one.lockMs, 0.5));
    std::printf("%d tills:  %.1f orders/s together, close median %.2f ms, p99 %.2f ms, lock "
                "held median %.2f ms, p99 %.2f ms\n",
                tills, rateN, percentile(many.closeMs, 0.5), p99, percentile(many.lockMs, 0.5),
                percentile(many.lockMs, 0.99));
    const bool rateOk = rateN >= 0.8 * rate1;
    const bool tailOk = p99 <= 5 * median1;
    std::printf("combined rate %.2f x one till (target >= 0.8): %s\n", rateN / rate1,
                rateOk ? "pass" : "FAIL");
    std::printf("p99 close %.2f x one till's median (target <= 5): %s\n", p99 / median1,
                tailOk ? "pass" : "FAIL");
    return many.failed == 0 && rateOk && tailOk ? 0 : 1;
}

} // namespace

BENCHMARK(BM_Close_ServerVariant)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Close_NoPrint)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Close_BareStatements)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Close_BareStatements_ServerRequest)
    ->Arg(5)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

int main(int argc, char **argv)
{
    if (argc == 6 && std::string(argv[1]) == "--worker")
        return runWorker(argv[2], argv[3], std::stoi(argv[4]), std::stoi(argv[5]));
    int tills = 0, orders = 200, fiscalDelayMs = 0;
    bool fiscalComparison = true; // --no-fiscal-comparison: the closing figures alone
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.starts_with("--tills="))
            tills = std::stoi(a.substr(8));
        else if (a.starts_with("--orders="))
            orders = std::stoi(a.substr(9));
        else if (a.starts_with("--fiscal-delay-ms="))
            fiscalDelayMs = std::stoi(a.substr(18));
        else if (a == "--no-fiscal-comparison")
            fiscalComparison = false;
        else
            rest.push_back(argv[i]);
    }
    if (tills > 0 && fiscalDelayMs > 0)
        return runFiscalTillComparison(argv[0], tills, orders, fiscalDelayMs);
    if (tills > 0)
        return runTillComparison(argv[0], tills, orders);
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const int fiscal = fiscalComparison ? runFiscalComparison() : 0;
    theWorld.reset();
    return fiscal;
}
