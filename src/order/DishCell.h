// One dish-button cell of an order screen: the panel with its picture, name, price caption and
// quantity button, in the main or the full-screen layout.
#pragma once

#include "order/ButtonSlots.h"
#include "pricing/NumberFormat.h"

#include <QColor>
#include <QFrame>

#include <stdexcept>
#include <string>

class QLabel;
class QPushButton;

namespace kassa {

// A cell picture that is not a bitmap file; building the buttons stops with it.
class DishPictureError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The panel `Panel<N>`, placed on its tab page at the design size, holding `Image<N>` (main
// layout only), `Memo<N>`, `Edit<N>` and `Button<N>`. It starts in the design state: no
// colour, no texts, the picture area empty and the quantity button hidden.
class DishCell : public QFrame
{
    Q_OBJECT
public:
    DishCell(int n, ButtonLayout layout, QWidget *parent = nullptr);

    int number() const { return n_; }
    ButtonLayout layout() const { return layout_; }

    // Shows the slot's dish. `colour` (FLOAT_PARAM rounded) is used when > 0, as a colour with
    // red in the low byte. `picture` is the bytes of a bitmap file, main layout only: with a
    // picture the name and price stand right of it; without one they take the panel's width.
    // Expects the screen to be scaled already, as the buttons are built after the screens.
    // Throws DishPictureError when the picture is not a bitmap.
    void setDish(const ButtonSlot &slot, int colour, const std::string &picture = {});
    // Back to the design state.
    void clearDish();
    // The dish's whole name; the name field may show it in several lines, smaller or shortened.
    const QString &name() const { return name_; }

    // The dish's quantity in the open order, in format "0.####", on the visible quantity button.
    void setQuantity(double kolvo);
    void clearQuantity();

    // The pressed look: the parts 2 pixels right and down, the bevel lowered. A mouse press
    // on the cell sets it and a release clears it; the screen may also clear it itself (a
    // press that adds nothing). Setting the look the cell already has changes nothing, so the
    // parts never drift.
    void setPressedLook(bool pressed);
    bool pressedLook() const { return pressed_; }
    const QColor &faceColour() const { return face_; }

    QLabel *Image = nullptr; // nullptr in the full-screen layout
    QLabel *Memo = nullptr;
    QLabel *Edit = nullptr;
    QPushButton *Button = nullptr;

signals:
    // Any mouse button on the panel, picture, name or price, after the look has changed.
    void pressed(int n);
    void released(int n);
    void quantityClicked(int n);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setFaceColour(const QColor &colour);
    void placeTexts(bool besidePicture);
    void showName();

    int n_;
    ButtonLayout layout_;
    bool pressed_ = false;
    QColor face_;
    QString name_;
};

} // namespace kassa
