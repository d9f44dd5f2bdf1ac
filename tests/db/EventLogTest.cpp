/*
 * Checks EventLog, which inserts entries into MY_LOG through the write transaction it is given.
 * The fixture reads back through a separate read-only transaction, so an entry shows there only
 * once the write is committed. The tests show that a successful WriteLog commits and ends the
 * write transaction. A failing WriteLog ends it too, and any change already executed in that
 * transaction goes with it.
 */
#include "db/EventLog.h"

#include "db/DbError.h"
#include "db/Transaction.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace kassa;
using kassa::test::TestDatabase;

namespace {

struct LogFixture : ::testing::Test
{
    TestDatabase t;
    Transaction read{t.db(), TransactionParams::read()};
    Transaction write{t.db(), TransactionParams::write()};
    EventLog log{write};

    // Returns column 0 of the first row of a query such as a COUNT, run in the read-only
    // transaction.
    int64_t count(const char *sql)
    {
        Query q(read, sql);
        q.open();
        return q.field(0).asInt64();
    }
};

} // namespace

TEST_F(LogFixture, EntryBeforeLoginAndAfter)
{
    write.start();
    log.WriteLog(LogModuleKassa, "Завершение работы");
    // WriteLog has committed and ended the write transaction, so it has to be started again before
    // the next entry.
    EXPECT_FALSE(write.active());
    log.setUser(3, "kassir");
    write.start();
    log.WriteLog(LogModuleNacenka, "Наценка по строкам");

    Query q(read, "SELECT K_LOGIN, NAME_PERSON, ARM, TEXT FROM MY_LOG ORDER BY KOD");
    q.open();
    // Before setUser, an entry carries login 0 and an empty name.
    EXPECT_EQ(q["K_LOGIN"].asText(), "0");
    EXPECT_EQ(q["NAME_PERSON"].asText(), "");
    EXPECT_EQ(q["ARM"].asText(), "Касса");
    EXPECT_EQ(q["TEXT"].asText(), "Завершение работы");
    q.next();
    EXPECT_EQ(q["K_LOGIN"].asInt64(), 3);
    EXPECT_EQ(q["NAME_PERSON"].asText(), "kassir");
    // The module decides ARM: LogModuleKassa gives the till's name alone, and LogModuleNacenka
    // adds its own name after it.
    EXPECT_EQ(q["ARM"].asText(), "Касса. Наценка");
}

TEST_F(LogFixture, ChangeAndEntryCommitTogether)
{
    Query change(write, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('NacAllSumma')");
    write.start();
    change.execute();
    log.WriteLog(LogModuleNacenka, "По строкам");
    // Both counts are 1, so the change and the log entry went out in the same commit.
    EXPECT_EQ(count("SELECT COUNT(*) FROM MY_PARAM"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MY_LOG"), 1);
}

TEST_F(LogFixture, FailingLogInsertLeavesNeither)
{
    Query change(write, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('NacAllSumma')");
    write.start();
    change.execute();
    // A module name longer than the column holds makes the insert fail on the server.
    // The failure lets go of the write transaction at once, so whoever reports it holds
    // nothing while the box shows.
    EXPECT_THROW(log.WriteLog(std::string(300, 'x'), "текст"), DbError);
    EXPECT_FALSE(write.active());
    // The change executed before the failing entry is rolled back along with it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM MY_PARAM"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MY_LOG"), 0);
}
