#include "payment/Unit_Halt.h"

#include "common/Screen.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace kassa {

namespace {

constexpr int HaltSize = 32; // a fingertip across, scaled with the screens

// Left: a way back (white arrow on orange); right: the end (white cross on red).
QIcon haltPicture(TForm_Halt::Corner corner)
{
    QPixmap pixmap(64, 64);
    const bool left = corner == TForm_Halt::Corner::Left;
    pixmap.fill(left ? QColor(230, 140, 0) : QColor(200, 0, 0));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (left) {
        p.drawLine(QPointF(48, 32), QPointF(16, 32));
        p.drawLine(QPointF(16, 32), QPointF(30, 18));
        p.drawLine(QPointF(16, 32), QPointF(30, 46));
    } else {
        p.drawLine(QPointF(16, 16), QPointF(48, 48));
        p.drawLine(QPointF(48, 16), QPointF(16, 48));
    }
    return QIcon(pixmap);
}

} // namespace

TForm_Halt::TForm_Halt(Corner corner, const char *name)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus)
    , corner_(corner)
{
    setObjectName(name);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setGeometry(0, 0, HaltSize, HaltSize);
    BitBtn1 = new QPushButton(this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(0, 0, HaltSize, HaltSize);
    BitBtn1->setFocusPolicy(Qt::NoFocus);
    BitBtn1->setIcon(haltPicture(corner));
    BitBtn1->setIconSize(QSize(HaltSize - 6, HaltSize - 6));
    BitBtn1->setFlat(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm_Halt::pressed);
    scaleScreen(this);
    BitBtn1->setIconSize(size() - QSize(6, 6));
}

int TForm_Halt::side()
{
    // As scaleScreen sizes the button.
    return qRound(HaltSize * dialogFactors(programScreenScale()).x);
}

QRect TForm_Halt::placeOn(const QRect &display, Corner corner)
{
    const int x = corner == Corner::Left ? 1 : display.width() - side();
    return QRect(display.x() + x, display.y() + 1, side(), side());
}

void TForm_Halt::placeAndShow()
{
    const QScreen *display = QGuiApplication::primaryScreen();
    const QRect area = display ? display->geometry() : QRect(0, 0, DesignWidth, DesignHeight);
    move(placeOn(area, corner_).topLeft());
    show();
    raise();
}

void TForm_Halt::setFollowing(bool following)
{
    following_ = following;
    winId(); // the window exists from here on, shown or not
    if (following)
        followTopModal();
    else
        windowHandle()->setTransientParent(nullptr);
}

void TForm_Halt::followTopModal()
{
    QWindow *modal = QGuiApplication::modalWindow();
    if (modal && modal != windowHandle() && windowHandle()->transientParent() != modal)
        windowHandle()->setTransientParent(modal);
}

bool TForm_Halt::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // Sent when a modal window opens above the one this button belongs to; that window is the
    // topmost by then.
    if (event->type() == QEvent::WindowBlocked && following_)
        followTopModal();
    return handled;
}

} // namespace kassa
