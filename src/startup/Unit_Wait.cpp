/*
 * A frameless, always-on-top tool window holding one centred navy label, scaled and centred on the
 * display as it is built. showNow makes it visible and painted before the caller blocks.
 */
#include "startup/Unit_Wait.h"

#include "common/Screen.h"

#include <QApplication>
#include <QLabel>

namespace kassa {

TForm_Wait::TForm_Wait(QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    setObjectName("Form_Wait");
    setGeometry(0, 0, 520, 80);
    Label1 = new QLabel(QString::fromUtf8("Подключение к базе данных и загрузка меню !"), this);
    Label1->setObjectName("Label1");
    QFont font("Arial", 14);
    font.setBold(true);
    font.setItalic(true);
    Label1->setFont(font);
    Label1->setStyleSheet("color: navy");
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(0, 0, 520, 80);
    scaleScreen(this);
    centreOnDisplay(this);
}

void TForm_Wait::showNow()
{
    show();
    raise();
    repaint();
    // User input is excluded, so clicks made during the wait are not handled until the event loop
    // runs again.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace kassa
