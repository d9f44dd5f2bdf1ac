// What the closing tests share: a seeded shift and menu, orders, the screen's side as a log of
// steps, the registrar emulator in a folder, and the other till that must never wait.
#pragma once

#include "closing/Closing.h"
#include "closing/ClosingReceipt.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "fiscal/FiscalDriver.h"
#include "payment/PaymentKeypad.h"
#include "pricing/NumberFormat.h"
#include "support/BuildPaths.h"
#include "support/TestDatabase.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ibase.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kassa::test {

namespace fs = std::filesystem;

constexpr int64_t Shift = 7;
constexpr int64_t Menu = 3;
constexpr int32_t Cashier = 5;

inline void exec(Database &db, const std::string &sql)
{
    Transaction tr(db, TransactionParams::write());
    Query q(tr, sql);
    q.execute();
    tr.commit();
}

// A shift with its menu: three dishes of one group and one whose group is gone.
inline void seed(Database &db)
{
    for (const char *sql : {
             "INSERT INTO PERSON (KOD, FIO, LOGIN, STATUS_PERSON) VALUES (5, 'Кассир', 'kassir', "
             "2)",
             "INSERT INTO SPISOK_MENU (KOD, NAME) VALUES (3, 'Обед')",
             "INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (7, 3, 1)",
             "INSERT INTO MENU_GROUP (KOD, NAME_GROUP, KOD_PARTNER_CALC_PROGRAM, "
             "NAME_PARTNER_CALC_PROGRAM) VALUES (40, 'Горячее', 900, 'Кухня №1')",
             "INSERT INTO MENU_STR (KOD, KOD_MENU, KOD_BLUDO_CALC_PROGRAM, NAME, CENA, STATUS, "
             "MAX_PERCENT, KOD_MENU_GROUP) VALUES (101, 3, 11, 'Борщ', 100, '1', 5, 40)",
             "INSERT INTO MENU_STR (KOD, KOD_MENU, KOD_BLUDO_CALC_PROGRAM, NAME, CENA, STATUS, "
             "MAX_PERCENT, KOD_MENU_GROUP) VALUES (102, 3, 12, 'Котлета по-киевски', 12.34, '1', "
             "0, 40)",
             "INSERT INTO MENU_STR (KOD, KOD_MENU, KOD_BLUDO_CALC_PROGRAM, NAME, CENA, STATUS, "
             "MAX_PERCENT, KOD_MENU_GROUP) VALUES (103, 3, 13, 'Компот', 5.05, '1', 0, 40)",
             "INSERT INTO MENU_STR (KOD, KOD_MENU, KOD_BLUDO_CALC_PROGRAM, NAME, CENA, STATUS, "
             "MAX_PERCENT, KOD_MENU_GROUP) VALUES (104, 3, 14, 'Хлеб', 0.1, '1', 0, 999)",
         })
        exec(db, sql);
}

inline DbfLine dish(int64_t kod, std::string name, double cena, double kolvo, int percent2 = 0)
{
    DbfLine l;
    l.KOD = kod;
    l.NAME = std::move(name);
    l.CENA = cena;
    l.KOLVO = kolvo;
    l.PERCENT2 = percent2;
    return l;
}

// The screen's side, as a log of the steps in the order they were called.
struct RecordingScreen : ClosingScreen
{
    void ClearDishButtons() override { steps.push_back("ClearDishButtons"); }
    void ReleaseOrderScreen() override { steps.push_back("ReleaseOrderScreen"); }
    void ResetAfterClose() override { steps.push_back("ResetAfterClose"); }
    void pressReset() override { steps.push_back("pressReset"); }
    void untickSummaKassa() override { steps.push_back("untickSummaKassa"); }
    void setMoneyDisplay(const std::string &text) override { steps.push_back("Panel1=" + text); }
    void couponsPrinted() override { steps.push_back("couponsPrinted"); }
    void endProgram() override { steps.push_back("endProgram"); }
    void resetPricing() override { steps.push_back("resetPricing"); }

    bool reset() const { return std::ranges::find(steps, "ResetAfterClose") != steps.end(); }
    std::vector<std::string> steps;
};

struct OrderSpec
{
    OrderSpec(std::vector<DbfLine> l = {}, OrderPricingState p = {},
              MarkupMode m = MarkupMode::WholeOrder)
        : lines(std::move(l))
        , pricing(std::move(p))
        , mode(m)
    {
    }
    std::vector<DbfLine> lines;
    OrderPricingState pricing;
    MarkupMode mode;
};

// A receipt printer that keeps every receipt it is asked for, the server's part read through
// `read` as the station's printers read it. Nothing may be held while a receipt prints: the
// printers show their own boxes.
struct KeptReceipts : ReceiptPrinter
{
    struct Receipt
    {
        int64_t key = 0;
        bool owed = false; // printed from a kept sale's record
        ReceiptData data;
    };

    KeptReceipts(Transaction &read, const Transaction &write)
        : read(read)
        , write(write)
    {
    }

    bool print(const ClosedOrder &order) override
    {
        EXPECT_FALSE(write.active()) << "a receipt printed with the write transaction active";
        receipts.push_back({order.result.OrderKey, false, readReceiptData(order, read, {}, {})});
        return answer;
    }
    bool printOwed(const ReceiptData &closingPart, int64_t orderKey) override
    {
        EXPECT_FALSE(write.active()) << "a receipt printed with the write transaction active";
        if (unreadable)
            throw std::runtime_error(*unreadable);
        ReceiptData d = closingPart;
        readReceiptServerPart(d, read, orderKey);
        receipts.push_back({orderKey, true, d});
        return answer;
    }

    // The receipts printed for one order.
    std::vector<Receipt> of(int64_t key) const
    {
        std::vector<Receipt> r;
        for (const Receipt &receipt : receipts)
            if (receipt.key == key)
                r.push_back(receipt);
        return r;
    }

    Transaction &read;
    const Transaction &write;
    bool answer = true;                    // what a print returns
    std::optional<std::string> unreadable; // an owed receipt's server part fails with this
    std::vector<Receipt> receipts;
};

// The registrar emulator in the folder, as the till loads it.
inline std::unique_ptr<FiscalDriver> emulatorIn(const fs::path &dir)
{
    fs::copy_file(kassa::test::built::fprnPlugin, dir / "AddIn.FprnM45.so");
    return createFiscalDriver(dir);
}

inline void emulatorFails(const fs::path &dir, const std::string &member)
{
    std::ofstream(dir / "fprn-emulator.ini", std::ios::trunc)
        << "fail=" << member << ": Нет бумаги\n";
}

// What another till does while ours shows a box: write an order and a log entry without
// waiting. Any lock this till still held would fail it at once. `waitSeconds` gives the server
// that long to notice a till whose connection was cut and to let go of what it held.
inline bool otherTillWrites(const TestDatabase &t, int waitSeconds = 0)
{
    Database other;
    t.openOther(other);
    Transaction tr(other, waitSeconds > 0
                              ? TransactionParams::write(waitSeconds)
                              : TransactionParams{{isc_tpb_version3, isc_tpb_write,
                                                   isc_tpb_consistency, isc_tpb_nowait}});
    try {
        Query z(tr, "INSERT INTO ZAKAZ (KOD) VALUES (-1)");
        z.execute();
        Query l(tr,
                "INSERT INTO MY_LOG (K_LOGIN, NAME_PERSON, ARM, TEXT) VALUES ('0', '', 'x', 'y')");
        l.execute();
        tr.rollback();
        return true;
    } catch (const DbError &) {
        return false;
    }
}

inline int64_t countRows(Database &db, const std::string &sql)
{
    Transaction tr(db, TransactionParams::read());
    Query q(tr, sql);
    q.open();
    return q.field(0).asInt64();
}

// The payment screen's values for an order, its total as the order screen shows it.
inline ClosingInput orderInput(const OrderSpec &spec, ReceiptVariant variant,
                               const fs::path &folder)
{
    ClosingInput in;
    in.lines = spec.lines;
    in.pricing = spec.pricing;
    in.pricingSettings.MarkupMode = spec.mode;
    std::vector<LineInput> li;
    for (const DbfLine &l : spec.lines)
        li.push_back({l.CENA, l.SECTION, l.KOLVO.value_or(0), l.PERCENT2});
    const OrderTotals t = orderTotals(li, in.pricing, in.pricingSettings);
    in.pricing.OrderMarkupSum = t.OrderMarkupSum;
    in.SummaZakaz = t.due;
    in.totalKopecks = toKopecks(t.due);
    in.login.CurrentShiftKod = Shift;
    in.login.CurrentMenuKod = Menu;
    in.login.CurrentUserKod = Cashier;
    in.login.CurrentUserName = "kassir";
    in.folder = folder;
    in.TimeSeparator = ':';
    in.variant = variant;
    return in;
}

} // namespace kassa::test
