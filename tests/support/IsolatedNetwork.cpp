/*
 * Makes a Linux network namespace on a short-lived thread, keeps an open descriptor to it and
 * switches its loopback on. run() enters that namespace on a new thread for each piece of work and
 * carries whatever it throws back to the caller, and setLink() uses run() to flip the loopback's
 * up flag.
 */
#include "support/IsolatedNetwork.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kassa::test {

IsolatedNetwork::IsolatedNetwork()
{
    // A namespace belongs to the thread that makes it; that thread only names it for the rest.
    std::thread([this] {
        // Only this temporary thread moves into the new namespace, so the constructing thread's
        // network is unchanged; on failure ns_ stays -1 and available() is false.
        if (::unshare(CLONE_NEWNET) != 0) {
            whyNot_ = std::string("no network namespace: ") + std::strerror(errno);
            return;
        }
        // The descriptor keeps the namespace alive after its only thread has ended, and setns()
        // enters it through it.
        ns_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (ns_ < 0)
            whyNot_ = std::string("network namespace not reachable: ") + std::strerror(errno);
    }).join();
    if (available())
        setLink(true);
}

IsolatedNetwork::~IsolatedNetwork()
{
    if (ns_ >= 0)
        ::close(ns_);
}

void IsolatedNetwork::run(const std::function<void()> &work) const
{
    std::exception_ptr error;
    // setns() changes only the thread that calls it, so a fresh thread does the work and the
    // caller stays in its own network.
    std::thread([&] {
        try {
            if (::setns(ns_, CLONE_NEWNET) != 0)
                throw std::runtime_error(std::string("cannot enter the network namespace: ") +
                                         std::strerror(errno));
            work();
        } catch (...) {
            error = std::current_exception();
        }
    }).join();
    if (error)
        std::rethrow_exception(error);
}

void IsolatedNetwork::setLink(bool up) const
{
    run([up] {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        // The flags are read first and written back with only IFF_UP changed, so the loopback's
        // other flags keep their values.
        const bool ok = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
                        (ifr.ifr_flags = static_cast<short>(up ? ifr.ifr_flags | IFF_UP
                                                               : ifr.ifr_flags & ~IFF_UP),
                         ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
        if (s >= 0)
            ::close(s);
        if (!ok)
            throw std::runtime_error("the loopback of the test network cannot be switched");
    });
}

} // namespace kassa::test
