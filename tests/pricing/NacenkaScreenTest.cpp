// The markups and accounts dialog on real widgets against the real server, opened from the
// order screen: apply, add, settings, sections, search, assignment by list and by card.
#include "db/Scramble.h"
#include "pricing/Unit_Nacenka.h"
#include "pricing/Unit_NewNacenka.h"
#include "pricing/Unit_Section.h"
#include "startup/Unit_Base.h"
#include "support/ProgramFixture.h"
#include "support/TillChecks.h"
#include "tools/StaffSecrets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using namespace kassa;
using namespace kassa::test;

namespace {

void clickItem(RadioGroup &g, int index)
{
    g.items->button(index)->click();
}

void press(Program &p, int cell)
{
    p.Form_Main->PressDishButton(cell);
    p.Form_Main->ReleaseDishButton(cell);
}

} // namespace

// Each test gets a fresh database seeded with staff and menu, and the three step builders tie an
// action to the markups dialog or to one of its two child forms.
class NacenkaScreen : public ProgramFixture
{
protected:
    // Pairs a function that picks the markups form out of the running Program with the action to
    // run on it.
    static Step atNacenka(std::function<void(Program &)> action)
    {
        return {[](Program &p) { return static_cast<QWidget *>(p.Form_Nacenka.get()); },
                std::move(action)};
    }
    // The picker reaches the add-markup form through Form_Nacenka, so it assumes the markups
    // dialog has already been created.
    static Step atNewNacenka(std::function<void(Program &)> action)
    {
        return {[](Program &p) {
                    return static_cast<QWidget *>(p.Form_Nacenka->Form_NewNacenka.get());
                },
                std::move(action)};
    }
    // Like atNewNacenka, this reaches the sections form through Form_Nacenka.
    static Step atSection(std::function<void(Program &)> action)
    {
        return {
            [](Program &p) { return static_cast<QWidget *>(p.Form_Nacenka->Form_Section.get()); },
            std::move(action)};
    }

    // Reads the INTEGER_PARAM text of every MY_PARAM row under the given name in a read
    // transaction. An empty vector means no row at all, which the checks tell apart from a single
    // row with empty text, as for NacAllSumma.
    std::vector<std::string> rowsNamed(const std::string &name)
    {
        Transaction tr(db->db(), TransactionParams::read());
        Query q(tr, "SELECT INTEGER_PARAM FROM MY_PARAM WHERE NAME_PARAM = :N");
        q.setText("N", name);
        std::vector<std::string> r;
        for (q.open(); !q.eof(); q.next())
            r.push_back(q.field(0).asText());
        return r;
    }
    // The database must be seeded and handed to the program here, before any runProgram call opens
    // it.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>();
        seedStaff(*db);
        seedMenu(*db);
        useDatabase(*db);
        // Every box is shown with the write transaction let go.
        dialogs.onBox = [this](const RecordingDialogs::Box &) {
            // Runs for each box the program shows; a box raised while this till still holds a
            // write transaction fails the test.
            EXPECT_TRUE(otherTillCanWrite(*db)) << "a box over a held write transaction";
        };
    }
    // Owned by the fixture, so the SQL checks after runProgram returns still read the same
    // database the program wrote.
    std::unique_ptr<TestDatabase> db;
};

// A percent the settings row could not keep is never typed, nor scrolls out of view.
TEST(NewNacenkaScreen, PercentStopsAtNineDigits)
{
    kassa::test::RecordingDialogs dialogs;
    TForm_NewNacenka form(dialogs);
    form.show();
    // Fourteen digits go in key by key; only the first nine stay.
    QTest::keyClicks(form.Edit2, "12345678901234");
    EXPECT_EQ(form.Edit2->text(), "123456789");
    // The nine digits must also fit in the field's pixel width, so none of them is scrolled out of
    // sight.
    EXPECT_LE(form.Edit2->fontMetrics().horizontalAdvance(form.Edit2->text()), form.Edit2->width());
}

TEST_F(NacenkaScreen, AdministratorAddsAppliesAndSwitchesSettings)
{
    // Seeds the single row the dialog starts with; the Btn_Del click below on this row brings no
    // question.
    exec(*db, "INSERT INTO MY_PARAM (NAME_PARAM, STRING_PARAM, INTEGER_PARAM) VALUES ('nacenka', "
              "' Без наценки', 0)");
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "admin", "admin1"); }),
        atMainScreen([](Program &p) {
            press(p, 1); // Борщ 12,25
            // With a dish already in the order, BtnLS opens the markups dialog.
            p.Form_Main->parts.BtnLS->click();
        }),
        atNacenka([](Program &p) {
            TForm_Nacenka &n = *p.Form_Nacenka;
            EXPECT_EQ(n.windowTitle(), "НАЦЕНКИ     НАЦЕНКИ");
            EXPECT_TRUE(n.RadioGroup1.box->isEnabled());
            // With a markup on the whole order, the per-line rounding group and the sections
            // button stay hidden.
            EXPECT_FALSE(n.RadioGroup2.box->isVisibleTo(&n)) << "whole-order mode";
            EXPECT_FALSE(n.Btn_Section->isVisibleTo(&n));
            ASSERT_EQ(n.markups().size(), 1u);
            n.Btn_Del->click(); // the kept row: nothing, not even a question
            n.Btn_Add->click();
        }),
        atNewNacenka([](Program &p) {
            TForm_NewNacenka &f = *p.Form_Nacenka->Form_NewNacenka;
            f.Edit1->setText("Банкет");
            f.Edit2->setText("5%");
            f.BtnOk->click(); // refused: the percent emptied
            EXPECT_TRUE(f.isVisible());
            EXPECT_EQ(f.Edit2->text(), "");
            f.Edit2->setText("10");
            f.BtnOk->click();
        }),
        atNacenka([](Program &p) {
            TForm_Nacenka &n = *p.Form_Nacenka;
            ASSERT_EQ(n.markups().size(), 2u);
            // Moves the selection from the seeded row to the new one, so Btn_Ok applies "Банкет".
            n.BtnDown->click();
            n.Btn_Ok->click();
        }),
        atMainScreen([](Program &p) {
            EXPECT_EQ(p.order->pricing.OrderMarkupName, "Банкет");
            EXPECT_EQ(p.Form_Main->parts.Panel999->text(), "13,47");
            // 10 % of 12,25 is 1,225, and the label shows it as 1,22; the panel shows the total
            // 13,47.
            EXPECT_EQ(p.Form_Main->parts.Label1->text(), "10% Банкет, сумма: 1,22");
            p.Form_Main->parts.BtnLS->click();
        }),
        atNacenka([](Program &p) {
            TForm_Nacenka &n = *p.Form_Nacenka;
            clickItem(n.RadioGroup1, 1); // per line
            // The second click on the item already chosen must not log again; the count check near
            // the end proves it.
            clickItem(n.RadioGroup1, 1); // again: nothing more written
            EXPECT_TRUE(n.RadioGroup2.box->isVisibleTo(&n));
            EXPECT_FALSE(n.RadioGroup3.box->isVisibleTo(&n));
            clickItem(n.RadioGroup2, 1); // rounding
            EXPECT_TRUE(n.RadioGroup3.box->isVisibleTo(&n));
            // Item 3 is the 5-rouble step, which the settings hold as 500.
            clickItem(n.RadioGroup3, 3); // 5 roubles
            EXPECT_EQ(p.settings.pricing.RoundStep, 500);
            EXPECT_EQ(p.settings.pricing.MarkupMode, MarkupMode::PerLine);
            n.Btn_Section->click();
        }),
        atSection([](Program &p) {
            TForm_Section &s = *p.Form_Nacenka->Form_Section;
            // CheckBox[1] stands for section №2 and maps to NoLineMarkup[1]. The tick reaches the
            // settings and the log at once, before any OK.
            s.CheckBox[1]->click(); // №2 ticked
            EXPECT_TRUE(p.settings.pricing.NoLineMarkup[1]);
            // Cancel takes the tick back: the flag clears and a removal is logged, and the box
            // "Параметры будут восстановлены !" is checked at the end.
            s.BtnCancel->click(); // and taken back
        }),
        atNacenka([](Program &p) {
            EXPECT_FALSE(p.settings.pricing.NoLineMarkup[1]);
            p.Form_Nacenka->Btn_Cancel->click();
        }),
        atMainScreen([](Program &p) {
            // Per line, rounded to 5 roubles: 12,25 + 10 % = 13,48 snaps to 15,00.
            EXPECT_EQ(p.Form_Main->parts.Panel999->text(), "15,00");
            // In per-line mode the whole-order markup label is hidden.
            EXPECT_FALSE(p.Form_Main->parts.Label1->isVisibleTo(p.Form_Main.get()));
            // Ending the program here lets the checks below read what it committed.
            p.endProgram();
        }),
    });
    // After the switch to per line, NacAllSumma remains as one row with empty integer text,
    // StepOkr holds 500, and NoNacSec2 is gone because of the cancel.
    EXPECT_EQ(rowsNamed("NacAllSumma"), std::vector<std::string>{""});
    EXPECT_EQ(rowsNamed("StepOkr"), std::vector<std::string>{"500"});
    EXPECT_TRUE(rowsNamed("NoNacSec2").empty());
    std::vector<std::string> texts;
    for (const std::string &l : logTexts(*db))
        texts.push_back(l);
    const std::vector<std::string> expected{
        "Касса|В арме Касса добавлена новая наценка \"Банкет\" 10 %",
        "Касса|Заказу назначена наценка \"Банкет\" 10 %",
        "Касса. Наценка|Делать наценки построчно",
        "Касса. Наценка|Результат в строке округлять",
        "Касса. Наценка|Шаг округления наценки в строке: 5 рублей",
        "Касса. Наценка|Добавлен параметр запрещающий наценку по строкам для секции №2",
        "Касса. Наценка|Удалён параметр запрещающий наценку по строкам для секции №2",
    };
    // Each expected entry only has to be present; their order and other entries are not checked.
    for (const std::string &e : expected)
        EXPECT_NE(std::find(texts.begin(), texts.end(), e), texts.end()) << e;
    // Two clicks on the same item log the switch exactly once.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Касса. Наценка|Делать наценки построчно"), 1);
    const auto boxes = dialogs.texts();
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), "Параметры будут восстановлены !"),
              boxes.end());
}

TEST_F(NacenkaScreen, CashierSeesSettingsDisabledAndIsRefused)
{
    // One ready markup, so a Btn_Del click would have a row to act on.
    exec(*db, "INSERT INTO MY_PARAM (NAME_PARAM, STRING_PARAM, INTEGER_PARAM) VALUES ('nacenka', "
              "'Банкет', 10)");
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "kassir", "kassir1"); }),
        atMainScreen([](Program &p) { p.Form_Main->parts.BtnLS->click(); }),
        atNacenka([](Program &p) {
            TForm_Nacenka &n = *p.Form_Nacenka;
            // For a cashier the settings and the sections button are disabled.
            EXPECT_FALSE(n.RadioGroup1.box->isEnabled());
            EXPECT_FALSE(n.Btn_Section->isEnabled());
            // Add and delete are both refused, each with one box; the list is compared after the
            // run.
            n.Btn_Add->click();
            n.Btn_Del->click();
            clickItem(n.RadioGroup1, 1); // disabled for a cashier: nothing stored
            n.Btn_Cancel->click();
        }),
        atMainScreen([](Program &p) { p.endProgram(); }),
    });
    auto boxes = dialogs.texts();
    boxes.erase(boxes.begin()); // the missing registrar driver at start
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "Добавить наценку может только сотрудник со статусом \"Администратор\"",
                         "Удалить наценку может только сотрудник со статусом \"Администратор\""}));
    // No settings row was written for the cashier.
    EXPECT_TRUE(rowsNamed("NacAllSumma").empty());
}

TEST_F(NacenkaScreen, AccountsBySearchAndByCard)
{
    // Иванов gets 7 % off and no markup ('N'); Ёлкин gets 3 % off and a 20 % markup ('Y', 20), the
    // figures the log line at the end repeats.
    exec(*db, "INSERT INTO LS (KOD, FIO, SUMMA, PERCENT, TIP, TIP_SKIDKI, USE_NAC, PERCENT_NAC) "
              "VALUES (1, 'Иванов', 0, 7, 1, 1, 'N', 0)");
    exec(*db, "INSERT INTO LS (KOD, FIO, SUMMA, PERCENT, TIP, TIP_SKIDKI, USE_NAC, PERCENT_NAC) "
              "VALUES (2, 'Ёлкин', 0, 3, 0, 1, 'Y', 20)");
    {
        Transaction tr(db->db(), TransactionParams::write());
        Query q(tr, "UPDATE LS SET SCANCODE = :S WHERE KOD = 2");
        // The card is stored through EncodeCardCode, and CardScanned("9900000022") below finds
        // this row by it.
        q.setBytes("S", EncodeCardCode("9900000022"));
        q.execute();
        tr.commit();
    }
    // LS_ONLY_CARD set to 1 allows accounts to be assigned by card only: Btn_Ok_S stays disabled
    // and AssignAccount does nothing.
    exec(*db, "INSERT INTO MY_PARAM (NAME_PARAM, INTEGER_PARAM) VALUES ('LS_ONLY_CARD', 1)");
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "kassir", "kassir1"); }),
        // The account is chosen before the first dish.
        atMainScreen([](Program &p) { p.Form_Main->parts.BtnLS->click(); }),
        atNacenka([](Program &p) {
            TForm_Nacenka &n = *p.Form_Nacenka;
            // Page 1 is the accounts tab, which also changes the window title.
            n.PageControl1->setCurrentIndex(1);
            EXPECT_EQ(n.windowTitle(), "Лицевые счета   СКИДКИ");
            EXPECT_EQ(n.accounts().size(), 2u);
            EXPECT_FALSE(n.Btn_Ok_S->isEnabled()) << "by card only";
            // Turns on the search by name in E_Context.
            n.CB_Context->click();
            // searchRuns counts the search statements run so far; later counts are measured
            // against this baseline.
            const int before = n.searchRuns();
            for (const QChar c : QString::fromUtf8("ёлки"))
                QTest::sendKeyEvent(QTest::Click, n.E_Context, Qt::Key_A, QString(c),
                                    Qt::NoModifier);
            // A key only starts or restarts Timer_Search; the statement runs when the timer fires.
            EXPECT_EQ(n.searchRuns(), before) << "a key runs no statement";
            // Waits up to 10 s for exactly one run after the four quick keys.
            EXPECT_TRUE(QTest::qWaitFor([&] { return n.searchRuns() == before + 1; }, 10000))
                << "no search ran within 10 s of the keys";
            // The search has run and no other waits: the four keys made one.
            QCoreApplication::processEvents();
            EXPECT_FALSE(n.Timer_Search.isActive()) << "another search still waits to run";
            EXPECT_EQ(n.searchRuns(), before + 1) << "quick keys run one search";
            ASSERT_EQ(n.accounts().size(), 1u);
            // The lower-case text "ёлки" finds the capitalised "Ёлкин".
            EXPECT_EQ(n.accounts()[0].FIO, "Ёлкин");
            EXPECT_FALSE(n.Btn_Ok_S->isEnabled()) << "a search does not open the list's way";
            EXPECT_FALSE(n.JvDBGrid2->isEnabled());
            n.AssignAccount(); // nothing: the list cannot choose
            EXPECT_FALSE(p.order->pricing.DiscountOn);
            // An unknown card leaves the dialog open and raises the "not found" box checked at the
            // end.
            n.CardScanned("0000000000");
            EXPECT_TRUE(n.isVisible());
            // The known card assigns account 2 and closes the dialog, which brings the run back to
            // the main screen.
            n.CardScanned("9900000022");
        }),
        atMainScreen([](Program &p) {
            EXPECT_TRUE(p.order->pricing.DiscountOn);
            EXPECT_EQ(p.order->pricing.AccountKod, 2);
            EXPECT_EQ(p.order->pricing.DiscountPercent, 3);
            EXPECT_EQ(p.order->pricing.OrderMarkupName, "Л/Сч. Ёлкин");
            QLabel *label = p.Form_Main->parts.JvLabel1;
            EXPECT_EQ(label->text(), "Скидка 3 %");
            EXPECT_TRUE(label->isVisibleTo(p.Form_Main.get()));
            // The discount label is checked on both the main form and Form_P2.
            EXPECT_EQ(p.Form_P2->parts.JvLabel1->text(), "Скидка 3 %");
            // The first dish from a button opens the order without the account: its discount
            // line goes with it, and the cashier's own markup is in force.
            press(p, 1);
            EXPECT_FALSE(p.order->pricing.DiscountOn);
            EXPECT_FALSE(label->isVisibleTo(p.Form_Main.get()));
            EXPECT_EQ(p.Form_Main->parts.Panel999->text(), "13,47");
            p.Form_Main->parts.BtnLS->click();
        }),
        atNacenka([](Program &p) {
            TForm_Nacenka &n = *p.Form_Nacenka;
            EXPECT_EQ(n.PageControl1->currentIndex(), 1) << "the tab last used";
            // Scanned again with a dish in the order, the card applies both the 3 % discount and
            // the account's 20 % markup.
            n.CardScanned("9900000022");
        }),
        atMainScreen([](Program &p) {
            // 12,25 less 3 % is 11,8825 -> 11,88; 20 % of 12,25 on the whole order -> 2,45.
            EXPECT_EQ(p.Form_Main->parts.Panel999->text(), "14,33");
            EXPECT_TRUE(p.Form_Main->parts.JvLabel1->isVisibleTo(p.Form_Main.get()));
            p.endProgram();
        }),
    });
    const auto log = logTexts(*db);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Касса|Назначен Л/Сч \"Ёлкин\". Скидка = 3%, наценка = 20%"),
              log.end());
    const auto boxes = dialogs.texts();
    EXPECT_NE(std::find(boxes.begin(), boxes.end(),
                        "Такой лицевой счёт не найден ! Попробуйте ещё раз или обратитесь к "
                        "администратору."),
              boxes.end());
}

TEST_F(NacenkaScreen, SearchTextNoAccountNameCanHoldEmptiesTheList)
{
    exec(*db, "INSERT INTO LS (KOD, FIO, SUMMA, PERCENT, TIP, TIP_SKIDKI, USE_NAC, PERCENT_NAC) "
              "VALUES (1, 'Иванов', 0, 7, 1, 1, 'N', 0)");
    exec(*db, "INSERT INTO LS (KOD, FIO, SUMMA, PERCENT, TIP, TIP_SKIDKI, USE_NAC, PERCENT_NAC) "
              "VALUES (2, 'Ёлкин', 0, 3, 0, 1, 'Y', 20)");
    // A reader on a Russian layout sends the card's letters as Cyrillic.
    fillStaffSecrets(db->db(), "table\tkod\tlogin\tpassword\tstatus\tcard\n"
                               "LS\t2\t\t\t\tЙЦУКЕН42\n");
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "kassir", "kassir1"); }),
        atMainScreen([](Program &p) { p.Form_Main->parts.BtnLS->click(); }),
        atNacenka([this](Program &p) {
            TForm_Nacenka &n = *p.Form_Nacenka;
            n.PageControl1->setCurrentIndex(1);
            n.CB_Context->click();
            // Typed over the whole field, as a paste replaces a selection.
            auto typeSearch = [&n](const QString &text) {
                n.E_Context->selectAll();
                QTest::sendKeyEvent(QTest::Click, n.E_Context, Qt::Key_unknown, text,
                                    Qt::NoModifier);
                EXPECT_EQ(n.E_Context->text(), text);
                EXPECT_TRUE(QTest::qWaitFor([&] { return !n.Timer_Search.isActive(); }, 3000));
            };
            struct Case
            {
                const char *name;
                const char *text;
            } cases[] = {
                {"an emoji beyond the basic plane", "Ив🍲"},
                {"a sign of the basic plane", "Ив☕"},
                {"a Chinese character", "漢"},
            };
            const std::vector<std::string> boxesBefore = dialogs.texts();
            for (const Case &c : cases) {
                // "Ив" first fills the list with Иванов, so each refused text has a row to empty.
                typeSearch("Ив");
                ASSERT_EQ(n.accounts().size(), 1u) << c.name;
                ASSERT_TRUE(n.Btn_Ok_S->isEnabled()) << c.name;
                typeSearch(QString::fromUtf8(c.text));
                EXPECT_TRUE(n.accounts().empty()) << c.name;
                EXPECT_EQ(n.JvDBGrid2->model()->rowCount(), 0) << c.name;
                EXPECT_FALSE(n.Btn_Ok_S->isEnabled()) << c.name;
                // With the list empty, AssignAccount assigns nothing and shows no box.
                n.AssignAccount();
                EXPECT_FALSE(p.order->pricing.DiscountOn) << c.name;
                EXPECT_EQ(dialogs.texts(), boxesBefore) << c.name << ": no box";
            }
            // A normal search must still work after the refused texts.
            typeSearch("ёлк");
            ASSERT_EQ(n.accounts().size(), 1u) << "the search works on after a refused text";
            EXPECT_TRUE(n.Btn_Ok_S->isEnabled());
            // The account is found by the Cyrillic card text stored for it.
            n.CardScanned("ЙЦУКЕН42");
        }),
        atMainScreen([](Program &p) {
            EXPECT_TRUE(p.order->pricing.DiscountOn);
            EXPECT_EQ(p.order->pricing.AccountKod, 2);
            p.endProgram();
        }),
    });
}

// The accounts list shows its captions and every name whole, long names on more lines, the
// percents only as wide as they need, and nothing off the grid's side.
TEST_F(NacenkaScreen, AccountsListShowsCaptionsAndNamesWhole)
{
    const char *const names[] = {
        "Банкетный зал «Берёзка»", "ООО «Ромашка», договор 15/2024", "Ёлкин",
        "Столовая № 3 при заводе «Красный пролетарий», цех металлоконструкций, корпус Б"};
    int kod = 0;
    // KOD runs from 1 to 4, and every row gets the same percents, 5 and 10.
    for (const char *name : names)
        exec(*db, "INSERT INTO LS (KOD, FIO, SUMMA, PERCENT, TIP, TIP_SKIDKI, USE_NAC, "
                  "PERCENT_NAC) VALUES (" +
                      std::to_string(++kod) + ", '" + name + "', 0, 5, 0, 1, 'Y', 10)");
    runProgram({
        atLogin([](Program &p) { typeLogin(p, "admin", "admin1"); }),
        atMainScreen([](Program &p) { p.Form_Main->parts.BtnLS->click(); }),
        atNacenka([&names](Program &p) {
            TForm_Nacenka &n = *p.Form_Nacenka;
            n.PageControl1->setCurrentIndex(1);
            const QTableView &grid = *n.JvDBGrid2;
            ASSERT_EQ(grid.model()->rowCount(), 4);
            // Lets the view finish its layout before any width is measured.
            QCoreApplication::processEvents(); // the view lays itself out
            const QHeaderView &header = *grid.horizontalHeader();
            const QFontMetrics captionFm(header.font());
            // The header margin counts on both sides of each caption, which gives the least width
            // at which the caption shows whole.
            const int headerMargin =
                header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
            int total = 0;
            // Columns 0 to 2 are the name and the two percents.
            for (int c = 0; c < 3; ++c) {
                const QString caption = grid.model()->headerData(c, Qt::Horizontal).toString();
                EXPECT_GE(header.sectionSize(c),
                          captionFm.horizontalAdvance(caption) + 2 * headerMargin)
                    << caption.toStdString();
                total += header.sectionSize(c);
            }
            EXPECT_LE(total, grid.viewport()->width()) << "no column off the grid";
            // A maximum of 0 means the grid has nothing to scroll sideways.
            EXPECT_EQ(grid.horizontalScrollBar()->maximum(), 0);
            // Names first: the percents no wider than their captions ask.
            for (int c : {1, 2})
                EXPECT_LE(header.sectionSize(c), header.sectionSizeHint(c)) << c;

            const QFontMetrics fm(grid.font());
            // Margin is the text margin a Qt item view leaves on each side of a cell: the focus
            // frame margin plus one pixel.
            const int margin =
                grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
            const int width = grid.columnWidth(0) - 2 * margin;
            for (int r = 0; r < 4; ++r) {
                const QString name = grid.model()->index(r, 0).data().toString();
                // Wraps each name at word breaks within the column's text width; the row must be
                // tall enough for every wrapped line.
                const QRect text = fm.boundingRect(QRect(0, 0, width, 0), Qt::TextWordWrap, name);
                EXPECT_LE(text.width(), width) << name.toStdString();
                EXPECT_LE(text.height(), grid.rowHeight(r)) << name.toStdString() << " in lines";
            }
            // Ensures the longest name really wraps, so the height check covers a name on more
            // than one line.
            EXPECT_GT(fm.horizontalAdvance(QString::fromUtf8(names[3])), width)
                << "the longest name needs more than one line";
            n.Btn_Cancel_S->click();
        }),
        atMainScreen([](Program &p) { p.endProgram(); }),
    });
}
