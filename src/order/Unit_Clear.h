// Form_Clear: a shift manager or an administrator confirms the reset of a cashier's order with
// login and password, or with a staff card.
#pragma once

#include "login/LoginCheck.h"
#include "login/LoginDelay.h"

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kassa {

class TForm_Base;
class TillContext;

class TForm_Clear : public QDialog
{
    Q_OBJECT
public:
    // `base` is the connection (none for a screen tried on its own).
    TForm_Clear(TillContext &till, TForm_Base *base);

    // Both fields emptied, then shown modally; true when the reset may go on.
    bool confirmReset();
    // The same check for another decision, `purpose` shown in place of the reset's words: who
    // confirmed it, or nullopt when nobody did.
    std::optional<PersonRow> confirmSupervisor(const std::string &purpose);
    // The check of BitBtn1, ignored while the wait after a refused password lasts.
    void BitBtn1Click();
    // A staff card read while this screen is in front: its person confirms, as OK would.
    void cardConfirm(const std::string &code);

    // Set once connected; owned by the program.
    StaffChecks *staff = nullptr;

    QLabel *Label1;
    QLabel *Label2;
    QLineEdit *ELogin;
    QLabel *Label3;
    QLineEdit *EPassword;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;
    // Slows password guessing: OK is disabled for a while after each refusal, across showings.
    LoginDelay *Delay;

private:
    void check();
    void take(const StaffVerdict &verdict, const std::string &tried);

    TillContext &till_;
    TForm_Base *base_;
    std::optional<PersonRow> confirmed_;
};

} // namespace kassa
