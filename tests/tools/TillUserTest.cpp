// The till's own database user from sql/till-user.sql: what the server lets it do and refuses,
// how its name and password reach the server, and kassa-util's command that makes it.
#include "tools/TillUser.h"
#include "common/LocalFile.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "startup/DbUser.h"
#include "startup/OperatorPin.h"
#include "support/BuildPaths.h"
#include "support/ShellCommand.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <ibase.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

using namespace kassa;
using namespace kassa::test;
namespace fs = std::filesystem;

namespace {

// The server's refusal for want of a right (of a statement, or of a change of the structure),
// or the text of whatever else happened.
std::string outcome(Database &db, const std::string &sql)
{
    try {
        tryRolledBack(db, sql);
        return "done";
    } catch (const DbError &e) {
        if (e.hasCode(isc_no_priv) || e.hasCode(isc_dyn_no_priv))
            return "no right";
        return e.hasCode(isc_except) ? "refused" : e.what();
    }
}

int userCount(TestDatabase &t, const std::string &name)
{
    Transaction tr(t.db(), TransactionParams::read());
    Query q(tr, "SELECT COUNT(*) FROM SEC$USERS WHERE SEC$USER_NAME = :N");
    q.setText("N", name);
    q.open();
    return static_cast<int>(q.field(0).asInt64());
}

} // namespace

// Everything the till runs is allowed; what it never does is refused by the server itself.
TEST(TillUser, TheServerAllowsTheTillsStatementsAndRefusesTheRest)
{
    TestDatabase t;
    exec(t.db(), "INSERT INTO SPISOK_MENU (KOD) VALUES (1)");
    exec(t.db(), "INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (7, 1, 1)");
    exec(t.db(), "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON) VALUES (3, 'kassir', 2)");
    exec(t.db(), "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('old')");
    exec(t.db(), "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('NacAllSumma')");
    // A closed cash sale, and a back office's order in a status of its own.
    exec(t.db(), "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA, KASSA, NUMBER_ZAKAZ) "
                 "VALUES (100, 7, 5, 999.5, 999.5, 1)");
    exec(t.db(), "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA) VALUES (101, 7, 2, 10)");
    TestTillUser user(t);
    Database till;
    till.open(user.params());

    struct Case
    {
        const char *sql;
        const char *outcome; // "done"; "no right", or "refused" by the till's procedures
    };
    const Case cases[] = {
        {"SELECT * FROM KASSA_STAFF", "done"},
        {"SELECT * FROM KASSA_STAFF_SEED ('kassir')", "done"},
        {"SELECT * FROM SMENA", "done"},
        {"SELECT * FROM MENU_STR", "done"},
        {"SELECT * FROM SPISOK_MENU", "done"},
        {"SELECT * FROM MENU_GROUP", "done"},
        {"SELECT * FROM MY_PARAM", "done"},
        {"SELECT * FROM MY_VERSION", "done"},
        {"SELECT * FROM SKIDKA_NAKOPL", "done"},
        {"SELECT * FROM LS", "done"},
        {"SELECT * FROM ZAKAZ", "done"},
        {"SELECT KOD FROM KASSA_NEW_ORDER_KEY", "done"},
        {"EXECUTE PROCEDURE MYDATETIME", "done"},
        {"INSERT INTO MY_LOG (K_LOGIN, TEXT) VALUES ('3', 'x')", "done"},
        {"INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('NoNacSec3')", "done"},
        {"DELETE FROM MY_PARAM WHERE NAME_PARAM = 'NacAllSumma'", "done"},
        {"INSERT INTO ACTIONS_TURN (STATUS, KOD_ZAKAZ) VALUES (1, 1)", "done"},
        // An order, its line and its closing, as one closing writes them.
        {"EXECUTE BLOCK AS BEGIN "
         "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA) VALUES (1, 7, 1, 2); "
         "INSERT INTO ZAKAZ_STR (KOD_ZAKAZ, KOLVO, CENA) VALUES (1, 1, 2); "
         "EXECUTE PROCEDURE KASSA_CLOSE_ZAKAZ (1, 5, 0); END",
         "done"},
        // The two-step closing's steps (sql/till-closing.sql): numbered before the receipt
        // prints, then finished, or withdrawn.
        {"EXECUTE BLOCK AS DECLARE N INTEGER; DECLARE S INTEGER; DECLARE C SMALLINT; BEGIN "
         "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA) VALUES (2, 7, 1, 2); "
         "EXECUTE PROCEDURE KASSA_RESERVE_ZAKAZ (2) RETURNING_VALUES N; "
         "EXECUTE PROCEDURE KASSA_FINISH_ZAKAZ (2) RETURNING_VALUES N, S, C; "
         "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA) VALUES (3, 7, 1, 2); "
         "EXECUTE PROCEDURE KASSA_RESERVE_ZAKAZ (3) RETURNING_VALUES N; "
         "EXECUTE PROCEDURE KASSA_WITHDRAW_ZAKAZ (3) RETURNING_VALUES N; END",
         "done"},
        // What the till never does.
        {"INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA) VALUES (9, 7, 5, 999.5)", "refused"},
        {"INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA, NUMBER_ZAKAZ) VALUES (9, 7, 1, 2, 7)",
         "refused"},
        {"INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA, DATE_CLOSE) VALUES (9, 7, 1, 2, "
         "'2026-12-01')",
         "refused"},
        {"INSERT INTO ZAKAZ_STR (KOD_ZAKAZ, KOLVO, CENA) VALUES (100, 1, 500)", "refused"},
        {"DELETE FROM MY_PARAM", "refused"},
        {"DELETE FROM MY_PARAM WHERE NAME_PARAM = 'old'", "refused"},
        {"INSERT INTO MY_PARAM (NAME_PARAM, STRING_PARAM) VALUES ('PrtZakazCom', '/dev/sda')",
         "refused"},
        {"INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('zakazcomexists')", "refused"},
        {"SELECT GEN_ID(MY_GEN, -1000) FROM RDB$DATABASE", "no right"},
        {"SELECT GEN_ID(MY_GEN, 1) FROM RDB$DATABASE", "no right"},
        {"EXECUTE BLOCK AS BEGIN "
         "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA) VALUES (4, 7, 1, 2); "
         "EXECUTE PROCEDURE CLOSE_ZAKAZ (4, 5, 0); END",
         "no right"},
        // A closed sale is neither reopened, renumbered nor withdrawn; a new order is closed
        // only with the till's status and shift argument.
        {"EXECUTE PROCEDURE KASSA_CLOSE_ZAKAZ (100, 5, 0)", "refused"},
        {"EXECUTE PROCEDURE KASSA_CLOSE_ZAKAZ (101, 5, 0)", "refused"},
        {"EXECUTE PROCEDURE KASSA_RESERVE_ZAKAZ (100)", "refused"},
        {"EXECUTE PROCEDURE KASSA_FINISH_ZAKAZ (100)", "refused"},
        {"EXECUTE BLOCK AS BEGIN "
         "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA) VALUES (5, 7, 1, 2); "
         "EXECUTE PROCEDURE KASSA_CLOSE_ZAKAZ (5, 2, 0); END",
         "refused"},
        {"EXECUTE BLOCK AS BEGIN "
         "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA) VALUES (6, 7, 1, 2); "
         "EXECUTE PROCEDURE KASSA_CLOSE_ZAKAZ (6, 5, 7); END",
         "refused"},
        {"EXECUTE BLOCK AS BEGIN "
         "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA) VALUES (8, 7, 3, 2); "
         "EXECUTE PROCEDURE KASSA_CLOSE_ZAKAZ (8, 5, 0); END",
         "refused"},
        // The staff's passwords and card codes, and the count of refused logins.
        {"SELECT LOGIN, PASSW FROM PERSON", "no right"},
        {"SELECT SCANCODE FROM PERSON", "no right"},
        {"DELETE FROM KASSA_LOGIN_REFUSALS", "no right"},
        {"SELECT * FROM KASSA_LOGIN_REFUSED ('admin')", "no right"},
        {"UPDATE PERSON SET F = 'forged', STATUS_PERSON = 0 WHERE KOD = 3", "no right"},
        {"INSERT INTO PERSON (KOD, LOGIN) VALUES (9, 'boss')", "no right"},
        {"DELETE FROM PERSON", "no right"},
        {"UPDATE ZAKAZ SET SUMMA = 0", "no right"},
        {"DELETE FROM ZAKAZ", "no right"},
        {"UPDATE MY_PARAM SET STRING_PARAM = 'x'", "no right"},
        {"UPDATE SMENA SET STATUS = 1", "no right"},
        {"UPDATE LS SET SUMMA = 0", "no right"},
        {"SELECT * FROM MY_LOG", "no right"},
        {"DELETE FROM MY_LOG", "no right"},
        {"SELECT * FROM ZAKAZ_NUMBER", "no right"},
        {"UPDATE ZAKAZ_NUMBER SET LAST_NUMBER = 0", "no right"},
        {"SELECT GEN_ID(GEN_MY_LOG, 1) FROM RDB$DATABASE", "no right"},
        {"INSERT INTO ZAKAZ_NUMBER (KOD_SMENA, LAST_NUMBER) VALUES (99, 1)", "no right"},
        {"DROP TABLE MY_LOG", "no right"},
        {"CREATE TABLE MINE (A INTEGER)", "no right"},
        {"ALTER PROCEDURE MYDATETIME RETURNS (MYTIME TIMESTAMP) AS BEGIN END", "no right"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(outcome(till, c.sql), c.outcome) << c.sql;
    // A withdrawal of an order the till did not reserve does nothing.
    exec(till, "EXECUTE PROCEDURE KASSA_WITHDRAW_ZAKAZ (100)");
    exec(till, "EXECUTE PROCEDURE KASSA_WITHDRAW_ZAKAZ (101)");
    {
        Transaction tr(t.db(), TransactionParams::read());
        Query q(tr, "SELECT COUNT(*) FROM ZAKAZ WHERE KOD IN (100, 101)");
        q.open();
        EXPECT_EQ(q.field(0).asInt64(), 2) << "an order the till did not reserve is gone";
    }

    // The reservation a closing starts with.
    Transaction closing(till, TransactionParams::write(5));
    EXPECT_NO_THROW(closing.startReserving({"ZAKAZ"}));
    closing.rollback();

    // Nor may it drop the database: refused, and the database is still there.
    try {
        till.drop();
        ADD_FAILURE() << "the till's user dropped the database";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.hasCode(isc_no_priv)) << e.what();
    }
    Database again;
    EXPECT_NO_THROW(again.open(user.params())) << "the database is gone";
}

// An order reserved for its receipt is finished or withdrawn only by the till user that
// reserved it; and running the script over a database where an earlier one gave the role
// CLOSE_ZAKAZ takes that right back.
TEST(TillUser, OnlyTheReservingUserSettlesItsOrder)
{
    TestDatabase t;
    exec(t.db(), "INSERT INTO SPISOK_MENU (KOD) VALUES (1)");
    exec(t.db(), "INSERT INTO SMENA (KOD, KOD_MENU, STATUS) VALUES (7, 1, 1)");
    TestTillUser a(t);
    Database tillA;
    tillA.open(a.params());
    exec(tillA, "EXECUTE BLOCK AS DECLARE N INTEGER; BEGIN "
                "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA) VALUES (1, 7, 1, 2); "
                "EXECUTE PROCEDURE KASSA_RESERVE_ZAKAZ (1) RETURNING_VALUES N; END");
    const auto status = [&]() -> int64_t {
        Transaction tr(t.db(), TransactionParams::read());
        Query q(tr, "SELECT COALESCE(MAX(STATUS), 0) FROM ZAKAZ WHERE KOD = 1");
        q.open();
        return q.field(0).asInt64();
    };

    exec(t.db(), "GRANT EXECUTE ON PROCEDURE CLOSE_ZAKAZ TO ROLE KASSA_TILL");
    TestTillUser b(t);
    Database tillB;
    tillB.open(b.params());
    EXPECT_EQ(outcome(tillB, "EXECUTE PROCEDURE KASSA_FINISH_ZAKAZ (1)"), "refused");
    exec(tillB, "EXECUTE PROCEDURE KASSA_WITHDRAW_ZAKAZ (1)");
    EXPECT_EQ(status(), 2) << "another till user's withdrawal took the order";
    EXPECT_EQ(outcome(tillB, "EXECUTE PROCEDURE CLOSE_ZAKAZ (1, 5, 0)"), "no right")
        << "the script run again left the role CLOSE_ZAKAZ";

    exec(tillA, "EXECUTE PROCEDURE KASSA_WITHDRAW_ZAKAZ (1)");
    EXPECT_EQ(status(), 0) << "its own till user could not withdraw it";
}

// The rights are the role's: a connection that does not name it has none of them, which is why
// a till user connects with the role.
TEST(TillUser, RightsComeWithTheRoleOnly)
{
    TestDatabase t;
    TestTillUser user(t);
    ConnectParams noRole = user.params();
    ASSERT_EQ(noRole.role, std::string(TillRoleName));
    noRole.role.clear();
    Database bare;
    bare.open(noRole);
    EXPECT_EQ(outcome(bare, "SELECT * FROM KASSA_STAFF"), "no right");
    Database till;
    till.open(user.params());
    EXPECT_EQ(outcome(till, "SELECT * FROM KASSA_STAFF"), "done");
}

TEST(TillUser, NamesAreCheckedBeforeAnythingRuns)
{
    // Without the closing script, which makes the role too.
    TestDatabase t(ClosingScript::Absent);
    const std::string script = readSqlFile("till-user.sql");
    const char *names[] = {
        "",
        "a b",
        "kassa\"; DROP DATABASE; --",
        "kassa'",
        "1kassa",
        "_kassa",
        "\"KASSA\"",
        "kassa\n",
        "Касса",
        "abcdefghijklmnopqrstuvwxyz123456", // 32 characters
    };
    for (const char *name : names) {
        EXPECT_THROW(createTillUser(t.db(), name, "secret1", script), std::invalid_argument)
            << name;
    }
    // Nothing ran: not even the role was made.
    Transaction tr(t.db(), TransactionParams::read());
    Query roles(tr, "SELECT COUNT(*) FROM RDB$ROLES WHERE RDB$ROLE_NAME = 'KASSA_TILL'");
    roles.open();
    EXPECT_EQ(roles.field(0).asInt64(), 0);

    for (const char *password : {"", "line\nbreak", "tab\there"})
        EXPECT_THROW(createTillUser(t.db(), "KASSA_BAD", password, script), std::invalid_argument)
            << password;
    EXPECT_EQ(userCount(t, "KASSA_BAD"), 0);
}

// The command sets a password: never the server administrator's, nor that of a user made for
// anything but a till; a till user's, again, it does change.
TEST(TillUser, OnlyATillUsersPasswordIsSet)
{
    TestDatabase t;
    // Users belong to the server: a name of this process's own.
    const std::string officeUser = "OFFICE_T" + std::to_string(getpid());
    exec(t.db(), "CREATE OR ALTER USER " + officeUser + " PASSWORD 'office1'");
    struct Remove
    {
        TestDatabase &t;
        const std::string &name;
        ~Remove() { dropTillUser(t.db(), name); }
    } remove{t, officeUser};
    const std::string script = readSqlFile("till-user.sql");
    for (const std::string &name : {std::string("SYSDBA"), std::string("sysdba"), officeUser}) {
        try {
            createTillUser(t.db(), name, "secret1", script);
            ADD_FAILURE() << name << ": its password was set";
        } catch (const std::invalid_argument &e) {
            EXPECT_NE(std::string(e.what()).find("не кассовый"), std::string::npos) << e.what();
        }
    }
    // The other user still signs in with its own password, and has no till rights.
    ConnectParams office = t.params();
    office.user = officeUser;
    office.password = "office1";
    Database other;
    ASSERT_NO_THROW(other.open(office));
    EXPECT_EQ(outcome(other, "SELECT * FROM ZAKAZ"), "no right");

    TestTillUser till(t);
    EXPECT_NO_THROW(createTillUser(t.db(), till.name(), "changed1", script));
}

// A failing statement is named as the script has it: the password never shows.
TEST(TillUser, FailuresNeverShowThePassword)
{
    TestDatabase t;
    const std::string secret = "Hidden'42";
    try {
        createTillUser(t.db(), "KASSA_FAIL", secret,
                       "CREATE OR ALTER USER {USER} PASSWORD {PASSWORD} NO_SUCH_OPTION;");
        ADD_FAILURE() << "the statement ran";
    } catch (const DbError &e) {
        const std::string text = e.what();
        EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
        EXPECT_NE(text.find("PASSWORD {PASSWORD}"), std::string::npos) << text;
    }
    EXPECT_EQ(userCount(t, "KASSA_FAIL"), 0);
}

// Run again for the same user, the script changes its password and keeps its rights.
TEST(TillUser, RunningAgainChangesThePassword)
{
    TestDatabase t;
    TestTillUser user(t);
    createTillUser(t.db(), user.name(), "Second2", readSqlFile("till-user.sql"));
    EXPECT_THROW(Database().open(user.params()), DbError) << "the old password still works";
    ConnectParams now = user.params();
    now.password = "Second2";
    Database till;
    till.open(now);
    EXPECT_EQ(outcome(till, "SELECT * FROM KASSA_STAFF"), "done");
}

// kassa-util's commands take the secret from standard input; an extra argument (a password on
// the command line) is a usage error.
TEST(TillUserCommand, PasswordFromStandardInput)
{
    TestDatabase t;
    TempFolder dir;
    const std::string psw = kassa::test::built::testPswFile;
    const std::string script = std::string(kassa::test::built::sqlDir) + "/till-user.sql";
    const std::string util = kassa::test::built::util;
    const std::string name = "KASSA_CLI" + std::to_string(getpid());
    const std::string common = util + " till-user " + shellQuoted(psw) + " " +
                               shellQuoted(t.params().database) + " " + name + " " +
                               shellQuoted(script);

    // Piped, one line is the password: a script has it at hand and need not type it twice.
    EXPECT_EQ(runShell("printf 'Cli12345x\\n' | " + common + " 2>/dev/null"), 0);
    EXPECT_EQ(userCount(t, name), 1);
    ConnectParams asUser = t.params();
    asUser.password = "Cli12345x";
    applyDbUser(asUser, name);
    {
        Database till;
        EXPECT_NO_THROW(till.open(asUser));
    }
    EXPECT_EQ(runShell(common + " Cli12345x </dev/null 2>/dev/null"), 2);
    EXPECT_EQ(runShell(util + " till-user " + shellQuoted(psw) + " " +
                       shellQuoted(t.params().database) + " " + shellQuoted("x;y") + " " +
                       shellQuoted(script) + " </dev/null 2>/dev/null"),
              1);
    dropTillUser(t.db(), name);
    EXPECT_EQ(userCount(t, name), 0);
}

TEST(TillUserCommand, PinSetFromStandardInput)
{
    TempFolder dir;
    const std::string util = kassa::test::built::util;
    const std::string folder = shellQuoted(dir.path().string());
    EXPECT_EQ(runShell("printf '12\\n' | " + util + " pin-set " + folder + " 2>/dev/null"), 1);
    EXPECT_FALSE(readOperatorPinHash(dir.path())) << "a refused PIN is not stored";
    EXPECT_EQ(runShell("printf '9753\\n' | " + util + " pin-set " + folder), 0);
    const auto stored = readOperatorPinHash(dir.path());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(pinMatches(*stored, "9753"));
    EXPECT_EQ(stored->find("9753"), std::string::npos);
    EXPECT_EQ(runShell(util + " pin-set " + folder + " 9753 </dev/null 2>/dev/null"), 2);
    EXPECT_EQ(runShell(util + " pin-clear " + folder), 0);
    EXPECT_FALSE(readOperatorPinHash(dir.path()));
}

// Root sets the PIN of a station folder that, like the installed one, has the sticky bit and is
// open to the till's users: the till's user reads it and checks a PIN against it, but can
// neither change nor remove it.
TEST(TillUserCommand, ThePinRootSetIsTheTillUsersToReadOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    TempFolder dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const std::string util = kassa::test::built::util;
    ASSERT_EQ(
        runShell("printf '9753\\n' | " + util + " pin-set " + shellQuoted(dir.path().string())), 0);
    const fs::path pin = dir.path() / OperatorPinFileName;
    // The till's user, in a process of its own: what it could do is its exit status's bits.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        int status = 0;
        try {
            const auto stored = readOperatorPinHash(dir.path());
            if (!stored || !pinMatches(*stored, "9753"))
                status |= 1;
        } catch (...) {
            status |= 1;
        }
        if (::unlink(pin.c_str()) == 0)
            status |= 2;
        if (::open(pin.c_str(), O_WRONLY) >= 0)
            status |= 4;
        const fs::path mine = dir.path() / "mine";
        const int fd = ::open(mine.c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd >= 0)
            ::close(fd);
        if (::rename(mine.c_str(), pin.c_str()) == 0)
            status |= 8;
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 not read, 2 removed, 4 writable, 8 replaced";
    EXPECT_TRUE(fs::exists(pin));
}
