// What the closing benchmarks share: a shift with a 50-dish menu, orders as the payment screen
// hands them over, one till's connection and closing, tills started as processes of their own,
// and percentiles.
#pragma once

#include "closing/Closing.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "payment/PaymentKeypad.h"
#include "pricing/NumberFormat.h"
#include "support/RecordingDialogs.h"
#include "support/TestDatabase.h"

#include <algorithm>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <vector>

// Declared here so that startTill can hand each till process the benchmark's own environment.
extern char **environ;

namespace kassa::bench {

namespace fs = std::filesystem;

constexpr int Dishes = 50;
// Shift and Menu match the SMENA and SPISOK_MENU keys that seed inserts, and orderOf logs the till
// into them.
constexpr int64_t Shift = 7;
constexpr int64_t Menu = 1;

// seed and menuLine both price dishes here, so order lines match the stored menu rows: k = 1 gives
// 10 + 1 + 0.01 = 11.01, and k = 150 gives 10 + 150 + 0.50 = 160.50.
inline double dishPrice(int k)
{
    return 10 + k % 300 + (k % 100) / 100.0;
}

// All rows go in one write transaction, committed at the end. Every dish is in menu group 1, so a
// group row can be found from each dish's KOD_MENU_GROUP.
inline void seed(Database &db)
{
    Transaction tr(db, TransactionParams::write());
    Query(tr, "INSERT INTO SPISOK_MENU (KOD) VALUES (1)").execute();
    Query(tr, "INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (7, 1, 1)").execute();
    Query(tr, "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON) VALUES (1, 'admin', 0)").execute();
    Query(tr, "INSERT INTO MENU_GROUP (KOD, NAME_GROUP, KOD_PARTNER_CALC_PROGRAM, "
              "NAME_PARTNER_CALC_PROGRAM) VALUES (1, 'Горячее', 5, 'Кухня')")
        .execute();
    Query dish(tr, "INSERT INTO MENU_STR (KOD, KOD_MENU, KOD_BLUDO_CALC_PROGRAM, NAME, CENA, "
                   "STATUS, SECTION, MAX_PERCENT, KOD_MENU_GROUP) VALUES (:K, 1, :K, :N, :C, "
                   "'1', 1, 10, 1)");
    for (int k = 1; k <= Dishes; ++k) {
        dish.setInt("K", k);
        dish.setText("N", "Блюдо домашнее номер " + std::to_string(k));
        dish.setDouble("C", dishPrice(k));
        dish.execute();
    }
    tr.commit();
}

// Its screen callbacks do nothing, so a closing can run with no window.
struct NoScreen : ClosingScreen
{
    void ClearDishButtons() override {}
    void ReleaseOrderScreen() override {}
    void ResetAfterClose() override {}
};

inline DbfLine menuLine(int k, double kolvo)
{
    DbfLine l;
    l.KOD = k;
    l.NAME = "Блюдо домашнее номер " + std::to_string(k);
    l.CENA = dishPrice(k);
    l.KOLVO = kolvo;
    l.SECTION = 1;
    return l;
}

// The payment screen's values for these lines, paid in cash.
inline ClosingInput orderOf(std::vector<DbfLine> lines, const fs::path &folder,
                            ReceiptVariant variant)
{
    // The due sum comes from the same orderTotals calculation over the lines, with the default
    // pricing fields, and is also kept in kopecks.
    ClosingInput in;
    in.lines = std::move(lines);
    std::vector<LineInput> li;
    for (const DbfLine &l : in.lines)
        li.push_back({l.CENA, l.SECTION, *l.KOLVO, l.PERCENT2});
    const OrderTotals t = orderTotals(li, in.pricing, in.pricingSettings);
    in.SummaZakaz = t.due;
    in.totalKopecks = toKopecks(t.due);
    in.Panel1 = "100000";
    in.login.CurrentShiftKod = Shift;
    in.login.CurrentMenuKod = Menu;
    in.login.CurrentUserKod = 1;
    in.login.CurrentUserName = "admin";
    in.folder = folder;
    in.variant = variant;
    return in;
}

// An order of `lines` menu dishes, 1 to 3 of each.
inline ClosingInput order(int lines, const fs::path &folder, ReceiptVariant variant)
{
    std::vector<DbfLine> l;
    for (int k = 1; k <= lines; ++k)
        l.push_back(menuLine(k, 1 + k % 3));
    return orderOf(std::move(l), folder, variant);
}

// One till: its own connection, transactions, log and closing.
struct Till
{
    // Build order matters. The log writes through the write transaction, and the closing uses both
    // transactions, the log and the dialogs.
    Till(const ConnectParams &params, fs::path dir,
         int lockTimeoutSeconds = DefaultWriteLockTimeoutSeconds, FiscalDriver *fiscal = nullptr)
        : folder(std::move(dir))
    {
        db.open(params);
        read = std::make_unique<Transaction>(db, TransactionParams::read());
        write = std::make_unique<Transaction>(db, TransactionParams::write(lockTimeoutSeconds));
        log = std::make_unique<EventLog>(*write);
        log->setUser(1, "admin");
        closing =
            std::make_unique<OrderClosing>(ClosingServices{*read, *write, *log, dialogs, fiscal});
    }
    // Tears down in reverse of construction, so the closing and log go before the transactions
    // they use, and the transactions before db.
    ~Till()
    {
        closing.reset();
        log.reset();
        write.reset();
        read.reset();
    }

    Database db;
    fs::path folder;
    test::RecordingDialogs dialogs;
    std::unique_ptr<Transaction> read, write;
    std::unique_ptr<EventLog> log;
    std::unique_ptr<OrderClosing> closing;
    NoScreen screen;
};

// This program again, as a till process of its own with these arguments after its name.
inline pid_t startTill(const char *self, std::vector<std::string> args)
{
    // The strings stay alive until posix_spawn returns, so the char pointers taken from them stay
    // valid. The argv list ends with nullptr as exec requires.
    args.insert(args.begin(), self);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // On Linux /proc/self/exe names the running binary, so the child is this program whatever path
    // self holds.
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("a till process could not be started");
    return pid;
}

// Nearest rank by truncated index, and 0 for no samples. With 10 values, p = 0.5 takes index 5, p
// = 0.99 takes index 9, and p = 1.0 is clamped by the min to index 9, the maximum.
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::ranges::sort(v);
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

} // namespace kassa::bench
