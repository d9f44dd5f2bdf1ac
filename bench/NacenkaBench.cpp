// Speed of the markups and accounts dialog against the local server: a keystroke of the account
// search, the search after its pause beside the bare fetch of its statement, the period sum of
// one account over 200,000 orders with its plan, and a markup applied to a 100-line order.
#include "BenchProgram.h"
#include "app/Program.h"
#include "common/NetFile.h"
#include "db/Query.h"
#include "login/Unit_Vhod.h"
#include "order/Unit_Main.h"
#include "pricing/Accounts.h"
#include "pricing/Markups.h"
#include "pricing/Unit_Nacenka.h"
#include "startup/DbPassword.h"
#include "startup/Unit_Base.h"
#include "support/RecordingDialogs.h"
#include "support/TestDatabase.h"
#include "tools/StaffSecrets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>

using namespace kassa;
namespace fs = std::filesystem;

namespace {

constexpr int Accounts = 10000;
constexpr int Orders = 200000;
// Orders go to account MOD(I, 1000) + 1, so this account takes the orders with I = 321, 1321, …,
// 199321, which makes 200 of the 200,000.
constexpr int PeriodAccount = 321; // one of the thousand accounts with orders
// Matches the fixed end date in the order insert below, so the period ends on the day the newest
// orders were opened.
const DbDate Today{2024, 6, 30};

// Seeds one database and starts one program for it, shared by every benchmark here; the lambda
// fills the tables inside the transaction it is given.
struct World : bench::BenchProgram
{
    World()
        : BenchProgram("nacenka-bench", [](Transaction &tr) {
            Query(tr, "INSERT INTO MY_PARAM (NAME_PARAM, INTEGER_PARAM) VALUES ('PERIOD', 1)")
                .execute();
            Query(tr, "INSERT INTO MY_PARAM (NAME_PARAM, INTEGER_PARAM) VALUES ('DAYS', 30)")
                .execute();
            // Accounts with names of a few common surnames, and a year of orders spread over a
            // thousand of them; the numbers come from a cross join of digits.
            std::string digits = "(SELECT 0 N FROM RDB$DATABASE";
            // digits is a ten-row derived table of 0 to 9, built from the one-row RDB$DATABASE.
            for (int d = 1; d <= 9; ++d)
                digits += " UNION ALL SELECT " + std::to_string(d) + " FROM RDB$DATABASE";
            digits += ")";
            const std::string numbers =
                "(SELECT A.N + 10 * B.N + 100 * C.N + 1000 * D.N + 10000 * E.N + 100000 * F.N + 1 "
                "AS I FROM " +
                digits + " A, " + digits + " B, " + digits + " C, " + digits + " D, " + digits +
                " E, " + digits + " F) X ";
            // The surname is picked by MOD(I, 5) and the number is appended, so I = 1232 gives
            // 'Сидоров 1232', the single account BM_Search_One looks for, and MOD(I, 5) = 3 gives
            // the 2,000 'Ёлкин' accounts.
            Query(tr, "INSERT INTO LS (KOD, FIO, SUMMA, PERCENT, TIP, TIP_SKIDKI, USE_NAC, "
                      "PERCENT_NAC) SELECT I, DECODE(MOD(I, 5), 0, 'Иванов ', 1, 'Петрова ', 2, "
                      "'Сидоров ', 3, 'Ёлкин ', 'Смирнова ') || I, MOD(I, 7000), MOD(I, 10), 1, "
                      "MOD(I, 2), 'N', 0 FROM " +
                          numbers + "WHERE I <= " + std::to_string(Accounts))
                .execute();
            // Each of accounts 1 to 1,000 gets 200 orders, opened MOD(I, 365) days before the
            // fixed date, each with KASSA 100.10 and STATUS 3.
            Query(tr, "INSERT INTO ZAKAZ (KOD, KOD_LS, DATE_OPEN, KASSA, STATUS) SELECT I, "
                      "MOD(I, 1000) + 1, DATEADD(-MOD(I, 365) DAY TO DATE '2024-06-30'), 100.10, 3 "
                      "FROM " +
                          numbers + "WHERE I <= " + std::to_string(Orders))
                .execute();
        })
    {
    }
};

std::unique_ptr<World> theWorld;

World &world()
{
    // The first call seeds and starts the program. main calls this before running, so no
    // benchmark's timing includes the seeding.
    if (!theWorld)
        theWorld = std::make_unique<World>();
    return *theWorld;
}

TForm_Nacenka &accountsTab(bool search, const char *text)
{
    TForm_Nacenka &n = *world().program->Form_Nacenka;
    n.CB_Context->setChecked(search);
    n.E_Context->setEnabled(search);
    n.E_Context->setText(QString::fromUtf8(text));
    return n;
}

void BM_SearchKeystroke(benchmark::State &state)
{
    TForm_Nacenka &n = accountsTab(true, "");
    // A keystroke must only arm the pause timer. The search counter taken here shows whether any
    // statement ran inside the loop.
    const int before = n.searchRuns();
    for (auto _ : state)
        n.E_ContextKeyUp();
    // Stopped so that the search armed by the last keystroke does not fire later, during another
    // benchmark.
    n.Timer_Search.stop();
    if (n.searchRuns() != before)
        state.SkipWithError("a keystroke ran a statement");
}

void searchAfterPause(benchmark::State &state, const char *text)
{
    // Calls Search directly, as the timer would after the pause, so each iteration runs the
    // statement and fills the dialog's list.
    TForm_Nacenka &n = accountsTab(true, text);
    for (auto _ : state)
        n.Search();
    // Rows of the last search: 10,000 for the empty text, the 'Ёлкин' fifth, or the one account.
    state.counters["rows"] = static_cast<double>(n.accounts().size());
}

void bareFetch(benchmark::State &state, const char *text)
{
    // The dialog's own statement, with every field of every row read but no dialog work. Set
    // beside searchAfterPause, it separates the database cost from the cost of the form.
    Query q(world().program->Form_Base->TransactionRead, AccountSearchStatement);
    q.setText("P", likeContainsPattern(text));
    int rows = 0;
    for (auto _ : state) {
        rows = 0;
        // rows restarts each iteration, so the counter reports one pass and not a running total.
        for (q.open(); !q.eof(); q.next(), ++rows)
            for (int i = 0; i < q.fieldCount(); ++i)
                benchmark::DoNotOptimize(q.field(i).value());
        q.close();
    }
    state.counters["rows"] = rows;
}

void BM_Search_All10000(benchmark::State &state)
{
    searchAfterPause(state, "");
}
void BM_Search_All10000_BareFetch(benchmark::State &state)
{
    bareFetch(state, "");
}
void BM_Search_Fifth(benchmark::State &state)
{
    searchAfterPause(state, "ёлкин");
}
void BM_Search_Fifth_BareFetch(benchmark::State &state)
{
    bareFetch(state, "ёлкин");
}
void BM_Search_One(benchmark::State &state)
{
    searchAfterPause(state, "сидоров 1232");
}
void BM_Search_One_BareFetch(benchmark::State &state)
{
    bareFetch(state, "сидоров 1232");
}

void BM_PeriodSum_200000Orders(benchmark::State &state)
{
    Transaction &read = world().program->Form_Base->TransactionRead;
    double sum = 0;
    for (auto _ : state)
        sum = periodPurchaseSum(read, PeriodAccount, Today, 30);
    state.counters["sum"] = sum;
}

void BM_MarkupApplied_100Lines(benchmark::State &state)
{
    std::vector<LineInput> lines;
    // The first field is 10 + k + (k % 100)/100, so k = 5 gives 15.05 and k = 100 gives 110. The
    // other fields cycle through k % 7 and k % 15.
    for (int k = 1; k <= 100; ++k)
        lines.push_back({10.0 + k + (k % 100) / 100.0, k % 7, 1.5, k % 15});
    PricingSettings perLine;
    perLine.MarkupMode = MarkupMode::PerLine;
    perLine.RoundLines = true;
    perLine.NoLineMarkup[2] = true;
    const MarkupRow markup{1, "Банкет", 15};
    for (auto _ : state) {
        // The state is built fresh on each pass, so the markup is applied to the same starting
        // discount every time and nothing carries over between iterations.
        OrderPricingState s;
        s.DiscountOn = true;
        s.DiscountPercent = 10;
        applyMarkup(s, &markup);
        // The grid's lines and the totals, as the order screen recomputes them.
        for (const LineInput &l : lines)
            benchmark::DoNotOptimize(priceLine(l, s, perLine));
        benchmark::DoNotOptimize(orderTotals(lines, s, perLine));
    }
}

} // namespace

BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);
// MinTime(2) keeps each statement-bound benchmark running for at least two seconds.
BENCHMARK(BM_Search_All10000)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Search_All10000_BareFetch)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Search_Fifth)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Search_Fifth_BareFetch)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Search_One)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Search_One_BareFetch)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PeriodSum_200000Orders)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_MarkupApplied_100Lines)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    world();
    {
        // Printed once before the runs, so the output records how the server executes the period
        // sum beside its timing.
        Query q(world().program->Form_Base->TransactionRead, PeriodSumStatement);
        std::printf("Period sum plan:%s\n", q.plan().c_str());
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theWorld.reset(); // the program's screens go before the application object
    return 0;
}
