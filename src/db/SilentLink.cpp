/*
 * Finds the TCP sockets a process opened during an operation and makes such a socket give up on a
 * peer that stops answering. NewTcpSockets snapshots all TCP sockets from /proc/self/fd at
 * construction. opened() takes a new snapshot and returns the descriptors absent from the first,
 * so the object must be built before the sockets are opened. giveUpOnSilentPeer then sets
 * keepalive and user-timeout options on a given descriptor.
 */
#include "db/SilentLink.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>

namespace kassa {

namespace {

bool isTcp(int fd)
{
    int domain = 0, protocol = 0;
    socklen_t len = sizeof domain;
    // Either query failing makes the descriptor count as not TCP.
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0)
        return false;
    len = sizeof protocol;
    if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &len) != 0)
        return false;
    return (domain == AF_INET || domain == AF_INET6) && protocol == IPPROTO_TCP;
}

// Every TCP socket open now, with its inode: a number closed and reused in between is another
// socket.
std::set<std::pair<int, ino_t>> tcpSockets()
{
    std::set<std::pair<int, ino_t>> found;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return found;
    const int own = ::dirfd(dir);
    while (const dirent *e = ::readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // Skips names that are not whole numbers, such as "." and "..", and the descriptor of the
        // directory stream itself.
        if (end == e->d_name || *end != '\0' || fd == own)
            continue;
        struct stat st
        {
        };
        if (::fstat(static_cast<int>(fd), &st) == 0 && S_ISSOCK(st.st_mode) &&
            isTcp(static_cast<int>(fd)))
            found.emplace(static_cast<int>(fd), st.st_ino);
    }
    ::closedir(dir);
    return found;
}

} // namespace

NewTcpSockets::NewTcpSockets()
    : before_(tcpSockets())
{
}

std::vector<int> NewTcpSockets::opened() const
{
    std::vector<int> fds;
    for (const auto &socket : tcpSockets())
        if (!before_.contains(socket))
            fds.push_back(socket.first);
    return fds;
}

bool giveUpOnSilentPeer(int fd, int seconds)
{
    // Probes start after a third of the time and three of them fit in half of it.
    const int on = 1;
    // For 30 seconds this gives idle 10 s, interval 5 s and three probes, so probing ends about 25
    // s in, and unacknowledged data is abandoned after 30000 ms. Small values are held at 1 s.
    const int idle = std::max(1, seconds / 3);
    const int interval = std::max(1, seconds / 6);
    const int probes = 3;
    const unsigned userTimeoutMs = static_cast<unsigned>(std::max(1, seconds)) * 1000u;
    // Stops at the first failing call, leaving the later options unset, and returns false.
    return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs) ==
               0;
}

} // namespace kassa
