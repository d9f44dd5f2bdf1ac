// The rules every write path relies on: a rollback that never throws and always lets go, a
// read transaction that cannot write, a bounded wait for another till's lock, and a connection
// that can be closed whatever still stands on it.
#include "db/DbError.h"
#include "db/Query.h"
#include "support/TestDatabase.h"
#include "support/TillChecks.h"

#include <chrono>
#include <gtest/gtest.h>
#include <ibase.h>

using namespace kassa;
using kassa::test::TestDatabase;

TEST(TransactionRules, RollbackLetsGoEvenWhenTheConnectionIsGone)
{
    TestDatabase t;
    Transaction write(t.db(), TransactionParams::write());
    Query insert(write,
                 "INSERT INTO MY_LOG (K_LOGIN, NAME_PERSON, ARM, TEXT) VALUES ('0', '', 'a', 'b')");
    insert.execute();
    ASSERT_TRUE(write.active());
    EXPECT_FALSE(otherTillCanLog(t)) << "the write transaction holds its table lock";
    write.rollback();
    EXPECT_FALSE(write.active());
    EXPECT_TRUE(otherTillCanLog(t));
    EXPECT_NO_THROW(write.rollback()) << "a second rollback is harmless";

    // The connection closed under an active transaction and a prepared statement: both are
    // let go in order, and nothing throws afterwards.
    insert.execute();
    ASSERT_TRUE(write.active());
    t.db().close();
    EXPECT_FALSE(write.active());
    EXPECT_NO_THROW(write.rollback());
    EXPECT_TRUE(otherTillCanLog(t));
    EXPECT_THROW(insert.execute(), DbError);
}

TEST(TransactionRules, ReadTransactionCannotWrite)
{
    TestDatabase t;
    Transaction read(t.db(), TransactionParams::read());
    Query q(read, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('x')");
    EXPECT_THROW(q.execute(), DbError);
}

TEST(TransactionRules, LockTimeoutBoundsTheWaitAndReadsAsAConflict)
{
    TestDatabase t;
    Transaction mine(t.db(), TransactionParams::write());
    Query hold(mine,
               "INSERT INTO MY_LOG (K_LOGIN, NAME_PERSON, ARM, TEXT) VALUES ('0', '', 'a', 'b')");
    hold.execute();

    Database other;
    t.openOther(other);
    Transaction theirs(other, TransactionParams::write(1));
    Query write(theirs,
                "INSERT INTO MY_LOG (K_LOGIN, NAME_PERSON, ARM, TEXT) VALUES ('0', '', 'c', 'd')");
    const auto start = std::chrono::steady_clock::now();
    try {
        write.execute();
        FAIL() << "the lock of the first transaction was not met";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.isLockConflict()) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    theirs.rollback();
    mine.rollback();
}

TEST(TransactionRules, QueriesOutlivingTheirConnectionAreHarmless)
{
    auto t = std::make_unique<TestDatabase>();
    auto read = std::make_unique<Transaction>(t->db(), TransactionParams::read());
    Query q(*read, "SELECT KOD FROM PERSON");
    q.open();
    // The holder goes first, as a screen's query may outlive the connection at exit.
    read.reset();
    t.reset();
    EXPECT_FALSE(q.isOpen());
}
