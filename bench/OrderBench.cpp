// Speed of order entry against the local server, each figure beside the bare database work it
// stands on: a dish press on the window layout, the start-up loading of a 5,000-dish menu with
// all 405 cells filled, and the totals of a 100-line order.
#include "BenchProgram.h"
#include "app/Program.h"
#include "common/NetFile.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "login/Unit_Vhod.h"
#include "order/Unit_Main.h"
#include "order/Unit_P2.h"
#include "startup/DbPassword.h"
#include "startup/Unit_Base.h"
#include "support/RecordingDialogs.h"
#include "support/TestDatabase.h"
#include "tools/StaffSecrets.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <benchmark/benchmark.h>
#include <filesystem>

using namespace kassa;
namespace fs = std::filesystem;

namespace {

constexpr int MenuSize = 5000;

// One database, one program started and logged in, shared by every benchmark: the menu and
// all 405 cells of both layouts filled.
struct World : bench::BenchProgram
{
    World()
        : BenchProgram("bench", [](Transaction &tr) {
            bench::insertMenu(tr, MenuSize);
            Query cell(tr, "INSERT INTO MY_PARAM (NAME_PARAM, INTEGER_PARAM, STRING_PARAM, "
                           "FLOAT_PARAM) VALUES (:NP, :N, :K, 12632256)");
            for (int n = 1; n <= 405; ++n) {
                cell.setText("NP", "Panel" + std::to_string(n));
                cell.setInt("N", n);
                cell.setText("K", std::to_string(n * 7));
                cell.execute();
                if (n <= 216) {
                    cell.setText("NP", "2anel" + std::to_string(n));
                    cell.execute();
                }
            }
        })
    {
    }
};

std::unique_ptr<World> theWorld;

World &world()
{
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

void BM_DishPress_WindowLayout(benchmark::State &state)
{
    Program &p = *world().program;
    int n = 0;
    for (auto _ : state) {
        n = n % 20 + 1; // a growing order of up to 20 lines
        p.Form_Main->PressDishButton(n);
        p.Form_Main->ReleaseDishButton(n);
    }
}

// The same statements a press sends, bare through the database layer.
void BM_DishPress_BareStatements(benchmark::State &state)
{
    TForm_Base &base = *world().program->Form_Base;
    Query shift(base.TransactionRead, "SELECT KOD_MENU FROM SMENA WHERE STATUS < 10");
    for (auto _ : state) {
        if (base.TransactionWrite.active())
            base.TransactionWrite.rollback();
        base.TransactionWrite.start();
        shift.open();
        benchmark::DoNotOptimize(shift["KOD_MENU"].asText());
        shift.close();
        base.Log.WriteLog(LogModuleKassa, "Борщ, кол-во: 3, сумма: 36,75");
    }
}

void BM_StartupLoading_5000Dishes405Cells(benchmark::State &state)
{
    Program &p = *world().program;
    Transaction &read = p.Form_Base->TransactionRead;
    for (auto _ : state) {
        // The tables are made empty when the main screen is created, before the loading.
        state.PauseTiming();
        p.order->tables.recreate(p.folder);
        state.ResumeTiming();
        p.Form_Main->loadMenuTables(read);
        p.Form_P2->BuildP2Layout(read);
    }
}

void fetchAll(Transaction &read, const std::string &sql)
{
    Query q(read, sql);
    for (q.open(); !q.eof(); q.next())
        for (int i = 0; i < q.fieldCount(); ++i)
            benchmark::DoNotOptimize(q.field(i).value());
}

void BM_StartupLoading_BareFetch(benchmark::State &state)
{
    Transaction &read = world().program->Form_Base->TransactionRead;
    for (auto _ : state) {
        fetchAll(read, MenuStatement);
        fetchAll(read, cellRowsStatement(ButtonLayout::P2));
    }
}

void BM_RecalcOrderTotals_100Lines(benchmark::State &state)
{
    Program &p = *world().program;
    TForm_Main &m = *p.Form_Main;
    p.order->tables.emptyOrder();
    for (int k = 1; k <= 100; ++k)
        p.order->tables.TKassa.append(
            {k, "Блюдо " + std::to_string(k), 10.0 + k, 1.5, {}, {}, 1, 5});
    for (auto _ : state)
        m.RecalcOrderTotals();
}

} // namespace

BENCHMARK(BM_DishPress_WindowLayout)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DishPress_BareStatements)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_StartupLoading_5000Dishes405Cells)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_StartupLoading_BareFetch)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RecalcOrderTotals_100Lines)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theWorld.reset(); // the program's screens go before the application object
    return 0;
}
