// Form_Main: the main order screen in the window layout and the program's main window. Its
// closing is the one way the program ends.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace kassa {

class Program;

class TForm_Main : public QWidget
{
    Q_OBJECT
public:
    explicit TForm_Main(Program &program);

    // Shows the screen of the chosen display mode: frameless full-screen in "FULL" mode, the
    // 800 x 600 design scaled by the program's rule otherwise.
    void showOrderScreen();

    QLabel *Panel999;
    QPushButton *Btn_X;
    QPushButton *Btn_Z;
    QPushButton *Btn_Exit;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Program &program_;
};

} // namespace kassa
