// Form_Net: where the server database lies, how receipts are routed, and the way to the
// database password screen.
#pragma once

#include "startup/NetPathRules.h"

#include <QDialog>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace kassa {

class Dialogs;
class TForm_Psw;

class TForm_Net : public QDialog
{
    Q_OBJECT

public:
    // Reads KassaPrt.txt: the receipt routing of this run is fixed from here on, changed only
    // by a successful save of the routing.
    TForm_Net(std::filesystem::path programFolder, Dialogs &dialogs, TForm_Psw &psw,
              std::function<void()> endProgram, QWidget *parent = nullptr);

    // Receipts of this run are printed through the server.
    bool printsThroughServer() const { return printsThroughServer_; }

    // The mode chosen in RadioGroup1: true for the network mode.
    bool networkMode() const;
    void setNetworkMode(bool network);

    // Refills the path and address fields from Net.txt; exec() does it before every showing.
    void prepareShow();
    // Asks for the operator PIN first when the station has one; a wrong or cancelled PIN shows
    // nothing and returns Rejected.
    int exec() override;

    // How the PIN is asked; nullopt when the question is cancelled. The program's own box by
    // default.
    std::function<std::optional<std::string>()> askPin;

    QLabel *Label1;
    QGroupBox *RadioGroup1;
    QRadioButton *RB_Local;
    QRadioButton *RB_Net;
    QLabel *Label2;
    QLineEdit *E_Path;
    QToolButton *SpeedButton1;
    QLabel *Label6;
    QLineEdit *E_IP1;
    QLineEdit *E_IP2;
    QLineEdit *E_IP3;
    QLineEdit *E_IP4;
    QPushButton *BitBtn2;
    QGroupBox *RG_Print;
    QRadioButton *RB_PrintSelf;   // "Самостоятельно"
    QRadioButton *RB_PrintServer; // "Через сервер"
    QPushButton *Btn_Default;
    QPushButton *BtnOK;
    QPushButton *BtnCancel;

public slots:
    void reject() override;

private:
    std::array<QLineEdit *, 4> ipFields() const { return {E_IP1, E_IP2, E_IP3, E_IP4}; }
    QWidget *field(NetField f) const;
    void modeChanged();
    void choosePath();
    void defaultsClicked();
    void okClicked();
    void setRoutingChoice(bool throughServer);

    std::filesystem::path programFolder_;
    Dialogs &dialogs_;
    TForm_Psw &psw_;
    std::function<void()> endProgram_;
    bool printsThroughServer_ = false;
};

} // namespace kassa
