// The slowing of guessing (passwords, cards, the operator PIN): after each refusal the next try
// waits longer, and a success starts the count again. With the clock handed in.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace kassa {

using LoginClock = std::chrono::steady_clock;

// The wait before the next attempt after `failures` refusals in a row: none before the first,
// then 1 s, doubling with each further refusal up to LongestLoginDelay.
inline constexpr std::chrono::milliseconds LongestLoginDelay{30000};
std::chrono::milliseconds loginDelayAfter(int failures);

class LoginThrottle
{
public:
    explicit LoginThrottle(std::function<LoginClock::time_point()> now = LoginClock::now);

    void setClock(std::function<LoginClock::time_point()> now) { now_ = std::move(now); }

    // No wait left: an attempt may be checked now.
    bool allowed() const { return remaining() == LoginClock::duration::zero(); }
    LoginClock::duration remaining() const;
    // Counts a refusal and starts its wait; returns the wait.
    std::chrono::milliseconds failed();
    // A wait told by the server, which counts the refusals itself; a longer one already
    // running stays.
    void waitAtLeast(std::chrono::milliseconds wait);
    void succeeded()
    {
        failures_ = 0;
        until_ = {};
    }
    int failures() const { return failures_; }

private:
    std::function<LoginClock::time_point()> now_;
    int failures_ = 0;
    LoginClock::time_point until_{};
};

// The wait rounded up to whole seconds, at least one.
int64_t waitSeconds(std::chrono::milliseconds wait);

} // namespace kassa
