// Speed of entry by scan and of the goods list on a 5,000-dish menu, each beside the bare
// statements it stands on; and a burst of reads handed over one by one.
#include "BenchProgram.h"
#include "app/Program.h"
#include "common/NetFile.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "login/Unit_Vhod.h"
#include "order/SpisokSearch.h"
#include "order/Unit_Main.h"
#include "order/Unit_Spisok.h"
#include "scanner/FakeScanner.h"
#include "scanner/Unit_fmMain.h"
#include "startup/DbPassword.h"
#include "startup/Unit_Base.h"
#include "support/RecordingDialogs.h"
#include "support/TestDatabase.h"
#include "tools/StaffSecrets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <benchmark/benchmark.h>
#include <filesystem>

using namespace kassa;
namespace fs = std::filesystem;

namespace {

constexpr int MenuSize = 5000;

struct World : bench::BenchProgram
{
    // Set by the control factory below once TfmMain calls it; the benchmarks push reads through
    // it.
    FakeScannerControl *scanner = nullptr;
    // Counts every code the hook hands to the main screen; the burst benchmark compares it before
    // and after.
    int handOvers = 0;

    World()
        : BenchProgram("scan-bench", [](Transaction &tr) { bench::insertMenu(tr, MenuSize); })
    {
        dialogs.boxes.clear(); // the start's own, such as no registrar here, are not the scans'
        // The host over a fake device, handing over as the program's does.
        Program &p = *program;
        // Replaces the program's scanner host with one over a fake control. The factory stores a
        // raw pointer to the control it creates.
        p.fmMain = std::make_unique<TfmMain>(
            [this] {
                auto c = std::make_unique<FakeScannerControl>();
                scanner = c.get();
                return c;
            },
            TfmMain::Hooks{[this, &p](const std::string &code) {
                               ++handOvers;
                               p.Form_Main->handOverScan(code);
                           },
                           [&p](const std::exception &e) { p.showGeneralError(e); },
                           {}});
        // The main screen is shown so that scans land on a visible grid.
        p.Form_Main->show();
    }
};

std::unique_ptr<World> theWorld;

World &world()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

// Read delivered to line in TKassa, grid refreshed, log committed; dishes spread over the menu.
void BM_ScanToLine(benchmark::State &state)
{
    World &w = world();
    int n = 0;
    for (auto _ : state) {
        n = n % 20 + 1; // a growing order of up to 20 lines
        // Codes 4600000000000 + n × 241 for n = 1 to 20, that is 4600000000241 up to
        // 4600000004820.
        w.scanner->read(std::to_string(4600000000000LL + n * 241));
    }
    // Any message box raised during the scans fails the run, with the text of the last one.
    if (!w.dialogs.boxes.empty())
        state.SkipWithError(w.dialogs.boxes.back().text.c_str());
}

void BM_ScanToLine_BareStatements(benchmark::State &state)
{
    TForm_Base &base = *world().program->Form_Base;
    for (auto _ : state) {
        // Each iteration opens a new write transaction and writes one log entry, rolling back the
        // one left from before.
        if (base.TransactionWrite.active())
            base.TransactionWrite.rollback();
        base.TransactionWrite.start();
        base.Log.WriteLog(LogModuleKassa, "Блюдо домашнее номер 241, кол-во: 3, сумма: 123,3");
    }
}

// 20 reads within 100 ms: every one handed over, none twice.
void BM_Burst20ReadsIn100ms(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state) {
        const int before = w.handOvers;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 20; ++i) {
            // Read i waits until i × 5 ms have passed, so the 20 reads span about 95 ms.
            // processEvents keeps the event loop turning in the gaps.
            while (clock.elapsed() < i * 5)
                QCoreApplication::processEvents();
            w.scanner->read(std::to_string(4600000000000LL + 1 + i));
        }
        w.program->fmMain->poll(); // the timed poll of the interval
        // Hand-overs of this burst alone, the difference from the count taken before it.
        state.counters["hand_overs"] = w.handOvers - before;
    }
}

void BM_GoodsList_Keystroke(benchmark::State &state)
{
    TForm_Spisok &s = *world().program->Form_Spisok;
    s.CB_Context->setChecked(true);
    s.E_Context->setEnabled(true);
    // Loads before the loop; the counter reports how many statements the keystrokes ran.
    const int loads = s.loads;
    for (auto _ : state)
        s.E_ContextKeyUp();
    // Stopped so that the reload armed by the last keystroke does not run during a later
    // benchmark.
    s.Timer1.stop();
    state.counters["statements"] = s.loads - loads;
}

void reloadWith(benchmark::State &state, const char *text)
{
    TForm_Spisok &s = *world().program->Form_Spisok;
    // Search is switched on only for non-empty text, so the empty case reloads the whole list.
    s.CB_Context->setChecked(*text != 0);
    s.E_Context->setText(QString::fromUtf8(text));
    for (auto _ : state)
        s.loadList();
    // Rows of the last load.
    state.counters["rows"] = static_cast<double>(s.rows.size());
}

void bareFetch(benchmark::State &state, const char *text)
{
    Program &p = *world().program;
    // The empty text takes the all-goods statement and any other text the search statement, both
    // bound to the logged-in menu.
    Query q(p.Form_Base->TransactionRead, *text ? SpisokSearchStatement : SpisokAllStatement);
    q.setInt("KM", p.login.CurrentMenuKod);
    if (*text)
        q.setText("PAT", likeContainsPattern(QString::fromUtf8(text).toUpper().toStdString()));
    for (auto _ : state) {
        for (q.open(); !q.eof(); q.next())
            for (int i = 0; i < q.fieldCount(); ++i)
                benchmark::DoNotOptimize(q.field(i).value());
        q.close();
    }
}

void BM_GoodsList_ReloadAll(benchmark::State &state)
{
    reloadWith(state, "");
}
void BM_GoodsList_ReloadAll_BareFetch(benchmark::State &state)
{
    bareFetch(state, "");
}
void BM_GoodsList_ReloadSearch(benchmark::State &state)
{
    reloadWith(state, "номер 12");
}
void BM_GoodsList_ReloadSearch_BareFetch(benchmark::State &state)
{
    bareFetch(state, "номер 12");
}

} // namespace

// Five repetitions, with only their mean, median and spread reported.
BENCHMARK(BM_ScanToLine)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_ScanToLine_BareStatements)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
// Exactly five bursts, since each one takes at least the 95 ms of its spacing.
BENCHMARK(BM_Burst20ReadsIn100ms)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GoodsList_Keystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GoodsList_ReloadAll)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_GoodsList_ReloadAll_BareFetch)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_GoodsList_ReloadSearch)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_GoodsList_ReloadSearch_BareFetch)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Destroys the program's screens while the application object still exists.
    theWorld.reset();
    return 0;
}
