// A TCP relay between the till's code and the database server that a test can cut or stall at
// a chosen moment: a pulled network cable, a server that dies, a link that stops moving. It
// sits beside the shared server without touching it; only connections made through it suffer.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kassa::test {

class FaultRelay
{
public:
    // Forwards to the server on this host's loopback at `serverPort`. The relay listens on
    // `listener` when one is given (made by loopbackListener() in another network, say).
    explicit FaultRelay(int serverPort = 3050, int listener = -1);
    // A socket listening on the loopback of the calling thread's network, at a free port.
    static int loopbackListener();
    ~FaultRelay();
    FaultRelay(const FaultRelay &) = delete;
    FaultRelay &operator=(const FaultRelay &) = delete;

    int port() const;
    // The connection string of `database` ("host:path" or a path) through this relay.
    std::string through(const std::string &database) const;

    enum class Loss
    {
        Request,  // the request never reaches the server
        Response, // the server does the request; its answer never reaches the till
        Hold,     // the request reaches the server, its answer waits in the relay and nothing
                  // else moves any more (but the answers to the requests before it): the till
                  // is stuck waiting at that step, for a test to kill it there
    };

    // Requests the till has sent since the relay started: packets of the server's wire
    // protocol, however their bytes are split into reads or piled into one. A link through the
    // relay is unencrypted (this file sets the client up so in every process that uses it),
    // so each packet can be told apart; bytes the relay cannot read as packets fail the test.
    int requests() const;
    // The operation code of every request so far, the first one first.
    std::vector<int> operations() const;
    // What made the relay give up reading a link, empty while it has not.
    std::string fault() const;
    // The `n`-th request from now (1 = the next one) or its answer is lost, and with it every
    // connection: all are closed both ways, and new ones are refused until restore(). A
    // request's answer is the server's packets that answer it, wherever they come: a request
    // the client sends deferred, along with the next one, is answered before that one. The
    // answers to the requests before it still reach the till. A request that gets no answer
    // at all is cut right after it has gone to the server.
    void cutAt(int n, Loss loss);
    void cutNow();
    void restore();
    // While stalled nothing moves either way; the connections stay open.
    void stall(bool on);
    bool cut() const;
    // A request is being held (Loss::Hold).
    bool holding() const;
    // Waits until a request is held; false when none is within `limit`.
    bool waitHolding(std::chrono::milliseconds limit) const;
    // Waits until no connection is open through the relay: a till that has gone has had its
    // last bytes (sent as it went, with no answer to wait for) counted and, when armed, cut.
    // False when one is still open after `limit`.
    bool waitIdle(std::chrono::milliseconds limit) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kassa::test
