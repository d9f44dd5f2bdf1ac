// The wait after a refused login on a screen: its OK button stays disabled until the wait is
// over, by a timer, so the screen keeps running and nothing is held meanwhile; and the refusal
// goes to the event log.
#pragma once

#include "login/LoginThrottle.h"
#include "login/StaffChecks.h"

#include <QObject>
#include <QTimer>

#include <string_view>

class QPushButton;
class QWidget;

namespace kassa {

class Dialogs;
class TForm_Base;

class LoginDelay : public QObject
{
public:
    explicit LoginDelay(QPushButton *ok);

    // An attempt may be checked now; an OK pressed otherwise (Enter, a direct call) is ignored.
    bool allowed() const { return throttle.allowed(); }
    // Counts a refused attempt and disables OK for its wait.
    void refused();
    // The refusal of `verdict`: counted here, and the wait is the longer of this screen's and
    // the one the server told, where it counts the refusals per login. OK is disabled for it.
    void refusedBy(const StaffVerdict &verdict);
    // What is left of the wait now.
    std::chrono::milliseconds remaining() const;
    void accepted();
    // OK enabled again at once when the wait is over (before a screen is shown again).
    void refresh();

    LoginThrottle throttle;

private:
    QPushButton *ok_;
    QTimer timer_;
};

// Writes the refused attempt to the event log in a write transaction of its own, committed at
// once: the login tried and why, never the password. Without a connection (a screen tried on
// its own) there is nothing to write to.
void logFailedAttempt(TForm_Base *base, std::string_view where, std::string_view login,
                      LoginOutcome outcome);

// What both staff screens do first with a verdict: a refusal is counted and waited for by
// `delay` and logged at `where` with the login `tried`; an unknown login (then `login` takes the
// focus), an unknown card, a damaged password and a try during the wait are told. False when
// the verdict was told here; true for a wrong password, a forged status or an acceptance, which
// each screen takes its own way.
bool takeCommonVerdict(const StaffVerdict &verdict, std::string_view where, std::string_view tried,
                       TForm_Base *base, Dialogs &dialogs, LoginDelay &delay, QWidget *login);

} // namespace kassa
