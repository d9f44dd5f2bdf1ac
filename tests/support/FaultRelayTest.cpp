// The relay's losses against the real server, at a commit: what the server has done, and what
// the client learns, for each kind of loss. A hold must leave the commit with the server (the
// client waiting for its answer), not drop it with the link.
#include "support/FaultRelay.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "support/TestDatabase.h"
#include "support/WireProtocol.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace kassa;
using namespace kassa::test;
using namespace std::chrono_literals;

namespace {

int64_t logRows(Database &db)
{
    Transaction tr(db, TransactionParams::read());
    Query q(tr, "SELECT COUNT(*) FROM MY_LOG");
    q.open();
    return q.field(0).asInt64();
}

// The count of rows once it is `want`, or what it still is after a few seconds: a server
// finishes a commit whose link has just gone at its own pace.
int64_t logRowsOnce(Database &db, int64_t want)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    int64_t n = logRows(db);
    while (n != want && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        n = logRows(db);
    }
    return n;
}

} // namespace

TEST(FaultRelay, LosesAtACommitExactlyWhatItIsToldTo)
{
    struct Case
    {
        const char *name;
        FaultRelay::Loss loss;
        bool committed; // the server has the second row in the end
    };
    for (const Case &c : {Case{"request lost", FaultRelay::Loss::Request, false},
                          Case{"answer lost", FaultRelay::Loss::Response, true},
                          Case{"answer held, then the link cut", FaultRelay::Loss::Hold, true}}) {
        SCOPED_TRACE(c.name);
        TestDatabase t;
        FaultRelay relay;
        ConnectParams through = t.params();
        through.database = relay.through(through.database);
        Database db;
        db.open(through);
        Transaction tr(db, TransactionParams::write(2));
        Query insert(tr, "INSERT INTO MY_LOG (KOD, TEXT) VALUES (:KOD, 'x')");

        // A first round tells which request of a commit commits.
        insert.setInt("KOD", 1);
        insert.execute();
        const int before = relay.requests();
        tr.commit();
        const std::vector<int> ops = relay.operations();
        int commitAt = 0;
        for (size_t i = static_cast<size_t>(before); i < ops.size(); ++i) {
            if (ops[i] == wire::op_commit)
                commitAt = static_cast<int>(i) - before + 1;
        }
        ASSERT_GT(commitAt, 0) << "a commit without op_commit";

        insert.setInt("KOD", 2);
        insert.execute();
        relay.cutAt(commitAt, c.loss);
        auto commit = std::async(std::launch::async, [&]() -> std::string {
            try {
                tr.commit();
                return "committed";
            } catch (const DbError &e) {
                return e.isConnectionLost() ? "lost" : std::string("other: ") + e.what();
            }
        });
        if (c.loss == FaultRelay::Loss::Hold) {
            if (!relay.waitHolding(30s)) {
                relay.cutNow();
                commit.wait();
                FAIL() << "the commit never reached the relay within 30 s";
            }
            EXPECT_EQ(logRowsOnce(t.db(), 2), 2) << "the server has the held commit";
            EXPECT_EQ(commit.wait_for(200ms), std::future_status::timeout)
                << "the client waits for the held answer";
            relay.cutNow();
        }
        if (commit.wait_for(60s) != std::future_status::ready) {
            relay.cutNow();
            commit.wait();
            FAIL() << "the commit still waits 60 s after its link was cut";
        }
        EXPECT_EQ(commit.get(), "lost");
        EXPECT_TRUE(relay.cut());
        EXPECT_EQ(logRowsOnce(t.db(), c.committed ? 2 : 1), c.committed ? 2 : 1);
        EXPECT_EQ(relay.fault(), "");
        db.close();
    }
}
