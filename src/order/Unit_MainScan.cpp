// Form_Main: dishes by typed code, by scanned code and from the goods list.
#include "order/Unit_Main.h"

#include "common/Dialogs.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "order/DishPages.h"
#include "order/Unit_Klava.h"
#include "order/Unit_P2.h"
#include "order/Unit_Spisok.h"
#include "startup/TillContext.h"
#include "startup/Unit_Base.h"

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
            [this] { till_.guard([this] { EditScanCodeChange(); }); });
}

void TForm_Main::showTab(int k)
{
    QTabWidget *tabs = pagesInUse().PageControl1;
    if (k >= 1 && k <= tabs->count())
        tabs->setCurrentIndex(k - 1);
}

void TForm_Main::BtnKodClick()
{
    TForm_Klava &klava = *links.keypad;
    links.base->TransactionWrite.rollbackQuietly();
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
    DbfView &TMenu2 = session().tables.TMenu2;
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

// The order open and the write transaction started for a dish added by code or from the list;
// false when the shift is closed and the program ends. The shift is asked for before the write
// transaction starts: its box never shows while this till holds the lock.
bool TForm_Main::openOrderForEntry()
{
    OrderSession &order = session();
    if (!order.isOpen()) {
        links.base->TransactionWrite.rollbackQuietly();
        if (!shiftAllowsDish(false))
            return false;
        order.open(OpenedBy::Entry, till_.login);
        setOrderLook(true);
    }
    return true;
}

void TForm_Main::addDish(const OrderDish &dish, LogSum sum)
{
    if (!openOrderForEntry())
        return;
    const double kolvo = session().changePortions(dish, +1, sum);
    showDishQuantity(dish.kod, kolvo);
    RecalcOrderTotals();
}

void TForm_Main::AddDishByCode(const std::string &code)
{
    links.base->TransactionWrite.rollbackQuietly();
    const DbfLine *found = menuDishByCode(code);
    if (!found) {
        till_.dialogs.information("Блюда с кодом  < " + code + " >  нет в действующем меню !");
        return;
    }
    addDish({found->KOD, found->NAME, found->CENA, found->SECTION, found->PERCENT2},
            LogSum::General);
}

void TForm_Main::BtnMenuClick()
{
    links.base->TransactionWrite.rollbackQuietly();
    TForm_Spisok &list = *links.list;
    if (!list.choose())
        return;
    const SpisokRow chosen = *list.currentRow();
    addDish({chosen.KOD_BLUDO_CALC_PROGRAM, chosen.NAME, chosen.CENA, chosen.SECTION,
             chosen.MAX_PERCENT},
            LogSum::Priced);
}

// The program routes the code to the screen in front; the field is emptied first, so the same
// code read again is a change again.
void TForm_Main::EditScanCodeChange()
{
    const std::string code = EditScanCode->text().toStdString();
    if (code.empty())
        return;
    EditScanCode->clear();
    handOverScan(code);
}

void TForm_Main::handOverScan(const std::string &code)
{
    if (!code.empty() && routeScan)
        routeScan(code);
}

} // namespace kassa
