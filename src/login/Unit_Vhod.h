// Form_Vhod: the login of the cashier by login and password.
#pragma once

#include "login/LoginDelay.h"

#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kassa {

class TForm_Base;
class TillContext;

class TForm_Vhod : public QDialog
{
    Q_OBJECT
public:
    // `base` is the connection (none for a screen tried on its own); `net` the network
    // settings screen its button opens.
    TForm_Vhod(TillContext &till, TForm_Base *base, QDialog &net);

    void setLogins(const std::vector<std::string> &logins);
    // Shown modally once per run; returns when logged in or when the program ends.
    void showLogin();
    // The "OK" steps, ignored while the wait after a refused login lasts.
    void BitBtn1Click();
    // A staff card read at this screen: its person logs in, as "OK" would.
    void cardLogin(const std::string &code);

    // Set once connected; owned by the program.
    StaffChecks *staff = nullptr;

    QCheckBox *CheckBox1;
    QLabel *Label1;
    QComboBox *ELogin;
    QLabel *Label2;
    QLineEdit *EPassword;
    QPushButton *BitBtn4;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;
    // Slows password guessing: OK is disabled for a while after each refusal.
    LoginDelay *Delay;

protected:
    void reject() override;

private:
    void okSteps();
    bool beforeCheck();
    bool openShift();
    void take(const StaffVerdict &verdict, const std::string &tried);

    TillContext &till_;
    TForm_Base *base_;
    QDialog &net_;
    bool initialFullScreen_ = false;
};

} // namespace kassa
