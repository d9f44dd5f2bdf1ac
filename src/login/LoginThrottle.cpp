/*
 * Gives the login screens their texts: which outcomes count as refusals, what the cashier is told
 * during the wait, and the event-log line. storableLogin walks the login one UTF-8 character at a
 * time. It keeps each character code page 1251 can hold, puts "?" for each other one, and stops
 * after MaxLoggedLoginLength characters.
 */
#include "login/LoginThrottle.h"

#include "db/Codepage.h"

#include <algorithm>

namespace kassa {

namespace {

// One UTF-8 character at `at` (its bytes; a broken sequence is one byte).
size_t utf8Length(std::string_view s, size_t at)
{
    const auto lead = static_cast<unsigned char>(s[at]);
    // The lead byte gives the length: below 0x80 is 1, 0xC0 to 0xDF is 2, 0xE0 to 0xEF is 3, and
    // 0xF0 and above is 4. A stray continuation byte (0x80 to 0xBF) counts as 1. The following
    // bytes are not checked.
    const size_t n = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    // A sequence cut off at the end of the string is clipped to the bytes that remain.
    return std::min(n, s.size() - at);
}

std::string storableLogin(std::string_view login)
{
    std::string out;
    size_t characters = 0;
    // Each pass takes one character, until the end of the input or 50 characters.
    for (size_t at = 0; at < login.size() && characters < MaxLoggedLoginLength; ++characters) {
        const size_t n = utf8Length(login, at);
        const std::string_view one = login.substr(at, n);
        try {
            // The converted text is thrown away, because only whether the conversion throws
            // matters. The kept character stays as UTF-8.
            toCp1251(one);
            out += one;
        } catch (const CodepageError &) {
            out += '?';
        }
        at += n;
    }
    // For example, a 60-character login keeps 50 characters followed by "…".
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
    // Accepted leaves the switch and gets this text.
    return "вход разрешён";
}

} // namespace

bool isFailedAttempt(LoginOutcome outcome)
{
    // A try during the wait was not checked: it neither counts nor goes to the log.
    return outcome != LoginOutcome::Accepted && outcome != LoginOutcome::Waiting;
}

std::string waitingText(std::chrono::milliseconds wait)
{
    return "Слишком много неудачных попыток входа. Повторите через " +
           std::to_string(waitSeconds(wait)) + " с.";
}

std::string failedAttemptLogText(std::string_view where, std::string_view login,
                                 LoginOutcome outcome)
{
    // For example, at "Вход в программу" with login "ivan" and WrongPassword this gives "Вход в
    // программу: отказ, логин << ivan >>, неверный пароль".
    return std::string(where) + ": отказ, логин << " + storableLogin(login) + " >>, " +
           reason(outcome);
}

} // namespace kassa
