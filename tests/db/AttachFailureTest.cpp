// Attaches that fail, in a process of their own: after a refused login the database
// client unloads its authentication plugin under a thread that used it, and the leak checker,
// stopping that thread at exit, now and again crashes on it. These tests run without it.
#include "db/DbError.h"
#include "support/FaultRelay.h"
#include "support/TestDatabase.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace kassa;
using kassa::test::FaultRelay;
using kassa::test::TestDatabase;

TEST(Database, RefusedAttachesAreErrors)
{
    TestDatabase t;
    Database unreachable;
    auto params = t.params();
    params.database = "localhost:/nonexistent/ferlbase.fdb";
    try {
        unreachable.open(params);
        FAIL() << "attached to a file that is not there";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.isMissingDatabase()) << e.what();
    }
    params = t.params();
    params.password = "wrong-password";
    try {
        unreachable.open(params);
        FAIL() << "attached with a wrong password";
    } catch (const DbError &e) {
        EXPECT_FALSE(e.isMissingDatabase()) << e.what();
    }
    EXPECT_FALSE(unreachable.isOpen());
}

// A server that takes the connection and then says nothing: the attach gives up after the
// connect timeout with an error, instead of keeping the till at its start for minutes.
TEST(Database, SilentServerIsAnErrorAfterTheConnectTimeout)
{
    TestDatabase t;
    FaultRelay relay;
    relay.stall(true);
    auto params = t.params();
    params.database = relay.through(params.database);
    params.connectTimeoutSeconds = 2;
    Database db;
    const auto from = std::chrono::steady_clock::now();
    EXPECT_THROW(db.open(params), DbError);
    EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::seconds(10));
    EXPECT_FALSE(db.isOpen());
    relay.cutNow();
}
