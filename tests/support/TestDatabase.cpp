/*
 * Creates a fresh database for each test, loads the schema and closing scripts into it, optionally
 * adds a till user with limited rights, and drops both again when they go. Connection parameters
 * take a file name unique per process and per call. The file also holds helpers that run one
 * statement in its own transaction, or reserve an order the way a till does.
 */
#include "support/TestDatabase.h"
#include "support/BuildPaths.h"

#include "common/LocalFile.h"
#include "db/Query.h"
#include "db/ScriptRunner.h"
#include "startup/DbPassword.h"
#include "startup/DbUser.h"
#include "tools/TillUser.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string_view>
#include <unistd.h>

namespace kassa::test {

namespace {
std::string serverPassword()
{
    const char *env = std::getenv("KASSA_TEST_PSW_FILE");
    // An empty variable counts as unset, so the built-in path is used.
    const std::string file = env && *env ? env : kassa::test::built::testPswFile;
    const auto bytes = readFileBytes(file);
    if (!bytes)
        throw std::runtime_error("Нет файла пароля сервера для тестов: " + file +
                                 " (его пишет команда тестов)");
    return decodePswFile(*bytes);
}
} // namespace

ConnectParams testConnectParams(const std::string &stem)
{
    // Read once per process, at the first call.
    static const std::string password = serverPassword();
    static std::atomic<int> counter{0};
    const char *env = std::getenv("KASSA_TEST_DB_DIR");
    const std::string dir = env && *env ? env : kassa::test::built::testDbDir;
    std::string safeStem = stem;
    for (char &c : safeStem)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    // With pid 4321 and stem "My Test", the first call gives "<dir>/My_Test-4321-0.fdb"; the pid
    // separates parallel processes and the counter separates databases within one.
    const std::string file = dir + "/" + safeStem + "-" + std::to_string(getpid()) + "-" +
                             std::to_string(counter++) + ".fdb";
    return {"localhost:" + file, "SYSDBA", password, "WIN1251"};
}

std::string readSqlFile(const std::string &name)
{
    const auto text = readFileBytes(std::string(kassa::test::built::sqlDir) + "/" + name);
    if (!text)
        throw std::runtime_error("Нет файла " + name);
    return *text;
}

TestDatabase::TestDatabase(bool withSchema)
    : TestDatabase(withSchema, ClosingScript::Applied)
{
}

TestDatabase::TestDatabase(ClosingScript closing)
    : TestDatabase(true, closing)
{
}

// Outside a running test there is no test info, and the stem is "kassa".
TestDatabase::TestDatabase(bool withSchema, ClosingScript closing)
    : params_(
          testConnectParams(::testing::UnitTest::GetInstance()->current_test_info()
                                ? ::testing::UnitTest::GetInstance()->current_test_info()->name()
                                : "kassa"))
{
    db_.create(params_, /*forcedWrites=*/false);
    if (withSchema)
        runScript(db_, readSqlFile("schema.sql"));
    // The closing script needs the schema, so it runs only after it.
    if (withSchema && closing == ClosingScript::Applied)
        runScript(db_, readSqlFile("till-closing.sql"));
    // On the whole database, as an operator makes it, before a test breaks a table of it.
    if (withSchema && programsAsTillUser())
        tillUser();
}

TestDatabase::~TestDatabase()
{
    // The till user is dropped first, while the database it belongs to still exists.
    tillUser_.reset();
    try {
        // A test may have closed the connection, and drop() needs an open one.
        if (!db_.isOpen())
            db_.open(params_);
        db_.drop();
    } catch (const std::exception &e) {
        // A destructor must not throw, so the failure is reported to the test instead.
        ADD_FAILURE() << "test database not dropped: " << e.what();
    }
}

const TestTillUser &TestDatabase::tillUser()
{
    // Created on first use; later calls return the same user.
    if (!tillUser_)
        tillUser_ = std::make_unique<TestTillUser>(*this);
    return *tillUser_;
}

bool programsAsTillUser()
{
    const char *env = std::getenv("KASSA_TEST_TILL_USER");
    // Only the exact value "1" switches it on.
    return env && std::string_view(env) == "1";
}

TestTillUser::TestTillUser(const TestDatabase &t)
    : t_(t)
{
    static std::atomic<int> counter{0};
    // Pid 4321 and the first user give name KASSA_T4321_0 and password Pw'4321_0:x.
    const std::string n = std::to_string(getpid()) + "_" + std::to_string(counter++);
    name_ = "KASSA_T" + n;
    // A quote and a colon, which must reach the server as they are.
    password_ = "Pw'" + n + ":x";
    Database sys;
    t_.openOther(sys);
    createTillUser(sys, name_, password_, readSqlFile("till-user.sql"));
}

TestTillUser::~TestTillUser()
{
    try {
        Database sys;
        t_.openOther(sys);
        dropTillUser(sys, name_);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "till user " << name_ << " not dropped: " << e.what();
    }
}

ConnectParams TestTillUser::params() const
{
    ConnectParams p = t_.params();
    // Same database and server, but the till user's name and password.
    p.password = password_;
    applyDbUser(p, name_);
    return p;
}

void exec(Database &db, const std::string &sql)
{
    Transaction tr(db, TransactionParams::write());
    Query(tr, sql).execute();
    tr.commit();
}

void tryRolledBack(Database &db, const std::string &sql)
{
    Transaction tr(db, TransactionParams::write());
    Query q(tr, sql);
    // A statement starting with uppercase SELECT is opened and closed; anything else is executed.
    // Either way nothing is kept.
    if (sql.rfind("SELECT", 0) == 0) {
        q.open();
        q.close();
    } else {
        q.execute();
    }
    tr.rollback();
}

// Inserts order `kod` with status 1 and one line priced at `summa`, then reserves it, all in one
// transaction. The number comes back empty when the procedure returns NULL.
std::optional<int64_t> reserveOrder(Database &till, int64_t kod, int64_t shift, double summa,
                                    std::optional<double> kassa)
{
    Transaction tr(till, TransactionParams::write());
    Query order(tr, "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS, SUMMA, KASSA) "
                    "VALUES (:K, :S, 1, :SU, :KA)");
    order.setInt("K", kod);
    order.setInt("S", shift);
    order.setDouble("SU", summa);
    if (kassa)
        order.setDouble("KA", *kassa);
    else
        order.setNull("KA");
    order.execute();
    Query line(tr, "INSERT INTO ZAKAZ_STR (KOD_ZAKAZ, KOLVO, CENA) VALUES (:K, 1, :C)");
    line.setInt("K", kod);
    line.setDouble("C", summa);
    line.execute();
    Query reserve(tr, "EXECUTE PROCEDURE KASSA_RESERVE_ZAKAZ (:K)");
    reserve.setInt("K", kod);
    reserve.execute();
    const auto number = reserve["NUMBER_ZAKAZ"].optInt64();
    // The output is read before the commit.
    tr.commit();
    return number;
}

} // namespace kassa::test
