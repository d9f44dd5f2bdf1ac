// The slowing of password guessing: after each refused login the next attempt waits longer,
// and a success starts the count again. Without screens, with the clock handed in.
#pragma once

#include "login/LoginCheck.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace kassa {

using LoginClock = std::chrono::steady_clock;

// The wait before the next attempt after `failures` refusals in a row: none before the first,
// then 1 s, doubling with each further refusal up to LongestLoginDelay.
inline constexpr std::chrono::milliseconds LongestLoginDelay{30000};
std::chrono::milliseconds loginDelayAfter(int failures);

// The outcomes that count as a refused attempt: a login or password that did not match, and a
// forged status. An empty login tried nothing.
bool isFailedAttempt(LoginOutcome outcome);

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

// What a login screen says to a try during the wait after refusals, the wait rounded up to
// whole seconds.
std::string waitingText(std::chrono::milliseconds wait);

// The event-log text of a refused attempt at `where` ("Вход в программу", "Сброс заказа"): the
// login tried, as it can be stored (characters code page 1251 lacks become "?", at most
// MaxLoggedLoginLength of them), and why. Never the password.
inline constexpr size_t MaxLoggedLoginLength = 50;
std::string failedAttemptLogText(std::string_view where, std::string_view login,
                                 LoginOutcome outcome);

} // namespace kassa
