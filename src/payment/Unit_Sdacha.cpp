/*
 * Runs the payment dialog. The cashier types the money handed over on the keypad or keyboard; each
 * edit rewrites the money display through a KeypadEntry and recomputes the change against
 * SummaZakaz. payOrder takes the total from the order, runs the dialog modally, and afterwards
 * writes the change onto the order screen's panel when the closing stored the order.
 * Btn_CloseClick gives a ClosingInput snapshot and a PaymentSteps adapter to an OrderClosing built
 * on first use, which calls back into the order screen and this dialog. showEvent and hideEvent
 * apply the start settings once, size the dialog, and show or hide the stop buttons.
 */
#include "payment/Unit_Sdacha.h"

#include "closing/Closing.h"
#include "common/Screen.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "order/OrderScreenSide.h"
#include "order/OrderSession.h"
#include "payment/PaymentKeypad.h"
#include "payment/PrintingNotice.h"
#include "payment/Unit_Halt.h"
#include "payment/Unit_ItogTalon.h"
#include "payment/Unit_Talon.h"
#include "pricing/NumberFormat.h"
#include "printers/StationPrinters.h"
#include "startup/TillContext.h"
#include "startup/Unit_Base.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTableWidget>
#include <algorithm>

namespace kassa {

namespace {

// The NAME_PARAM row under this key is inserted when the no-receipt box is ticked and deleted when
// it is unticked.
const char *const NoPrintCheckKey = "NoPrintCheckKassa";

// A money display; its auto-filled background is what lets the colour set by paintDisplays show.
QLabel *display(QWidget *parent, const char *name, int y)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setGeometry(8, y, 262, 50);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAutoFillBackground(true);
    QFont font("Arial");
    font.setPixelSize(32);
    font.setBold(true);
    l->setFont(font);
    return l;
}

QLabel *caption(QWidget *parent, const char *name, const char *text, int y)
{
    auto *l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(name);
    l->setGeometry(8, y, 262, 18);
    QFont font("Arial");
    font.setPixelSize(14);
    font.setBold(true);
    l->setFont(font);
    return l;
}

// The screens' side of a closing: the finishing steps and the screen changes the core asks
// for, on the order screen in use and this one.
class PaymentSteps : public ClosingScreen
{
public:
    // Made on the stack for each closing and holding references only; the links are read afresh at
    // every call.
    PaymentSteps(TillContext &till, TForm_Sdacha &screen)
        : till_(till)
        , screen_(screen)
    {
    }

    void ClearDishButtons() override { links().orderScreen->clearDishQuantities(); }

    void ReleaseOrderScreen() override
    {
        // The cursor goes back to the first line only when there is one.
        DbfView &TKassa = links().order->tables.TKassa;
        if (!TKassa.isEmpty())
            TKassa.first();
        links().orderScreen->showOrderClosed();
        links().order->markClosed();
    }

    void ResetAfterClose() override
    {
        links().orderScreen->resetOrder();
        links().orderScreen->hideMarkupLine();
        screen_.CB_SummaKassa->setChecked(false);
    }

    // Back to the pricing defaults: no discount, discount mode 1, no account, no order markup.
    void resetPricing() override
    {
        OrderPricingState &pricing = links().order->pricing;
        pricing.DiscountOn = false;
        pricing.DiscountMode = 1;
        pricing.DiscountPercent = 0;
        pricing.AccountKod = 0;
        pricing.OrderMarkupPercent = 0;
        pricing.OrderMarkupName.clear();
        pricing.OrderMarkupSum = 0;
    }
    void pressReset() override { links().orderScreen->resetOrder(); }
    void untickSummaKassa() override { screen_.CB_SummaKassa->setChecked(false); }
    void setMoneyDisplay(const std::string &text) override
    {
        screen_.Panel1->setText(QString::fromStdString(text));
    }
    // Nothing of the printed coupons stays: the result dialog, the coupon sum and TalonUsed are
    // cleared.
    void couponsPrinted() override
    {
        links().itog->clearDisplays();
        links().talon->SummaTalon = 0;
        screen_.TalonUsed = false;
    }
    void endProgram() override { screen_.endFromPayment(); }
    // The closing counts the payment as abandoned when the program is ending or when this dialog
    // no longer shows, as after abandonPayment.
    bool abandoned() const override { return till_.ending() || !screen_.isVisible(); }

private:
    const TForm_Sdacha::Links &links() const { return screen_.links(); }

    TillContext &till_;
    TForm_Sdacha &screen_;
};

// Moves a screen down below the order screen's total panel, as far as the display has room: the
// total, the clock and the cashier's name stay in sight while the customer pays.
void keepInSightBelow(QWidget *screen, const QWidget *panel)
{
    // With no display, no panel, or a hidden panel, the screen stays where it is.
    const QScreen *display = QGuiApplication::primaryScreen();
    if (!display || !panel || !panel->isVisible())
        return;
    const QRect area = display->geometry();
    const int panelBottom = panel->mapToGlobal(QPoint(0, panel->height())).y();
    // bottom() is the last pixel row, hence the +1.
    const int lowest = area.bottom() + 1 - screen->frameGeometry().height();
    // The top is raised to the panel's bottom, capped so the frame ends at the display's bottom,
    // and kept at or below the display's top. A display spanning 0..767 with a frame height of 500
    // gives lowest 268: a screen at y 134 under a panel ending at 120 stays at 134; under a panel
    // ending at 300 it goes to 268.
    const int top = std::max(area.top(), std::min(std::max(screen->y(), panelBottom), lowest));
    screen->move(screen->x(), top);
}

} // namespace

TForm_Sdacha::TForm_Sdacha(TillContext &till)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , till_(till)
{
    setObjectName("Form_Sdacha");
    setWindowTitle(QString::fromUtf8("Расчёт сдачи"));
    setGeometry(0, 0, 400, 491);

    Label1 = caption(this, "Label1", "Деньги", 4);
    Panel1 = display(this, "Panel1", 22);
    Label2 = caption(this, "Label2", "Сдача", 76);
    Panel2 = display(this, "Panel2", 94);

    keys = std::make_unique<KeypadButtons>(this, 8, 152, 84, 56, 5);
    auto guarded = [this](auto fn) { return [this, fn] { till_.guard(fn); }; };
    // Each digit button passes its own digit; the comma and back handlers ignore it and get edit's
    // default of 0. The captureless lambdas convert to edit's function pointer.
    for (int d = 0; d <= 9; ++d)
        connect(keys->digit(d), &QPushButton::clicked, this,
                guarded([this, d] { edit([](KeypadEntry &e, char, int n) { e.digit(n); }, d); }));
    connect(keys->Btn_Koma, &QPushButton::clicked, this,
            guarded([this] { edit([](KeypadEntry &e, char sep, int) { e.koma(sep); }); }));
    connect(keys->Btn_Back, &QPushButton::clicked, this,
            guarded([this] { edit([](KeypadEntry &e, char sep, int) { e.back(sep); }); }));

    QFont big("Arial");
    big.setPixelSize(18);
    big.setBold(true);
    Btn_Exit = new QPushButton(QString::fromUtf8("Отмена"), this);
    Btn_Exit->setObjectName("Btn_Exit");
    Btn_Exit->setGeometry(282, 22, 110, 42);
    Btn_Exit->setToolTip(QString::fromUtf8("Выход"));
    Btn_Exit->setFont(big);
    Btn_Exit->setAutoDefault(true);
    connect(Btn_Exit, &QPushButton::clicked, this, &QDialog::reject);

    CB_NoPrintCheck = new QCheckBox(QString::fromUtf8("Не печатать\nчек"), this);
    CB_NoPrintCheck->setObjectName("CB_NoPrintCheck");
    CB_NoPrintCheck->setGeometry(278, 64, 122, 34);
    QFont small("Arial");
    small.setPixelSize(12);
    CB_NoPrintCheck->setFont(small);
    // Hidden and disabled until applyStartSettings shows it to a user whose CurrentUserStatus is
    // 0.
    CB_NoPrintCheck->hide();
    CB_NoPrintCheck->setEnabled(false);
    // Each toggle by the cashier is written at once; the stored value is loaded with this signal
    // blocked, so loading writes nothing.
    connect(CB_NoPrintCheck, &QCheckBox::toggled, this,
            [this](bool on) { till_.guard([&] { storeNoPrintCheck(on); }); });

    Btn_Close = new QPushButton(QString::fromUtf8("Чек"), this);
    Btn_Close->setObjectName("Btn_Close");
    // The check button reaches from y 100 down to the keypad's bottom edge.
    Btn_Close->setGeometry(282, 100, 110, keys->bottom() - 100);
    Btn_Close->setToolTip(QString::fromUtf8("Закрыть заказ"));
    QFont check("Arial");
    check.setPixelSize(30);
    check.setBold(true);
    Btn_Close->setFont(check);
    // Enter closes the order; Btn_Talon below is kept from taking over the default when it gets
    // the focus.
    Btn_Close->setDefault(true);
    Btn_Close->setAutoDefault(true);
    connect(Btn_Close, &QPushButton::clicked, this, guarded([this] { Btn_CloseClick(); }));

    Panel3 = new QFrame(this);
    Panel3->setObjectName("Panel3");
    Panel3->setGeometry(8, keys->bottom() + 4, 384, 48);
    Panel3->setFrameShape(QFrame::Panel);
    Panel3->setFrameShadow(QFrame::Raised);
    CB_SummaKassa = new QCheckBox(Panel3);
    CB_SummaKassa->setObjectName("CB_SummaKassa");
    CB_SummaKassa->setGeometry(6, 7, 34, 34);
    Label3 =
        new QLabel(QString::fromUtf8("Закрыть чек на указанную\nв табло \"Деньги\" сумму"), Panel3);
    Label3->setObjectName("Label3");
    Label3->setGeometry(42, 4, 334, 40);
    QFont label3("Arial");
    label3.setPixelSize(14);
    label3.setBold(true);
    Label3->setFont(label3);
    // The filter gives the panel, its text and its box a pressed look, and lets a click on any of
    // them toggle the box.
    for (QWidget *w : {static_cast<QWidget *>(Panel3), static_cast<QWidget *>(Label3),
                       static_cast<QWidget *>(CB_SummaKassa)})
        w->installEventFilter(this);

    Btn_Talon = new QPushButton(QString::fromUtf8("Талоны на питание"), this);
    Btn_Talon->setObjectName("Btn_Talon");
    Btn_Talon->setGeometry(8, Panel3->geometry().bottom() + 3, 384, 44);
    Btn_Talon->setToolTip(QString::fromUtf8("Закрыть заказ"));
    Btn_Talon->setFont(big);
    Btn_Talon->setAutoDefault(false);
    connect(Btn_Talon, &QPushButton::clicked, this, guarded([this] { Btn_TalonClick(); }));

    scaleScreen(this);
}

TForm_Sdacha::~TForm_Sdacha() = default;

void TForm_Sdacha::setLinks(const Links &links)
{
    links_ = links;
    // Connections add up: every call connects the stop buttons once more.
    if (links_.halt1)
        connect(links_.halt1, &TForm_Halt::pressed, this,
                [this] { till_.guard([this] { abandonPayment(); }); });
    if (links_.halt2)
        connect(links_.halt2, &TForm_Halt::pressed, this,
                [this] { till_.guard([this] { endFromPayment(); }); });
}

void TForm_Sdacha::payOrder(QLabel &Panel999)
{
    paintDisplays(false);
    const OrderSession &order = *links_.order;
    // With no open order or no lines, the dialog is not shown and the order screen is left as it
    // was.
    if (!order.isOpen() || order.tables.TKassa.isEmpty())
        return;
    // The total as the order screen shows it: in whole kopecks.
    SummaZakaz = static_cast<double>(order.dueKopecks()) / 100;
    // Per-showing flags start clear; the panel pointer lets showEvent keep the total in sight and
    // is dropped after exec.
    CloseBusy = false;
    TalonUsed = false;
    orderPanel_ = &Panel999;
    const int result = exec();
    orderPanel_ = nullptr;
    const QString change = Panel2->text();
    // The change reaches the order screen only when the dialog was accepted, the closing stored
    // the order, and the change text is non-empty and comes to a non-zero number of kopecks.
    if (result == QDialog::Accepted && orderClosed_ && !change.isEmpty() &&
        toKopecks(displayNumber(change.toStdString(), DecimalSeparator)) != 0)
        Panel999.setText(QString::fromUtf8("с ") + change);
    Panel1->clear();
    Panel2->clear();
}

void TForm_Sdacha::showEvent(QShowEvent *event)
{
    // Settings come first: they decide whether Panel3 and Btn_Talon are visible, which
    // placeCouponButton lays the dialog out by.
    applyStartSettings();
    links_.talon->SummaTalon = 0;
    orderClosed_ = false;
    closingRuns_ = false;
    // Panel3's visibility is fixed once by the settings, but it is re-enabled at each showing only
    // when the order has no markup percent.
    Panel3->setEnabled(till_.settings.KassaSumma && links_.order->pricing.OrderMarkupPercent == 0);
    placeCouponButton();
    QDialog::showEvent(event);
    centreOnDisplay(this);
    // Centred first, then moved down when its top lies above the bottom of the order screen's
    // total panel.
    keepInSightBelow(this, orderPanel_);
    for (TForm_Halt *halt : {links_.halt1, links_.halt2}) {
        if (!halt)
            continue;
        halt->setFollowing(true);
        halt->placeAndShow();
    }
    Btn_Close->setFocus();
}

void TForm_Sdacha::hideEvent(QHideEvent *event)
{
    // A new showing starts with no comma typed and the typed-amount box unticked; the stop buttons
    // leave together with the dialog.
    KomaSet = false;
    CB_SummaKassa->setChecked(false);
    for (TForm_Halt *halt : {links_.halt1, links_.halt2}) {
        if (!halt)
            continue;
        halt->hide();
        halt->setFollowing(false);
    }
    QDialog::hideEvent(event);
}

// What start-up read decides once: the optional parts and the stored no-receipt choice. The
// choice is set with its signal blocked: loading it is not the cashier toggling it.
void TForm_Sdacha::applyStartSettings()
{
    if (settingsApplied_)
        return;
    settingsApplied_ = true;
    const WorkstationSettings &s = till_.settings;
    {
        const QSignalBlocker quiet(CB_NoPrintCheck);
        CB_NoPrintCheck->setChecked(s.NoPrintCheckKassa);
    }
    // Only CurrentUserStatus 0 sees and can change the no-receipt box.
    const bool admin = till_.login.CurrentUserStatus == 0;
    CB_NoPrintCheck->setVisible(admin);
    CB_NoPrintCheck->setEnabled(admin);
    Panel3->setVisible(s.KassaSumma);
    Panel3->setEnabled(s.KassaSumma);
    Btn_Talon->setVisible(s.KassaTalon);
    Btn_Talon->setEnabled(s.KassaTalon);
}

void TForm_Sdacha::placeCouponButton()
{
    // Btn_Talon sits a scaled gap below Panel3, or below Btn_Close when Panel3 is hidden, and the
    // dialog ends a scaled margin below the lowest shown of them. With f 1.5, Panel3's bottom row
    // at 400 and a 66-high coupon button: the gap is 3, the button is at 404, its bottom row is
    // 469, and the height is 470 + 12 = 482.
    const double f = dialogFactors(programScreenScale()).x;
    const int gap = qRound(2 * f);
    const QRect above = Panel3->isVisibleTo(this) ? Panel3->geometry() : Btn_Close->geometry();
    Btn_Talon->move(Btn_Talon->x(), above.bottom() + 1 + gap);
    int bottom = above.bottom() + 1;
    if (Btn_Talon->isVisibleTo(this))
        bottom = Btn_Talon->geometry().bottom() + 1;
    setFixedSize(width(), bottom + qRound(8 * f));
}

void TForm_Sdacha::keyPressEvent(QKeyEvent *event)
{
    // A key the keypad takes returns the focus to Btn_Close; any other key goes to QDialog, where
    // Escape rejects and Enter presses the default button.
    if (keys->pressFor(event->key())) {
        Btn_Close->setFocus();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm_Sdacha::edit(void (*change)(KeypadEntry &, char, int), int digit)
{
    // The display text and the comma flag go through the entry and back, so the flag stays in step
    // with the text.
    KeypadEntry entry{Panel1->text().toStdString(), KomaSet};
    change(entry, DecimalSeparator, digit);
    Panel1->setText(QString::fromStdString(entry.text));
    KomaSet = entry.KomaSet;
    recomputeChange();
}

void TForm_Sdacha::recomputeChange()
{
    const std::string money = Panel1->text().toStdString();
    Panel2->setText(QString::fromStdString(changeText(money, SummaZakaz, DecimalSeparator)));
    // The focus moves to Btn_Close only once some money has been typed.
    if (!money.empty())
        Btn_Close->setFocus();
}

void TForm_Sdacha::paintDisplays(bool closing)
{
    for (QLabel *panel : {Panel1, Panel2}) {
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window,
                     closing ? QColor(0, 255, 0) : QApplication::palette().color(QPalette::Button));
        panel->setPalette(pal);
    }
}

void TForm_Sdacha::setButtonsEnabled(bool enabled)
{
    for (QPushButton *b : keys->all())
        b->setEnabled(enabled);
    Btn_Close->setEnabled(enabled);
    Btn_Exit->setEnabled(enabled);
    // Btn_Talon comes back only when the settings allow coupons.
    Btn_Talon->setEnabled(enabled && till_.settings.KassaTalon);
}

bool TForm_Sdacha::resetsWithoutConfirmation() const
{
    return closingRuns_ || isVisible();
}

OrderClosing &TForm_Sdacha::closing()
{
    // Built on first use, which needs links_.base to be set. The fiscal getter is asked only now,
    // so a driver made later in start-up is found; with no getter, the driver is null.
    if (!closing_) {
        TForm_Base &base = *links_.base;
        closing_ = std::make_unique<OrderClosing>(ClosingServices{
            base.TransactionRead, base.TransactionWrite, base.Log, till_.dialogs,
            links_.fiscal ? links_.fiscal() : nullptr, links_.pending, links_.printing});
        // The printers are attached once, together with the closing; with no attachPrinters set,
        // there are none.
        printers_ = attachPrinters ? attachPrinters(*closing_) : nullptr;
    }
    return *closing_;
}

ClosingInput TForm_Sdacha::closingInput() const
{
    ClosingInput in;
    const OrderSession &order = *links_.order;
    in.lines = order.tables.TKassa.lines();
    in.pricing = order.pricing;
    in.pricingSettings = till_.settings.pricing;
    in.SummaZakaz = SummaZakaz;
    in.TalonUsed = TalonUsed;
    in.SummaTalon = links_.talon->SummaTalon;
    in.Panel1 = Panel1->text().toStdString();
    in.CB_SummaKassa = CB_SummaKassa->isChecked();
    in.CB_NoPrintCheck = CB_NoPrintCheck->isChecked();
    in.totalKopecks = order.dueKopecks();
    in.login = till_.login;
    in.folder = till_.folder;
    // An unset printsThroughServer counts as not printing through the server.
    in.variant = chooseReceiptVariant(printsThroughServer && printsThroughServer(),
                                      till_.settings.ComEnabled, till_.flags.FiscalOn);
    in.FiscalOn = till_.flags.FiscalOn;
    in.markupLineOn = !till_.settings.NacFiskal;
    return in;
}

// One closing per showing: CloseBusy is set before anything else and nothing here lets events
// in until the closing has ended, so a second tap or a held Enter finds it set.
void TForm_Sdacha::Btn_CloseClick()
{
    if (CloseBusy)
        return;
    CloseBusy = true;
    // closingRuns_ keeps the reset on its payment path for the whole closing, even if the dialog
    // hides meanwhile.
    closingRuns_ = true;
    setButtonsEnabled(false);
    paintDisplays(true);
    // repaint draws at once, so the green shows before the closing starts.
    Panel1->repaint();
    Panel2->repaint();
    try {
        PaymentSteps steps(till_, *this);
        const ClosingResult result = closing().close(closingInput(), steps);
        orderClosed_ = result.closed();
    } catch (const std::exception &e) {
        // Only reading the order can fail here: the core itself never throws.
        orderClosed_ = false;
        till_.showGeneralError(e);
    }
    paintDisplays(false);
    closingRuns_ = false;
    setButtonsEnabled(true);
    // Accepted only while the dialog still shows and the program goes on; payOrder reads
    // orderClosed_ after exec returns.
    if (!till_.ending() && isVisible())
        accept();
}

void TForm_Sdacha::Btn_TalonClick()
{
    // Coupons and a typed amount exclude each other: the box is unticked, and both coupon dialogs
    // start empty.
    CB_SummaKassa->setChecked(false);
    links_.talon->clearDisplay();
    links_.talon->SummaZakaz = SummaZakaz;
    links_.itog->clearDisplays();
    // No stray Enter may close the order without its coupons while the dialogs unwind.
    setButtonsEnabled(false);
    const bool confirmed = links_.talon->exec() == QDialog::Accepted;
    setButtonsEnabled(true);
    // A confirmed coupon entry closes the order at once with TalonUsed set; a cancelled entry, or
    // one cut short by the stop buttons, leaves TalonUsed false.
    if (confirmed && isVisible() && !till_.ending()) {
        TalonUsed = true;
        Btn_CloseClick();
    } else {
        TalonUsed = false;
    }
    paintDisplays(false);
}

// While a receipt is printing, deferWhileBusy keeps the call and returns true; the kept call later
// runs abandonPayment again under the guard.
void TForm_Sdacha::abandonPayment()
{
    // The receipt being printed ends first; the sale it belongs to is then stored as usual.
    if (links_.printing &&
        links_.printing->deferWhileBusy([this] { till_.guard([this] { abandonPayment(); }); }))
        return;
    links_.base->TransactionWrite.rollbackQuietly();
    // From the topmost dialog down to this screen: each nested loop ends as it unwinds.
    for (int guard = 0; guard < 32 && isVisible(); ++guard) {
        // At most 32 rounds; the loop stops at a modal widget that is not a QDialog, or once this
        // dialog itself is done.
        QWidget *top = QApplication::activeModalWidget();
        auto *dialog = qobject_cast<QDialog *>(top);
        if (!dialog)
            break;
        dialog->done(QDialog::Rejected);
        if (dialog == this)
            break;
    }
    // If the dialog still shows after the loop, as when a non-dialog was on top, it ends here.
    if (isVisible())
        done(QDialog::Rejected);
}

void TForm_Sdacha::endFromPayment()
{
    abandonPayment();
    till_.endProgram();
}

void TForm_Sdacha::storeNoPrintCheck(bool on)
{
    // Nothing is written before the screen has been shown.
    if (!till_.flags.ScreenShown)
        return;
    Transaction &write = links_.base->TransactionWrite;
    try {
        write.restart();
        Query q(write, on ? "INSERT INTO MY_PARAM (NAME_PARAM) VALUES (:N)"
                          : "DELETE FROM MY_PARAM WHERE NAME_PARAM = :N");
        q.setText("N", NoPrintCheckKey);
        q.execute();
        write.commit();
    } catch (...) {
        // Any failure drops the statement, and the exception goes on to the guard around the
        // toggle handler.
        write.rollbackQuietly();
        throw;
    }
}

void TForm_Sdacha::setPressedLook(bool pressed)
{
    // Repeated press or release events change nothing, so the contents never shift twice.
    if (pressed == pressed_)
        return;
    pressed_ = pressed;
    const int shift = pressed ? 2 : -2;
    Panel3->setFrameShadow(pressed ? QFrame::Sunken : QFrame::Raised);
    CB_SummaKassa->move(CB_SummaKassa->pos() + QPoint(shift, shift));
    Label3->move(Label3->pos() + QPoint(shift, shift));
}

bool TForm_Sdacha::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != Panel3 && watched != Label3 && watched != CB_SummaKassa)
        return QDialog::eventFilter(watched, event);
    // Nothing happens while Panel3 is disabled, and every event still goes on to its widget.
    if (!Panel3->isEnabled())
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        setPressedLook(true);
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // A release the text ignores goes on to its panel: only the first one toggles.
        const bool wasPressed = pressed_;
        setPressedLook(false);
        // The box toggles itself; a click on its panel or its text toggles it too.
        auto *w = static_cast<QWidget *>(watched);
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // When the user presses and releases on Label3, this toggles the box once; the ignored
        // release then reaches Panel3 with pressed_ already false, so there is no second toggle. A
        // release outside the widget only restores the look.
        if (wasPressed && watched != CB_SummaKassa &&
            w->rect().contains(mouse->position().toPoint()))
            CB_SummaKassa->toggle();
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kassa
