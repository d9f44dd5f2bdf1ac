// Every control a cashier taps is a fingertip across on a 1024 x 768 display, in both order
// layouts and both display modes, on every screen the cashier reaches from the login on: buttons,
// tick boxes, tabs, scroll bars, list rows and the login list. None is cut by the screen it sits
// on, and no screen is pushed off the display.
#include "common/LocalSettings.h"
#include "common/Screen.h"
#include "db/ScriptRunner.h"
#include "order/Unit_Clear.h"
#include "order/Unit_Spisok.h"
#include "payment/Unit_Halt.h"
#include "payment/Unit_ItogTalon.h"
#include "payment/Unit_Sdacha.h"
#include "payment/Unit_Talon.h"
#include "pricing/Unit_Nacenka.h"
#include "pricing/Unit_Section.h"
#include "support/BuildPaths.h"
#include "support/ProgramFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <fstream>
#include <set>

using namespace kassa;
using namespace kassa::test;

// The 1024 x 768 display the suite runs on, for the screen tests' main.
extern "C" const char *kassaTestDisplayConfig()
{
    return kassa::test::built::displayConfig1024;
}

namespace {

// Below this, in pixels of the display, a fingertip misses.
constexpr int MinTapPx = 40;

std::string nameOf(const QWidget *w)
{
    std::string path;
    for (const QWidget *at = w; at; at = at->parentWidget()) {
        const QString name = at->objectName();
        if (!name.isEmpty())
            path = name.toStdString() + (path.empty() ? "" : "/" + path);
    }
    return (path.empty() ? std::string("(unnamed)") : path) + " (" + w->metaObject()->className() +
           ")";
}

// What is wrong with the tap targets on one screen, each line naming the widget.
class TapCheck
{
public:
    explicit TapCheck(std::string screen)
        : screen_(std::move(screen))
    {
    }

    void side(const QWidget *w, QSize size, const char *what)
    {
        if (std::min(size.width(), size.height()) < MinTapPx)
            fail(w, std::string(what) + " " + std::to_string(size.width()) + "x" +
                        std::to_string(size.height()));
    }
    // A part of `w` lies inside `w`, and `w` inside every widget it sits on.
    void whole(const QWidget *w, QRect part, const char *what)
    {
        if (!w->rect().contains(part))
            fail(w, std::string(what) + " cut by its own edges");
    }
    void notCut(const QWidget *w)
    {
        for (const QWidget *up = w->parentWidget(); up; up = up->parentWidget()) {
            const QRect inUp(w->mapTo(up, QPoint(0, 0)), w->size());
            if (!up->rect().contains(inUp)) {
                fail(w, "cut by " + nameOf(up));
                return;
            }
            if (up->isWindow())
                return;
        }
    }
    void onDisplay(const QWidget *window)
    {
        const QRect display = QGuiApplication::primaryScreen()->geometry();
        if (!display.contains(window->frameGeometry()))
            fail(window, "off the display");
    }

    // Every tappable widget of `window` that is shown, and `alsoHidden` ones that other staff or
    // settings show.
    void screen(QWidget *window, const std::vector<QWidget *> &alsoHidden = {})
    {
        onDisplay(window);
        std::vector<QWidget *> widgets{window};
        for (QWidget *w : window->findChildren<QWidget *>())
            widgets.push_back(w);
        const std::set<QWidget *> extra(alsoHidden.begin(), alsoHidden.end());
        for (QWidget *w : widgets)
            if (w->isVisible() || extra.count(w))
                widget(w);
    }

    void widget(QWidget *w)
    {
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            side(b, b->size(), "button");
            notCut(b);
            const bool check = qobject_cast<QCheckBox *>(b) != nullptr;
            if (check || qobject_cast<QRadioButton *>(b)) {
                QStyleOptionButton option;
                option.initFrom(b);
                const QRect box = b->style()->subElementRect(
                    check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option,
                    b);
                side(b, box.size(), "tick box");
                whole(b, box, "tick box");
            }
        }
        if (auto *bar = qobject_cast<QTabBar *>(w)) {
            notCut(bar);
            for (int i = 0; i < bar->count(); ++i) {
                const std::string tab = "tab \"" + bar->tabText(i).toStdString() + "\"";
                side(bar, bar->tabRect(i).size(), tab.c_str());
                whole(bar, bar->tabRect(i), tab.c_str());
            }
        }
        if (auto *scroll = qobject_cast<QScrollBar *>(w)) {
            const int across =
                scroll->orientation() == Qt::Vertical ? scroll->width() : scroll->height();
            side(scroll, {across, across}, "scroll bar");
            notCut(scroll);
        }
        // A header is no target: the columns are not sorted by a tap.
        auto *view = qobject_cast<QAbstractItemView *>(w);
        if (view && !qobject_cast<QHeaderView *>(view)) {
            notCut(view);
            // The bar it shows once its rows fill it: its width is the style's, whether shown
            // now or not.
            side(view, view->verticalScrollBar()->sizeHint(), "its scroll bar");
            rows(view);
        }
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            side(combo, combo->size(), "combo box");
            notCut(combo);
            if (combo->isEditable()) {
                QStyleOptionComboBox option;
                option.initFrom(combo);
                option.editable = true;
                option.subControls = QStyle::SC_All;
                const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                                   QStyle::SC_ComboBoxArrow, combo);
                side(combo, arrow.size(), "drop-down arrow");
                whole(combo, arrow, "drop-down arrow");
            }
            rows(combo->view());
        }
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            if (!edit->isReadOnly() && (edit->focusPolicy() & Qt::ClickFocus) &&
                !qobject_cast<QComboBox *>(edit->parentWidget())) {
                side(edit, edit->size(), "field");
                notCut(edit);
            }
        }
    }

    void rows(QAbstractItemView *view)
    {
        // The order's lines keep the design's height, so that the panel above the dishes shows
        // several of them: a line is chosen with the bar's arrow buttons, a tap on it is a
        // shortcut. Their height follows the screen's scale all the same.
        if (view->objectName() == "GridKassa") {
            const int designRow = qRound(18 * orderScreenFactors(programScreenScale()).y);
            if (qobject_cast<QTableView *>(view)->verticalHeader()->defaultSectionSize() !=
                designRow)
                fail(view, "rows not scaled with the screen");
            return;
        }
        const QAbstractItemModel *model = view->model();
        const int count = model ? model->rowCount(view->rootIndex()) : 0;
        if (auto *table = qobject_cast<QTableView *>(view)) {
            if (count == 0)
                side(view, {view->width(), table->verticalHeader()->defaultSectionSize()}, "row");
            for (int r = 0; r < count; ++r)
                if (!table->isRowHidden(r))
                    side(view, {view->width(), table->rowHeight(r)}, "row");
            return;
        }
        for (int r = 0; r < count; ++r)
            side(view, {view->width(), view->sizeHintForRow(r)}, "row");
    }

    const std::vector<std::string> &failures() const { return failures_; }

private:
    void fail(const QWidget *w, const std::string &what)
    {
        const std::string line = screen_ + ": " + nameOf(w) + ": " + what;
        if (std::find(failures_.begin(), failures_.end(), line) == failures_.end())
            failures_.push_back(line);
    }

    std::string screen_;
    std::vector<std::string> failures_;
};

class TouchTargetsTest : public ProgramFixture
{
protected:
    // The demo database, with the payment screen's optional parts shown.
    static void seedDemo(TestDatabase &t)
    {
        runScript(t.db(), readSqlFile("demo.sql"));
        fillStaffSecrets(t.db(), readSqlFile("demo-secrets.tsv"));
        exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('KassaSumma')");
        exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('KassaTalon')");
    }
    void useRegistrar()
    {
        fs::copy_file(kassa::test::built::fprnPlugin, folder / "AddIn.FprnM45.so",
                      fs::copy_options::overwrite_existing);
        std::ofstream(folder / "fprn-emulator-state.txt") << "session_opened=1\n";
    }

    // Checks one screen and keeps what it found.
    void check(const std::string &screen, QWidget *window,
               const std::vector<QWidget *> &alsoHidden = {})
    {
        TapCheck c(layout + ", " + screen);
        c.screen(window, alsoHidden);
        found.insert(found.end(), c.failures().begin(), c.failures().end());
        seen.insert(screen);
    }

    static QWidget *orderScreen(Program &p)
    {
        if (p.Form_P2 && p.Form_P2->isVisible())
            return p.Form_P2.get();
        return p.Form_Main.get();
    }
    static OrderScreenParts &parts(Program &p)
    {
        return p.Form_P2 && p.Form_P2->isVisible() ? p.Form_P2->parts : p.Form_Main->parts;
    }

    std::string layout;
    std::vector<std::string> found;
    std::set<std::string> seen;
};

TEST_F(TouchTargetsTest, EveryTapTargetIsAFingertipAcrossOnEveryScreen)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 768))
        << "the suite runs on a display of 1024 x 768";
    TestDatabase t;
    seedDemo(t);
    useDatabase(t);
    struct Case
    {
        const char *name;
        bool windowLayout; // the order screen with pictures, or the full-screen one
        bool fullScreen;   // screen.txt
    };
    const Case cases[] = {{"window layout, windowed", true, false},
                          {"window layout, full screen", true, true},
                          {"full-screen layout, windowed", false, false},
                          {"full-screen layout, full screen", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        layout = c.name;
        exec(t, "DELETE FROM MY_PARAM WHERE NAME_PARAM = 'ff2'");
        if (c.windowLayout)
            exec(t, "INSERT INTO MY_PARAM (NAME_PARAM) VALUES ('ff2')");
        writeScreenFull(folder, c.fullScreen);
        useRegistrar();
        seen.clear();

        runProgram({
            atLogin([this](Program &p) {
                TForm_Vhod &login = *p.Form_Vhod;
                login.ELogin->showPopup();
                check("login", &login);
                login.ELogin->hidePopup();
                typeLogin(p, "kassir", "kassir1");
            }),
            // From the order screen the cashier opens each screen in turn; each step below
            // checks one and closes it, and the order screen goes on with the next.
            {[](Program &p) { return orderScreen(p); },
             [this](Program &p) {
                 check("order screen", orderScreen(p));
                 p.Form_Main->PressDishButton(1);
                 p.Form_Main->ReleaseDishButton(1);
                 OrderScreenParts &bar = parts(p);
                 bar.Btn_Kolvo->click();
                 bar.BtnLS->click();
                 bar.BtnMenu->click();
                 bar.BtnKassa->click();
                 check("order screen with a line", orderScreen(p));
                 bar.BtnCancel->click();
                 p.endProgram();
             }},
            at(&Program::Form_Klava,
               [this](Program &p) {
                   check("keypad", p.Form_Klava.get());
                   p.Form_Klava->reject();
               }),
            at(&Program::Form_Nacenka,
               [this](Program &p) {
                   TForm_Nacenka &markups = *p.Form_Nacenka;
                   check("markups", &markups);
                   markups.PageControl1->setCurrentIndex(1);
                   check("accounts", &markups);
                   markups.PageControl1->setCurrentIndex(0);
                   // As its button does while markups go by lines.
                   markups.Form_Section->exec();
                   markups.reject();
               }),
            {[](Program &p) { return static_cast<QWidget *>(p.Form_Nacenka->Form_Section.get()); },
             [this](Program &p) {
                 check("sections", p.Form_Nacenka->Form_Section.get());
                 p.Form_Nacenka->Form_Section->reject();
             }},
            at(&Program::Form_Spisok,
               [this](Program &p) {
                   check("goods list", p.Form_Spisok.get());
                   p.Form_Spisok->reject();
               }),
            at(&Program::Form_Sdacha,
               [this](Program &p) {
                   TForm_Sdacha &pay = *p.Form_Sdacha;
                   // The no-receipt tick box is an administrator's.
                   check("payment", &pay, {pay.CB_NoPrintCheck});
                   // Who is at the till stays in sight above it, unless it can go no lower.
                   const QLabel *user = parts(p).LabelUser;
                   const QRect userAt(user->mapToGlobal(QPoint(0, 0)), user->size());
                   const int displayBottom = QGuiApplication::primaryScreen()->geometry().bottom();
                   EXPECT_TRUE(!pay.frameGeometry().intersects(userAt) ||
                               pay.frameGeometry().bottom() == displayBottom)
                       << "the payment screen covers the cashier's name";
                   for (TForm_Halt *halt : {p.Form_Halt1.get(), p.Form_Halt2.get()})
                       check("stop button", halt);
                   pay.Btn_Talon->click();
                   pay.reject();
               }),
            at(&Program::Form_Talon,
               [this](Program &p) {
                   check("coupons", p.Form_Talon.get());
                   p.Form_Talon->keys->Btn_One->click();
                   p.Form_Talon->Btn_Check->click();
                   p.Form_Talon->reject();
               }),
            at(&Program::Form_ItogTalon,
               [this](Program &p) {
                   check("coupon total", p.Form_ItogTalon.get());
                   p.Form_ItogTalon->reject();
               }),
            at(&Program::Form_Clear,
               [this](Program &p) {
                   check("supervised reset", p.Form_Clear.get());
                   p.Form_Clear->BitBtn2->click();
               }),
        });
        const std::set<std::string> screens{
            "login",           "order screen", "keypad",       "markups",
            "accounts",        "sections",     "goods list",   "payment",
            "stop button",     "coupons",      "coupon total", "order screen with a line",
            "supervised reset"};
        EXPECT_EQ(seen, screens) << "every screen was reached";
        std::string report;
        for (const std::string &line : found)
            report += "\n  " + line;
        EXPECT_TRUE(found.empty()) << "tap targets under " << MinTapPx << " px:" << report;
        found.clear();
    }
}

} // namespace
