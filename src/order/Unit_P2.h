// Form_P2: the full-screen order layout. It holds no order logic: its cells and buttons call
// Form_Main's operations, its grid shows Form_Main's order. It also keeps the clock of both
// order screens.
#pragma once

#include "order/DishPages.h"
#include "order/OrderScreenParts.h"

#include <QDialog>
#include <QTimer>

namespace kassa {

class Program;
class Transaction;

class TForm_P2 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_P2(Program &program);

    void BuildP2Layout(Transaction &read);
    // Shown modally after the login for the rest of the run.
    void showOrderScreen();
    // One tick of the clock; the colon blinks from tick to tick.
    void Timer_MyTimeTimer();

    OrderScreenParts parts;
    DishPages pages;
    QTimer Timer_MyTime;

    // Escape or closing the layout: the exit button's refusal and question.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    Program &program_;
    bool clockPhase_ = false;
};

} // namespace kassa
