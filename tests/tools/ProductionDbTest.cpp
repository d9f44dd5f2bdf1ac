// The production database: the schema and its first administrator only, who then logs in by
// password and by card through the till's own checks; and kassa-util's command that makes it.
#include "tools/ProductionDb.h"
#include "common/LocalFile.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "login/LoginCheck.h"
#include "login/StaffCards.h"
#include "support/BuildPaths.h"
#include "support/ShellCommand.h"
#include "support/TempFolder.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace kassa;
using namespace kassa::test;
namespace fs = std::filesystem;

namespace {

int64_t count(Database &db, const std::string &sql)
{
    Transaction tr(db, TransactionParams::read());
    Query q(tr, sql);
    q.open();
    return q.field(0).asInt64();
}

std::vector<PersonRow> staff(Database &db)
{
    Transaction tr(db, TransactionParams::read());
    Query q(tr, "SELECT * FROM PERSON");
    q.open();
    return readPersonRows(q);
}

// What a back office and a till see of the administrator: the password and the card log in,
// the status is intact, and nobody else is there.
void expectOnlyTheAdministrator(Database &db, const FirstAdministrator &admin)
{
    const auto rows = staff(db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, 0);
    EXPECT_EQ(checkLogin(rows, admin.login, admin.password).outcome, LoginOutcome::Accepted);
    EXPECT_EQ(checkLogin(rows, admin.login, admin.password + "x").outcome,
              LoginOutcome::WrongPassword);
    EXPECT_TRUE(statusIntact(rows[0]));
    Transaction tr(db, TransactionParams::read());
    const auto byCard = findStaffCard(tr, admin.card);
    ASSERT_TRUE(byCard) << "the card is not found";
    EXPECT_EQ(byCard->kod, rows[0].kod);
    EXPECT_FALSE(findStaffCard(tr, admin.card + "1"));
}

bool exists(const ConnectParams &params)
{
    try {
        Database db;
        db.open(params);
        return true;
    } catch (const DbError &e) {
        if (e.isMissingDatabase())
            return false;
        throw;
    }
}

} // namespace

TEST(ProductionDb, HoldsTheSchemaAndOnlyTheAdministratorWhoLogsInByPasswordAndCard)
{
    TestDatabase t(/*withSchema=*/false);
    const FirstAdministrator admin{"Главный", "Пароль 1'; --", "7712345678"};
    fillProductionDatabase(t.db(), readSqlFile("schema.sql"), admin);
    expectOnlyTheAdministrator(t.db(), admin);
    // No menu, shift, account, setting or order: the back office brings its own.
    for (const char *table : {"MENU_STR", "SPISOK_MENU", "SMENA", "MENU_GROUP", "LS",
                              "SKIDKA_NAKOPL", "MY_PARAM", "ZAKAZ", "MY_LOG"})
        EXPECT_EQ(count(t.db(), std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    EXPECT_EQ(count(t.db(), "SELECT COUNT(*) FROM MY_VERSION"), 1);
}

TEST(ProductionDb, ValuesTheColumnsCannotHoldAreRefusedBeforeAnythingRuns)
{
    TestDatabase t(/*withSchema=*/false);
    const std::string login20(20, 'a');
    const std::string password64(64, 'p');
    const std::string card40(40, '7');
    struct Case
    {
        FirstAdministrator admin;
        bool refused;
    };
    const Case cases[] = {
        {{login20, password64, card40}, false}, // each at its longest
        {{"", "secret", "77"}, true},
        {{login20 + "a", "secret", "77"}, true},
        {{"ad min", "secret", "77"}, true},
        {{"admin\n", "secret", "77"}, true},
        {{"admin\x7f", "secret", "77"}, true},
        {{"admin😀", "secret", "77"}, true}, // not in code page 1251
        {{"admin", "", "77"}, true},
        {{"admin", password64 + "p", "77"}, true},
        {{"admin", "sec\tret", "77"}, true},
        {{"admin", "secret", ""}, true},
        {{"admin", "secret", card40 + "7"}, true},
        {{"admin", "secret", "77 88"}, true},
        {{"admin", "secret", "77ж"}, true},
    };
    for (const Case &c : cases) {
        const auto refusal = firstAdministratorRefusal(c.admin);
        EXPECT_EQ(refusal.has_value(), c.refused)
            << c.admin.login << " / " << c.admin.card << ": " << refusal.value_or("accepted");
        if (c.refused) {
            EXPECT_THROW(fillProductionDatabase(t.db(), "CREATE TABLE T_RAN (A INTEGER);", c.admin),
                         std::invalid_argument)
                << c.admin.login;
        }
    }
    EXPECT_EQ(count(t.db(), "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T_RAN'"),
              0)
        << "the schema ran for refused values";
}

// The operator's command: the password from standard input, never an existing database
// replaced, nothing left behind when the schema fails, a bad login refused before anything.
TEST(ProductionDbCommand, CreatesOnceFromStandardInputAndLeavesNothingHalfMade)
{
    const TempFolder dir;
    const std::string util = kassa::test::built::util;
    const std::string psw = shellQuoted(kassa::test::built::testPswFile);
    const std::string schema = shellQuoted(std::string(kassa::test::built::sqlDir) + "/schema.sql");
    ConnectParams params = testConnectParams("production");
    const std::string database = shellQuoted(params.database);
    const std::string command =
        util + " create-production-db " + psw + " " + database + " admin 7700000011 ";
    const FirstAdministrator admin{"admin", "Первый'1", "7700000011"};

    // A password on the command line is a usage error, and nothing is made.
    EXPECT_EQ(runShell(command + schema + " Первый1 </dev/null 2>/dev/null"), 2);
    EXPECT_EQ(runShell(util + " create-production-db " + psw + " " + database + " 'ad min' 77 " +
                       schema + " </dev/null 2>/dev/null"),
              1);
    EXPECT_FALSE(exists(params));

    // A schema that fails halfway takes the new database away again.
    const fs::path broken = dir.path() / "broken.sql";
    writeFileBytes(broken, "CREATE TABLE T_ONE (A INTEGER);\nCREATE TABLE T_ONE (A INTEGER);\n");
    EXPECT_EQ(
        runShell("printf 'x\\n' | " + command + shellQuoted(broken.string()) + " 2>/dev/null"), 1);
    EXPECT_FALSE(exists(params)) << "a half-made database was left";

    ASSERT_EQ(runShell("printf '%s\\n' " + shellQuoted(admin.password) + " | " + command + schema),
              0);
    {
        Database db;
        db.open(params);
        expectOnlyTheAdministrator(db, admin);
    }
    const fs::path err = dir.path() / "err.txt";
    EXPECT_EQ(runShell("printf 'other\\n' | " + command + schema + " 2>" + err.string()), 1);
    EXPECT_NE(readFileBytes(err).value_or("").find("already exists"), std::string::npos);
    Database db;
    db.open(params);
    expectOnlyTheAdministrator(db, admin);
    db.drop();
}
