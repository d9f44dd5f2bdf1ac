#include "login/LoginThrottle.h"

#include "db/Codepage.h"

#include <algorithm>

namespace kassa {

namespace {

constexpr std::chrono::milliseconds FirstLoginDelay{1000};

// One UTF-8 character at `at` (its bytes; a broken sequence is one byte).
size_t utf8Length(std::string_view s, size_t at)
{
    const auto lead = static_cast<unsigned char>(s[at]);
    const size_t n = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    return std::min(n, s.size() - at);
}

std::string storableLogin(std::string_view login)
{
    std::string out;
    size_t characters = 0;
    for (size_t at = 0; at < login.size() && characters < MaxLoggedLoginLength; ++characters) {
        const size_t n = utf8Length(login, at);
        const std::string_view one = login.substr(at, n);
        try {
            toCp1251(one);
            out += one;
        } catch (const CodepageError &) {
            out += '?';
        }
        at += n;
    }
    if (characters == MaxLoggedLoginLength && out.size() < login.size())
        out += "…";
    return out;
}

const char *reason(LoginOutcome outcome)
{
    switch (outcome) {
    case LoginOutcome::NoSuchUser:
        return "нет такого пользователя";
    case LoginOutcome::DamagedPassword:
        return "пароль пользователя испорчен";
    case LoginOutcome::WrongPassword:
        return "неверный пароль";
    case LoginOutcome::StatusTampered:
        return "статус пользователя изменён в обход программы";
    case LoginOutcome::UnknownCard:
        return "неизвестная карта";
    case LoginOutcome::Waiting:
        return "попытка до конца ожидания";
    case LoginOutcome::Accepted:
        break;
    }
    return "вход разрешён";
}

} // namespace

std::chrono::milliseconds loginDelayAfter(int failures)
{
    if (failures <= 0)
        return std::chrono::milliseconds::zero();
    std::chrono::milliseconds delay = FirstLoginDelay;
    for (int i = 1; i < failures && delay < LongestLoginDelay; ++i)
        delay *= 2;
    return std::min(delay, LongestLoginDelay);
}

bool isFailedAttempt(LoginOutcome outcome)
{
    // A try during the wait was not checked: it neither counts nor goes to the log.
    return outcome != LoginOutcome::Accepted && outcome != LoginOutcome::Waiting;
}

LoginThrottle::LoginThrottle(std::function<LoginClock::time_point()> now)
    : now_(std::move(now))
{
}

LoginClock::duration LoginThrottle::remaining() const
{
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

std::string waitingText(std::chrono::milliseconds wait)
{
    const auto seconds = std::max<int64_t>(1, (wait.count() + 999) / 1000);
    return "Слишком много неудачных попыток входа. Повторите через " + std::to_string(seconds) +
           " с.";
}

std::string failedAttemptLogText(std::string_view where, std::string_view login,
                                 LoginOutcome outcome)
{
    return std::string(where) + ": отказ, логин << " + storableLogin(login) + " >>, " +
           reason(outcome);
}

} // namespace kassa
