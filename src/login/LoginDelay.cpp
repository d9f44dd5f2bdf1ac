#include "login/LoginDelay.h"

#include "common/Dialogs.h"
#include "db/EventLog.h"
#include "login/StaffCards.h"
#include "startup/Unit_Base.h"

#include <QPushButton>
#include <QWidget>
#include <algorithm>

namespace kassa {

namespace {
// How often a disabled OK looks at the clock: the wait ends within this much of its time.
constexpr std::chrono::milliseconds RecheckEvery{250};
} // namespace

LoginDelay::LoginDelay(QPushButton *ok)
    : ok_(ok)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
}

void LoginDelay::refused()
{
    throttle.failed();
    refresh();
}

void LoginDelay::refusedBy(const StaffVerdict &verdict)
{
    // The screen's own count goes on as well: it slows guesses the server does not count
    // (logins nobody has).
    throttle.failed();
    throttle.waitAtLeast(verdict.wait);
    refresh();
}

std::chrono::milliseconds LoginDelay::remaining() const
{
    return std::chrono::ceil<std::chrono::milliseconds>(throttle.remaining());
}

void LoginDelay::accepted()
{
    throttle.succeeded();
    refresh();
}

void LoginDelay::refresh()
{
    const LoginClock::duration left = throttle.remaining();
    ok_->setEnabled(left == LoginClock::duration::zero());
    if (ok_->isEnabled()) {
        timer_.stop();
        return;
    }
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1);
    timer_.start(std::min(wait, RecheckEvery));
}

void logFailedAttempt(TForm_Base *base, std::string_view where, std::string_view login,
                      LoginOutcome outcome)
{
    if (!base || !base->MyDB.isOpen())
        return;
    base->TransactionWrite.restart();
    base->WriteLog(LogModuleKassa, failedAttemptLogText(where, login, outcome));
}

bool takeCommonVerdict(const StaffVerdict &v, std::string_view where, std::string_view tried,
                       TForm_Base *base, Dialogs &dialogs, LoginDelay &delay, QWidget *login)
{
    if (isFailedAttempt(v.outcome)) {
        // The wait starts before anything that could fail, so no failure lifts it.
        delay.refusedBy(v);
        logFailedAttempt(base, where, tried, v.outcome);
    }
    switch (v.outcome) {
    case LoginOutcome::NoSuchUser:
        dialogs.information("Нет такого пользователя !");
        login->setFocus();
        return false;
    case LoginOutcome::UnknownCard:
        dialogs.information(UnknownCardText);
        return false;
    case LoginOutcome::Waiting:
        delay.refusedBy(v);
        dialogs.information(waitingText(v.wait));
        return false;
    case LoginOutcome::DamagedPassword:
        dialogs.information("Пароль пользователя испорчен, обратитесь к администратору !!!");
        login->setFocus();
        return false;
    case LoginOutcome::WrongPassword:
    case LoginOutcome::StatusTampered:
    case LoginOutcome::Accepted:
        break;
    }
    return true;
}

} // namespace kassa
