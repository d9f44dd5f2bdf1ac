// Form_Talon: the sum of the meal coupons handed over, typed on the money keypad and confirmed
// through the coupon result dialog.
#pragma once

#include "payment/KeypadButtons.h"

#include <QDialog>
#include <memory>

class QLabel;
class QPushButton;

namespace kassa {

class TForm_ItogTalon;
class TillContext;
struct KeypadEntry;

class TForm_Talon : public QDialog
{
    Q_OBJECT
public:
    // `itog` is the coupon summary it shows.
    TForm_Talon(TillContext &till, TForm_ItogTalon &itog);
    ~TForm_Talon() override;

    // The coupon sum confirmed, in whole kopecks; 0 whenever the payment screen or this dialog
    // is shown.
    double SummaTalon = 0;
    // The order's total, set by the payment screen before it shows this one.
    double SummaZakaz = 0;
    bool KomaSet = false;

    void clearDisplay();
    void Btn_CheckClick();

    QLabel *Panel1;
    std::unique_ptr<KeypadButtons> keys;
    QPushButton *Btn_Check;
    QPushButton *Btn_Exit;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void edit(void (*change)(KeypadEntry &, char, int), int digit = 0);

    TillContext &till_;
    TForm_ItogTalon &itog_;
};

} // namespace kassa
