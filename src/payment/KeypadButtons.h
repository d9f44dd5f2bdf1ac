// The money keypad shared by the payment screen and the coupon dialog: digits in rows 1 2 3,
// 4 5 6, 7 8 9, then the separator, 0 and the back-arrow.
#pragma once

#include <QIcon>
#include <vector>

class QPushButton;
class QWidget;

namespace kassa {

struct KeypadButtons
{
    // Keys of `keyWidth` x `keyHeight` design pixels, `gap` apart, the first at (x, y).
    KeypadButtons(QWidget *parent, int x, int y, int keyWidth, int keyHeight, int gap);

    QPushButton *Btn_One, *Btn_Two, *Btn_Three, *Btn_Four, *Btn_Five, *Btn_Six, *Btn_Seven,
        *Btn_Eight, *Btn_Nine, *Btn_Zero, *Btn_Koma, *Btn_Back;

    // The digit buttons by their digit (their tag).
    QPushButton *digit(int d) const;
    std::vector<QPushButton *> all() const;
    // Presses the button that a key of the physical keyboard stands for; false for any other.
    bool pressFor(int qtKey) const;
    // The bottom edge of the last row, in the parent's coordinates.
    int bottom() const;
};

// Pictures drawn by the program: a left arrow and a check mark.
QIcon backArrowPicture();
QIcon checkPicture();

} // namespace kassa
