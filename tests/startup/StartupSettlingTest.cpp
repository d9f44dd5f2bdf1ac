// The whole program started over sales an earlier run kept on this till's disk: they are settled
// by the start itself, before the login screen shows, each the way its record says it went.
#include "closing/PendingOrders.h"
#include "closing/PendingSales.h"
#include "support/BuildPaths.h"
#include "support/ProgramFixture.h"
#include "support/TillChecks.h"

#include <fstream>
#include <unistd.h>

using namespace kassa;
using namespace kassa::test;

namespace {

constexpr int64_t KeptKey = 900;

// A sale of one Борщ by the cashier, as the closing keeps it.
PendingOrder keptSale(PendingPhase phase)
{
    PendingOrder p;
    p.phase = phase;
    p.zakaz.KOD = KeptKey;
    p.zakaz.KOD_SMENA = 7;
    p.zakaz.KOD_MENU = 1;
    p.zakaz.KOD_PERSON = 3;
    p.zakaz.serverNow = DbTimestamp{{2026, 12, 13}, {10, 20, 30, 0}};
    p.zakaz.SUMMA = 12.25;
    ZakazStrRow line;
    line.KOD_BLUDO_CALC = 101;
    line.KOLVO = 1;
    line.CENA = 12.25;
    line.KOD_BLUDO = 1;
    line.NAME_BLUDO = "Борщ";
    p.lines = {line};
    p.LogText = "Текущий заказ закрыт на сумму 12,25. Сумма заказа 12,25";
    p.userKod = 3;
    p.userLogin = "kassir";
    return p;
}

class StartupSettling : public ProgramFixture
{
protected:
    static int64_t count(TestDatabase &t, const std::string &sql)
    {
        Transaction tr(t.db(), TransactionParams::read());
        Query q(tr, sql);
        q.open();
        return q.field(0).asInt64();
    }
};

} // namespace

TEST_F(StartupSettling, KeptSalesAreSettledBeforeTheLogin)
{
    enum class Server
    {
        Lacks, // the commit never reached the server
        Has,   // the server committed, the answer was lost
    };
    struct Case
    {
        const char *name;
        PendingPhase phase;
        bool serverVariant; // a print request goes with the order
        bool owesPageReceipt;
        Server server;
        int64_t storedAtLogin; // orders with the kept key on the server when the login shows
        bool recordLeft;       // the record is still on the disk then
    };
    const Case cases[] = {
        {"printed sale the server never got is stored", PendingPhase::Printed, true, false,
         Server::Lacks, 1, false},
        {"printed sale the server has is not stored twice", PendingPhase::Printed, true, false,
         Server::Has, 1, false},
        // No printer is attached before the payment screen: the order goes now, the receipt at
        // the next closing.
        {"page sale owing its receipt is stored and kept for it", PendingPhase::Printed, false,
         true, Server::Lacks, 1, true},
        // The registrar shows no open check: CloseCheck went through, the receipt is out.
        {"fiscal sale cut at its CloseCheck is stored", PendingPhase::Closing, false, false,
         Server::Lacks, 1, false},
        // Kept before the check was opened, and the registrar holds none: nothing printed.
        {"fiscal sale whose check never opened is dropped", PendingPhase::Printing, false, false,
         Server::Lacks, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase t;
        seedStaff(t);
        seedMenu(t);
        fs::remove_all(folder);
        fs::create_directories(folder / "run");
        useDatabase(t);
        fs::copy_file(kassa::test::built::fprnPlugin, folder / "AddIn.FprnM45.so");
        std::ofstream(folder / "fprn-emulator-state.txt") << "session_opened=1\n";

        PendingOrder sale = keptSale(c.phase);
        if (c.serverVariant)
            sale.action = ActionRow{10, 10, 3};
        if (c.owesPageReceipt) {
            OwedReceipt owed;
            owed.printer = OwedPrinter::Page;
            owed.closingPart.MoneyGiven = 20;
            sale.receipt = owed;
        }
        if (c.server == Server::Has) {
            Transaction write(t.db(), TransactionParams::write());
            RecordingDialogs quiet;
            ASSERT_NO_THROW(PendingSales(folder, write, quiet).server().storeWhole(sale));
        }
        writePending(folder, sale);
        ASSERT_EQ(listPending(folder).size(), 1u);
        dialogs.boxes.clear();

        int64_t storedAtLogin = -1;
        bool recordAtLogin = false;
        bool heldAtLogin = true;
        runProgram({atLogin([&](Program &p) {
            storedAtLogin =
                count(t, "SELECT COUNT(*) FROM ZAKAZ WHERE KOD = " + std::to_string(KeptKey) +
                             " AND STATUS = 5");
            recordAtLogin = !listPending(folder).empty();
            heldAtLogin = !otherTillCanLog(t);
            p.endProgram();
        })});

        EXPECT_EQ(storedAtLogin, c.storedAtLogin);
        EXPECT_EQ(recordAtLogin, c.recordLeft);
        EXPECT_FALSE(heldAtLogin) << "the start holds the write transaction at the login";
        // Once on the server, whole and with its own log entry; never twice.
        const int64_t stored = c.storedAtLogin;
        EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ZAKAZ"), stored);
        EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ZAKAZ_STR WHERE KOD_ZAKAZ = " +
                               std::to_string(KeptKey) + " AND NAME_BLUDO = 'Борщ'"),
                  stored);
        EXPECT_EQ(count(t, "SELECT COUNT(*) FROM MY_LOG WHERE TEXT = '" + sale.LogText +
                               "' AND K_LOGIN = '3'"),
                  stored);
        EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ACTIONS_TURN WHERE KOD_ZAKAZ = " +
                               std::to_string(KeptKey)),
                  c.serverVariant ? stored : 0);
        if (c.owesPageReceipt) {
            const auto left = listPending(folder);
            ASSERT_EQ(left.size(), 1u);
            const auto kept = parsePending(readFileBytes(left[0]).value_or(""));
            ASSERT_TRUE(kept);
            EXPECT_TRUE(kept->receipt) << "the receipt is still owed";
        }
        // The start tells nothing of a sale it settled; only the missing-driver box may show.
        for (const auto &box : dialogs.boxes)
            EXPECT_EQ(box.text.find(std::to_string(KeptKey)), std::string::npos) << box.text;
        if (HasFailure())
            break;
    }
}

// Another user of the computer put a "printed" sale where this till keeps its records: the
// start never stores it, and says why.
TEST_F(StartupSettling, ARecordAnotherUserPutIsNeverStored)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    useDatabase(t);
    writePending(folder, keptSale(PendingPhase::Printed));
    for (const fs::path &p : {folder / "pending", listPending(folder).at(0)})
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    runProgram({atLogin([](Program &p) { p.endProgram(); })});
    EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ZAKAZ"), 0) << "a forged sale was stored";
    bool told = false;
    for (const std::string &text : dialogs.texts())
        told = told || text.find((folder / "pending").string()) != std::string::npos;
    EXPECT_TRUE(told) << "the refusal is not shown";
}
