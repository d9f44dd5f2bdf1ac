// The program on the station's own database user (DbUser.txt): it connects as that user with
// the till's role, works, and through its own connection cannot forge a status. The program's
// other suites run once more this way (as_till_user.* in ctest); DROP DATABASE by that user is
// in TillUserTest.
#include "db/DbError.h"
#include "startup/Unit_Base.h"
#include "support/ProgramFixture.h"

#include <ibase.h>

using namespace kassa;
using namespace kassa::test;

namespace {

// The server's answer to `sql` on the program's own connection: "done" or "no right".
std::string tryOnTillsConnection(Program &p, const std::string &sql)
{
    try {
        Transaction tr(p.Form_Base->MyDB, TransactionParams::write(1));
        Query(tr, sql).execute();
        tr.rollback();
        return "done";
    } catch (const DbError &e) {
        return e.hasCode(isc_no_priv) ? "no right" : e.what();
    }
}

} // namespace

TEST_F(ProgramFixture, TillWorksAsItsOwnUserWhoCannotForgeTheStaff)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    useDatabase(t);
    useTillUser(t.tillUser());
    std::string forged = "F of kassir";
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "kassir", "kassir1"); }),
        atMainScreen([&](Program &p) {
            {
                Transaction tr(p.Form_Base->MyDB, TransactionParams::read());
                Query who(tr, "SELECT CURRENT_USER, CURRENT_ROLE FROM RDB$DATABASE");
                who.open();
                EXPECT_EQ(who.field(0).asText(), t.tillUser().name());
                EXPECT_EQ(who.field(1).asText(), std::string(TillRoleName));
            }
            // A cashier made an administrator behind the back office: the status and its
            // check value rewritten through the till's own connection.
            forged = tryOnTillsConnection(
                p, "UPDATE PERSON SET STATUS_PERSON = 0, F = 'forged' WHERE KOD = 3");
            EXPECT_EQ(tryOnTillsConnection(p, "DELETE FROM MY_LOG"), "no right");
            // The till's own work goes on: a dish press is logged as that user.
            p.Form_Main->PressDishButton(1);
            p.Form_Main->ReleaseDishButton(1);
            EXPECT_TRUE(p.order->isOpen());
            p.endProgram();
        }),
    });
    EXPECT_EQ(forged, "no right");
    Transaction tr(t.db(), TransactionParams::read());
    Query kassir(tr, "SELECT STATUS_PERSON FROM PERSON WHERE KOD = 3");
    kassir.open();
    EXPECT_EQ(kassir.field(0).asInt(), 2) << "the status was changed";
    const auto log = logLines(t);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "3|kassir|Открытие программы \"Касса\". Пользователь << kassir >>");
    EXPECT_EQ(log[1], "3|kassir|Открыт новый заказ");
    EXPECT_EQ(log[3], "3|kassir|Завершение работы");
}

// A guess at the administrator's password makes that login wait on the server: a restart of
// the till does not lift the wait, and a cashier's own login is not held up by it.
TEST_F(ProgramFixture, AGuessedLoginWaitsOnTheServerAcrossARestart)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    writeNetFile(folder, {"Local", t.params().database});
    useTillUser(t.tillUser());
    // Four refusals an hour ago: their wait is over, the next one waits 16 s.
    for (int i = 0; i < 4; ++i)
        exec(t, "INSERT INTO KASSA_LOGIN_REFUSALS (NAME, MOMENT) VALUES ('admin', "
                "DATEADD(-1 HOUR TO CURRENT_TIMESTAMP))");
    runProgram({atLogin([](Program &p) {
        typeLogin(p, "admin", "guess");
        p.endProgram();
    })});
    EXPECT_EQ(dialogs.texts().back(), "Неверный пароль!!");
    runProgram({
        atLogin([this](Program &p) {
            noWaitAfterRefusals(p); // the screen's own wait is not the one tried here
            typeLogin(p, "admin", "admin1");
            EXPECT_TRUE(p.Form_Vhod->isVisible()) << "the right password taken during the wait";
            EXPECT_NE(dialogs.texts().back().find("Повторите через 1"), std::string::npos)
                << dialogs.texts().back();
            typeLogin(p, "kassir", "kassir1");
        }),
        atMainScreen([](Program &p) { p.endProgram(); }),
    });
    const auto log = logLines(t);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "0||Вход в программу: отказ, логин << admin >>, неверный пароль");
    EXPECT_EQ(log[1], "0||Завершение работы");
    EXPECT_EQ(log[2], "3|kassir|Открытие программы \"Касса\". Пользователь << kassir >>");
}
