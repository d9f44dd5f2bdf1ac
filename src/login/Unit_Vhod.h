// Form_Vhod: the login of the cashier by login and password.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kassa {

class Program;

class TForm_Vhod : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_Vhod(Program &program);

    void setLogins(const std::vector<std::string> &logins);
    // Shown modally once per run; returns when logged in or when the program ends.
    void showLogin();
    // The "OK" steps; public so that the card login can press it.
    void BitBtn1Click();
    // A staff card read at this screen: its login and password filled in, then "OK".
    void cardLogin(const std::string &code);

    QCheckBox *CheckBox1;
    QLabel *Label1;
    QComboBox *ELogin;
    QLabel *Label2;
    QLineEdit *EPassword;
    QPushButton *BitBtn4;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;

protected:
    void reject() override;

private:
    bool openShift();
    void login();

    Program &program_;
    bool initialFullScreen_ = false;
};

} // namespace kassa
