// Form_Klava: the on-screen numeric keypad for quantities and dish codes. The caller shows it
// modally and reads Edit1 afterwards; the keypad itself does not check the value.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace kassa {

class TForm_Klava : public QDialog
{
    Q_OBJECT
public:
    // `decimalSeparator` is the station's regional one, appended by the "," key.
    explicit TForm_Klava(QChar decimalSeparator = ',', QWidget *parent = nullptr);

    // 100 after a confirmation with Btn_Plus: add the value to the current quantity. Left as
    // it is by showing; the caller clears it when it reads it.
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // Code entry has no use for adding: Btn_Plus is hidden and disabled then.
    void setPlusAllowed(bool allowed);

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

private:
    QPushButton *key(const char *name, int x, int y, int height, const QString &caption);
    void digitClicked(QPushButton *digit);
    void separatorClicked();
    void deleteClicked();
    void plusClicked();

    QChar separator_;
    bool separatorEntered_ = false;
    int tag_ = 0;
};

} // namespace kassa
