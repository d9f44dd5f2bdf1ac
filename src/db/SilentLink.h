// The link to the server is a TCP socket the database client opens and never hands to us. A
// cable pulled or a switch dead in the middle of a request leaves it silent, and the client
// then waits for an answer as long as the kernel's defaults allow: a quarter of an hour for a
// request never acknowledged, for ever (or the two hours of the keepalive) for an answer that
// never comes. These find the sockets an attach opened and have the kernel give up on a silent
// peer within a bounded time, so the client reports a lost connection instead of hanging.
#pragma once

#include <sys/types.h>

#include <set>
#include <utility>
#include <vector>

namespace kassa {

// The TCP sockets of this process at construction; opened() lists those added since.
class NewTcpSockets
{
public:
    NewTcpSockets();
    std::vector<int> opened() const;

private:
    std::set<std::pair<int, ino_t>> before_;
};

// A peer that stays silent about `seconds` (unacknowledged data, or keepalive probes without
// an answer) ends the connection with an error. A peer that is there but busy (a server
// waiting for a lock) answers the probes and is left alone. False when the socket refused.
bool giveUpOnSilentPeer(int fd, int seconds);

} // namespace kassa
