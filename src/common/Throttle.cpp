/*
 * Keeps a count of refusals and a deadline. failed() raises the count and sets the deadline from
 * loginDelayAfter, waitAtLeast only moves the deadline later, and succeeded() clears both. The
 * clock is a function handed in, so time can be supplied from outside.
 */
#include "common/Throttle.h"

#include <algorithm>

namespace kassa {

namespace {
constexpr std::chrono::milliseconds FirstLoginDelay{1000};
} // namespace

std::chrono::milliseconds loginDelayAfter(int failures)
{
    if (failures <= 0)
        return std::chrono::milliseconds::zero();
    std::chrono::milliseconds delay = FirstLoginDelay;
    // Doubling stops at the cap, so huge counts do not loop long: 1, 2, 4, 8, 16 s, then 32 capped
    // to 30 s from the sixth refusal on.
    for (int i = 1; i < failures && delay < LongestLoginDelay; ++i)
        delay *= 2;
    return std::min(delay, LongestLoginDelay);
}

LoginThrottle::LoginThrottle(std::function<LoginClock::time_point()> now)
    : now_(std::move(now))
{
}

LoginClock::duration LoginThrottle::remaining() const
{
    // A default time point means no wait has been set since construction or the last success.
    if (until_ == LoginClock::time_point{})
        return LoginClock::duration::zero();
    const LoginClock::time_point now = now_();
    return now >= until_ ? LoginClock::duration::zero() : until_ - now;
}

std::chrono::milliseconds LoginThrottle::failed()
{
    ++failures_;
    const std::chrono::milliseconds delay = loginDelayAfter(failures_);
    until_ = now_() + delay;
    return delay;
}

void LoginThrottle::waitAtLeast(std::chrono::milliseconds wait)
{
    if (wait > std::chrono::milliseconds::zero())
        until_ = std::max(until_, now_() + wait);
}

int64_t waitSeconds(std::chrono::milliseconds wait)
{
    // Rounds up: 1 ms gives 1, 1000 ms gives 1, 1001 ms gives 2, and zero still gives 1.
    return std::max<int64_t>(1, (wait.count() + 999) / 1000);
}

} // namespace kassa
