// A fresh database on the local server for one test, created from the project's schema and
// dropped at the end.
#pragma once

#include "db/Database.h"
#include "db/Transaction.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kassa::test {

class TestTillUser;

// Connection parameters for a new database file named after `stem` in the test folder.
ConnectParams testConnectParams(const std::string &stem);

std::string readSqlFile(const std::string &name);

// One statement in a write transaction of its own, committed.
void exec(Database &db, const std::string &sql);
// One statement in a write transaction of its own, rolled back whatever it did (a SELECT is
// opened, anything else executed): what the server says of it, as the DbError it throws.
void tryRolledBack(Database &db, const std::string &sql);

// An order with one line, inserted and numbered by KASSA_RESERVE_ZAKAZ in one transaction on
// `till`, as the till's two-step closing commits a fiscal sale before its receipt prints (STATUS
// 2). Returns the number it got.
std::optional<int64_t> reserveOrder(Database &till, int64_t kod, int64_t shift, double summa,
                                    std::optional<double> kassa = {});

// Whether a test database gets the till's optional sql/till-closing.sql over the schema. Absent
// is a database as the back office makes it, where the till closes in one transaction.
enum class ClosingScript
{
    Applied,
    Absent
};

class TestDatabase
{
public:
    // The schema with the till's closing script; `withSchema` false leaves the database empty.
    explicit TestDatabase(bool withSchema = true);
    explicit TestDatabase(ClosingScript closing);
    ~TestDatabase();

    Database &db() { return db_; }
    const ConnectParams &params() const { return params_; }
    // A second attachment to the same database, as another till or the back office would have.
    void openOther(Database &other) const { other.open(params_); }

    // This database's own till user (TestTillUser), made at the first call (with the schema and
    // the closing script when programsAsTillUser()) and removed with the database.
    const TestTillUser &tillUser();

private:
    TestDatabase(bool withSchema, ClosingScript closing);

    ConnectParams params_;
    Database db_;
    std::unique_ptr<TestTillUser> tillUser_;
};

// Whether the programs of this run connect as the till's own user instead of SYSDBA: set
// (KASSA_TEST_TILL_USER=1) for the suites run a second time that way.
bool programsAsTillUser();

// A till user of its own on the server, made with sql/till-user.sql on `t`'s database: only
// the till's rights. Users belong to the whole server, so the name is unique to the process and
// the user is removed at the end; declare it after its database.
class TestTillUser
{
public:
    explicit TestTillUser(const TestDatabase &t);
    ~TestTillUser();
    TestTillUser(const TestTillUser &) = delete;
    TestTillUser &operator=(const TestTillUser &) = delete;

    const std::string &name() const { return name_; }
    const std::string &password() const { return password_; }
    // `t`'s database as this user, with the till's role, as the till connects.
    ConnectParams params() const;

private:
    const TestDatabase &t_;
    std::string name_;
    std::string password_;
};

} // namespace kassa::test
