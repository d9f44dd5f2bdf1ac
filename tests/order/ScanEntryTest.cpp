// Dishes by code, by scan and from the goods list, staff cards at the login and at the reset
// confirmation, and the routing of scanned codes, on real widgets against the real server.
#include "db/DbError.h"
#include "db/Scramble.h"
#include "order/DishCell.h"
#include "order/Unit_Clear.h"
#include "order/Unit_Spisok.h"
#include "pricing/NumberFormat.h"
#include "scanner/Unit_fmMain.h"
#include "startup/Unit_Base.h"
#include "support/ProgramFixture.h"
#include "support/TillChecks.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <fcntl.h>
#include <ibase.h>
#include <unistd.h>

using namespace kassa;
using namespace kassa::test;

namespace {

// A card whose stored form holds a zero byte and 0x98, which no text conversion survives. The
// scrambling's key stream depends only on the length, so the two places are chosen from it.
std::string awkwardCard()
{
    // Each length from 8 to 39 is tried in turn. For each, the scrambled form of an all-zero
    // string of that length gives the stream whose bytes decide which card digits encode to the
    // wanted bytes.
    for (size_t length = 8; length < 40; ++length) {
        const Bytes stream = KeyedXor(CardCodeKey, std::string(length, '\0'));
        auto digitFor = [&](size_t i, uint8_t wanted) {
            // The card byte at position i is taken as the stream byte XOR the wanted stored byte.
            // It counts only if it is a digit 0–9, so the card stays a digit string; otherwise -1
            // rules out that position.
            const int c = static_cast<uint8_t>(stream[i]) ^ wanted;
            return c >= '0' && c <= '9' ? c : -1;
        };
        for (size_t i = 0; i < length; ++i)
            for (size_t j = 0; j < length; ++j)
                if (i != j && digitFor(i, 0x00) >= 0 && digitFor(j, 0x98) >= 0) {
                    // The positions other than i and j are filled with '5', so only i and j decide
                    // the two awkward stored bytes.
                    std::string code(length, '5');
                    code[i] = static_cast<char>(digitFor(i, 0x00));
                    code[j] = static_cast<char>(digitFor(j, 0x98));
                    return code;
                }
    }
    // Empty only if no length from 8 to 39 offers two distinct positions that both yield digits;
    // seed asserts against this.
    return {};
}

// Renders the open order's lines as "NAME xQTY;" in table order, for example "Борщ x2;Хлеб x1;". A
// line with no quantity shows x0, and an order with no lines gives "".
std::string lines(Program &p)
{
    std::string s;
    for (const DbfLine &l : p.order->tables.TKassa.lines())
        s += l.NAME + " x" + formatGeneral(l.KOLVO.value_or(0), '.') + ";";
    return s;
}

void scan(Program &p, const std::string &code)
{
    // Setting the main form's scan field is how every test here enters a code. Whether it counts
    // depends on which screen is in front, as the routing checks show.
    p.Form_Main->EditScanCode->setText(QString::fromStdString(code));
}

class ScanEntry : public ProgramFixture
{
protected:
    void seed(TestDatabase &t)
    {
        // Staff and menu are seeded first; the rows below rely on PERSON and MENU_STR already
        // holding them.
        seedStaff(t);
        seedMenu(t);
        // Person 8 is given status 1; the reset test later accepts this person's card where the
        // cashier's own card is refused.
        exec(t, "INSERT INTO PERSON (KOD, LOGIN, STATUS_PERSON) VALUES (8, 'starshiy', 1)");
        card = awkwardCard();
        ASSERT_FALSE(card.empty());
        const Bytes stored = EncodeCardCode(card);
        // The search for the zero byte starts past the first CardCodeKey.size() bytes, so the zero
        // must lie beyond them.
        ASSERT_NE(stored.find('\0', CardCodeKey.size()), std::string::npos);
        ASSERT_NE(stored.find('\x98'), std::string::npos);
        // Tab-separated rows, one per person: the cashier gets the plain card 7700000035 and
        // person 8 the awkward card.
        fillStaffSecrets(t.db(), "table\tkod\tlogin\tpassword\tstatus\tcard\n"
                                 "PERSON\t3\tkassir\tkassir1\t2\t7700000035\n"
                                 "PERSON\t8\tstarshiy\tstarshiy1\t1\t" +
                                     card + "\n");
        // Dish 1 answers to 4600000000017 and dish 3 to 4600000000024; the tests see them as Борщ
        // and Хлеб.
        exec(t, "UPDATE MENU_STR SET S_KOD = '4600000000017' WHERE KOD = 1");
        exec(t, "UPDATE MENU_STR SET S_KOD = '4600000000024' WHERE KOD = 3");
        // Names for the search, and a dish that is not active (only the list offers it).
        for (const char *row :
             {"(4, 1, 104, 'Салат «Весна» 100%', 3.5, '1', 'A')",
              "(5, 1, 105, 'Кофе ''Арабика''', 4.0, '1', NULL)",
              "(6, 1, 106, 'чай_зелёный', 1.5, '0', NULL)", "(7, 1, 107, 'Ёжик', 2.5, 'x', NULL)"})
            exec(t, std::string("INSERT INTO MENU_STR (KOD, KOD_MENU, KOD_BLUDO_CALC_PROGRAM, "
                                "NAME, CENA, STATUS, S_KOD) VALUES ") +
                        row);
        useDatabase(t);
        // The check runs at every box the program shows. A box must never appear while this till's
        // write transaction is open, or while another till would be kept from writing its log.
        dialogs.onBox = [this, &t](const RecordingDialogs::Box &box) {
            // running is null until the first step sets it, so boxes raised before the login are
            // checked only against the other till.
            if (running && running->Form_Base) {
                EXPECT_FALSE(running->Form_Base->TransactionWrite.active()) << box.text;
            }
            EXPECT_TRUE(otherTillCanLog(t)) << "behind the box " << box.text;
        };
    }
    void afterOperation(TestDatabase &t, const char *what)
    {
        // The same two rules as for a box, checked once an operation has finished.
        EXPECT_FALSE(running->Form_Base->TransactionWrite.active()) << what;
        EXPECT_TRUE(otherTillCanLog(t)) << what;
    }

    // Pairs a function returning the screen a step belongs to with the action to run there.
    // clearScreen and listScreen supply the reset confirmation and the goods list.
    static Step at(std::function<QWidget *(Program &)> widget, std::function<void(Program &)> a)
    {
        return {std::move(widget), std::move(a)};
    }
    static QWidget *clearScreen(Program &p) { return p.Form_Clear.get(); }
    static QWidget *listScreen(Program &p) { return p.Form_Spisok.get(); }

    // Set in each test's first step and left pointing at that run's Program.
    Program *running = nullptr;
    std::string card;
};

} // namespace

TEST_F(ScanEntry, CardsCodesAndRouting)
{
    TestDatabase t;
    seed(t);
    // The named pipe: the login's card comes the way a scanner's read does.
    writeFileBytes(folder / "scanner.ini", "[scanner]\ntype=fifo\ndevice=scanner.fifo\n");
    runProgram({
        atLogin([this](Program &p) {
            running = &p;
            noWaitAfterRefusals(p);
            ASSERT_TRUE(p.fmMain->hasScanner());
            // An unknown card at the login is refused; the log records it with an empty login.
            scan(p, "1234567890"); // no such card
            EXPECT_EQ(dialogs.texts().back(), "Нет такого пользователя ! Попробуйте ещё раз");
            // A card whose encoding is longer than the column belongs to nobody.
            scan(p, std::string(90, '7'));
            EXPECT_EQ(dialogs.texts().back(), "Нет такого пользователя ! Попробуйте ещё раз");
            // O_NONBLOCK makes open fail unless the program already reads the FIFO, so this assert
            // also shows the scanner is listening.
            const int fd = ::open((folder / "scanner.fifo").c_str(), O_WRONLY | O_NONBLOCK);
            ASSERT_GE(fd, 0);
            // Eleven bytes: the ten card digits and the newline that ends one read.
            ASSERT_EQ(::write(fd, "7700000035\n", 11), 11);
            ::close(fd);
        }),
        atMainScreen([this, &t](Program &p) {
            EXPECT_EQ(p.login.CurrentUserName, "kassir");
            EXPECT_TRUE(p.Form_Vhod->EPassword->text().isEmpty());
            scan(p, "4600000000099");
            EXPECT_EQ(dialogs.texts().back(),
                      "Блюда с кодом  < 4600000000099 >  нет в действующем меню !");
            EXPECT_FALSE(p.order->isOpen()) << "an unknown code opens no order";
            // The same code twice adds to one line rather than making two. The log shows quantity
            // 1 then 2, and sums 12,25 then 24,5.
            scan(p, "4600000000017");
            scan(p, "4600000000017");
            EXPECT_EQ(lines(p), "Борщ x2;");
            EXPECT_EQ(p.Form_Main->pages.cell(1)->Button->text(), "2");
            afterOperation(t, "two scans");
            // Press and release together add one more portion to the existing line, giving x3 and
            // 36,75 in the log.
            p.Form_Main->PressDishButton(1); // by its button: the same line
            p.Form_Main->ReleaseDishButton(1);
            EXPECT_EQ(lines(p), "Борщ x3;");
            // A staff card over the order screen is only a code.
            scan(p, "7700000035");
            EXPECT_EQ(dialogs.texts().back(),
                      "Блюда с кодом  < 7700000035 >  нет в действующем меню !");
            // A box in front: the code is dropped.
            QDialog box;
            // The timer fires inside box.exec's event loop, so the scan arrives while the modal
            // box is in front. Closing the box from the same callback lets exec return.
            QTimer::singleShot(0, [&] {
                scan(p, "4600000000024");
                box.done(0);
            });
            box.exec();
            EXPECT_EQ(lines(p), "Борщ x3;");
            // Opens the keypad, the step that follows.
            p.Form_Main->parts.BtnKod->click();
        }),
        atKeypad([](Program &p) {
            scan(p, "4600000000024"); // keypad in front: dropped
            EXPECT_EQ(lines(p), "Борщ x3;");
            EXPECT_FALSE(p.Form_Klava->Btn_Plus->isVisible());
            // Each digit is pressed on its own button: '0' is BitBtn10, and 1–9 are BitBtn1 to
            // BitBtn9.
            for (const char *digits = "4600000000024"; *digits; ++digits)
                p.Form_Klava
                    ->findChild<QPushButton *>(
                        *digits == '0' ? "BitBtn10" : QString("BitBtn%1").arg(*digits - '0'))
                    ->click();
            // BitBtn12 submits the typed code. The next step sees Хлеб added once, so a keypad
            // code counts like a scan.
            p.Form_Klava->BitBtn12->click();
        }),
        atMainScreen([this, &t](Program &p) {
            EXPECT_EQ(lines(p), "Борщ x3;Хлеб x1;");
            afterOperation(t, "code on the keypad");
            // A cashier cancelling gets the reset confirmation, which needs a card with the right
            // to reset.
            p.Form_Main->parts.BtnCancel->click(); // a cashier: the confirmation
        }),
        at(clearScreen,
           [this](Program &p) {
               // The cashier's own card is known but lacks the right. The expected log holds no
               // refusal line for it, only the one for the unknown card 1111.
               scan(p, "7700000035"); // the cashier's own card
               EXPECT_EQ(dialogs.texts().back(),
                         "Сотрудник << kassir >> не имеет права сбросить заказ !!! ");
               scan(p, "1111");
               EXPECT_EQ(dialogs.texts().back(), "Нет такого пользователя ! Попробуйте ещё раз");
               EXPECT_TRUE(p.Form_Clear->isVisible());
               // Person 8's card resets the order; the zero and 0x98 bytes in its stored form must
               // survive the lookup.
               scan(p, card); // the shift manager's
           }),
        atMainScreen([this, &t](Program &p) {
            EXPECT_FALSE(p.order->isOpen());
            EXPECT_EQ(lines(p), "");
            afterOperation(t, "reset");
            p.endProgram();
        }),
    });
    // Each entry reads "person code|login|text"; sums use a decimal comma.
    const auto log = logLines(t);
    const std::vector<std::string> want{
        "0||Вход в программу: отказ, логин <<  >>, неизвестная карта",
        "0||Вход в программу: отказ, логин <<  >>, неизвестная карта",
        "3|kassir|Открытие программы \"Касса\". Пользователь << kassir >>",
        "3|kassir|Открыт новый заказ",
        "3|kassir|Борщ, кол-во: 1, сумма: 12,25",
        "3|kassir|Борщ, кол-во: 2, сумма: 24,5",
        "3|kassir|Борщ, кол-во: 3, сумма: 36,75",
        "3|kassir|Хлеб, кол-во: 1, сумма: 2",
        "3|kassir|Сброс заказа: отказ, логин <<  >>, неизвестная карта",
        "3|kassir|Сброшен текущий заказ",
        "3|kassir|Завершение работы"};
    EXPECT_EQ(log, want);
}

TEST_F(ScanEntry, GoodsListSearchAndPick)
{
    TestDatabase t;
    seed(t);
    auto search = [](Program &p, const char *text) {
        TForm_Spisok &s = *p.Form_Spisok;
        const int before = s.loads;
        s.E_Context->setText(QString::fromUtf8(text));
        // setText does not emit textEdited, so the edit is signalled by hand as a typed keystroke
        // would be.
        emit s.E_Context->textEdited(s.E_Context->text());
        EXPECT_EQ(s.loads, before) << "a keystroke runs no statement";
        EXPECT_TRUE(s.Timer1.isActive());
        // Runs the load the timer would have run, so the check needs no waiting.
        s.loadList(); // what the timer does
        std::string names;
        for (const SpisokRow &r : s.rows)
            names += r.NAME + ";";
        return names;
    };
    runProgram({
        atLogin([this](Program &p) {
            running = &p;
            typeLogin(p, "kassir", "kassir1");
        }),
        atMainScreen([this](Program &p) {
            dialogs.boxes.clear(); // the start's own (no registrar here) are not the list's
            p.Form_Main->parts.BtnMenu->click();
        }),
        at(listScreen,
           [&](Program &p) {
               TForm_Spisok &s = *p.Form_Spisok;
               // Four dishes were inserted here; with the seeded ones the full list is seven.
               EXPECT_EQ(s.rows.size(), 7u) << "every dish of the menu, active or not";
               s.CB_Context->click();
               EXPECT_TRUE(s.E_Context->isEnabled());
               // Matching ignores case: "бор" finds Борщ and "ЛЕБ" finds Хлеб.
               EXPECT_EQ(search(p, "бор"), "Борщ;");
               EXPECT_EQ(s.JvDBGrid1->item(0, 0)->foreground().style(), Qt::NoBrush)
                   << "an active dish in the ordinary text";
               EXPECT_FALSE(s.JvDBGrid1->item(0, 0)->font().italic());
               EXPECT_EQ(search(p, "ЛЕБ"), "Хлеб;");
               EXPECT_EQ(search(p, "весна"), "Салат «Весна» 100%;");
               EXPECT_EQ(search(p, "ёж"), "Ёжик;");
               // The quote, % and _ are matched as plain characters. "0%" finds only the salad and
               // "_" only the tea, so neither acts as a LIKE wildcard.
               EXPECT_EQ(search(p, "'"), "Кофе 'Арабика';");
               EXPECT_EQ(search(p, "0%"), "Салат «Весна» 100%;");
               EXPECT_EQ(search(p, "_"), "чай_зелёный;");
               EXPECT_EQ(search(p, "%"), "Салат «Весна» 100%;");
               // A lone backslash must find nothing without raising an error, and with no row OK
               // stays disabled.
               EXPECT_EQ(search(p, "\\"), "");
               EXPECT_FALSE(s.BtnOK->isEnabled());
               EXPECT_EQ(search(p, "漢"), "") << "no dish name can hold it";
               EXPECT_FALSE(s.BtnOK->isEnabled());
               EXPECT_EQ(s.JvDBGrid1->palette().color(QPalette::Base),
                         s.palette().color(QPalette::Base))
                   << "the empty list is not left greyed as if a search were pending";
               EXPECT_EQ(search(p, "ай_"), "чай_зелёный;");
               // STATUS '0' marks the tea inactive.
               EXPECT_FALSE(s.rows[0].active) << "STATUS 0 is not active";
               // Set apart by its text as well as its background, which alone passes for
               // row striping.
               for (int c = 0; c < 2; ++c) {
                   const QTableWidgetItem *item = s.JvDBGrid1->item(0, c);
                   EXPECT_EQ(item->foreground().color(),
                             s.palette().color(QPalette::Disabled, QPalette::Text));
                   EXPECT_NE(item->foreground().color(), s.palette().color(QPalette::Text));
                   EXPECT_NE(item->background().color(), s.palette().color(QPalette::Base));
                   EXPECT_TRUE(item->font().italic());
               }
               // The whole list and the search, each kept prepared, alternate with their own
               // parameters.
               s.CB_Context->click(); // off: the whole list
               // Unchecking returns the whole list, and checking again empties the pattern, so
               // both show all seven.
               EXPECT_EQ(s.rows.size(), 7u);
               s.CB_Context->click(); // on again, the pattern emptied
               EXPECT_EQ(s.rows.size(), 7u);
               EXPECT_EQ(search(p, "бор"), "Борщ;");
               EXPECT_EQ(search(p, "ай_"), "чай_зелёный;");
               scan(p, "4600000000017"); // the list in front: dropped
               EXPECT_EQ(lines(p), "");
               // The only row left is the inactive tea; OK still adds it, once.
               s.BtnOK->click();
           }),
        atMainScreen([&](Program &p) {
            EXPECT_EQ(lines(p), "чай_зелёный x1;");
            afterOperation(t, "pick from the list");
            // Rows whose STATUS is a letter or NULL were painted grey, without an error box.
            EXPECT_TRUE(dialogs.texts().empty());
            p.endProgram();
        }),
    });
    const auto log = logLines(t);
    // Entry 1 is the new order, so nothing is logged between the opening and it.
    EXPECT_EQ(log[1], "3|kassir|Открыт новый заказ");
    EXPECT_EQ(log[2], "3|kassir|чай_зелёный, кол-во: 1, сумма: 1,5");
}

TEST_F(ScanEntry, FailedWriteLeavesNoLock)
{
    TestDatabase t;
    seed(t);
    // The trigger raises E_TEST only for log texts starting with Хлеб, so scanning Хлеб fails at
    // its log write.
    exec(t, "CREATE EXCEPTION E_TEST 'сбой записи'");
    exec(t, "CREATE TRIGGER MY_LOG_FAIL FOR MY_LOG BEFORE INSERT AS BEGIN "
            "IF (NEW.TEXT STARTING WITH 'Хлеб') THEN EXCEPTION E_TEST; END");
    // As the schema's own triggers, for a till on its own database user.
    exec(t, "GRANT USAGE ON EXCEPTION E_TEST TO TRIGGER MY_LOG_FAIL");
    runProgram({
        atLogin([this](Program &p) {
            running = &p;
            typeLogin(p, "admin", "admin1");
        }),
        atMainScreen([&](Program &p) {
            scan(p, "4600000000024");
            // The failed write must surface as an error box; afterOperation then confirms no
            // transaction was left open.
            ASSERT_FALSE(dialogs.boxes.empty());
            EXPECT_EQ(dialogs.boxes.back().kind, RecordingDialogs::Box::Error);
            afterOperation(t, "a failed log entry");
            // A following scan of another dish must work normally after the failure.
            scan(p, "4600000000017");
            afterOperation(t, "the next scan");
            p.endProgram();
        }),
    });
    const auto log = logLines(t);
    // The Борщ entry is the second-to-last in the log.
    EXPECT_EQ(log[log.size() - 2], "1|admin|Борщ, кол-во: 1, сумма: 12,25");
}
