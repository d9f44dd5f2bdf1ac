// Form_Klava: the on-screen numeric keypad for quantities and dish codes. The caller shows it
// modally and reads Edit1 afterwards; the keypad itself does not check the value. A keyboard
// or a keyboard-wedge scanner works it as the keys do: digits, the decimal comma (the point
// too), Backspace, Enter to confirm and Escape to close unconfirmed.
#pragma once

#include <QDialog>
#include <QFont>

class QLineEdit;
class QPushButton;

namespace kassa {

class TForm_Klava : public QDialog
{
    Q_OBJECT
public:
    // The "," key types the till's decimal separator.
    explicit TForm_Klava(QWidget *parent = nullptr);

    // 100 after a confirmation with Btn_Plus: add the value to the current quantity. Left as
    // it is by showing; the caller clears it when it reads it.
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // Quantity entry (allowed) or code entry (not): code entry has no use for adding, so
    // Btn_Plus is hidden and disabled then. The title says which entry it is, and the entry
    // stops at what it can take: a quantity at QuantityWholeDigits before the separator and
    // QuantityDecimals after it, a code at CodeLength characters.
    void setPlusAllowed(bool allowed);

    // A line's quantity is at most 9999 and the order table keeps four decimals of it.
    static constexpr int QuantityWholeDigits = 4;
    static constexpr int QuantityDecimals = 4;
    // The longest barcode a menu uses (an EAN-13 with a five-digit add-on is 18) with room to
    // spare, well inside the 50 characters a menu row's code holds.
    static constexpr int CodeLength = 20;

    QLineEdit *Edit1;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;
    QPushButton *BitBtn3;
    QPushButton *BitBtn4;
    QPushButton *BitBtn5;
    QPushButton *BitBtn6;
    QPushButton *BitBtn7;
    QPushButton *BitBtn8;
    QPushButton *BitBtn9;
    QPushButton *BitBtn10; // "0"
    QPushButton *BitBtn11; // decimal separator
    QPushButton *BitBtn12; // confirm
    QPushButton *BitBtn13; // delete the last character
    QPushButton *Btn_Plus; // add to the current quantity

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPushButton *key(const char *name, int x, int y, int height, const QString &caption);
    void digitClicked(QPushButton *digit);
    void separatorClicked();
    void deleteClicked();
    void plusClicked();
    bool roomFor(QChar next) const;
    // A long code shrinks the display's font rather than scrolling digits out of view.
    void fitEntry();

    const QChar separator_;
    bool separatorEntered_ = false;
    int tag_ = 0;
    QPushButton *digits_[10] = {};
    bool quantityEntry_ = true;
    QFont entryFont_;
};

} // namespace kassa
