// What the closing stores of an assigned account and of a markup with the longest name.
#include "closing/Closing.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "pricing/Accounts.h"
#include "pricing/Markups.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace kassa;
using namespace kassa::test;

namespace {

// Each of the three screen hooks does nothing, so close() runs without any interface and the test
// judges the result only by the rows it reads back.
struct QuietScreen : ClosingScreen
{
    void ClearDishButtons() override {}
    void ReleaseOrderScreen() override {}
    void ResetAfterClose() override {}
};

} // namespace

TEST(AccountClosing, StoredWithTheOrder)
{
    // Seeds cashier 5, menu 3 and open shift 7 on that menu. It also seeds dish 101 at 100 with
    // MAX_PERCENT 5, and account 9 with a 10 % discount, TIP_SKIDKI 1 and USE_NAC 'N', which keeps
    // the markup already in force.
    TestDatabase t;
    for (const char *sql : {
             "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON) VALUES (5, 'kassir', 2)",
             "INSERT INTO SPISOK_MENU (KOD) VALUES (3)",
             "INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (7, 3, 1)",
             "INSERT INTO MENU_GROUP (KOD, NAME_GROUP) VALUES (40, 'Горячее')",
             "INSERT INTO MENU_STR (KOD, KOD_MENU, KOD_BLUDO_CALC_PROGRAM, NAME, CENA, STATUS, "
             "MAX_PERCENT, KOD_MENU_GROUP) VALUES (101, 3, 11, 'Борщ', 100, '1', 5, 40)",
             "INSERT INTO LS (KOD, FIO, SUMMA, PERCENT, TIP, TIP_SKIDKI, USE_NAC, PERCENT_NAC) "
             "VALUES (9, 'Петров', 0, 10, 1, 1, 'N', 0)",
         })
        exec(t.db(), sql);
    // Reads and writes go through separate transactions, and the event log writes its entries
    // through the write one.
    Transaction read(t.db(), TransactionParams::read());
    Transaction write(t.db(), TransactionParams::write(1));
    EventLog log(write);
    log.setUser(5, "kassir");

    // The longest markup name the markup list holds, then the account.
    std::string longName;
    // The name is 250 copies of one letter. The markup code must store it and hand it back
    // unchanged.
    for (int i = 0; i < 250; ++i)
        longName += "Ж";
    // The percent is passed as text. The list then holds only this markup, so at(0) is the one
    // applied at 10 % under the long name.
    addMarkup(write, log, longName, "10");
    OrderPricingState pricing;
    const std::vector<MarkupRow> markups = loadMarkups(read);
    applyMarkup(pricing, &markups.at(0));
    Query q(read, AccountListStatement);
    q.open();
    // Empty settings turn off the period sum, so the account's own 10 % is used. With USE_NAC 'N'
    // the long-name markup stays on the order.
    assignAccount(readAccounts(q).at(0), pricing, {}, read, write, log);

    ClosingInput in;
    DbfLine line;
    // Code 11 is the KOD_BLUDO_CALC_PROGRAM of menu row 101. PERCENT2 carries the dish's 5 % cap.
    line.KOD = 11;
    line.NAME = "Борщ";
    line.CENA = 100;
    line.KOLVO = 1;
    line.PERCENT2 = 5;
    in.lines = {line};
    in.pricing = pricing;
    const OrderTotals totals =
        orderTotals(std::vector<LineInput>{{100, 0, 1, 5}}, in.pricing, in.pricingSettings);
    in.pricing.OrderMarkupSum = totals.OrderMarkupSum;
    in.SummaZakaz = totals.due; // 95.00 capped at the dish's 5 %, plus 10.00 on the whole order
    // This must agree with the due sum: 105.00 roubles is 10500 kopecks.
    in.totalKopecks = 10500;
    in.login.CurrentShiftKod = 7;
    in.login.CurrentMenuKod = 3;
    in.login.CurrentUserKod = 5;
    in.login.CurrentUserName = "kassir";
    TempFolder folder;
    in.folder = folder.path();
    in.variant = ReceiptVariant::Server;
    RecordingDialogs dialogs;
    QuietScreen screen;
    OrderClosing closing({read, write, log, dialogs, nullptr});
    const ClosingResult r = closing.close(in, screen);
    // If closing fails, the last dialog text is printed so the reason shows in the test output.
    ASSERT_TRUE(r.closed()) << (dialogs.boxes.empty() ? "" : dialogs.boxes.back().text);

    Query z(read, "SELECT KOD_LS, TIP_LS, PERCENT, FLAG_SKIDKA, NAME_NACENKA, PERCENT_NACENKA "
                  "FROM ZAKAZ");
    z.open();
    ASSERT_FALSE(z.eof());
    EXPECT_EQ(z["KOD_LS"].asInt64(), 9);
    EXPECT_EQ(z["TIP_LS"].asInt64(), 1);
    EXPECT_EQ(z["PERCENT"].asInt64(), 10);
    EXPECT_EQ(z["FLAG_SKIDKA"].asInt64(), 1);
    // The name is compared whole against the 250-letter string it was added with.
    EXPECT_EQ(z["NAME_NACENKA"].asText(), longName);
    EXPECT_EQ(z["PERCENT_NACENKA"].asInt64(), 10);
    Query s(read, "SELECT PERCENT, ENABLE_PERCENT FROM ZAKAZ_STR");
    s.open();
    ASSERT_FALSE(s.eof());
    // The line keeps 5 % rather than the account's 10 %, because TIP_SKIDKI 1 caps the discount at
    // the dish maximum.
    EXPECT_EQ(s["PERCENT"].asInt64(), 5) << "capped by the dish";
    EXPECT_EQ(s["ENABLE_PERCENT"].asInt64(), 1);
}
