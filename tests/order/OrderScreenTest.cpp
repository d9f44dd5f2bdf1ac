// Order entry on real widgets against the real server: dish cells, quantities, the keypad,
// totals, reset and exit, and the shift checks of both layouts.
#include "common/Screen.h"
#include "order/DishCell.h"
#include "order/Unit_Clear.h"
#include "pricing/NumberFormat.h"
#include "startup/Unit_Base.h"
#include "support/FaultRelay.h"
#include "support/ProgramFixture.h"
#include "support/TillChecks.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <algorithm>

using namespace kassa;
using namespace kassa::test;

namespace {

// Calls the main screen's press and release handlers directly, with no mouse events and no tap
// guard. It uses Form_Main, so it serves only the window layout. Each pair adds one to the dish,
// as the three calls below that give x3 show.
void press(Program &p, int cell)
{
    p.Form_Main->PressDishButton(cell);
    p.Form_Main->ReleaseDishButton(cell);
}

// Builds "NAME xK;" for each order line in table order, the quantity with one decimal and a '.'
// separator whatever the locale. For example, four Борщ give "Борщ x4.0;". An empty table gives
// "", and a line without a quantity shows x0.0.
std::string lineSummary(Program &p)
{
    std::string s;
    for (const DbfLine &l : p.order->tables.TKassa.lines())
        s += l.NAME + " x" + formatFixed(l.KOLVO.value_or(0), 1, '.') + ";";
    return s;
}

// The total panel of the window layout. It reads "0,00" while an open order has no lines, and ""
// once the order is reset.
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
    // The steps run in the order given, each one when its screen comes up.
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "admin", "admin1"); }),
        atMainScreen([](Program &p) {
            TForm_Main &m = *p.Form_Main;
            // The goods list keeps only the dish without a cell; the code lookup keeps all.
            const auto menu = p.order->tables.TMenu.lines();
            ASSERT_EQ(menu.size(), 1u);
            EXPECT_EQ(menu[0].NAME, "Хлеб");
            EXPECT_EQ(p.order->tables.TMenu2.lines().size(), 3u);
            // "0,5" without an order changes nothing and leaves the keypad to show next time.
            m.parts.Btn05->click();
            EXPECT_FALSE(p.order->isOpen());
            EXPECT_FALSE(m.SkipKeypad);

            // Each press adds one Борщ at 12,25, so three presses give 36,75 on the panel.
            for (int i = 0; i < 3; ++i)
                press(p, 1);
            EXPECT_EQ(lineSummary(p), "Борщ x3.0;");
            EXPECT_EQ(m.pages.cell(1)->Button->text(), "3");
            EXPECT_EQ(total(p), "36,75");
            // The same dish in another cell adds to the same line; that cell shows it.
            press(p, 3);
            EXPECT_EQ(lineSummary(p), "Борщ x4.0;");
            EXPECT_EQ(m.pages.cell(3)->Button->text(), "4");

            // "0,5" sets the current line to 0.5 rather than halving it: x4 becomes x0.5, and the
            // log records sum 6,125.
            m.parts.Btn05->click();
            EXPECT_EQ(lineSummary(p), "Борщ x0.5;");
            m.pages.cell(1)->Button->click(); // 0.5 - 1 removes the line
            EXPECT_EQ(lineSummary(p), "");
            EXPECT_TRUE(m.pages.cell(1)->Button->isHidden());
            // The order stays open with no lines, so the panel shows a zero sum rather than
            // nothing.
            EXPECT_EQ(total(p), "0,00");

            m.parts.Btn_Exit->click(); // refused while the order is open
            EXPECT_TRUE(m.isVisible());
            m.parts.BtnCancel->click();
            EXPECT_FALSE(p.order->isOpen());
            EXPECT_EQ(total(p), "");
            // The order is now closed, so this exit asks the question and takes the single
            // prepared answer, OK.
            m.parts.Btn_Exit->click();
        }),
    });
    // Each change writes the line's new total quantity and sum, not the step. The sum for 0,5 is
    // logged unrounded as 6,125.
    EXPECT_EQ(logLines(t),
              (std::vector<std::string>{
                  "1|admin|Открытие программы \"Касса\". Пользователь << admin >>",
                  "1|admin|Открыт новый заказ", "1|admin|Борщ, кол-во: 1, сумма: 12,25",
                  "1|admin|Борщ, кол-во: 2, сумма: 24,50", "1|admin|Борщ, кол-во: 3, сумма: 36,75",
                  "1|admin|Борщ, кол-во: 4, сумма: 49,00",
                  "1|admin|Борщ, кол-во: 0,5, сумма: 6,125", "1|admin|Борщ, кол-во: 0, сумма: 0,00",
                  "1|admin|Сброшен текущий заказ", "1|admin|Завершение работы"}));
    auto texts = dialogs.texts();
    // Only the first, refused exit shows this message; the second exit is asked and approved.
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
            // 10 % of 12,25 is 1,225, shown as 1,22 as the comment above says.
            EXPECT_EQ(m.parts.Label1->text(), "10% Зал, сумма: 1,22");
            EXPECT_TRUE(m.parts.Label1->isVisibleTo(&m));
            // 12,25 plus the 1,22 markup gives 13,47.
            EXPECT_EQ(total(p), "13,47");
            press(p, 1);
            m.parts.Btn_Kolvo->click(); // the keypad: 3 and "+"
        }),
        atKeypad([](Program &p) {
            TForm_Klava &k = *p.Form_Klava;
            // BitBtn3 is the key for 3, as typeOnKeypad's table maps it. "+" adds it to the
            // current 2, giving 5.
            k.BitBtn3->click();
            k.Btn_Plus->click();
        }),
        atMainScreen([](Program &p) {
            EXPECT_EQ(lineSummary(p), "Борщ x5.0;");
            p.Form_Main->parts.Btn_Kolvo->click(); // a lone separator
        }),
        atKeypad([](Program &p) {
            // BitBtn11 is the separator and BitBtn12 confirms, so the entry is "," alone. It is
            // refused with the not-a-number message checked at the end.
            p.Form_Klava->BitBtn11->click();
            p.Form_Klava->BitBtn12->click();
        }),
        atMainScreen([](Program &p) {
            EXPECT_EQ(lineSummary(p), "Борщ x5.0;") << "the order is not altered";
            p.Form_Main->parts.BtnCancel->click(); // a cashier's reset asks for a supervisor
        }),
        {[](Program &p) { return static_cast<QWidget *>(p.Form_Clear.get()); },
         [](Program &p) { p.Form_Clear->BitBtn2->click(); }},
        atMainScreen([](Program &p) {
            // BitBtn2 on the reset screen leaves without confirming.
            EXPECT_TRUE(p.order->isOpen()) << "not confirmed: the order stays";
            p.endProgram();
        }),
    });
    const auto log = logLines(t);
    // 5 × 12,25 = 61,25. The markup is not in the logged sum, and the refused entry and the
    // refused reset add no line before the exit.
    EXPECT_EQ(log[log.size() - 2], "3|kassir|Борщ, кол-во: 5, сумма: 61,25");
    EXPECT_EQ(log.back(), "3|kassir|Завершение работы");
    const auto texts = dialogs.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "«,» не является числом"), texts.end());
}

TEST_F(ProgramFixture, ShiftClosedOrMenuReplacedAtAPress)
{
    // One row per layout and server change. It holds the message the press must show and whether
    // that press ends the program.
    struct Case
    {
        const char *name;
        bool windowLayout;
        const char *serverChange;
        const char *message;
        bool programEnds;
    };
    // The window layout ends on both changes. The full-screen layout stays up after a closed
    // shift, so the test closes it itself.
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
        // The third argument picks the window layout when true.
        seedStaff(t, true, c.windowLayout);
        seedMenu(t);
        useDatabase(t);
        // The dialog recorder belongs to the fixture and outlives each case, so earlier boxes are
        // dropped first.
        dialogs.boxes.clear();
        dialogs.answers = {true}; // the exit question, when the program is still running
        bool endedByPress = false;
        // The server is changed only after login, so the check that fails is the one made at the
        // dish press, not at start.
        auto pressAfterChange = [&](Program &p) {
            exec(t, c.serverChange);
            p.Form_Main->PressDishButton(1);
            // Read at once, since the rest of the step depends on whether the press ended the
            // program.
            endedByPress = p.ending();
            EXPECT_FALSE(p.order->isOpen());
            EXPECT_TRUE(p.order->tables.TKassa.isEmpty());
            if (!p.ending()) {
                // A refused press must not leave the cell drawn as held down.
                EXPECT_FALSE(p.Form_P2->pages.cell(1)->pressedLook()) << "the cell is released";
                p.Form_P2->reject();
            }
        };
        runProgram(
            {atLogin([](Program &p) { typeLogin(p, "admin", "admin1"); }),
             c.windowLayout ? atMainScreen(pressAfterChange) : atP2Screen(pressAfterChange)});
        EXPECT_EQ(endedByPress, c.programEnds);
        const auto texts = dialogs.texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.message), texts.end());
        const auto log = logLines(t);
        // Only the opening line and the exit line: the refused press writes nothing.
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
    dialogs.answers = {true}; // the exit question
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "admin", "admin1"); }),
        atP2Screen([](Program &p) {
            TForm_P2 &p2 = *p.Form_P2;
            EXPECT_FALSE(p.Form_Main->isVisible());
            EXPECT_EQ(p2.pages.cell(2)->Memo->text(), "Чай");
            // The cell's own press and release, both given the cell number, as the full-screen
            // layout wires them.
            p2.pages.cell(2)->pressed(2);
            p2.pages.cell(2)->released(2);
            EXPECT_EQ(lineSummary(p), "Чай x1.0;");
            EXPECT_EQ(p2.pages.cell(2)->Button->text(), "1");
            // One Чай at 5,05, shown on the full-screen layout's own panel.
            EXPECT_EQ(p2.parts.Panel999->text(), "5,05");
            EXPECT_EQ(p2.parts.GridKassa->rowCount(), 1);

            // The clock handler is called directly twice. Exactly one of the two readings must
            // contain a space.
            p2.Timer_MyTimeTimer();
            const QString first = p2.parts.Label2->text();
            p2.Timer_MyTimeTimer();
            const QString second = p2.parts.Label2->text();
            EXPECT_TRUE(first.contains(' ') != second.contains(' '))
                << first.toStdString() << " / " << second.toStdString();

            p2.parts.BtnCancel->click(); // forwarded to the main screen's reset
            EXPECT_FALSE(p.order->isOpen());
            p2.reject(); // closing the layout ends the program
        }),
    });
    EXPECT_EQ(logLines(t).back(), "1|admin|Завершение работы");
}

namespace {

// Types `text` on the keypad's own keys and confirms, or adds with "+" when `add`.
void typeOnKeypad(Program &p, const std::string &text, bool add = false)
{
    // Index i of the digit table is the key for digit i, with BitBtn10 as 0. The separator is
    // BitBtn11.
    TForm_Klava &k = *p.Form_Klava;
    QPushButton *const digits[] = {k.BitBtn10, k.BitBtn1, k.BitBtn2, k.BitBtn3, k.BitBtn4,
                                   k.BitBtn5,  k.BitBtn6, k.BitBtn7, k.BitBtn8, k.BitBtn9};
    for (const char ch : text)
        (ch == ',' ? k.BitBtn11 : digits[ch - '0'])->click();
    (add ? k.Btn_Plus : k.BitBtn12)->click();
}

// Clicks the middle of the row's first column, as a finger would, so the grid's own selection
// handling runs.
void tapRow(QTableWidget *grid, int row)
{
    const QRect cell = grid->visualItemRect(grid->item(row, 0));
    waitForTapGuard(); // a tap right after a screen closed is dropped
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// Picks the parts of whichever layout the program runs, so one step body serves both layouts.
OrderScreenParts &screenParts(Program &p)
{
    return p.flags.UseP2Layout ? p.Form_P2->parts : p.Form_Main->parts;
}

DishCell *cellOf(Program &p, int n)
{
    return p.flags.UseP2Layout ? p.Form_P2->pages.cell(n) : p.Form_Main->pages.cell(n);
}

// Unlike press(), this goes through real mouse events on the cell of either layout. It waits out
// the tap guard first, or the press could be dropped.
void pressOnScreen(Program &p, int n)
{
    DishCell *cell = cellOf(p, n);
    waitForTapGuard();
    QTest::mousePress(cell, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(cell, Qt::LeftButton, {}, QPoint(3, 3));
}

} // namespace

TEST_F(ProgramFixture, TappedGridRowIsTheCurrentLine)
{
    for (const bool windowLayout : {true, false}) {
        SCOPED_TRACE(windowLayout ? "window layout" : "full-screen layout");
        TestDatabase t;
        seedStaff(t, true, windowLayout);
        seedMenu(t);
        useDatabase(t);
        // The same step maker serves both of this case's steps, so both wait for the same screen.
        const auto screen = windowLayout ? atMainScreen : atP2Screen;
        runProgram({
            atLogin([](Program &p) { typeLogin(p, "admin", "admin1"); }),
            screen([](Program &p) {
                pressOnScreen(p, 1); // Борщ
                pressOnScreen(p, 2); // Чай, now the current line
                QTableWidget *grid = screenParts(p).GridKassa;
                ASSERT_EQ(grid->rowCount(), 2);
                // The line just added becomes the current row.
                EXPECT_EQ(grid->currentRow(), 1);
                tapRow(grid, 0);
                // "0,5" acts on the tapped Борщ row, not on Чай, which was added last.
                screenParts(p).Btn05->click();
                EXPECT_EQ(lineSummary(p), "Борщ x0.5;Чай x1.0;");
                EXPECT_EQ(grid->currentRow(), 0) << "the grid still shows the line it changed";
                tapRow(grid, 1);
                // The keypad without "+" replaces Чай's 1 with 3, giving the summary checked next.
                screenParts(p).Btn_Kolvo->click();
            }),
            atKeypad([](Program &p) { typeOnKeypad(p, "3"); }),
            screen([](Program &p) {
                EXPECT_EQ(lineSummary(p), "Борщ x0.5;Чай x3.0;");
                // The arrows go on from the tapped line.
                tapRow(screenParts(p).GridKassa, 0);
                // Down moves from the tapped row 0 to row 1, so "0,5" lands on Чай.
                screenParts(p).Btn_Down->click();
                screenParts(p).Btn05->click();
                EXPECT_EQ(lineSummary(p), "Борщ x0.5;Чай x0.5;");
                p.endProgram();
            }),
        });
    }
}

// The order screen says who is logged in, in both layouts, on the clock's line beside the clock.
TEST_F(ProgramFixture, OrderScreenShowsTheCashier)
{
    for (const bool windowLayout : {true, false}) {
        SCOPED_TRACE(windowLayout ? "window layout" : "full-screen layout");
        TestDatabase t;
        seedStaff(t, true, windowLayout);
        seedMenu(t);
        useDatabase(t);
        const auto screen = windowLayout ? atMainScreen : atP2Screen;
        runProgram({
            atLogin([](Program &p) { typeLogin(p, "kassir", "kassir1"); }),
            screen([](Program &p) {
                const OrderScreenParts &parts = screenParts(p);
                // The caption is the role word and the login name.
                EXPECT_EQ(parts.LabelUser->text(), "Кассир: kassir");
                EXPECT_TRUE(parts.LabelUser->isVisible());
                // The name must fit on the panel and stay clear of the clock label, Label2.
                EXPECT_TRUE(parts.Panel999->rect().contains(parts.LabelUser->geometry()));
                EXPECT_FALSE(parts.LabelUser->geometry().intersects(parts.Label2->geometry()));
                p.endProgram();
            }),
        });
    }
}

TEST_F(ProgramFixture, CellsOfOneDishStayInStep)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    useDatabase(t);
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "admin", "admin1"); }),
        atMainScreen([](Program &p) {
            TForm_Main &m = *p.Form_Main;
            press(p, 1); // dish 101 sits in cells 1 and 3
            EXPECT_EQ(m.pages.cell(1)->Button->text(), "1");
            EXPECT_EQ(m.pages.cell(3)->Button->text(), "1");
            press(p, 3);
            EXPECT_EQ(m.pages.cell(1)->Button->text(), "2");
            EXPECT_FALSE(m.pages.cell(1)->Button->isHidden());
            // The quantity button takes one away: 2 becomes 1, and both cells of the dish show it.
            m.pages.cell(3)->Button->click();
            EXPECT_EQ(m.pages.cell(1)->Button->text(), "1");
            EXPECT_EQ(m.pages.cell(3)->Button->text(), "1");
            // Typing 0 on the keypad removes the line, as the bounds message says.
            m.parts.Btn_Kolvo->click();
        }),
        atKeypad([](Program &p) { typeOnKeypad(p, "0"); }),
        atMainScreen([](Program &p) {
            TForm_Main &m = *p.Form_Main;
            EXPECT_EQ(lineSummary(p), "");
            EXPECT_TRUE(m.pages.cell(1)->Button->isHidden());
            EXPECT_TRUE(m.pages.cell(3)->Button->isHidden())
                << "no stale quantity on the other cell";
            // A quantity button of a dish the order does not hold takes nothing and adds nothing.
            m.pages.cell(3)->Button->click();
            EXPECT_EQ(lineSummary(p), "");
            EXPECT_TRUE(m.pages.cell(3)->Button->isHidden());
            p.endProgram();
        }),
    });
    const auto log = logLines(t);
    // The keypad's removal logs sum "0". The click on the hidden button writes nothing, since only
    // the exit line follows.
    EXPECT_EQ(log[log.size() - 2], "1|admin|Борщ, кол-во: 0, сумма: 0") << "nothing after it";
}

TEST_F(ProgramFixture, KeypadQuantityOutOfBoundsChangesNothing)
{
    // The one message expected for each refused entry. It must match the program's text exactly,
    // punctuation included.
    const std::string bounds = "Количество должно быть от 0,0001 до 9999 ! Строку удаляет "
                               "количество 0.";
    struct Case
    {
        const char *entry;
        bool add;
    };
    // The keypad stops at four whole digits and four decimals, so a quantity the table would keep
    // as 0 or an absurd one cannot be typed any more (its own test shows that): what is left out of
    // bounds is a sum over the bound by "+", just over it and as far over as can be typed.
    const Case cases[] = {{"9998", true}, {"9999,9999", true}};
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    useDatabase(t);
    // Login and two presses start from "Борщ x2.0;", which each case must leave untouched.
    std::vector<Step> steps{atLogin([](Program &p) { typeLogin(p, "admin", "admin1"); }),
                            atMainScreen([](Program &p) {
                                press(p, 1);
                                press(p, 1);
                            })};
    // Shared by reference between a case's opening and checking steps. The steps run later inside
    // runProgram, while this scope is still alive.
    size_t logBefore = 0;
    for (const Case &c : cases) {
        // Counts the log before the keypad opens, so the check can prove that the refusal logged
        // nothing.
        steps.push_back(atMainScreen([&](Program &p) {
            logBefore = logLines(t).size();
            dialogs.boxes.clear();
            p.Form_Main->parts.Btn_Kolvo->click();
        }));
        steps.push_back(atKeypad([c](Program &p) { typeOnKeypad(p, c.entry, c.add); }));
        steps.push_back(atMainScreen([&, c](Program &p) {
            SCOPED_TRACE(c.entry);
            // Exactly one dialog: the bounds message, with no other box beside it.
            EXPECT_EQ(dialogs.texts(), std::vector<std::string>{bounds});
            EXPECT_EQ(lineSummary(p), "Борщ x2.0;");
            EXPECT_EQ(p.Form_Main->pages.cell(1)->Button->text(), "2");
            EXPECT_EQ(p.Form_Main->pages.cell(3)->Button->text(), "2");
            EXPECT_EQ(total(p), "24,50");
            EXPECT_EQ(logLines(t).size(), logBefore) << "nothing logged";
            EXPECT_EQ(p.Form_Klava->tag(), 0) << "the next entry does not add";
        }));
    }
    steps.push_back(atMainScreen([](Program &p) { p.Form_Main->parts.Btn_Kolvo->click(); }));
    // Typed without "+", 9999 replaces the 2 and sits exactly on the bound, so it is accepted.
    steps.push_back(atKeypad([](Program &p) { typeOnKeypad(p, "9999"); }));
    steps.push_back(atMainScreen([](Program &p) {
        EXPECT_EQ(p.order->tables.TKassa.current().KOLVO, 9999) << "the bound itself is kept";
        p.endProgram();
    }));
    runProgram(std::move(steps));
}

// Escape, the window's close and the exit button follow one rule: refused while an order is
// open, asked otherwise, and an exit that was answered OK ends the program's loop.
TEST_F(ProgramFixture, EveryWayOutKeepsAnOpenOrderAndEndsWhenApproved)
{
    struct Case
    {
        const char *name;
        bool windowLayout;
        std::function<void(Program &)> leave;
    };
    // Each way out of each layout. The full-screen layout also takes Escape.
    const Case cases[] = {
        {"window close, window layout", true, [](Program &p) { p.Form_Main->close(); }},
        {"exit button, window layout", true,
         [](Program &p) { p.Form_Main->parts.Btn_Exit->click(); }},
        {"Escape, full-screen layout", false,
         [](Program &p) { QTest::keyClick(p.Form_P2.get(), Qt::Key_Escape); }},
        {"window close, full-screen layout", false, [](Program &p) { p.Form_P2->close(); }},
        {"exit button, full-screen layout", false,
         [](Program &p) { p.Form_P2->parts.Btn_Exit->click(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase t;
        seedStaff(t, true, c.windowLayout);
        seedMenu(t);
        useDatabase(t);
        dialogs.boxes.clear();
        // The refused attempt asks nothing, so the two answers go to the second and third leave
        // calls.
        dialogs.answers = {false, true}; // Cancel, then OK
        const auto screen = c.windowLayout ? atMainScreen : atP2Screen;
        // Set inside the step and read by the timer below, so it lives outside the step.
        QWidget *orderScreen = nullptr;
        runProgram({
            atLogin([](Program &p) { typeLogin(p, "admin", "admin1"); }),
            screen([&](Program &p) {
                orderScreen = c.windowLayout ? static_cast<QWidget *>(p.Form_Main.get())
                                             : static_cast<QWidget *>(p.Form_P2.get());
                pressOnScreen(p, 1);
                c.leave(p);
                EXPECT_EQ(dialogs.texts().back(), "Сначала закройте или сбросте заказ !");
                EXPECT_FALSE(p.ending());
                EXPECT_TRUE(orderScreen->isVisible());
                EXPECT_EQ(lineSummary(p), "Борщ x1.0;") << "the order is kept";

                // The reset closes the order, so the next two leave calls reach the exit question.
                screenParts(p).BtnCancel->click();
                c.leave(p); // answered Cancel
                EXPECT_EQ(dialogs.boxes.back().title, "Выход из программы");
                EXPECT_FALSE(p.ending());
                EXPECT_TRUE(orderScreen->isVisible());
                c.leave(p); // answered OK
                EXPECT_TRUE(p.ending());
                EXPECT_FALSE(orderScreen->isVisible()) << "its loop ends";
                // Should the loop go on regardless, the test still ends, failing.
                QTimer::singleShot(10000, orderScreen, [&p] {
                    ADD_FAILURE() << "the program did not end";
                    p.endProgram();
                    p.Form_P2->done(QDialog::Rejected);
                });
            }),
        });
        EXPECT_EQ(logLines(t).back(), "1|admin|Завершение работы");
        const auto texts = dialogs.texts();
        // Two questions across three leave calls: the first call is refused without asking.
        EXPECT_EQ(std::count(texts.begin(), texts.end(),
                             "Вы действительно собираетесь выйти из программы ?"),
                  2);
    }
}

// screen.txt decides the display mode at every start, and the login box shows the mode in
// force.
TEST_F(ProgramFixture, ScreenFileIsReadAtEveryStart)
{
    // Restores the display scale, because building a Program sets it from the file, as checked
    // below.
    struct ScaleGuard
    {
        ScreenScale saved = programScreenScale();
        ~ScaleGuard() { programScreenScale() = saved; }
    } guard;
    struct Case
    {
        const char *content; // nullptr: no file
        bool full;
    };
    // A missing file and "FULL" both mean full screen. "WINDOW" and the lowercase "full" do not,
    // so the match is case-sensitive.
    const Case cases[] = {{nullptr, true}, {"FULL", true}, {"WINDOW", false}, {"full", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content ? c.content : "no file");
        // Starts each case from a known file, or from none.
        fs::remove(folder / ScreenFileName);
        if (c.content)
            writeTextLines(folder / ScreenFileName, {c.content});
        // Two starts per case, so the second start cannot pass on a mode left over from the first.
        for (int start = 1; start <= 2; ++start) {
            Program program(folder, dialogs);
            program.Form_Main = std::make_unique<TForm_Main>(program);
            QDialog net;
            // The login box needs the main screen and a network dialog, so both are built before
            // it.
            program.Form_Vhod = std::make_unique<TForm_Vhod>(program, nullptr, net);
            EXPECT_EQ(program.flags.FullScreenMode, c.full) << "start " << start;
            EXPECT_EQ(program.Form_Vhod->CheckBox1->isChecked(), c.full) << "start " << start;
            EXPECT_EQ(programScreenScale().FullScreen, c.full);
        }
        // After the starts the file holds the given content. A missing file has been written as
        // "FULL".
        EXPECT_EQ(readTextLines(folder / ScreenFileName)->front(), c.content ? c.content : "FULL");
    }
}

// The link to the server lost between two dish presses: the press says so in the cashier's
// words, the order on the screen is kept, and nothing of this till is held on the server.
TEST_F(ProgramFixture, LinkLostBetweenTwoPresses)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    FaultRelay relay;
    // The connection runs through the relay, so the test can cut it in the middle of the session.
    useDatabase(t, relay.through(t.params().database));
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "admin", "admin1"); }),
        atMainScreen([&](Program &p) {
            press(p, 1);
            ASSERT_EQ(lineSummary(p), "Борщ x1.0;");
            // Cuts the link after the first press has reached the server.
            relay.cutNow();
            dialogs.boxes.clear();
            pressOnScreen(p, 2);
            ASSERT_FALSE(dialogs.boxes.empty()) << "the press failed without a word";
            // rfind with position 0 tests that the first box starts with the link-lost text.
            EXPECT_EQ(dialogs.boxes.front().text.rfind(LinkLostText, 0), 0u)
                << dialogs.boxes.front().text;
            EXPECT_EQ(lineSummary(p).rfind("Борщ x1.0;", 0), 0u) << "the order is kept";
            // No write transaction may be left open after the failed press.
            EXPECT_FALSE(p.Form_Base->TransactionWrite.active());
            p.endProgram();
        }),
    });
    // What the first press logged is on the server, and another till writes at once.
    const auto log = logLines(t);
    // Exactly one Борщ line: the first press's, written before the cut.
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [](const std::string &l) { return l.find("Борщ") != std::string::npos; }),
        1);
    // Another till can still write, so the failed press holds nothing on the server.
    EXPECT_TRUE(otherTillCanLog(t));
}

// The grid keeps the texts of lines that did not change: every row must still show its own
// line after a line grows, goes, or the lines move up under it.
TEST_F(ProgramFixture, GridRowsFollowEveryChangeOfTheLines)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    useDatabase(t);
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "admin", "admin1"); }),
        atMainScreen([](Program &p) {
            TForm_Main &m = *p.Form_Main;
            // Joins each row's five cells as name|price|price|quantity|sum. Rows end with ';', so
            // an empty grid gives "".
            auto grid = [&m] {
                const QTableWidget *g = m.parts.GridKassa;
                std::string s;
                for (int r = 0; r < g->rowCount(); ++r) {
                    for (int c = 0; c < 5; ++c)
                        s += g->item(r, c)->text().toStdString() + (c < 4 ? "|" : ";");
                }
                return s;
            };
            const struct
            {
                const char *step;
                std::function<void()> act;
                std::string rows;
            } steps[] = {
                {"borsch", [&] { press(p, 1); }, "Борщ|12,25|12,25|1|12,25;"},
                {"tea", [&] { press(p, 2); }, "Борщ|12,25|12,25|1|12,25;Чай|5,05|5,05|1|5,05;"},
                {"borsch again", [&] { press(p, 1); },
                 "Борщ|12,25|12,25|2|24,50;Чай|5,05|5,05|1|5,05;"},
                {"borsch down", [&] { m.pages.cell(1)->Button->click(); },
                 "Борщ|12,25|12,25|1|12,25;Чай|5,05|5,05|1|5,05;"},
                {"borsch gone, tea moves up", [&] { m.pages.cell(1)->Button->click(); },
                 "Чай|5,05|5,05|1|5,05;"},
                {"borsch after tea", [&] { press(p, 1); },
                 "Чай|5,05|5,05|1|5,05;Борщ|12,25|12,25|1|12,25;"},
                {"the current line, borsch, halved", [&] { m.parts.Btn05->click(); },
                 "Чай|5,05|5,05|1|5,05;Борщ|12,25|12,25|0,5|6,13;"},
            };
            for (const auto &s : steps) {
                SCOPED_TRACE(s.step);
                s.act();
                EXPECT_EQ(grid(), s.rows);
            }
            // The reset clears every row, not just the quantities.
            m.parts.BtnCancel->click();
            EXPECT_EQ(grid(), "");
            p.endProgram();
        }),
    });
}
