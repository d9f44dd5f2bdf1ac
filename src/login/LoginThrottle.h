// What the login screens make of refusals: which count, what the cashier is told during the
// wait, and the event log's text. Without screens.
#pragma once

#include "common/Throttle.h"
#include "login/LoginCheck.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace kassa {

// The outcomes that count as a refused attempt: a login or password that did not match, and a
// forged status. An empty login tried nothing.
bool isFailedAttempt(LoginOutcome outcome);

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
