/*
 * Builds the on-screen keypad: a read-only display and fifteen keys placed on a fixed grid, then
 * scaled and centred. Key presses append to Edit1 only while roomFor allows. roomFor's limits
 * depend on the mode setPlusAllowed picks. showEvent empties the display and the separator flag at
 * each showing, but tag_ is left alone. keyPressEvent turns physical keys into clicks on the same
 * buttons, so typing and tapping share one path.
 */
#include "order/Unit_Klava.h"

#include "common/Screen.h"
#include "pricing/NumberFormat.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>

namespace kassa {

namespace {

constexpr int ClientWidth = 233;
constexpr int ClientHeight = 225;
constexpr int KeyWidth = 53;
constexpr int KeyHeight = 41;
constexpr int AddTag = 100;
// The display's own margins inside its width, kept clear of text.
constexpr int EntryMargins = 8;
// A letter key is reported by its upper-case letter: the Russian layout's "б" and "ю" sit on
// the comma and full-stop keys.
constexpr int CyrillicBe = 0x0411;
constexpr int CyrillicYu = 0x042E;

bool isSeparatorKey(int key)
{
    switch (key) {
    case Qt::Key_Comma:
    case Qt::Key_Period:
    case Qt::Key_Slash: // the Russian layout's point and comma
    case Qt::Key_Question:
    case CyrillicBe:
    case CyrillicYu:
        return true;
    default:
        return false;
    }
}

QFont arialBold(int pixels)
{
    QFont font("Arial");
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

} // namespace

TForm_Klava::TForm_Klava(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
    , separator_(DecimalSeparator)
{
    setObjectName("Form_Klava");
    setWindowTitle(QString::fromUtf8("Количество"));
    setGeometry(0, 0, ClientWidth, ClientHeight);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(0, 0, ClientWidth, 37);
    Edit1->setReadOnly(true);
    Edit1->setFrame(false);
    Edit1->setFocusPolicy(Qt::NoFocus);
    Edit1->setFont(arialBold(32));

    // Indexed by digit value: index 0 is BitBtn10, so digits[d] points at the member for digit d.
    QPushButton **digits[] = {&BitBtn10, &BitBtn1, &BitBtn2, &BitBtn3, &BitBtn4,
                              &BitBtn5,  &BitBtn6, &BitBtn7, &BitBtn8, &BitBtn9};
    for (int d = 1; d <= 9; ++d) {
        const QByteArray name = "BitBtn" + QByteArray::number(d);
        *digits[d] = key(name.constData(), (d - 1) % 3 * 60, 40 + (d - 1) / 3 * 48, KeyHeight,
                         QString::number(d));
    }
    // Must come before the next loop, which dereferences digits[0].
    BitBtn10 = key("BitBtn10", 60, 184, KeyHeight, "0");
    for (int d = 0; d <= 9; ++d) {
        QPushButton *digit = *digits[d];
        digits_[d] = digit;
        // digitClicked appends this property, not the caption.
        digit->setProperty("tag", d);
        connect(digit, &QPushButton::clicked, this, [this, digit] { digitClicked(digit); });
    }

    BitBtn11 = key("BitBtn11", 0, 184, KeyHeight, QString(separator_));
    connect(BitBtn11, &QPushButton::clicked, this, &TForm_Klava::separatorClicked);
    BitBtn13 = key("BitBtn13", 120, 184, KeyHeight, QString::fromUtf8("⌫"));
    connect(BitBtn13, &QPushButton::clicked, this, &TForm_Klava::deleteClicked);
    Btn_Plus = key("Btn_Plus", 180, 40, KeyHeight, "+");
    connect(Btn_Plus, &QPushButton::clicked, this, &TForm_Klava::plusClicked);
    // The confirm key spans three rows, from y 88 to the bottom at 225.
    BitBtn12 = key("BitBtn12", 180, 88, 137, QString::fromUtf8("✓"));
    connect(BitBtn12, &QPushButton::clicked, this, &QDialog::accept);

    // Keys typed on the keyboard reach the keypad itself, never a key that happens to hold
    // the focus: Enter must confirm, not press the last digit again.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setFocusPolicy(Qt::NoFocus);
    BitBtn12->setDefault(true);

    scaleScreen(this);
    centreOnDisplay(this);
    // Taken after scaling, so fitEntry shrinks from the scaled size.
    entryFont_ = Edit1->font();
    connect(Edit1, &QLineEdit::textChanged, this, &TForm_Klava::fitEntry);
}

QPushButton *TForm_Klava::key(const char *name, int x, int y, int height, const QString &caption)
{
    auto *b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setGeometry(x, y, KeyWidth, height);
    b->setFont(arialBold(24));
    return b;
}

void TForm_Klava::setPlusAllowed(bool allowed)
{
    Btn_Plus->setVisible(allowed);
    Btn_Plus->setEnabled(allowed);
    quantityEntry_ = allowed;
    setWindowTitle(QString::fromUtf8(allowed ? "Количество" : "Код блюда"));
}

void TForm_Klava::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Key_0 to Key_9 are consecutive codes, so the offset is the digit itself.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        digits_[key - Qt::Key_0]->click();
    else if (isSeparatorKey(key))
        BitBtn11->click();
    else if (key == Qt::Key_Backspace)
        BitBtn13->click();
    else if (key == Qt::Key_Plus && Btn_Plus->isEnabled())
        Btn_Plus->click();
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        BitBtn12->click();
    else
        QDialog::keyPressEvent(event); // Escape closes unconfirmed
}

// In code mode every character counts toward CodeLength. In quantity mode the separator is always
// allowed here, because separatorClicked refuses a second one. Otherwise the limit counts whole
// digits before the separator or decimals after it. For example, "1234" refuses another digit,
// "12,345" accepts one and "12,3456" refuses one.
bool TForm_Klava::roomFor(QChar next) const
{
    const QString text = Edit1->text();
    if (!quantityEntry_)
        return text.size() < CodeLength;
    if (next == separator_)
        return true;
    const qsizetype at = text.indexOf(separator_);
    if (at < 0)
        return text.size() < QuantityWholeDigits;
    return text.size() - at - 1 < QuantityDecimals;
}

void TForm_Klava::fitEntry()
{
    QFont font = entryFont_;
    const int room = Edit1->width() - EntryMargins;
    const QString text = Edit1->text();
    // Each pass starts again from entryFont_, so deleting characters lets the font grow back; it
    // never goes below 8 px.
    while (QFontMetrics(font).horizontalAdvance(text) > room && font.pixelSize() > 8)
        font.setPixelSize(font.pixelSize() - 1);
    Edit1->setFont(font);
}

void TForm_Klava::showEvent(QShowEvent *event)
{
    Edit1->clear();
    separatorEntered_ = false;
    QDialog::showEvent(event);
}

void TForm_Klava::digitClicked(QPushButton *digit)
{
    // Any digit stands in for '0' here: roomFor treats only the separator differently.
    if (roomFor('0'))
        Edit1->setText(Edit1->text() + QString::number(digit->property("tag").toInt()));
    BitBtn12->setFocus();
}

void TForm_Klava::separatorClicked()
{
    if (!separatorEntered_ && roomFor(separator_)) {
        Edit1->setText(Edit1->text() + separator_);
        separatorEntered_ = true;
    }
    BitBtn12->setFocus();
}

void TForm_Klava::deleteClicked()
{
    QString text = Edit1->text();
    if (text.isEmpty())
        return;
    // Deleting the separator itself allows it to be typed again.
    if (text.back() == separator_)
        separatorEntered_ = false;
    text.chop(1);
    Edit1->setText(text);
}

void TForm_Klava::plusClicked()
{
    // Set before confirming, so the caller sees AddTag once exec returns Accepted.
    tag_ = AddTag;
    BitBtn12->click();
}

} // namespace kassa
