/*
 * Creates the twelve keypad buttons as children of a given widget and places each on a
 * three-column grid worked out from the origin, key size and gap. Physical key presses are
 * forwarded to the buttons as clicks, so one set of click handlers serves both mouse and keyboard.
 * The icons are painted at run time onto a transparent 64 by 64 pixmap.
 */
#include "payment/KeypadButtons.h"

#include "payment/PaymentKeypad.h"

#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace kassa {

namespace {

QPushButton *key(QWidget *parent, const char *name, const QString &caption, QRect place)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(place);
    // Without this, a focused key could become a dialog's default button and be pressed by Enter.
    b->setAutoDefault(false);
    QFont font("Arial");
    font.setPixelSize(26);
    font.setBold(true);
    b->setFont(font);
    return b;
}

QIcon drawn(void (*draw)(QPainter &))
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The callback draws with the navy 7-pixel pen set here and may replace it, as checkPicture
    // does.
    draw(p);
    return QIcon(pixmap);
}

} // namespace

KeypadButtons::KeypadButtons(QWidget *parent, int x, int y, int keyWidth, int keyHeight, int gap)
{
    // Turns a column and row into a rectangle: with x 10, key width 80 and gap 5, column 2 starts
    // at 10 + 2 × 85 = 180.
    auto place = [&](int column, int row) {
        return QRect(x + column * (keyWidth + gap), y + row * (keyHeight + gap), keyWidth,
                     keyHeight);
    };
    const char *names[] = {"Btn_Zero", "Btn_One", "Btn_Two",   "Btn_Three", "Btn_Four",
                           "Btn_Five", "Btn_Six", "Btn_Seven", "Btn_Eight", "Btn_Nine"};
    QPushButton **digits[] = {&Btn_Zero, &Btn_One, &Btn_Two,   &Btn_Three, &Btn_Four,
                              &Btn_Five, &Btn_Six, &Btn_Seven, &Btn_Eight, &Btn_Nine};
    for (int d = 1; d <= 9; ++d)
        *digits[d] = key(parent, names[d], QString::number(d), place((d - 1) % 3, (d - 1) / 3));
    Btn_Koma = key(parent, "Btn_Koma", ",", place(0, 3));
    Btn_Zero = key(parent, "Btn_Zero", "0", place(1, 3));
    Btn_Back = key(parent, "Btn_Back", QString(), place(2, 3));
    Btn_Back->setIcon(backArrowPicture());
    Btn_Back->setIconSize(QSize(keyHeight / 2, keyHeight / 2));
    // The tags are set only after Btn_Zero exists, because digits[0] points at it.
    for (int d = 0; d <= 9; ++d)
        (*digits[d])->setProperty("tag", d);
}

QPushButton *KeypadButtons::digit(int d) const
{
    QPushButton *const digits[] = {Btn_Zero, Btn_One, Btn_Two,   Btn_Three, Btn_Four,
                                   Btn_Five, Btn_Six, Btn_Seven, Btn_Eight, Btn_Nine};
    // d must be 0 to 9 and is used as an index as it stands.
    return digits[d];
}

std::vector<QPushButton *> KeypadButtons::all() const
{
    return {Btn_One,   Btn_Two,   Btn_Three, Btn_Four, Btn_Five, Btn_Six,
            Btn_Seven, Btn_Eight, Btn_Nine,  Btn_Koma, Btn_Zero, Btn_Back};
}

bool KeypadButtons::pressFor(int qtKey) const
{
    const KeypadPress press = keypadPressFor(qtKey);
    switch (press.kind) {
    case KeypadPress::Digit:
        // Clicking, rather than editing the display directly, sends a keyboard press through the
        // same clicked handlers as a tap.
        digit(press.digit)->click();
        return true;
    case KeypadPress::Back:
        Btn_Back->click();
        return true;
    case KeypadPress::Koma:
        Btn_Koma->click();
        return true;
    case KeypadPress::None:
        break;
    }
    return false;
}

int KeypadButtons::bottom() const
{
    // QRect::bottom() is the last pixel row inside the rectangle, so one is added to get the edge
    // just beneath it.
    return Btn_Zero->geometry().bottom() + 1;
}

QIcon backArrowPicture()
{
    return drawn([](QPainter &p) {
        p.drawLine(QPointF(54, 32), QPointF(12, 32));
        p.drawLine(QPointF(12, 32), QPointF(28, 16));
        p.drawLine(QPointF(12, 32), QPointF(28, 48));
    });
}

QIcon checkPicture()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(QColor(0, 128, 0), 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(10, 34), QPointF(26, 50));
        p.drawLine(QPointF(26, 50), QPointF(54, 14));
    });
}

} // namespace kassa
