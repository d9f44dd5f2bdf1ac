// The link to the server going silent under a connected till: a pulled cable, a dead switch.
// The till's side runs in a network of its own whose loopback the test takes down, so packets
// vanish without an answer, as they do on a dead link. The client must then report a lost
// connection within the set time instead of waiting for the kernel's quarter of an hour, or
// for ever for an answer; and a server that is merely slow must not be taken for a dead one.
#include "db/DbError.h"
#include "db/Query.h"
#include "support/FaultRelay.h"
#include "support/IsolatedNetwork.h"
#include "support/TestDatabase.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace kassa;
using namespace kassa::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int SilentSeconds = 2;

// A till attached through a relay, from inside the isolated network.
struct IsolatedTill
{
    IsolatedTill(const IsolatedNetwork &net, const TestDatabase &t)
    {
        int listener = -1;
        net.run([&] { listener = FaultRelay::loopbackListener(); });
        relay = std::make_unique<FaultRelay>(3050, listener);
        ConnectParams params = t.params();
        params.database = relay->through(params.database);
        params.silentLinkSeconds = SilentSeconds;
        net.run([&] { db.open(params); });
    }

    // A statement on the till's connection, on a thread of its own: its error, once it ends.
    std::future<std::string> statement()
    {
        return std::async(std::launch::async, [this] {
            try {
                Transaction tr(db, TransactionParams::read());
                Query q(tr, "SELECT COUNT(*) FROM RDB$RELATIONS");
                q.open();
                return std::string("answered");
            } catch (const DbError &e) {
                return std::string(e.isConnectionLost() ? "lost: " : "other: ") + e.what();
            }
        });
    }

    std::unique_ptr<FaultRelay> relay;
    Database db;
};

// The statement's outcome within `limit`; a statement still waiting is freed by putting the
// cable back and cutting the relay, and reported as hung.
std::string outcome(std::future<std::string> &f, const IsolatedNetwork &net, FaultRelay &relay,
                    std::chrono::seconds limit)
{
    if (f.wait_for(limit) == std::future_status::ready)
        return f.get();
    net.setLink(true);
    relay.cutNow();
    // A statement on a thread cannot be called off: one that outlives its cut connection
    // would hang the test at the future's end, so the run stops here, saying why.
    if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "a statement still waits 60 s after its connection was cut\n");
        std::abort();
    }
    return "hung";
}

} // namespace

TEST(SilentLink, APulledCableIsALostConnectionNotAHang)
{
    IsolatedNetwork net;
    if (!net.available())
        GTEST_SKIP() << net.whyNot();
    TestDatabase t;

    // The cable out before the request: nothing the till sends is acknowledged.
    {
        IsolatedTill till(net, t);
        auto first = till.statement();
        ASSERT_EQ(first.get(), "answered");
        net.setLink(false);
        const auto from = Clock::now();
        auto f = till.statement();
        const std::string got = outcome(f, net, *till.relay, std::chrono::seconds(15));
        EXPECT_TRUE(got.starts_with("lost: ")) << got;
        EXPECT_LT(Clock::now() - from, std::chrono::seconds(3 * SilentSeconds + 2));
        net.setLink(true);
    }

    // The request delivered, the answer slow: a server that is there is waited for, however
    // long; once the cable is out, the wait ends within the set time.
    {
        IsolatedTill till(net, t);
        till.relay->cutAt(1, FaultRelay::Loss::Hold);
        auto f = till.statement();
        if (!till.relay->waitHolding(std::chrono::seconds(30))) {
            till.relay->cutNow(); // lets the statement end before its future is dropped
            FAIL() << "the statement's request never reached the relay within 30 s";
        }
        EXPECT_EQ(f.wait_for(std::chrono::seconds(2 * SilentSeconds)), std::future_status::timeout)
            << "a slow server taken for a dead link: " << f.get();
        net.setLink(false);
        const auto from = Clock::now();
        const std::string got = outcome(f, net, *till.relay, std::chrono::seconds(15));
        EXPECT_TRUE(got.starts_with("lost: ")) << got;
        EXPECT_LT(Clock::now() - from, std::chrono::seconds(3 * SilentSeconds + 2));
        net.setLink(true);
    }
}
