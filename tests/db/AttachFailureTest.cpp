// Attaches the server refuses, in a process of their own: after a refused login the database
// client unloads its authentication plugin under a thread that used it, and the leak checker,
// stopping that thread at exit, now and again crashes on it. These tests run without it.
#include "db/DbError.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace kassa;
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
