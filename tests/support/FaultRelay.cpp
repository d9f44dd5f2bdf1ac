#include "support/FaultRelay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kassa::test {

namespace {

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

struct FaultRelay::Impl
{
    struct Pair
    {
        int till = -1;
        int server = -1;
        // The till spoke last: its bytes belong to the request the server has yet to answer.
        bool asking = false;
        bool answerLost = false; // the next bytes from the server end every connection
        bool held = false;       // its request goes on to the server; nothing comes back
    };

    int serverPort = 3050;
    int listener = -1;
    int port = 0;
    int wake[2] = {-1, -1};
    std::thread thread;

    std::mutex m;
    bool stopping = false;
    bool stalled = false;
    bool isCut = false;
    bool held = false;
    int generation = 0; // counts cuts, so a poll that began before one is not acted on
    int armedAt = 0;    // 0: not armed; else the request count at which the loss happens
    Loss loss = Loss::Request;
    std::atomic<int> requests{0};
    std::vector<Pair> pairs; // under m, like everything above

    void poke()
    {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(wake[1], &c, 1);
    }

    void cutAll()
    {
        for (Pair &p : pairs) {
            closeFd(p.till);
            closeFd(p.server);
        }
        pairs.clear();
        ++generation;
        isCut = true;
        armedAt = 0;
    }

    void run()
    {
        std::vector<pollfd> fds;
        char buf[65536];
        for (;;) {
            bool stall;
            int seen;
            {
                std::lock_guard lock(m);
                if (stopping)
                    break;
                stall = stalled;
                seen = generation;
            }
            fds.clear();
            fds.push_back({wake[0], POLLIN, 0});
            fds.push_back({listener, POLLIN, 0});
            // While a request is held, only the rest of it still goes on to the server.
            for (const Pair &p : pairs) {
                const bool tillMoves = !stall || p.held;
                fds.push_back({tillMoves ? p.till : -1, POLLIN, 0});
                fds.push_back({stall ? -1 : p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN) {
                char drain[64];
                [[maybe_unused]] ssize_t n = ::read(wake[0], drain, sizeof drain);
            }
            std::lock_guard lock(m);
            if (stopping)
                break;
            if (seen != generation)
                continue;
            if (fds[1].revents & POLLIN) {
                const int till = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (till >= 0) {
                    const int server = isCut ? -1 : connectLoopback(serverPort);
                    if (server < 0) {
                        ::close(till);
                    } else {
                        const int one = 1;
                        ::setsockopt(till, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                        Pair p;
                        p.till = till;
                        p.server = server;
                        pairs.push_back(p);
                    }
                }
            }
            // The pairs polled are the first ones of `pairs`, in order; a stall begun during
            // this poll lets only a held request's bytes through.
            const size_t polled = (fds.size() - 2) / 2;
            std::vector<size_t> closed;
            for (size_t i = 0; i < polled && i < pairs.size(); ++i) {
                Pair &p = pairs[i];
                const bool moving = !stalled;
                const short fromTill = moving || p.held ? fds[2 + 2 * i].revents : 0;
                const short fromServer = moving ? fds[3 + 2 * i].revents : 0;
                bool broken = false;
                if (fromTill & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::recv(p.till, buf, sizeof buf, 0);
                    if (n <= 0 && p.answerLost) {
                        // The till hung up on a request that has no answer (its last one
                        // before it goes): the cut is there, where the answer would be.
                        cutAll();
                        break;
                    }
                    if (n <= 0) {
                        broken = true;
                    } else {
                        // The first bytes since the last answer begin a request.
                        if (!p.asking) {
                            p.asking = true;
                            const int count = ++requests;
                            if (armedAt != 0 && count >= armedAt) {
                                armedAt = 0;
                                if (loss == Loss::Request) {
                                    cutAll();
                                    break;
                                }
                                if (loss == Loss::Hold) {
                                    held = true;
                                    p.held = true;
                                    stalled = true;
                                } else {
                                    p.answerLost = true;
                                }
                            }
                        }
                        broken = !writeAll(p.server, buf, static_cast<size_t>(n));
                    }
                }
                if (!broken && !stalled && (fromServer & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(p.server, buf, sizeof buf, 0);
                    if (p.answerLost) {
                        cutAll();
                        break;
                    }
                    p.asking = false;
                    broken = n <= 0 || !writeAll(p.till, buf, static_cast<size_t>(n));
                }
                if (broken)
                    closed.push_back(i);
            }
            if (pairs.empty())
                continue;
            for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
                closeFd(pairs[*it].till);
                closeFd(pairs[*it].server);
                pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(*it));
            }
        }
        cutAll();
    }
};

int FaultRelay::loopbackListener()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(fd, 16) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("relay: cannot listen on the loopback");
    }
    return fd;
}

FaultRelay::FaultRelay(int serverPort, int listener)
    : impl_(std::make_unique<Impl>())
{
    impl_->serverPort = serverPort;
    impl_->listener = listener >= 0 ? listener : loopbackListener();
    if (::pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("relay: no pipe");
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(impl_->listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        throw std::runtime_error("relay: the listening socket has no address");
    impl_->port = ntohs(a.sin_port);
    impl_->thread = std::thread([this] { impl_->run(); });
}

FaultRelay::~FaultRelay()
{
    {
        std::lock_guard lock(impl_->m);
        impl_->stopping = true;
    }
    impl_->poke();
    impl_->thread.join();
    closeFd(impl_->listener);
    closeFd(impl_->wake[0]);
    closeFd(impl_->wake[1]);
}

int FaultRelay::port() const
{
    return impl_->port;
}

std::string FaultRelay::through(const std::string &database) const
{
    // "host:path" or "host/port:path"; a bare path has no host to replace.
    std::string path = database;
    const size_t colon = database.find(':');
    if (colon != std::string::npos && colon != 1) // "C:..." would be a drive, not a host
        path = database.substr(colon + 1);
    return "127.0.0.1/" + std::to_string(impl_->port) + ":" + path;
}

int FaultRelay::requests() const
{
    return impl_->requests.load();
}

void FaultRelay::cutAt(int n, Loss loss)
{
    {
        std::lock_guard lock(impl_->m);
        impl_->armedAt = impl_->requests.load() + (n < 1 ? 1 : n);
        impl_->loss = loss;
    }
    impl_->poke();
}

void FaultRelay::cutNow()
{
    {
        std::lock_guard lock(impl_->m);
        impl_->cutAll();
    }
    impl_->poke();
}

void FaultRelay::restore()
{
    {
        std::lock_guard lock(impl_->m);
        impl_->isCut = false;
        impl_->held = false;
        for (Impl::Pair &p : impl_->pairs)
            p.held = false;
        impl_->stalled = false;
        impl_->armedAt = 0;
    }
    impl_->poke();
}

void FaultRelay::stall(bool on)
{
    {
        std::lock_guard lock(impl_->m);
        impl_->stalled = on;
    }
    impl_->poke();
}

bool FaultRelay::cut() const
{
    std::lock_guard lock(impl_->m);
    return impl_->isCut;
}

bool FaultRelay::holding() const
{
    std::lock_guard lock(impl_->m);
    return impl_->held;
}

bool FaultRelay::waitHolding(std::chrono::milliseconds limit) const
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!holding()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool FaultRelay::waitIdle(std::chrono::milliseconds limit) const
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard lock(impl_->m);
            if (impl_->pairs.empty())
                return true;
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace kassa::test
