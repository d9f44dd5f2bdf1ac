// Form_Psw: the choice of the password the program connects to the database with, saved
// scrambled in psw.txt.
#pragma once

#include "common/Throttle.h"

#include <QDialog>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kassa {

class Dialogs;

class TForm_Psw : public QDialog
{
    Q_OBJECT

public:
    TForm_Psw(std::filesystem::path programFolder, Dialogs &dialogs,
              std::function<void()> endProgram, QWidget *parent = nullptr);

    // "Собственный пароль" chosen rather than the server's default.
    bool ownPassword() const;
    void setOwnPassword(bool own);

    // Asks for the operator PIN first when the station has one; a wrong or cancelled PIN shows
    // nothing and returns Rejected.
    int exec() override;
    // Shown at once: for the network screen, which asked for the PIN already.
    int execUnlocked() { return QDialog::exec(); }

    // How the PIN is asked; nullopt when the question is cancelled. The program's own box by
    // default.
    std::function<std::optional<std::string>()> askPin;
    // The wait after wrong PINs, shared with the network screen that opens this one.
    LoginThrottle pinWait;

    QLabel *Label1;
    QGroupBox *RadioGroup1;
    QRadioButton *RB_Default; // "Системный пароль по умолчанию"
    QRadioButton *RB_Own;     // "Собственный пароль"
    QLabel *Label3;
    QLineEdit *EPsw;
    QLabel *Label2;
    QLineEdit *EPsw2;
    QPushButton *BitBtn1; // OK
    QPushButton *BitBtn2; // cancel

public slots:
    void reject() override;

private:
    void showPasswordFields();
    void okClicked();
    void clearPasswordFields();
    void savePassword(const QString &password);

    std::filesystem::path programFolder_;
    Dialogs &dialogs_;
    std::function<void()> endProgram_;
};

} // namespace kassa
