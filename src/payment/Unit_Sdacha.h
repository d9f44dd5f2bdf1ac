// Form_Sdacha: the payment screen, "Расчёт сдачи". The cashier types the money handed over and
// sees the change; "Чек" closes the order through the closing core, at a typed amount or with
// meal coupons when asked. The two stop buttons stay above it and its dialogs while it shows.
#pragma once

#include "order/OrderPayment.h"
#include "payment/KeypadButtons.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace kassa {

class OrderClosing;
class OrderScreenSide;
class OrderSession;
class FiscalDriver;
class PendingSales;
class PrintingNotice;
class TForm_Base;
class TForm_Halt;
class TForm_ItogTalon;
class TForm_Talon;
class TillContext;
struct StationPrinters;
struct ClosingInput;
struct KeypadEntry;

class TForm_Sdacha : public QDialog, public OrderPayment
{
    Q_OBJECT
public:
    explicit TForm_Sdacha(TillContext &till);
    ~TForm_Sdacha() override;

    // The order and the screens a payment works with, set by the program once they all exist.
    struct Links
    {
        TForm_Base *base = nullptr;
        OrderSession *order = nullptr;
        OrderScreenSide *orderScreen = nullptr;
        TForm_Talon *talon = nullptr;
        TForm_ItogTalon *itog = nullptr;
        // The two stop buttons that stay above the payment.
        TForm_Halt *halt1 = nullptr;
        TForm_Halt *halt2 = nullptr;
        PrintingNotice *printing = nullptr;
        PendingSales *pending = nullptr;
        // The registrar's driver, made later in the start-up chain; none when it could not be.
        std::function<FiscalDriver *()> fiscal;
    };
    void setLinks(const Links &links);
    const Links &links() const { return links_; }
    // Whether receipts go through the server (the network settings' routing file).
    std::function<bool()> printsThroughServer;
    // The station's receipt printers, made for the closing when the first payment needs it.
    std::function<std::unique_ptr<StationPrinters>(OrderClosing &)> attachPrinters;

    // The order screen's "Чек" (BtnKassaClick): the order's total from the order itself, the
    // screen shown modally, and afterwards the change on the order screen's total display
    // `Panel999` when the order was stored.
    void payOrder(QLabel &Panel999) override;

    double SummaZakaz = 0;
    bool KomaSet = false;
    bool CloseBusy = false;
    bool TalonUsed = false;

    void Btn_CloseClick();
    void Btn_TalonClick();
    // The left stop button: nothing held on the server, every dialog of the payment closed,
    // the order left on the order screen.
    void abandonPayment();
    // The right stop button: the same, then the program ends.
    void endFromPayment();

    // The reset runs its payment path (no confirmation, no log, no transaction) while the
    // screen shows or its closing runs.
    bool resetsWithoutConfirmation() const override;
    // The last closing of this showing stored the order (or keeps it for storing after a
    // printed receipt): only then is the change shown.
    bool orderClosed() const { return orderClosed_; }

    // Both displays in the normal face colour, or bright green while a closing runs.
    void paintDisplays(bool closing);

    QLabel *Label1; // "Деньги"
    QLabel *Panel1;
    QLabel *Label2; // "Сдача"
    QLabel *Panel2;
    std::unique_ptr<KeypadButtons> keys;
    QPushButton *Btn_Close;
    QPushButton *Btn_Exit;
    QCheckBox *CB_NoPrintCheck;
    QFrame *Panel3;
    QCheckBox *CB_SummaKassa;
    QLabel *Label3;
    QPushButton *Btn_Talon;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void edit(void (*change)(KeypadEntry &, char, int), int digit = 0);
    void recomputeChange();
    void applyStartSettings();
    void placeCouponButton();
    void setButtonsEnabled(bool enabled);
    void storeNoPrintCheck(bool on);
    void setPressedLook(bool pressed);
    ClosingInput closingInput() const;
    OrderClosing &closing();

    TillContext &till_;
    Links links_;
    std::unique_ptr<OrderClosing> closing_;
    std::unique_ptr<StationPrinters> printers_;
    bool settingsApplied_ = false;
    bool closingRuns_ = false;
    bool orderClosed_ = false;
    // The order screen's total panel while a payment runs: kept in sight.
    const QWidget *orderPanel_ = nullptr;
    bool pressed_ = false;
};

} // namespace kassa
