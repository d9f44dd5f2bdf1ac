// A fresh database on the local server for one test, created from the project's schema and
// dropped at the end.
#pragma once

#include "db/Database.h"
#include "db/Transaction.h"

#include <filesystem>
#include <string>

namespace kassa::test {

// Connection parameters for a new database file named after `stem` in the test folder.
ConnectParams testConnectParams(const std::string &stem);

std::string readSqlFile(const std::string &name);

class TestDatabase
{
public:
    // `withSchema` false leaves the database empty.
    explicit TestDatabase(bool withSchema = true);
    ~TestDatabase();

    Database &db() { return db_; }
    const ConnectParams &params() const { return params_; }
    // A second attachment to the same database, as another till or the back office would have.
    void openOther(Database &other) const { other.open(params_); }

private:
    ConnectParams params_;
    Database db_;
};

} // namespace kassa::test
