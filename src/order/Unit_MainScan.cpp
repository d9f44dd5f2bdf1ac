// Form_Main: dishes by typed code, by scanned code and from the goods list, and the routing of
// every scanned code to the screen in front.
#include "order/Unit_Main.h"

#include "app/Program.h"
#include "common/Dialogs.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "login/Unit_Vhod.h"
#include "order/DishPages.h"
#include "order/Unit_Clear.h"
#include "order/Unit_Klava.h"
#include "order/Unit_P2.h"
#include "order/Unit_Spisok.h"
#include "pricing/LinePricing.h"
#include "pricing/NumberFormat.h"
#include "scanner/Unit_fmMain.h"
#include "startup/Unit_Base.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace kassa {

void TForm_Main::connectCodeEntry()
{
    EditScanCode = new QLineEdit(this);
    EditScanCode->setObjectName("EditScanCode");
    EditScanCode->hide();
    connect(EditScanCode, &QLineEdit::textChanged, this,
            [this] { program_.guard([this] { EditScanCodeChange(); }); });
    connect(parts.BtnKod, &QPushButton::clicked, this,
            [this] { program_.guard([this] { BtnKodClick(); }); });
    connect(parts.BtnMenu, &QPushButton::clicked, this,
            [this] { program_.guard([this] { BtnMenuClick(); }); });
}

void TForm_Main::showTab(int k)
{
    QTabWidget *tabs = pagesInUse().PageControl1;
    if (k >= 1 && k <= tabs->count())
        tabs->setCurrentIndex(k - 1);
}

void TForm_Main::BtnKodClick()
{
    TForm_Klava &klava = *program_.Form_Klava;
    program_.Form_Base->TransactionWrite.rollbackQuietly();
    klava.setPlusAllowed(false);
    const bool confirmed = klava.exec() == QDialog::Accepted;
    klava.setPlusAllowed(true);
    klava.setTag(0);
    const std::string text = klava.Edit1->text().toStdString();
    if (confirmed && !text.empty())
        AddDishByCode(text);
}

const DbfLine *TForm_Main::menuDishByCode(const std::string &code)
{
    // The active menu does not change during a run: one walk builds the index, the first
    // record of each code winning as a walk from the first record would find it.
    DbfView &TMenu2 = tables.TMenu2;
    const int count = TMenu2.recordCount();
    if (!menuByCode_ || menuByCodeCount_ != count) {
        menuByCode_.emplace();
        for (DbfLine &line : TMenu2.lines())
            menuByCode_->emplace(line.S_KOD, std::move(line));
        menuByCodeCount_ = count;
    }
    const auto it = menuByCode_->find(code);
    return it == menuByCode_->end() ? nullptr : &it->second;
}

// The shift is asked for before the write transaction starts: its message box never shows
// while this till holds the lock.
bool TForm_Main::OpenNewOrderByCode()
{
    TForm_Base &base = *program_.Form_Base;
    base.TransactionWrite.rollbackQuietly();
    Query q(base.TransactionRead, "SELECT KOD FROM SMENA WHERE STATUS < 10");
    q.open();
    const bool open = !q.eof();
    q.close();
    if (!open) {
        program_.dialogs.information("Смена не открыта, обратитесь к начальнику смены.");
        program_.endProgram();
        return false;
    }
    base.TransactionWrite.start();
    base.Log.insertEntry(LogModuleKassa, "Открыт новый заказ");
    tables.emptyOrder();
    setOrderLook(true);
    program_.flags.OrderOpen = true;
    return true;
}

// The order open and the write transaction started for a line added by code or from the list;
// false when the shift is closed and the program ends.
bool TForm_Main::openOrderForEntry()
{
    if (!program_.flags.OrderOpen && !OpenNewOrderByCode())
        return false;
    TForm_Base &base = *program_.Form_Base;
    if (!base.TransactionWrite.active())
        base.TransactionWrite.start();
    return true;
}

// One portion of `dish`: added to its line, or a new line. Returns the line as it now is.
DbfLine TForm_Main::addPortion(const DbfLine &dish)
{
    DbfView &TKassa = tables.TKassa;
    if (TKassa.locateKod(static_cast<int32_t>(dish.KOD))) {
        TKassa.setKolvo(TKassa.current().KOLVO.value_or(0) + 1);
        return TKassa.current();
    }
    DbfLine line;
    line.KOD = dish.KOD;
    line.NAME = dish.NAME;
    line.CENA = dish.CENA;
    line.SECTION = dish.SECTION;
    line.PERCENT2 = dish.PERCENT2;
    line.KOLVO = 1;
    TKassa.append(line);
    return TKassa.current();
}

void TForm_Main::AddDishByCode(const std::string &code)
{
    TForm_Base &base = *program_.Form_Base;
    base.TransactionWrite.rollbackQuietly();
    const DbfLine *found = menuDishByCode(code);
    if (!found) {
        program_.dialogs.information("Блюда с кодом  < " + code + " >  нет в действующем меню !");
        return;
    }
    const DbfLine dish = *found;
    if (!openOrderForEntry())
        return;

    const DbfLine line = addPortion(dish);
    const char sep = program_.DecimalSeparator;
    const double kolvo = line.KOLVO.value_or(0);
    const std::string logText = line.NAME + ", кол-во: " + formatGeneral(kolvo, sep) +
                                ", сумма: " + formatGeneral(kolvo * line.CENA, sep);
    showDishQuantity(line.KOD, kolvo);
    RecalcOrderTotals();
    writeLogCommitted(logText);
}

void TForm_Main::BtnMenuClick()
{
    TForm_Base &base = *program_.Form_Base;
    base.TransactionWrite.rollbackQuietly();
    TForm_Spisok &list = *program_.Form_Spisok;
    if (!list.choose())
        return;
    const SpisokRow chosen = *list.currentRow();
    if (!openOrderForEntry())
        return;

    DbfLine dish;
    dish.KOD = chosen.KOD_BLUDO_CALC_PROGRAM;
    dish.NAME = chosen.NAME;
    dish.CENA = chosen.CENA;
    dish.SECTION = chosen.SECTION;
    dish.PERCENT2 = chosen.MAX_PERCENT;
    const DbfLine line = addPortion(dish);
    RecalcOrderTotals();
    const double kolvo = line.KOLVO.value_or(0);
    showDishQuantity(line.KOD, kolvo);
    const LinePrice price = priceLine({line.CENA, line.SECTION, kolvo, line.PERCENT2},
                                      program_.pricing, program_.settings.pricing);
    const char sep = program_.DecimalSeparator;
    writeLogCommitted(line.NAME + ", кол-во: " + formatGeneral(kolvo, sep) +
                      ", сумма: " + formatGeneral(price.SUMMA, sep));
}

// Which screen is in front is the application's active modal widget, so a code goes where the
// cashier is looking whatever the window manager does; over any other dialog it is dropped.
void TForm_Main::EditScanCodeChange()
{
    const std::string code = EditScanCode->text().toStdString();
    if (code.empty())
        return;
    if (program_.fmMain)
        program_.fmMain->takeEvent();
    EditScanCode->clear();

    QWidget *front = QApplication::activeModalWidget();
    if (program_.Form_Vhod && front == program_.Form_Vhod.get()) {
        program_.Form_Vhod->cardLogin(code);
        return;
    }
    if (program_.Form_Clear && front == program_.Form_Clear.get()) {
        program_.Form_Clear->cardConfirm(code);
        return;
    }
    if (program_.scanToAccounts && program_.scanToAccounts(front, code))
        return;
    const bool orderInFront = program_.flags.UseP2Layout
                                  ? program_.Form_P2 && front == program_.Form_P2.get()
                                  : !front && isVisible();
    if (orderInFront)
        AddDishByCode(code);
}

} // namespace kassa
