// The payment screen, the coupon dialogs, the stop buttons and the report buttons on real
// widgets against the real server and the registrar emulator. Every box is checked to be shown
// while this till holds nothing another till would wait for.
#include "closing/PendingOrders.h"
#include "db/Query.h"
#include "order/DishCell.h"
#include "order/Unit_Clear.h"
#include "payment/PrintingNotice.h"
#include "payment/Unit_Halt.h"
#include "payment/Unit_ItogTalon.h"
#include "payment/Unit_Sdacha.h"
#include "payment/Unit_Talon.h"
#include "payment/Unit_White.h"
#include "startup/Unit_Base.h"
#include "support/BuildPaths.h"
#include "support/ProgramFixture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <fstream>
#include <ibase.h>
#include <sstream>
#include <thread>

using namespace kassa;
using namespace kassa::test;

namespace {

class PaymentScreenTest : public ProgramFixture
{
protected:
    // The registrar emulator beside the program, its fiscal shift open, and `fiskal` set.
    void useRegistrar(TestDatabase &t)
    {
        fs::copy_file(kassa::test::built::fprnPlugin, folder / "AddIn.FprnM45.so");
        std::ofstream(folder / "fprn-emulator-state.txt") << "session_opened=1\n";
        exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('fiskal')");
    }
    // Lines of the emulator's settings file as they are, "" for none.
    void failRegistrarWith(const std::string &settings)
    {
        std::ofstream(folder / "fprn-emulator.ini", std::ios::trunc) << settings << "\n";
    }
    void failRegistrar(const std::string &member)
    {
        std::ofstream(folder / "fprn-emulator.ini", std::ios::trunc)
            << (member.empty() ? "" : "fail=" + member + ":Нет бумаги") << "\n";
    }
    std::string journal() const
    {
        std::ifstream in(folder / "fprn-journal.txt", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static size_t occurrences(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    static int count(TestDatabase &t, const std::string &sql)
    {
        Transaction tr(t.db(), TransactionParams::read());
        Query q(tr, sql);
        q.open();
        return static_cast<int>(q.field(0).asInt64());
    }
    static double number(TestDatabase &t, const std::string &sql)
    {
        Transaction tr(t.db(), TransactionParams::read());
        Query q(tr, sql);
        q.open();
        return q.field(0).asDouble();
    }

    // At every box: the write transaction is not held and another till writes at once.
    void checkEveryBox(TestDatabase &t)
    {
        dialogs.onBox = [this, &t](const RecordingDialogs::Box &box) {
            ++boxesChecked;
            if (running && running->Form_Base) {
                EXPECT_FALSE(running->Form_Base->TransactionWrite.active()) << box.text;
            }
            Database other;
            t.openOther(other);
            for (const char *sql :
                 {"INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS) VALUES (-1, 7, 1)",
                  "INSERT INTO MY_LOG (K_LOGIN, TEXT) VALUES (99, 'other till')"}) {
                Transaction tr(other, TransactionParams{{isc_tpb_version3, isc_tpb_write,
                                                         isc_tpb_consistency, isc_tpb_nowait}});
                EXPECT_NO_THROW(Query(tr, sql).execute()) << sql << " behind the box " << box.text;
                tr.rollbackQuietly();
            }
        };
    }
    Step remember()
    {
        return atLogin([this](Program &p) {
            running = &p;
            typeLogin(p, login, password);
        });
    }

    static Step atPayment(std::function<void(Program &)> action)
    {
        return {[](Program &p) { return static_cast<QWidget *>(p.Form_Sdacha.get()); },
                std::move(action)};
    }
    static Step atTalon(std::function<void(Program &)> action)
    {
        return {[](Program &p) { return static_cast<QWidget *>(p.Form_Talon.get()); },
                std::move(action)};
    }
    static Step atItogTalon(std::function<void(Program &)> action)
    {
        return {[](Program &p) { return static_cast<QWidget *>(p.Form_ItogTalon.get()); },
                std::move(action)};
    }
    static void press(Program &p, int cell)
    {
        p.Form_Main->PressDishButton(cell);
        p.Form_Main->ReleaseDishButton(cell);
    }
    static void postEnter(QWidget *to)
    {
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, {}));
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, {}));
    }
    // A click as the window system delivers it, so Qt's modal blocking applies. Should the
    // click not get through, the test fails and ends the program instead of waiting for ever.
    static void clickStop(Program &p, QWidget *halt)
    {
        waitForTapGuard();
        QTest::mouseClick(halt->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
        if (p.Form_Sdacha->isVisible() && !p.ending()) {
            ADD_FAILURE() << "the stop button took no click above the payment screen";
            p.endProgram();
        }
    }
    // A stop click that must be taken but leave the payment screen up for now.
    static void clickStopAndStay(Program &, QWidget *halt)
    {
        waitForTapGuard();
        QTest::mouseClick(halt->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    }
    static QString total(Program &p) { return p.Form_Main->parts.Panel999->text(); }

    // A till of its own for one case of a table: a fresh folder beside a fresh database, the
    // registrar emulator in it.
    void freshTill(TestDatabase &t)
    {
        seedStaff(t);
        seedMenu(t);
        fs::remove_all(folder);
        fs::create_directories(folder / "run");
        useRegistrar(t);
        useDatabase(t);
    }

    Program *running = nullptr;
    const char *login = "admin";
    const char *password = "admin1";
    int boxesChecked = 0;
};

// A failed closing leaves a number on the total and "Чек" working; a second tap or Enter while
// the first closing runs starts nothing; the closed order leaves the screen of a cashier, who
// may not reset an order by hand.
TEST_F(PaymentScreenTest, OneClosingPerPressAndTheChangeOnlyWhenStored)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    useRegistrar(t);
    useDatabase(t);
    checkEveryBox(t);
    exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('KassaSumma')");
    failRegistrar("CloseCheck");
    login = "kassir";
    password = "kassir1";
    bool closedDuringBox = false;
    int tapsDuringBox = 1;
    runProgram({
        remember(),
        atMainScreen([](Program &p) {
            press(p, 1); // 12,25 and the cashier's own 10 %
            EXPECT_EQ(total(p), "13,47");
            p.Form_Main->parts.BtnKassa->click();
        }),
        atPayment([&](Program &p) {
            TForm_Sdacha &s = *p.Form_Sdacha;
            EXPECT_DOUBLE_EQ(s.SummaZakaz, 13.47);
            EXPECT_FALSE(s.CB_NoPrintCheck->isVisible()) << "for an administrator only";
            // An order with a markup is never closed at a typed amount.
            EXPECT_TRUE(s.Panel3->isVisible());
            EXPECT_FALSE(s.Panel3->isEnabled());
            waitForTapGuard();
            QTest::mouseClick(s.Label3, Qt::LeftButton);
            EXPECT_FALSE(s.CB_SummaKassa->isChecked());
            QTest::keyClick(&s, Qt::Key_2);
            QTest::keyClick(&s, Qt::Key_0);
            EXPECT_EQ(s.Panel2->text(), "6,53");
            // A second tap and a held Enter while the registrar's failure is on the screen.
            dialogs.onBox = [&, check = dialogs.onBox](const RecordingDialogs::Box &box) {
                check(box);
                if (tapsDuringBox-- <= 0)
                    return;
                closedDuringBox = s.Btn_Close->isEnabled();
                s.Btn_Close->click();
                s.Btn_CloseClick();
            };
            postEnter(s.Btn_Close);
            postEnter(s.Btn_Close);
        }),
        atMainScreen([&](Program &p) {
            checkEveryBox(t);
            if (total(p) != "13,47") {
                ADD_FAILURE() << "a change shown for an order not stored: "
                              << total(p).toStdString();
                p.endProgram();
                return;
            }
            EXPECT_TRUE(p.order->isOpen());
            EXPECT_EQ(p.order->tables.TKassa.lines().size(), 1u);
            EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ZAKAZ"), 0);
            failRegistrar("");
            p.Form_Main->parts.BtnKassa->click(); // "Чек" works again
        }),
        atPayment([](Program &p) {
            TForm_Sdacha &s = *p.Form_Sdacha;
            EXPECT_TRUE(s.Panel1->text().isEmpty());
            EXPECT_FALSE(s.CloseBusy);
            s.keys->Btn_Two->click();
            s.keys->Btn_Zero->click();
            postEnter(s.Btn_Close);
            postEnter(s.Btn_Close);
        }),
        atMainScreen([&](Program &p) {
            EXPECT_EQ(total(p), "с 6,53");
            EXPECT_FALSE(p.order->isOpen());
            EXPECT_TRUE(p.order->tables.TKassa.lines().empty());
            p.endProgram();
        }),
    });
    EXPECT_FALSE(closedDuringBox) << "Чек stays disabled while its closing runs";
    EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ZAKAZ"), 1);
    const std::string printed = journal();
    size_t receipts = 0;
    for (size_t at = printed.find("ИТОГ"); at != std::string::npos;
         at = printed.find("ИТОГ", at + 1))
        ++receipts;
    EXPECT_EQ(receipts, 1u) << printed;
    const auto log = logLines(t);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string &l) {
                                return l.find("Текущий заказ закрыт") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "3|kassir|Сброшен текущий заказ"), 0);
    EXPECT_EQ(boxesChecked, 1) << "one closing, one failure box";
}

// Money short of the total may still close the order: the change shows with its minus sign,
// on the payment screen and then on the total, and nothing more is said.
TEST_F(PaymentScreenTest, MoneyShortClosesAndShowsTheNegativeChange)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    useRegistrar(t);
    useDatabase(t);
    checkEveryBox(t);
    runProgram({
        remember(),
        atMainScreen([](Program &p) {
            press(p, 1);
            EXPECT_EQ(total(p), "12,25");
            p.Form_Main->parts.BtnKassa->click();
        }),
        atPayment([](Program &p) {
            TForm_Sdacha &s = *p.Form_Sdacha;
            s.keys->Btn_Five->click();
            EXPECT_EQ(s.Panel2->text(), "-7,25");
            postEnter(s.Btn_Close);
        }),
        atMainScreen([&](Program &p) {
            EXPECT_EQ(total(p), "с -7,25");
            EXPECT_FALSE(p.order->isOpen());
            p.endProgram();
        }),
    });
    EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ZAKAZ WHERE STATUS = 5"), 1);
    EXPECT_EQ(boxesChecked, 0) << ::testing::PrintToString(dialogs.texts());
}

// Coupons worth more than the order, confirmed with Enter held down: one order, closed with
// the coupons, whatever the extra Enters reach.
TEST_F(PaymentScreenTest, CouponsConfirmedWithEnterCloseOneOrderWithTheCoupons)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('KassaTalon')");
    useDatabase(t);
    std::ofstream(folder / "KassaPrt.txt") << "1\r\n"; // through the server: coupons honoured
    checkEveryBox(t);
    runProgram({
        remember(),
        atMainScreen([](Program &p) {
            press(p, 1);
            press(p, 1);
            p.Form_Main->parts.BtnKassa->click();
        }),
        atPayment([](Program &p) {
            TForm_Sdacha &s = *p.Form_Sdacha;
            EXPECT_TRUE(s.Btn_Talon->isVisible());
            EXPECT_FALSE(s.Panel3->isVisible()) << "no KassaSumma row";
            s.Btn_Talon->click();
        }),
        atTalon([](Program &p) {
            TForm_Talon &talon = *p.Form_Talon;
            talon.Btn_Check->click(); // an empty display is not a number
            QTest::keyClick(&talon, Qt::Key_0);
            talon.Btn_Check->click(); // zero is ignored
            talon.keys->Btn_Back->click();
            QTest::keyClick(&talon, Qt::Key_3);
            QTest::keyClick(&talon, Qt::Key_0);
            talon.Btn_Check->click();
        }),
        atItogTalon([](Program &p) {
            TForm_ItogTalon &itog = *p.Form_ItogTalon;
            EXPECT_EQ(itog.Panel1->text(), "24,50");
            EXPECT_EQ(itog.Panel2->text(), "30,00");
            EXPECT_EQ(itog.GroupBox3->title(), "Талоны превысили заказ на:");
            EXPECT_EQ(itog.Panel3->text(), "5,50");
            postEnter(itog.BitBtn1);
            postEnter(p.Form_Sdacha->Btn_Close); // the Enter held on reaches the payment screen
            postEnter(p.Form_Sdacha->Btn_Close);
        }),
        atMainScreen([](Program &p) {
            EXPECT_FALSE(p.order->isOpen());
            p.endProgram();
        }),
    });
    EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ZAKAZ"), 1);
    EXPECT_DOUBLE_EQ(number(t, "SELECT KASSA_SUMMA FROM ZAKAZ"), 24.5) << "closed with coupons";
    EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ACTIONS_TURN"), 1);
    const auto texts = dialogs.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "«» не является числом"), 1);
}

// The left stop button over the coupon dialog: the whole payment ends, the order stays, and
// nothing is held. The no-receipt choice of an administrator is stored for every till.
TEST_F(PaymentScreenTest, LeftStopButtonEndsThePaymentAboveItsDialogs)
{
    TestDatabase t;
    seedStaff(t);
    seedMenu(t);
    exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('KassaTalon')");
    exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('KassaSumma')");
    useDatabase(t);
    checkEveryBox(t);
    runProgram({
        remember(),
        atMainScreen([](Program &p) {
            press(p, 2);
            p.Form_Main->parts.BtnKassa->click();
        }),
        atPayment([&](Program &p) {
            TForm_Sdacha &s = *p.Form_Sdacha;
            const QRect display = QGuiApplication::primaryScreen()->geometry();
            EXPECT_TRUE(p.Form_Halt1->isVisible());
            EXPECT_TRUE(p.Form_Halt2->isVisible());
            EXPECT_EQ(p.Form_Halt1->pos(), QPoint(1, 1));
            EXPECT_EQ(p.Form_Halt2->geometry().right(), display.width() - 1);
            EXPECT_TRUE(s.Panel3->isEnabled()) << "no markup on the order";
            EXPECT_EQ(s.Btn_Talon->y(), s.Panel3->geometry().bottom() + 3);

            EXPECT_TRUE(s.CB_NoPrintCheck->isVisible());
            s.CB_NoPrintCheck->click();
            EXPECT_EQ(count(t, "SELECT COUNT(*) FROM MY_PARAM WHERE NAME_PARAM = "
                               "'NoPrintCheckKassa'"),
                      1);
            s.CB_NoPrintCheck->click();
            EXPECT_EQ(count(t, "SELECT COUNT(*) FROM MY_PARAM WHERE NAME_PARAM = "
                               "'NoPrintCheckKassa'"),
                      0);
            waitForTapGuard();
            QTest::mouseClick(s.Label3, Qt::LeftButton);
            EXPECT_TRUE(s.CB_SummaKassa->isChecked()) << "a click on the text ticks the box";
            s.Btn_Talon->click();
        }),
        atTalon([](Program &p) {
            EXPECT_FALSE(p.Form_Sdacha->CB_SummaKassa->isChecked());
            QTest::keyClick(p.Form_Talon.get(), Qt::Key_5);
            p.Form_Talon->Btn_Check->click();
        }),
        atItogTalon([](Program &p) {
            // The box Qt would not let a click through to, but for the button's following it.
            p.Form_Base->TransactionWrite.start();
            clickStop(p, p.Form_Halt1.get());
            EXPECT_FALSE(p.Form_ItogTalon->isVisible());
            EXPECT_FALSE(p.Form_Talon->isVisible());
            EXPECT_FALSE(p.Form_Sdacha->isVisible());
            EXPECT_FALSE(p.Form_Base->TransactionWrite.active());
        }),
        atMainScreen([](Program &p) {
            EXPECT_FALSE(p.Form_Halt1->isVisible());
            EXPECT_FALSE(p.Form_Halt2->isVisible());
            EXPECT_TRUE(p.order->isOpen()) << "the order stays on the screen";
            EXPECT_EQ(total(p), "5,05");
            EXPECT_FALSE(p.Form_Sdacha->TalonUsed);
            p.Form_Main->parts.BtnCancel->click();
            p.endProgram();
        }),
    });
    EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ZAKAZ"), 0);
}

// The right stop button ends the program from the payment stack in both layouts, clear of the
// order's sums; the report buttons of the full-screen layout work.
TEST_F(PaymentScreenTest, RightStopButtonEndsTheProgramInBothLayouts)
{
    for (const bool windowLayout : {true, false}) {
        SCOPED_TRACE(windowLayout ? "window layout" : "full-screen layout");
        TestDatabase t;
        seedStaff(t, true, windowLayout);
        seedMenu(t);
        exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('KassaTalon')");
        fs::remove_all(folder);
        fs::create_directories(folder / "run");
        useRegistrar(t);
        useDatabase(t);
        checkEveryBox(t);
        dialogs.boxes.clear();
        auto order = [windowLayout](Program &p) {
            QPushButton *x = windowLayout ? p.Form_Main->parts.Btn_X : p.Form_P2->parts.Btn_X;
            EXPECT_TRUE(x->isEnabled());
            x->click();
            press(p, 1);
            (windowLayout ? p.Form_Main->parts.BtnKassa : p.Form_P2->parts.BtnKassa)->click();
        };
        runProgram({
            remember(),
            windowLayout ? atMainScreen(order) : atP2Screen(order),
            atPayment([windowLayout](Program &p) {
                // The order screen's sums below stay readable beside the red button.
                const QTableWidget *grid =
                    (windowLayout ? p.Form_Main->parts : p.Form_P2->parts).GridKassa;
                const QHeaderView *header = grid->horizontalHeader();
                const QPoint at =
                    header->viewport()->mapToGlobal(QPoint(header->sectionViewportPosition(4), 0));
                const QRect sums(at.x(), grid->mapToGlobal(QPoint(0, 0)).y(),
                                 header->sectionSize(4), grid->height());
                ASSERT_EQ(grid->rowCount(), 1);
                EXPECT_FALSE(sums.intersects(p.Form_Halt2->frameGeometry()))
                    << "sums x " << sums.left() << ".." << sums.right() << ", button from "
                    << p.Form_Halt2->frameGeometry().left();
                p.Form_Sdacha->Btn_Talon->click();
            }),
            atTalon([](Program &p) {
                p.Form_Talon->keys->Btn_One->click();
                p.Form_Talon->Btn_Check->click();
            }),
            atItogTalon([](Program &p) { clickStop(p, p.Form_Halt2.get()); }),
        });
        EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"X-отчёт напечатан."});
        const auto log = logLines(t);
        EXPECT_NE(std::find(log.begin(), log.end(), "1|admin|Снят X-отчёт"), log.end());
        EXPECT_EQ(log.back(), "1|admin|Завершение работы");
        EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ZAKAZ"), 0);
        EXPECT_NE(journal().find("X-ОТЧЁТ"), std::string::npos);
    }
}

// A sale an earlier run kept on this till's disk, as the program finds it at start.
PendingOrder keptSale(int64_t key, PendingPhase phase, const std::string &logText)
{
    PendingOrder p;
    p.phase = phase;
    p.zakaz.KOD = key;
    p.zakaz.KOD_SMENA = 7;
    p.zakaz.KOD_MENU = 1;
    p.zakaz.KOD_PERSON = 3;
    p.zakaz.serverNow = {{2026, 12, 13}, {9, 15, 0, 0}};
    p.zakaz.SUMMA = 12.25;
    p.lines.push_back({101, 1, 12.25, 1, "Борщ", 0, 0, 0, "", 0, ""});
    p.LogText = logText;
    p.userKod = 3;
    p.userLogin = "kassir";
    return p;
}

// A stop button pressed while the closing's settling of earlier sales shows its box: the left
// one leaves the payment, the right one ends the program, and in neither case does the closing
// go on to make the sale once the box is gone.
TEST_F(PaymentScreenTest, StopButtonsDuringTheSettlingBoxMakeNoSale)
{
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right ? "right stop button" : "left stop button");
        TestDatabase t;
        freshTill(t);
        // An earlier printed sale the server keeps refusing: every closing tells it again.
        exec(t, "CREATE EXCEPTION E_OLD 'Журнал недоступен'");
        exec(t, "CREATE TRIGGER MY_LOG_OLD FOR MY_LOG BEFORE INSERT AS BEGIN "
                "IF (NEW.TEXT STARTING WITH 'Старый') THEN EXCEPTION E_OLD; END");
        // As the schema's own triggers, for a till on its own database user.
        exec(t, "GRANT USAGE ON EXCEPTION E_OLD TO TRIGGER MY_LOG_OLD");
        writePending(folder, keptSale(5000, PendingPhase::Printed, "Старый заказ"));
        checkEveryBox(t);
        dialogs.boxes.clear();
        std::vector<Step> steps = {
            remember(),
            atMainScreen([](Program &p) {
                press(p, 1);
                p.Form_Main->parts.BtnKassa->click();
            }),
            atPayment([&, right](Program &p) {
                dialogs.onBox = [&, right, check = dialogs.onBox](const RecordingDialogs::Box &b) {
                    check(b);
                    if (p.Form_Sdacha->isVisible() && !p.ending())
                        clickStop(p, right ? p.Form_Halt2.get() : p.Form_Halt1.get());
                };
                p.Form_Sdacha->Btn_Close->click();
            }),
        };
        if (!right) {
            steps.push_back(atMainScreen([&](Program &p) {
                checkEveryBox(t);
                EXPECT_TRUE(p.order->isOpen()) << "the order stays on the screen";
                EXPECT_EQ(total(p), "12,25");
                p.endProgram();
            }));
        }
        runProgram(steps);
        EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ZAKAZ"), 0) << "no sale made";
        EXPECT_EQ(journal().find("ЗАКРЫТ"), std::string::npos) << journal();
        EXPECT_EQ(listPending(folder).size(), 1u);
    }
}

// A registrar that hangs in CloseCheck, or whose driver crashes, through the whole program with
// the station's own limit (`FiscalTimeout` = 4 s, room for a loaded machine's slow starts): while
// the receipt prints the notice is up and the screen's thread keeps running its events; the write
// transaction is not held then, and a peer's closing goes through while the till waits. The sale
// ends with neither a receipt nor an order, the stop button that ends the program acts once the
// receipt is settled, and the next sale on a fresh driver process prints and stores one of each.
TEST_F(PaymentScreenTest, RegistrarHungOrCrashedLeavesTheTillAnsweringAndTheSaleWhole)
{
    struct Case
    {
        const char *settings;
        const char *expected;
        bool stopWhilePrinting;
    };
    const Case cases[] = {
        {"hang=CloseCheck", "не ответил за 4 с", false},
        {"hang=CloseCheck", "не ответил за 4 с", true},
        {"crash=Registration", "завершился аварийно", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.settings) + (c.stopWhilePrinting ? ", stop pressed" : ""));
        TestDatabase t;
        freshTill(t);
        exec(t, "INSERT INTO MY_PARAM (NAME_PARAM, INTEGER_PARAM) VALUES ('FiscalTimeout', 4)");
        checkEveryBox(t);
        dialogs.boxes.clear();
        const bool hangs = std::string_view(c.settings).starts_with("hang");

        std::atomic<int> ticksWhilePrinting = 0;
        QTimer ticker;
        ticker.setInterval(20);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (running && running->Form_Printing->isVisible())
                ++ticksWhilePrinting;
        });
        std::thread peer;
        std::atomic<bool> peerStored = false;
        std::string peerFailure;
        bool heldWhilePrinting = false;
        QString notice;

        std::vector<Step> steps = {
            remember(),
            atMainScreen([](Program &p) {
                press(p, 1);
                p.Form_Main->parts.BtnKassa->click();
            }),
            atPayment([&](Program &) {
                failRegistrarWith(c.settings);
                ticker.start();
                running->Form_Sdacha->Btn_Close->click();
            }),
        };
        if (hangs)
            steps.push_back(
                {[](Program &p) { return static_cast<QWidget *>(p.Form_Printing.get()); },
                 [&](Program &p) {
                     notice = p.Form_Printing->Label1->text();
                     heldWhilePrinting = p.Form_Base->TransactionWrite.active();
                     // Another till closing meanwhile: nothing of this one's is in its way.
                     peer = std::thread([&] {
                         try {
                             Database other;
                             t.openOther(other);
                             Transaction tr(other, TransactionParams::write(15));
                             Query(tr, "INSERT INTO ZAKAZ (KOD, KOD_SMENA, STATUS) "
                                       "VALUES (-5, 7, 5)")
                                 .execute();
                             tr.commit();
                             peerStored = true;
                         } catch (const std::exception &e) {
                             peerFailure = e.what();
                         }
                     });
                     if (c.stopWhilePrinting) {
                         clickStopAndStay(p, p.Form_Halt2.get());
                         EXPECT_TRUE(p.Form_Sdacha->isVisible())
                             << "a receipt is not stopped half printed";
                     }
                 }});
        if (!c.stopWhilePrinting) {
            // The failed press leaves the order on the screen; the next one prints and stores.
            steps.push_back(atMainScreen([this](Program &p) {
                EXPECT_TRUE(p.order->isOpen()) << "the order stays on the screen";
                EXPECT_EQ(total(p), "12,25");
                failRegistrarWith("");
                p.Form_Main->parts.BtnKassa->click();
            }));
            steps.push_back(atPayment([](Program &p) { p.Form_Sdacha->Btn_Close->click(); }));
            steps.push_back(atMainScreen([](Program &p) {
                EXPECT_FALSE(p.order->isOpen());
                p.endProgram();
            }));
        }
        // With the stop pressed the program ends by itself once the sale is settled; a stop
        // that was not taken leaves it running into the run's limit.
        runProgram(steps);
        if (peer.joinable())
            peer.join();

        ASSERT_FALSE(dialogs.boxes.empty());
        EXPECT_NE(dialogs.boxes[0].text.find(c.expected), std::string::npos)
            << dialogs.boxes[0].text;
        const int sold = c.stopWhilePrinting ? 0 : 1;
        EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ZAKAZ WHERE KOD > 0"), sold);
        EXPECT_EQ(occurrences(journal(), " ЗАКРЫТ ----"), static_cast<size_t>(sold)) << journal();
        EXPECT_TRUE(listPending(folder).empty());
        if (hangs) {
            EXPECT_EQ(notice, QString::fromUtf8("Печать чека…"));
            EXPECT_FALSE(heldWhilePrinting) << "the order table held while the receipt prints";
            EXPECT_GE(ticksWhilePrinting.load(), 20) << "the screen's thread ran while it hung";
            EXPECT_TRUE(peerStored) << peerFailure;
        }
    }
}

// A sale whose check is gone from the registrar though this till never closed it: at start a
// supervisor, by password, says whether its receipt came out; the answer and who gave it are
// logged. No answer leaves it for the next start, told once.
TEST_F(PaymentScreenTest, ASupervisorDecidesASaleWhoseCheckVanished)
{
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "not answered");
        TestDatabase t;
        freshTill(t);
        writePending(folder, keptSale(6000, PendingPhase::Open,
                                      "Текущий заказ закрыт на сумму 12,25 наценка: 0,00"));
        checkEveryBox(t);
        dialogs.boxes.clear();
        dialogs.answers = {true}; // "the receipt was printed"
        runProgram({
            {[](Program &p) { return static_cast<QWidget *>(p.Form_Clear.get()); },
             [answered](Program &p) {
                 if (!answered) {
                     p.Form_Clear->BitBtn2->click();
                     return;
                 }
                 p.Form_Clear->ELogin->setText("admin");
                 p.Form_Clear->EPassword->setText("admin1");
                 p.Form_Clear->BitBtn1->click();
             }},
            remember(),
            atMainScreen([](Program &p) { p.endProgram(); }),
        });
        ASSERT_FALSE(dialogs.boxes.empty());
        EXPECT_EQ(dialogs.boxes[0].kind, RecordingDialogs::Box::Confirm);
        EXPECT_NE(dialogs.boxes[0].text.find("Заказ 6000"), std::string::npos);
        EXPECT_NE(dialogs.boxes[0].text.find("Борщ"), std::string::npos);
        EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ZAKAZ WHERE KOD = 6000 AND STATUS = 5"),
                  answered ? 1 : 0);
        EXPECT_EQ(count(t, "SELECT COUNT(*) FROM MY_LOG WHERE NAME_PERSON = 'admin' AND TEXT "
                           "CONTAINING '6000' AND TEXT CONTAINING 'чек напечатан'"),
                  answered ? 1 : 0);
        EXPECT_EQ(listPending(folder).size(), answered ? 0u : 1u);
        EXPECT_EQ(dialogs.boxes.size(), answered ? 1u : 2u) << "the question, then told once";
        EXPECT_EQ(journal().find("ЗАКРЫТ"), std::string::npos) << "nothing printed";
    }
}

// A double or triple tap on "Чек" closes one order: the taps after the one that closed the payment
// screen land on a dish cell of the order screen below and open nothing, in both layouts. Once
// the guard time is over the same cell takes a tap again. The taps go the window system's way.
TEST_F(PaymentScreenTest, TapsRightAfterThePaymentClosesOpenNoOrder)
{
    for (const bool windowLayout : {true, false}) {
        SCOPED_TRACE(windowLayout ? "window layout" : "full-screen layout");
        TestDatabase t;
        seedStaff(t, true, windowLayout);
        seedMenu(t);
        fs::remove_all(folder);
        fs::create_directories(folder / "run");
        useRegistrar(t);
        useDatabase(t);
        dialogs.boxes.clear();
        auto cell = [windowLayout](Program &p) {
            return windowLayout ? p.Form_Main->pages.cell(1) : p.Form_P2->pages.cell(1);
        };
        auto tapCell = [&](Program &p) {
            DishCell *c = cell(p);
            QTest::mouseClick(c->window()->windowHandle(), Qt::LeftButton, {},
                              c->mapTo(c->window(), c->rect().center()));
        };
        auto order = [windowLayout](Program &p) {
            press(p, 1);
            (windowLayout ? p.Form_Main->parts.BtnKassa : p.Form_P2->parts.BtnKassa)->click();
        };
        auto after = [&](Program &p) {
            EXPECT_FALSE(p.order->isOpen()) << "a ghost tap opened an order";
            EXPECT_TRUE(p.order->tables.TKassa.lines().empty());
            waitForTapGuard();
            tapCell(p);
            EXPECT_TRUE(p.order->isOpen()) << "the cell took no tap after the guard time";
            EXPECT_EQ(p.order->tables.TKassa.lines().size(), 1u);
            p.endProgram();
        };
        runProgram({
            remember(),
            windowLayout ? atMainScreen(order) : atP2Screen(order),
            atPayment([&](Program &p) {
                TForm_Sdacha &s = *p.Form_Sdacha;
                s.keys->Btn_Two->click();
                s.keys->Btn_Zero->click();
                waitForTapGuard(); // taps right after the login closed are dropped too
                QTest::mouseClick(s.windowHandle(), Qt::LeftButton, {},
                                  s.Btn_Close->mapTo(&s, s.Btn_Close->rect().center()));
                ASSERT_FALSE(s.isVisible()) << "Чек did not close the payment";
                // The rest of the double tap, then a third tap 40 ms later.
                tapCell(p);
                QTest::qWait(40);
                tapCell(p);
            }),
            windowLayout ? atMainScreen(after) : atP2Screen(after),
        });
        EXPECT_EQ(count(t, "SELECT COUNT(*) FROM ZAKAZ"), 1);
    }
}

// The print notice closes itself once its delay has passed, and nothing else closes it.
TEST(PrintNotice, ClosesItselfAfterItsDelay)
{
    TForm_White white;
    white.Delay = 40;
    QTimer::singleShot(0, &white, [&] { QTest::keyClick(&white, Qt::Key_Escape); });
    EXPECT_EQ(white.exec(), QDialog::Accepted) << "closed by its timer, not by Escape";
    EXPECT_FALSE(white.Timer1.isActive());
    EXPECT_EQ(white.Label1->text(), "Печать документа");
}

} // namespace
