// Form_P2: the full-screen order layout. It holds no order logic: its cells and buttons call
// Form_Main's operations, its grid shows Form_Main's order. It also keeps the clock of both
// order screens.
#pragma once

#include "order/DishPages.h"
#include "order/OrderScreenParts.h"

#include <QDialog>
#include <QTimer>

namespace kassa {

class TForm_Main;
class TillContext;
class Transaction;

class TForm_P2 : public QDialog
{
    Q_OBJECT
public:
    // A view of the same order as `main`, whose order logic its buttons and cells use.
    TForm_P2(TillContext &till, TForm_Main &main);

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
    TillContext &till_;
    TForm_Main &main_;
    bool clockPhase_ = false;
};

} // namespace kassa
