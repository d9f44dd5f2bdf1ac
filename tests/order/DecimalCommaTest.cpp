// Every figure a cashier reads or types, through the whole program: the total, the markup line,
// the order's lines, the dish cells, the keypad, the goods list, the payment screen's displays,
// the coupon result and the event log, all with the till's decimal comma. The suite runs under
// the Russian locale, and ctest runs this test again with an empty LANG and with the C locale
// (tests/CMakeLists.txt), as a fresh kiosk install starts the till.
#include "order/DishCell.h"
#include "order/Unit_Spisok.h"
#include "payment/Unit_ItogTalon.h"
#include "payment/Unit_Sdacha.h"
#include "payment/Unit_Talon.h"
#include "support/ProgramFixture.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>

using namespace kassa;
using namespace kassa::test;

namespace {

// A figure as the till shows it: digits, and a comma before any decimals.
void expectFigure(const QString &text, const char *what)
{
    static const QRegularExpression figure("^-?[0-9]+(,[0-9]+)?$");
    EXPECT_TRUE(figure.match(text).hasMatch()) << what << ": \"" << text.toStdString() << "\"";
}

void expectGridFigures(const QTableWidget *grid, const char *what)
{
    ASSERT_GT(grid->rowCount(), 0) << what;
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 1; c < grid->columnCount(); ++c)
            expectFigure(grid->item(r, c)->text(), what);
}

void press(Program &p, int cell)
{
    p.Form_Main->PressDishButton(cell);
    p.Form_Main->ReleaseDishButton(cell);
}

class DecimalCommaTest : public ProgramFixture
{
};

TEST_F(DecimalCommaTest, EveryFigureShowsTheTillsCommaWhateverTheLocale)
{
    // The locale runs say which system locale they meant to start under: a run that silently
    // got another one proves nothing.
    const QString system = QLocale::system().name();
    SCOPED_TRACE("system locale " + system.toStdString());
    if (const char *expected = std::getenv("KASSA_TEST_SYSTEM_LOCALE")) {
        ASSERT_EQ(system.toStdString(), expected);
    }

    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('KassaTalon')");
    useDatabase(t);
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "kassir", "kassir1"); }),
        atMainScreen([](Program &p) {
            OrderScreenParts &parts = p.Form_Main->parts;
            EXPECT_EQ(parts.Btn_Kolvo->text(), "0,00");
            EXPECT_EQ(parts.Btn05->text(), "0,5");
            // The cashier's own 10 % on the whole order.
            press(p, 1);
            EXPECT_EQ(parts.Label1->text(), "10% Зал, сумма: 1,22");
            EXPECT_EQ(parts.Panel999->text(), "13,47");
            parts.Btn05->click();
            EXPECT_EQ(p.Form_Main->pages.cell(1)->Button->text(), "0,5");
            const QTableWidget *grid = parts.GridKassa;
            EXPECT_EQ(grid->item(0, 1)->text(), "12,25");
            EXPECT_EQ(grid->item(0, 3)->text(), "0,5");
            expectFigure(parts.Panel999->text(), "total");
            press(p, 2);
            expectGridFigures(grid, "order lines");
            parts.Btn_Kolvo->click();
        }),
        atKeypad([](Program &p) {
            TForm_Klava &k = *p.Form_Klava;
            EXPECT_EQ(k.BitBtn11->text(), ",");
            for (QPushButton *key : {k.BitBtn1, k.BitBtn11, k.BitBtn5})
                key->click();
            EXPECT_EQ(k.Edit1->text(), "1,5");
            k.BitBtn12->click();
        }),
        atMainScreen([](Program &p) {
            OrderScreenParts &parts = p.Form_Main->parts;
            EXPECT_EQ(parts.GridKassa->item(1, 3)->text(), "1,5");
            EXPECT_EQ(p.Form_Main->pages.cell(2)->Button->text(), "1,5");
            expectGridFigures(parts.GridKassa, "order lines after the keypad");
            expectFigure(parts.Panel999->text(), "total after the keypad");
            parts.BtnMenu->click();
        }),
        at(&Program::Form_Spisok,
           [](Program &p) {
               const QTableWidget *list = p.Form_Spisok->JvDBGrid1;
               ASSERT_GT(list->rowCount(), 0);
               for (int r = 0; r < list->rowCount(); ++r) {
                   expectFigure(list->item(r, 1)->text(), "goods list");
                   if (list->item(r, 0)->text() == "Хлеб") {
                       EXPECT_EQ(list->item(r, 1)->text(), "2,00");
                   }
               }
               p.Form_Spisok->reject();
           }),
        atMainScreen([](Program &p) { p.Form_Main->parts.BtnKassa->click(); }),
        at(&Program::Form_Sdacha,
           [](Program &p) {
               TForm_Sdacha &pay = *p.Form_Sdacha;
               // The full stop key of a keyboard types the till's comma as well.
               pay.keys->digit(2)->click();
               QTest::keyClick(&pay, Qt::Key_Period);
               pay.keys->digit(5)->click();
               EXPECT_EQ(pay.Panel1->text(), "2,5");
               expectFigure(pay.Panel2->text(), "change");
               EXPECT_TRUE(pay.Panel2->text().startsWith('-')) << "money short of the total";
               pay.Btn_Talon->click();
               pay.reject();
           }),
        at(&Program::Form_Talon,
           [](Program &p) {
               TForm_Talon &coupons = *p.Form_Talon;
               coupons.keys->digit(3)->click();
               coupons.keys->Btn_Koma->click();
               coupons.keys->digit(5)->click();
               EXPECT_EQ(coupons.Panel1->text(), "3,5");
               coupons.Btn_Check->click();
               coupons.reject();
           }),
        at(&Program::Form_ItogTalon,
           [](Program &p) {
               TForm_ItogTalon &result = *p.Form_ItogTalon;
               expectFigure(result.Panel1->text(), "order sum");
               EXPECT_EQ(result.Panel2->text(), "3,50");
               expectFigure(result.Panel3->text(), "remainder");
               result.reject();
           }),
        atMainScreen([](Program &p) { p.endProgram(); }),
    });

    // The quantities and sums the log keeps are the cashier's figures too.
    static const QRegularExpression pointFigure("[0-9]\\.[0-9]");
    bool halfLogged = false;
    for (const std::string &line : logLines(t)) {
        EXPECT_FALSE(QString::fromStdString(line).contains(pointFigure)) << line;
        halfLogged = halfLogged || line.find("кол-во: 0,5") != std::string::npos;
    }
    EXPECT_TRUE(halfLogged) << "the half portion is logged";
}

} // namespace
