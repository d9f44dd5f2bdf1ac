/*
 * Shows a print notice that closes itself by accepting once Delay milliseconds have passed after
 * each showing.
 */
#include "payment/Unit_White.h"

#include "common/Screen.h"

#include <QLabel>

namespace kassa {

TForm_White::TForm_White(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("Form_White");
    setWindowTitle(QString());
    setGeometry(0, 0, 300, 90);
    Label1 = new QLabel(QString::fromUtf8("Печать документа"), this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(0, 0, 300, 90);
    Label1->setAlignment(Qt::AlignCenter);
    QFont font("Arial");
    font.setPixelSize(29);
    font.setBold(true);
    Label1->setFont(font);

    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, [this] {
        Timer1.stop();
        accept();
    });
    scaleScreen(this);
    centreOnDisplay(this);
}

void TForm_White::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    centreOnDisplay(this);
    // The countdown restarts at every showing, so a Delay changed between showings takes effect at
    // the next one.
    Timer1.start(Delay);
}

void TForm_White::hideEvent(QHideEvent *event)
{
    // Stopping the timer on hide keeps a pending timeout from accepting a later showing early.
    Timer1.stop();
    QDialog::hideEvent(event);
}

} // namespace kassa
