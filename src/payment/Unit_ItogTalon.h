// Form_ItogTalon: the coupon result, "Талоны": the order sum, the coupon sum and what remains,
// confirmed with OK or sent back with Cancel.
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

namespace kassa {

struct CouponSummary;

class TForm_ItogTalon : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_ItogTalon(QWidget *parent = nullptr);

    void showSummary(const CouponSummary &summary);
    void clearDisplays();

    QGroupBox *GroupBox1; // "Сумма заказа"
    QGroupBox *GroupBox2; // "Сумма талонов"
    QGroupBox *GroupBox3; // who owes whom
    QLabel *Panel1, *Panel2, *Panel3;
    QPushButton *BitBtn1; // OK
    QPushButton *BitBtn2; // Cancel
};

} // namespace kassa
