// How the order screens look on real widgets, without a database: a full-screen layout that
// covers displays of any shape, tabs all one tap away, grid captions that show whole, dish
// names in whole lines clear of the quantity button.
#include "common/Screen.h"
#include "db/ScriptRunner.h"
#include "db/Transaction.h"
#include "order/DishCell.h"
#include "order/DishPages.h"
#include "order/OrderScreenParts.h"
#include "payment/Unit_Halt.h"
#include "support/TestDatabase.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <clocale>
#include <gtest/gtest.h>

using namespace kassa;

namespace {

struct ScaleGuard
{
    ScreenScale saved = programScreenScale();
    ~ScaleGuard() { programScreenScale() = saved; }
};

// Captions as a back office writes them, longer than "Раздел1".
const std::array<std::string, TabCount + 1> LongCaptions{
    "",        "Первые блюда", "Вторые блюда",      "Гарниры и соусы", "Салаты и закуски",
    "Напитки", "Выпечка",      "Десерты и сладкое", "Горячие напитки", "Комплексные обеды"};

// An order screen as the layouts build it: the shared parts and the dish tabs at their design
// places, then scaled like the real screens.
struct Screen
{
    QWidget widget;
    OrderScreenParts parts;
    DishPages pages;

    explicit Screen(ButtonLayout layout)
        : parts(&widget, layout == ButtonLayout::P2 ? P2ScreenGeometry : MainScreenGeometry)
        , pages(&widget, layout, 0, layout == ButtonLayout::P2 ? 97 : 110, 800,
                layout == ButtonLayout::P2 ? 461 : 447)
    {
        widget.setGeometry(0, 0, DesignWidth, DesignHeight);
        if (layout == ButtonLayout::P2) {
            QFont tabs("Arial");
            tabs.setPixelSize(19);
            pages.PageControl1->setFont(tabs);
        }
        scaleOrderScreen(&widget);
        parts.sizeGridColumns();
        ButtonSlots buttonSlots{};
        pages.show(buttonSlots, {}, LongCaptions);
        widget.show();
    }
};

struct Display
{
    int width, height;
};
const Display Displays[] = {{800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}};

TEST(OrderScreenLayout, FullScreenCoversTheDisplayAndEveryTabIsOneTapAway)
{
    ScaleGuard guard;
    for (const ButtonLayout layout : {ButtonLayout::P2, ButtonLayout::Main}) {
        for (const Display d : Displays) {
            SCOPED_TRACE(std::to_string(d.width) + "x" + std::to_string(d.height) +
                         (layout == ButtonLayout::P2 ? " full-screen layout" : " window layout"));
            programScreenScale() = computeScreenScale(d.width, d.height, true, true);
            Screen screen(layout);
            EXPECT_EQ(screen.widget.size(), QSize(d.width, d.height));
            const QRect exit = screen.parts.Btn_Exit->geometry();
            EXPECT_NEAR(exit.right() + 1, d.width, 1) << "the bar reaches the right edge";
            EXPECT_NEAR(exit.bottom() + 1, d.height, 1) << "and the bottom";
            EXPECT_NEAR(screen.parts.GridKassa->geometry().right() + 1, d.width, 1);

            QTabBar *bar = screen.pages.PageControl1->tabBar();
            for (QToolButton *arrow : bar->findChildren<QToolButton *>())
                EXPECT_FALSE(arrow->isVisible()) << "no scroll arrows";
            const QFontMetrics fm(bar->font());
            for (int i = 0; i < TabCount; ++i) {
                const QRect tab = bar->tabRect(i);
                EXPECT_GE(tab.left(), 0) << i;
                EXPECT_LE(tab.right(), bar->width()) << "tab " << i + 1 << " on the bar";
                EXPECT_GE(tab.width(), fm.horizontalAdvance(bar->tabText(i)))
                    << "caption " << i + 1 << " whole";
            }
        }
    }
}

TEST(OrderScreenLayout, GridColumnCaptionsShowWhole)
{
    ScaleGuard guard;
    for (const Display d : Displays) {
        for (const bool fullScreen : {false, true}) {
            SCOPED_TRACE(std::to_string(d.width) + "x" + std::to_string(d.height) +
                         (fullScreen ? " full screen" : " window"));
            programScreenScale() = computeScreenScale(d.width, d.height, true, fullScreen);
            Screen screen(ButtonLayout::P2);
            QHeaderView *header = screen.parts.GridKassa->horizontalHeader();
            const QFontMetrics fm(header->font());
            const int margin =
                header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            int total = 0;
            for (int c = 0; c < 5; ++c) {
                const QString caption = screen.parts.GridKassa->horizontalHeaderItem(c)->text();
                EXPECT_GE(header->sectionSize(c), fm.horizontalAdvance(caption) + 2 * margin)
                    << caption.toStdString();
                total += header->sectionSize(c);
            }
            EXPECT_LE(total, screen.parts.GridKassa->width()) << "no column off the grid";
        }
    }
}

// The red stop button stands in the display's top right corner while the payment screen is open
// above the order screen; the grid's sums stay clear of it wherever the screen lies.
TEST(OrderScreenLayout, StopButtonCoversNoSum)
{
    ScaleGuard guard;
    for (const ButtonLayout layout : {ButtonLayout::P2, ButtonLayout::Main}) {
        for (const Display d : Displays) {
            for (const bool fullScreen : {true, false}) {
                SCOPED_TRACE(
                    std::to_string(d.width) + "x" + std::to_string(d.height) +
                    (fullScreen ? " full" : " window") +
                    (layout == ButtonLayout::P2 ? ", full-screen layout" : ", window layout"));
                programScreenScale() = computeScreenScale(d.width, d.height, true, fullScreen);
                Screen screen(layout);
                // As the screens place themselves: the window layout centred across the top.
                const int left =
                    layout == ButtonLayout::Main ? (d.width - screen.widget.width()) / 2 : 0;
                const QTableWidget *grid = screen.parts.GridKassa;
                const QHeaderView *header = grid->horizontalHeader();
                const int x =
                    header->viewport()
                        ->mapTo(&screen.widget, QPoint(header->sectionViewportPosition(4), 0))
                        .x();
                const QRect sums(left + x, grid->y(), header->sectionSize(4), grid->height());
                const QRect stop =
                    TForm_Halt::placeOn(QRect(0, 0, d.width, d.height), TForm_Halt::Corner::Right);
                EXPECT_FALSE(sums.intersects(stop))
                    << "sums x " << sums.left() << ".." << sums.right() << ", button from "
                    << stop.left();
            }
        }
    }
}

TEST(OrderScreenLayout, DishNamesInWholeLinesClearOfTheQuantityButton)
{
    ScaleGuard guard;
    const char *const names[] = {"Чай", "Солянка мясная сборная", "Салат из свежих овощей",
                                 "Котлета по-киевски с картофельным пюре и зелёным горошком",
                                 "Шашлыкизсвининыбезпробелов"};
    for (const ButtonLayout layout : {ButtonLayout::P2, ButtonLayout::Main}) {
        for (const Display d : Displays) {
            for (const bool fullScreen : {true, false}) {
                programScreenScale() = computeScreenScale(d.width, d.height, true, fullScreen);
                for (const char *name : names) {
                    SCOPED_TRACE(
                        std::string(name) + " at " + std::to_string(d.width) + "x" +
                        std::to_string(d.height) + (fullScreen ? " full" : " window") +
                        (layout == ButtonLayout::P2 ? ", full-screen layout" : ", window layout"));
                    DishCell cell(1, layout);
                    scaleOrderScreen(&cell);
                    cell.setDish({101, name, "12р 50к", 12.5, 1, 0}, 0);
                    cell.setQuantity(12.5);
                    cell.show();

                    const QRect memo = cell.Memo->geometry();
                    EXPECT_FALSE(memo.intersects(cell.Button->geometry()))
                        << "the quantity button covers the name";
                    EXPECT_FALSE(memo.intersects(cell.Edit->geometry())) << "nor the price";
                    EXPECT_TRUE(cell.rect().contains(memo));

                    const QFontMetrics fm(cell.Memo->font());
                    const QStringList lines = cell.Memo->text().split('\n');
                    EXPECT_LE(lines.size() * fm.lineSpacing() - fm.leading(), memo.height())
                        << "only whole lines";
                    for (const QString &line : lines)
                        EXPECT_LE(fm.horizontalAdvance(line), memo.width()) << line.toStdString();
                    EXPECT_GE(QFontInfo(cell.Memo->font()).pixelSize(), 9);
                    // The realistic names show in full, broken between words, and a long word
                    // inside itself.
                    const QString shown = cell.Memo->text();
                    if (!QString(name).contains(' ')) {
                        EXPECT_EQ(QString(shown).remove('\n'), QString(name));
                    } else if (QString(name).size() < 30) {
                        EXPECT_EQ(QString(shown).replace('\n', ' '), QString(name));
                    }
                    EXPECT_EQ(cell.name(), QString(name));
                }
            }
        }
    }
}

// The tests run as the Russian station of the demo (LANG=ru_RU.UTF-8), the C library's numbers
// included, so that a number reaching the server through the process locale would show in the
// tests against the server.
TEST(OrderScreenLayout, SuitesRunUnderTheRussianLocale)
{
    EXPECT_EQ(QLocale::system().name(), "ru_RU");
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

// The demo menu shows the pictures feature of the window layout: its pictures are bitmaps the
// cells take, at the size of the picture area.
TEST(OrderScreenLayout, DemoMenuPicturesShowOnTheirCells)
{
    test::TestDatabase t;
    runScript(t.db(), test::readSqlFile("demo.sql"));
    Transaction read(t.db(), TransactionParams::read());
    int pictures = 0;
    for (const CellRow &row : loadCellRows(read, ButtonLayout::Main)) {
        if (row.image.empty())
            continue;
        ++pictures;
        DishCell cell(row.cell, ButtonLayout::Main);
        const ButtonSlot slot{row.kod,  row.name,    PriceText(row.cena),
                              row.cena, row.section, row.maxPercent};
        EXPECT_NO_THROW(cell.setDish(slot, row.colour, row.image)) << row.name;
        EXPECT_FALSE(cell.Image->isHidden()) << row.name;
        EXPECT_EQ(cell.Image->pixmap().size(), QSize(55, 55)) << row.name;
        EXPECT_EQ(cell.Memo->x(), 61) << "the name right of the picture";
        if (row.cell == 1) { // read under the Russian locale, the price keeps its kopecks
            EXPECT_EQ(cell.Edit->text(), "78р 50к");
        }
    }
    EXPECT_GE(pictures, 4);
}

} // namespace
