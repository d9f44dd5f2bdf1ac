/*
 * Builds the coupon result dialog from three identical boxes stacked 74 units apart, each a bold
 * title over a large right-aligned sunken label, plus two buttons that accept or reject.
 * Everything is placed in design units and scaled once at the end. showSummary fills all three
 * labels and the third box's title from a CouponSummary; clearDisplays empties the labels only.
 */
#include "payment/Unit_ItogTalon.h"

#include "common/Screen.h"
#include "payment/PaymentKeypad.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace kassa {

namespace {

// Returns the box and hands its label back through `display`; the label gets its own larger font
// instead of the box's title font.
QGroupBox *box(QWidget *parent, const char *name, const char *caption, int y, QLabel *&display,
               const char *displayName)
{
    auto *g = new QGroupBox(QString::fromUtf8(caption), parent);
    g->setObjectName(name);
    g->setGeometry(8, y, 304, 70);
    QFont title("Arial");
    title.setPixelSize(15);
    title.setBold(true);
    g->setFont(title);
    display = new QLabel(g);
    display->setObjectName(displayName);
    display->setGeometry(8, 24, 288, 38);
    display->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    display->setFrameShape(QFrame::Panel);
    display->setFrameShadow(QFrame::Sunken);
    QFont digits("Arial");
    digits.setPixelSize(28);
    digits.setBold(true);
    display->setFont(digits);
    return g;
}

} // namespace

TForm_ItogTalon::TForm_ItogTalon(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("Form_ItogTalon");
    setWindowTitle(QString::fromUtf8("Талоны"));
    setGeometry(0, 0, 320, 300);
    GroupBox1 = box(this, "GroupBox1", "Сумма заказа", 4, Panel1, "Panel1");
    GroupBox2 = box(this, "GroupBox2", "Сумма талонов", 78, Panel2, "Panel2");
    // Starts untitled: showSummary supplies this caption.
    GroupBox3 = box(this, "GroupBox3", "", 152, Panel3, "Panel3");

    QFont buttons("Arial");
    buttons.setPixelSize(18);
    buttons.setBold(true);
    BitBtn1 = new QPushButton("OK", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(8, 234, 148, 56);
    BitBtn1->setFont(buttons);
    // As the default button, OK is what Enter presses.
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    BitBtn2 = new QPushButton(QString::fromUtf8("Отмена"), this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(164, 234, 148, 56);
    BitBtn2->setFont(buttons);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // The geometry above is in design units; scaling comes after every child is placed, and
    // centring comes after scaling.
    scaleScreen(this);
    centreOnDisplay(this);
}

void TForm_ItogTalon::showSummary(const CouponSummary &summary)
{
    Panel1->setText(QString::fromStdString(summary.orderText));
    Panel2->setText(QString::fromStdString(summary.couponText));
    GroupBox3->setTitle(QString::fromStdString(summary.remainCaption));
    Panel3->setText(QString::fromStdString(summary.remainText));
}

// GroupBox3 keeps its last title.
void TForm_ItogTalon::clearDisplays()
{
    Panel1->clear();
    Panel2->clear();
    Panel3->clear();
}

} // namespace kassa
