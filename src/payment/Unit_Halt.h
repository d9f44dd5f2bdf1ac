// Form_Halt1 and Form_Halt2: the two stop buttons in the top corners of the display while the
// payment screen is open; the left one abandons the payment, the right one ends the program.
#pragma once

#include <QRect>
#include <QWidget>

class QPushButton;

namespace kassa {

class TForm_Halt : public QWidget
{
    Q_OBJECT
public:
    enum class Corner
    {
        Left,
        Right
    };
    TForm_Halt(Corner corner, const char *name);

    // The button's side and where it stands on a display of that area, at the program's screen
    // scale: the screens it stands over keep what must stay readable clear of it.
    static int side();
    static QRect placeOn(const QRect &display, Corner corner);

    // At its corner of the display, on top, without taking the focus.
    void placeAndShow();
    // While following, Qt's block of input outside the topmost modal window never holds for
    // this button: whenever a modal window blocks it (the payment screen, the coupon dialogs,
    // the print notice, any box), it becomes a transient of that window, which Qt lets input
    // through to.
    void setFollowing(bool following);

    QPushButton *BitBtn1;

signals:
    void pressed();

protected:
    bool event(QEvent *event) override;

private:
    void followTopModal();

    Corner corner_;
    bool following_ = false;
};

} // namespace kassa
