// Order entry on real widgets against the real server: dish cells, quantities, the keypad,
// totals, reset and exit, and the shift checks of both layouts.
#include "order/DishCell.h"
#include "startup/Unit_Base.h"
#include "support/ProgramFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

using namespace kassa;
using namespace kassa::test;

namespace {

void press(Program &p, int cell)
{
    p.Form_Main->PressDishButton(cell);
    p.Form_Main->ReleaseDishButton(cell);
}

std::string lineSummary(Program &p)
{
    std::string s;
    for (const DbfLine &l : p.Form_Main->tables.TKassa.lines())
        s += l.NAME + " x" + std::to_string(l.KOLVO.value_or(0)).substr(0, 3) + ";";
    return s;
}

QString total(Program &p)
{
    return p.Form_Main->parts.Panel999->text();
}

} // namespace

TEST_F(ProgramFixture, DishCellsQuantitiesResetAndExit)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    useDatabase(t);
    dialogs.answers = {true}; // the exit question
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "admin", "admin1"); }),
        atMainScreen([](Program &p) {
            TForm_Main &m = *p.Form_Main;
            // The goods list keeps only the dish without a cell; the code lookup keeps all.
            const auto menu = m.tables.TMenu.lines();
            ASSERT_EQ(menu.size(), 1u);
            EXPECT_EQ(menu[0].NAME, "Хлеб");
            EXPECT_EQ(m.tables.TMenu2.lines().size(), 3u);
            // "0,5" without an order changes nothing and leaves the keypad to show next time.
            m.parts.Btn05->click();
            EXPECT_FALSE(p.flags.OrderOpen);
            EXPECT_FALSE(m.SkipKeypad);

            for (int i = 0; i < 3; ++i)
                press(p, 1);
            EXPECT_EQ(lineSummary(p), "Борщ x3.0;");
            EXPECT_EQ(m.pages.cell(1)->Button->text(), "3");
            EXPECT_EQ(total(p), "36,75");
            // The same dish in another cell adds to the same line; that cell shows it.
            press(p, 3);
            EXPECT_EQ(lineSummary(p), "Борщ x4.0;");
            EXPECT_EQ(m.pages.cell(3)->Button->text(), "4");

            m.parts.Btn05->click();
            EXPECT_EQ(lineSummary(p), "Борщ x0.5;");
            m.pages.cell(1)->Button->click(); // 0.5 - 1 removes the line
            EXPECT_EQ(lineSummary(p), "");
            EXPECT_TRUE(m.pages.cell(1)->Button->isHidden());
            EXPECT_EQ(total(p), "0,00");

            m.parts.Btn_Exit->click(); // refused while the order is open
            EXPECT_TRUE(m.isVisible());
            m.parts.BtnCancel->click();
            EXPECT_FALSE(p.flags.OrderOpen);
            EXPECT_EQ(total(p), "");
            m.parts.Btn_Exit->click();
        }),
    });
    EXPECT_EQ(logLines(t),
              (std::vector<std::string>{
                  "1|admin|Открытие программы \"Касса\". Пользователь << admin >>",
                  "1|admin|Открыт новый заказ", "1|admin|Борщ, кол-во: 1, сумма: 12,25",
                  "1|admin|Борщ, кол-во: 2, сумма: 24,50", "1|admin|Борщ, кол-во: 3, сумма: 36,75",
                  "1|admin|Борщ, кол-во: 4, сумма: 49,00",
                  "1|admin|Борщ, кол-во: 0,5, сумма: 6,125", "1|admin|Борщ, кол-во: 0, сумма: 0,00",
                  "1|admin|Сброшен текущий заказ", "1|admin|Завершение работы"}));
    auto texts = dialogs.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Сначала закройте или сбросте заказ !"), 1);
}

TEST_F(ProgramFixture, KeypadMarkupAndRefusedReset)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    useDatabase(t);
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "kassir", "kassir1"); }),
        atMainScreen([](Program &p) {
            TForm_Main &m = *p.Form_Main;
            // The user's own 10 % on the whole order: 122.5 kopecks go to the even 122.
            press(p, 1);
            EXPECT_EQ(m.parts.Label1->text(), "10% Зал, сумма: 1,22");
            EXPECT_TRUE(m.parts.Label1->isVisibleTo(&m));
            EXPECT_EQ(total(p), "13,47");
            press(p, 1);
            m.parts.Btn_Kolvo->click(); // the keypad: 3 and "+"
        }),
        atKeypad([](Program &p) {
            TForm_Klava &k = *p.Form_Klava;
            k.BitBtn3->click();
            k.Btn_Plus->click();
        }),
        atMainScreen([](Program &p) {
            EXPECT_EQ(lineSummary(p), "Борщ x5.0;");
            p.Form_Main->parts.Btn_Kolvo->click(); // a lone separator
        }),
        atKeypad([](Program &p) {
            p.Form_Klava->BitBtn11->click();
            p.Form_Klava->BitBtn12->click();
        }),
        atMainScreen([](Program &p) {
            EXPECT_EQ(lineSummary(p), "Борщ x5.0;") << "the order is not altered";
            p.Form_Main->parts.BtnCancel->click(); // a cashier may not reset yet
            EXPECT_TRUE(p.flags.OrderOpen);
            p.Form_Main->close();
        }),
    });
    const auto log = logLines(t);
    EXPECT_EQ(log[log.size() - 2], "3|kassir|Борщ, кол-во: 5, сумма: 61,25");
    EXPECT_EQ(log.back(), "3|kassir|Завершение работы");
    const auto texts = dialogs.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "«,» не является числом"), texts.end());
}

TEST_F(ProgramFixture, ShiftClosedOrMenuReplacedAtAPress)
{
    struct Case
    {
        const char *name;
        bool windowLayout;
        const char *serverChange;
        const char *message;
        bool programEnds;
    };
    const Case cases[] = {
        {"window layout, shift closed", true, "UPDATE SMENA SET STATUS = 10",
         "Смена не открыта, обратитесь к начальнику смены.", true},
        {"window layout, menu replaced", true, "UPDATE SMENA SET KOD_MENU = 2",
         "Произошла замена действующего меню. Программу необходимо перезапустить !", true},
        {"full-screen layout, shift closed", false, "UPDATE SMENA SET STATUS = 10",
         "Смена не открыта, обратитесь к начальнику смены.", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase t;
        seedStaff(t, true, c.windowLayout);
        seedMenu(t);
        useDatabase(t);
        dialogs.boxes.clear();
        bool endedByPress = false;
        auto pressAfterChange = [&](Program &p) {
            exec(t, c.serverChange);
            p.Form_Main->PressDishButton(1);
            endedByPress = p.ending();
            EXPECT_FALSE(p.flags.OrderOpen);
            EXPECT_TRUE(p.Form_Main->tables.TKassa.isEmpty());
            if (!p.ending()) {
                EXPECT_FALSE(p.Form_P2->pages.cell(1)->pressedLook()) << "the cell is released";
                p.Form_P2->reject();
            }
        };
        runProgram(
            {atLogin([](Program &p) { typeLogin(p, "admin", "admin1"); }),
             c.windowLayout ? atMainScreen(pressAfterChange) : atP2Screen(pressAfterChange)});
        EXPECT_EQ(endedByPress, c.programEnds);
        EXPECT_EQ(dialogs.texts().back(), c.message);
        const auto log = logLines(t);
        ASSERT_EQ(log.size(), 2u) << "nothing written for the press";
        EXPECT_EQ(log.back(), "1|admin|Завершение работы");
    }
}

TEST_F(ProgramFixture, FullScreenLayoutForwardsToTheMainScreenAndKeepsTheClock)
{
    TestDatabase t;
    seedStaff(t, true, false);
    seedMenu(t);
    useDatabase(t);
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "admin", "admin1"); }),
        atP2Screen([](Program &p) {
            TForm_P2 &p2 = *p.Form_P2;
            EXPECT_FALSE(p.Form_Main->isVisible());
            EXPECT_EQ(p2.pages.cell(2)->Memo->text(), "Чай");
            p2.pages.cell(2)->pressed(2);
            p2.pages.cell(2)->released(2);
            EXPECT_EQ(lineSummary(p), "Чай x1.0;");
            EXPECT_EQ(p2.pages.cell(2)->Button->text(), "1");
            EXPECT_EQ(p2.parts.Panel999->text(), "5,05");
            EXPECT_EQ(p2.parts.GridKassa->rowCount(), 1);

            p2.Timer_MyTimeTimer();
            const QString first = p2.parts.Label2->text();
            p2.Timer_MyTimeTimer();
            const QString second = p2.parts.Label2->text();
            EXPECT_TRUE(first.contains(' ') != second.contains(' '))
                << first.toStdString() << " / " << second.toStdString();

            p2.parts.BtnCancel->click(); // forwarded to the main screen's reset
            EXPECT_FALSE(p.flags.OrderOpen);
            p2.reject(); // closing the layout ends the program
        }),
    });
    EXPECT_EQ(logLines(t).back(), "1|admin|Завершение работы");
}
