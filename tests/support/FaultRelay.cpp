#include "support/FaultRelay.h"

#include "support/WireProtocol.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kassa::test {

namespace fs = std::filesystem;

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

// The client library reads its settings from the folder named by FIREBIRD, once, at its
// first use: set before main, every connection of a process that uses the relay (and of the
// processes it starts) asks for an unencrypted link, which the test server allows. The till's
// own code is the same as in production; only the library's setting differs.
const bool clientUnencrypted = [] {
    const fs::path dir =
        fs::temp_directory_path() / ("kassa-relay-client-" + std::to_string(::getuid()));
    // The library takes plugins from those settings: a folder of that name that someone else
    // made, or could write, is never used.
    struct stat st
    {
    };
    if (::mkdir(dir.c_str(), 0700) != 0 &&
        (errno != EEXIST || ::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
         st.st_uid != ::getuid() || (st.st_mode & 022) != 0)) {
        std::fprintf(stderr, "%s is not a folder only this user can write\n", dir.c_str());
        std::abort();
    }
    std::error_code ec;
    const fs::path conf = dir / "firebird.conf";
    const fs::path part = dir / ("firebird.conf." + std::to_string(::getpid()));
    {
        std::ofstream out(part);
        out << "WireCrypt = Disabled\nWireCompression = false\n";
    }
    fs::rename(part, conf, ec); // whole, even with another process writing the same
    ::setenv("FIREBIRD", dir.c_str(), 1);
    return true;
}();

} // namespace

struct FaultRelay::Impl
{
    // A request whose answer the till is still to get.
    struct Awaited
    {
        int request = 0;
        wire::Reply reply = wire::Reply::One;
        std::shared_ptr<const wire::MessageLayout> rows;
    };

    struct Pair
    {
        int till = -1;
        int server = -1;
        std::vector<uint8_t> up, down; // read, not yet passed on
        wire::ClientReader client;
        wire::ServerReader answers;
        std::deque<Awaited> awaited;
        int lostFrom = 0; // the answers to this request and on end every connection
        int heldFrom = 0; // the answers to this request and on stay in the relay
    };

    int serverPort = 3050;
    int listener = -1;
    int port = 0;
    int wake[2] = {-1, -1};
    std::thread thread;

    mutable std::mutex m;
    bool stopping = false;
    bool stalled = false;
    bool isCut = false;
    bool held = false;
    int generation = 0; // counts cuts, so a poll that began before one is not acted on
    int armedAt = 0;    // 0: not armed; else the request count at which the loss happens
    Loss loss = Loss::Request;
    std::atomic<int> requests{0};
    std::vector<int> ops;
    std::string fault;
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

    // Bytes the relay cannot read: counting on would be counting wrong, so the test fails and
    // every link goes.
    void giveUp(const std::string &why)
    {
        if (fault.empty()) {
            fault = why;
            std::fprintf(stderr, "fault relay: %s\n", why.c_str());
            ADD_FAILURE() << "fault relay: " << why;
        }
        cutAll();
    }

    // Passes the till's whole packets on to the server, acting on the armed one. False when
    // every link has been cut.
    bool passTillPackets(Pair &p, bool &broken)
    {
        size_t used = 0;
        bool gone = false;
        while (!gone && !p.heldFrom) {
            const std::span<const uint8_t> rest(p.up.data() + used, p.up.size() - used);
            std::optional<wire::ClientPacket> packet;
            try {
                packet = p.client.next(rest);
            } catch (const wire::WireError &e) {
                giveUp(e.what());
                return false;
            }
            if (!packet)
                break;
            const int count = ++requests;
            ops.push_back(packet->op);
            const bool armed = armedAt != 0 && count >= armedAt;
            if (armed && loss == Loss::Request) {
                cutAll(); // the packets before it have gone on; it never does
                return false;
            }
            if (!writeAll(p.server, reinterpret_cast<const char *>(rest.data()), packet->size)) {
                broken = true;
                return true;
            }
            used += packet->size;
            if (packet->reply != wire::Reply::None)
                p.awaited.push_back({count, packet->reply, packet->rows});
            if (!armed)
                continue;
            armedAt = 0;
            if (loss == Loss::Hold) {
                // Nothing more goes on: the till waits for this answer or for one it will
                // never get, which the server does not have.
                p.heldFrom = count;
                held = true;
                stalled = true;
            } else if (packet->reply == wire::Reply::None) {
                cutAll(); // nothing will answer it: the cut comes right after it
                return false;
            } else {
                p.lostFrom = count;
            }
            gone = p.heldFrom != 0;
        }
        p.up.erase(p.up.begin(), p.up.begin() + static_cast<std::ptrdiff_t>(used));
        return true;
    }

    // Passes the server's whole packets on to the till up to the first one of a lost or held
    // answer. False when every link has been cut.
    bool passServerPackets(Pair &p, bool &broken)
    {
        size_t used = 0;
        for (;;) {
            const std::span<const uint8_t> rest(p.down.data() + used, p.down.size() - used);
            const Awaited *front = p.awaited.empty() ? nullptr : &p.awaited.front();
            std::optional<wire::ServerPacket> packet;
            try {
                packet = p.answers.next(rest, front ? front->rows.get() : nullptr);
            } catch (const wire::WireError &e) {
                giveUp(e.what());
                return false;
            }
            if (!packet)
                break;
            if (packet->op != wire::op_dummy) {
                if (!front) {
                    giveUp("the server sent " + wire::opName(packet->op) +
                           " when no request was waiting for an answer");
                    return false;
                }
                if (p.lostFrom && front->request >= p.lostFrom) {
                    cutAll();
                    return false;
                }
                if (p.heldFrom && front->request >= p.heldFrom)
                    break;
            }
            if (!writeAll(p.till, reinterpret_cast<const char *>(rest.data()), packet->size)) {
                broken = true;
                return true;
            }
            used += packet->size;
            if (front && wire::endsAnswer(front->reply, *packet))
                p.awaited.pop_front();
        }
        p.down.erase(p.down.begin(), p.down.begin() + static_cast<std::ptrdiff_t>(used));
        return true;
    }

    void run()
    {
        std::vector<pollfd> fds;
        std::vector<uint8_t> buf(65536);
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
            // While a request is held, only the answers to those before it still come back;
            // its own answer is read, and kept.
            for (const Pair &p : pairs) {
                fds.push_back({stall || p.heldFrom ? -1 : p.till, POLLIN, 0});
                fds.push_back({stall && !p.heldFrom ? -1 : p.server, POLLIN, 0});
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
                        pairs.push_back(std::move(p));
                    }
                }
            }
            // The pairs polled are the first ones of `pairs`, in order; a stall begun during
            // this poll lets only a held request's earlier answers through.
            const size_t polled = (fds.size() - 2) / 2;
            std::vector<size_t> closed;
            bool allCut = false;
            for (size_t i = 0; i < polled && i < pairs.size() && !allCut; ++i) {
                Pair &p = pairs[i];
                const short fromTill = !stalled && !p.heldFrom ? fds[2 + 2 * i].revents : 0;
                const short fromServer = !stalled || p.heldFrom ? fds[3 + 2 * i].revents : 0;
                bool broken = false;
                if (fromTill & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::recv(p.till, buf.data(), buf.size(), 0);
                    if (n <= 0 && p.lostFrom) {
                        // The till hung up with an answer still to lose (its last request
                        // before it goes had one): the cut is there, where the answer is.
                        cutAll();
                        break;
                    }
                    if (n <= 0) {
                        broken = true;
                    } else {
                        p.up.insert(p.up.end(), buf.data(), buf.data() + n);
                        allCut = !passTillPackets(p, broken);
                    }
                }
                if (!allCut && !broken && (fromServer & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::recv(p.server, buf.data(), buf.size(), 0);
                    if (n <= 0) {
                        broken = true;
                    } else {
                        p.down.insert(p.down.end(), buf.data(), buf.data() + n);
                        allCut = !passServerPackets(p, broken);
                    }
                }
                // What a hold or a stall kept back goes on once they are over.
                if (!allCut && !broken && !stalled && !p.heldFrom && !p.up.empty() &&
                    !(fromTill & POLLIN))
                    allCut = !passTillPackets(p, broken);
                if (!allCut && !broken && !stalled && !p.heldFrom && !p.down.empty() &&
                    !(fromServer & POLLIN))
                    allCut = !passServerPackets(p, broken);
                if (broken && !allCut)
                    closed.push_back(i);
            }
            if (allCut || pairs.empty())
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

std::vector<int> FaultRelay::operations() const
{
    std::lock_guard lock(impl_->m);
    return impl_->ops;
}

std::string FaultRelay::fault() const
{
    std::lock_guard lock(impl_->m);
    return impl_->fault;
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
        for (Impl::Pair &p : impl_->pairs) {
            p.heldFrom = 0;
            p.lostFrom = 0;
        }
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
