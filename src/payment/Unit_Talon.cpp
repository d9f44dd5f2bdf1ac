/*
 * Collects a coupon sum on an on-screen money keypad and hands it to the coupon summary dialog for
 * confirmation. Digit, comma and backspace buttons all go through edit, which rebuilds a
 * KeypadEntry from the display text and the KomaSet flag, applies one change and writes both back.
 * Btn_CheckClick validates the display, turns it into kopecks, stores the roubles in SummaTalon
 * and runs the summary dialog modally. This dialog is accepted only when that one is. showEvent
 * clears the display, the flag and the sum at every showing, and SummaZakaz is read only when the
 * check button is pressed.
 */
#include "payment/Unit_Talon.h"

#include "common/Screen.h"
#include "payment/PaymentKeypad.h"
#include "payment/Unit_ItogTalon.h"
#include "pricing/NumberFormat.h"
#include "startup/TillContext.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <stdexcept>

namespace kassa {

TForm_Talon::TForm_Talon(TillContext &till, TForm_ItogTalon &itog)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , till_(till)
    , itog_(itog)
{
    setObjectName("Form_Talon");
    setWindowTitle(QString::fromUtf8("Введите сумму талонов"));
    setGeometry(0, 0, 392, 318);

    Panel1 = new QLabel(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(8, 8, 262, 50);
    Panel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    Panel1->setAutoFillBackground(true);
    QFont digits("Arial");
    digits.setPixelSize(32);
    digits.setBold(true);
    Panel1->setFont(digits);

    // The keypad is built before Btn_Check because the check button's height and the dialog's
    // final height are both taken from keys->bottom().
    keys = std::make_unique<KeypadButtons>(this, 8, 64, 84, 56, 5);
    for (int d = 0; d <= 9; ++d)
        connect(keys->digit(d), &QPushButton::clicked, this, [this, d] {
            // Each handler passes a captureless lambda, converted to edit's function pointer. The
            // digit rides in the int argument, which the comma and back handlers ignore.
            till_.guard([&] { edit([](KeypadEntry &e, char, int n) { e.digit(n); }, d); });
        });
    connect(keys->Btn_Koma, &QPushButton::clicked, this, [this] {
        till_.guard([&] { edit([](KeypadEntry &e, char sep, int) { e.koma(sep); }); });
    });
    connect(keys->Btn_Back, &QPushButton::clicked, this, [this] {
        till_.guard([&] { edit([](KeypadEntry &e, char sep, int) { e.back(sep); }); });
    });

    Btn_Exit = new QPushButton(QString::fromUtf8("Отмена"), this);
    Btn_Exit->setObjectName("Btn_Exit");
    Btn_Exit->setGeometry(274, 8, 110, 50);
    Btn_Exit->setToolTip(QString::fromUtf8("Закрыть окно без печати чека"));
    Btn_Exit->setAutoDefault(false);
    connect(Btn_Exit, &QPushButton::clicked, this, [this] {
        clearDisplay();
        reject();
    });

    Btn_Check = new QPushButton(this);
    Btn_Check->setObjectName("Btn_Check");
    // The button spans from y 64 down to the keypad's bottom edge, beside the keys.
    Btn_Check->setGeometry(274, 64, 110, keys->bottom() - 64);
    Btn_Check->setIcon(checkPicture());
    Btn_Check->setIconSize(QSize(64, 64));
    Btn_Check->setDefault(true);
    connect(Btn_Check, &QPushButton::clicked, this,
            [this] { till_.guard([this] { Btn_CheckClick(); }); });

    setGeometry(0, 0, 392, keys->bottom() + 8);
    scaleScreen(this);
    centreOnDisplay(this);
}

TForm_Talon::~TForm_Talon() = default;

void TForm_Talon::clearDisplay()
{
    Panel1->clear();
    KomaSet = false;
}

void TForm_Talon::showEvent(QShowEvent *event)
{
    KomaSet = false;
    SummaTalon = 0;
    Panel1->clear();
    QDialog::showEvent(event);
    centreOnDisplay(this);
    Btn_Check->setFocus();
}

void TForm_Talon::keyPressEvent(QKeyEvent *event)
{
    // When pressFor reports a key as taken, focus goes back to the default check button so that
    // Enter still confirms.
    if (keys->pressFor(event->key())) {
        Btn_Check->setFocus();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm_Talon::edit(void (*change)(KeypadEntry &, char, int), int digit)
{
    KeypadEntry entry{Panel1->text().toStdString(), KomaSet};
    change(entry, DecimalSeparator, digit);
    Panel1->setText(QString::fromStdString(entry.text));
    // The flag is written back together with the text, so the next edit starts from the same text
    // and flag pair.
    KomaSet = entry.KomaSet;
}

void TForm_Talon::Btn_CheckClick()
{
    // An empty display is not a number; a sum below one kopeck is no coupon. The display is
    // checked as the payment screen's money is, whatever put the text there.
    const std::string text = Panel1->text().toStdString();
    if (const auto refusal = typedAmountRefusal(text, DecimalSeparator))
        throw std::runtime_error(*refusal);
    const int64_t kopecks = toKopecks(displayNumber(text, DecimalSeparator));
    // A valid entry that comes to no kopecks leaves the dialog open and shows no summary.
    if (kopecks == 0)
        return;
    // SummaTalon holds roubles, so 12345 kopecks are stored as 123.45.
    SummaTalon = static_cast<double>(kopecks) / 100;
    TForm_ItogTalon &itog = itog_;
    itog.showSummary(couponSummary(SummaZakaz, SummaTalon, DecimalSeparator));
    // The dialog is accepted only if the summary was confirmed and this dialog is still shown when
    // exec returns.
    if (itog.exec() == QDialog::Accepted && isVisible())
        accept();
}

} // namespace kassa
