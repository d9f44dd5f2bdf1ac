// The wait after refused logins, on a clock the test moves, and what a refusal leaves in the
// event log.
#include "login/LoginThrottle.h"

#include <gtest/gtest.h>

using namespace kassa;
using namespace std::chrono_literals;

TEST(LoginThrottle, DelayGrowsWithEachRefusalUpToItsCeiling)
{
    struct Case
    {
        int failures;
        std::chrono::milliseconds delay;
    };
    const Case cases[] = {
        {-1, 0ms},
        {0, 0ms},
        {1, 1000ms},
        {2, 2000ms},
        {3, 4000ms},
        {4, 8000ms},
        {5, 16000ms},
        {6, 30000ms},
        {7, 30000ms},
        {40, 30000ms},
        {1000000, LongestLoginDelay},
    };
    for (const Case &c : cases)
        EXPECT_EQ(loginDelayAfter(c.failures), c.delay) << c.failures << " refusals";
}

TEST(LoginThrottle, RefusedUntilTheDelayPassesAndResetBySuccess)
{
    LoginClock::time_point now{};
    LoginThrottle throttle([&now] { return now; });
    EXPECT_TRUE(throttle.allowed()) << "nothing to wait for before a refusal";

    EXPECT_EQ(throttle.failed(), 1000ms);
    EXPECT_FALSE(throttle.allowed());
    now += 999ms;
    EXPECT_FALSE(throttle.allowed());
    EXPECT_EQ(throttle.remaining(), 1ms);
    now += 1ms;
    EXPECT_TRUE(throttle.allowed());

    // The next refusal waits longer, counted from the refusal, not from the first one.
    now += 1h;
    EXPECT_EQ(throttle.failed(), 2000ms);
    now += 1999ms;
    EXPECT_FALSE(throttle.allowed());
    now += 1ms;
    EXPECT_TRUE(throttle.allowed());
    EXPECT_EQ(throttle.failed(), 4000ms);

    // A success clears the count: the next refusal starts again at the first delay.
    throttle.succeeded();
    EXPECT_TRUE(throttle.allowed()) << "a success lifts the wait at once";
    EXPECT_EQ(throttle.failures(), 0);
    EXPECT_EQ(throttle.failed(), 1000ms);
}

TEST(LoginThrottle, WhichOutcomesCount)
{
    EXPECT_FALSE(isFailedAttempt(LoginOutcome::Accepted));
    for (LoginOutcome o : {LoginOutcome::NoSuchUser, LoginOutcome::DamagedPassword,
                           LoginOutcome::WrongPassword, LoginOutcome::StatusTampered})
        EXPECT_TRUE(isFailedAttempt(o)) << static_cast<int>(o);
}

TEST(LoginThrottle, LogTextNamesTheLoginTriedAsItCanBeStored)
{
    struct Case
    {
        const char *name;
        std::string login;
        LoginOutcome outcome;
        std::string text;
    };
    const Case cases[] = {
        {"wrong password", "kassir", LoginOutcome::WrongPassword,
         "Вход в программу: отказ, логин << kassir >>, неверный пароль"},
        {"unknown login, Cyrillic", "Кассир", LoginOutcome::NoSuchUser,
         "Вход в программу: отказ, логин << Кассир >>, нет такого пользователя"},
        {"damaged", "old", LoginOutcome::DamagedPassword,
         "Вход в программу: отказ, логин << old >>, пароль пользователя испорчен"},
        {"forged status", "boss", LoginOutcome::StatusTampered,
         "Вход в программу: отказ, логин << boss >>, статус пользователя изменён в обход "
         "программы"},
        {"characters code page 1251 lacks", "a中b😀", LoginOutcome::NoSuchUser,
         "Вход в программу: отказ, логин << a?b? >>, нет такого пользователя"},
        {"a long login is cut", std::string(60, 'x'), LoginOutcome::NoSuchUser,
         "Вход в программу: отказ, логин << " + std::string(50, 'x') +
             "… >>, нет такого пользователя"},
        {"exactly the longest", std::string(50, 'y'), LoginOutcome::NoSuchUser,
         "Вход в программу: отказ, логин << " + std::string(50, 'y') +
             " >>, нет такого пользователя"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(failedAttemptLogText("Вход в программу", c.login, c.outcome), c.text) << c.name;
}
