// A network of its own (a Linux network namespace) holding only a loopback, which a test can
// take down like a pulled cable: packets then vanish without an answer, as on a dead link,
// while the rest of the machine's network goes on. A socket made inside stays inside, whichever
// thread uses it later.
#pragma once

#include <functional>
#include <string>

namespace kassa::test {

class IsolatedNetwork
{
public:
    IsolatedNetwork();
    ~IsolatedNetwork();
    IsolatedNetwork(const IsolatedNetwork &) = delete;
    IsolatedNetwork &operator=(const IsolatedNetwork &) = delete;

    // False where the system does not let this process make one (no privilege for it).
    bool available() const { return ns_ >= 0; }
    const std::string &whyNot() const { return whyNot_; }

    // Runs `work` on a thread inside; what it throws is thrown here.
    void run(const std::function<void()> &work) const;
    // The loopback up (the cable in) or down (the cable out).
    void setLink(bool up) const;

private:
    int ns_ = -1;
    std::string whyNot_;
};

} // namespace kassa::test
