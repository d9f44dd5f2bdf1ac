#include "order/DishPages.h"

#include "order/DishCell.h"

#include <QFontInfo>
#include <QTabBar>
#include <QTabWidget>

namespace kassa {

DishPages::DishPages(QWidget *screen, ButtonLayout layout_, int x, int y, int width, int height)
    : layout(layout_)
{
    PageControl1 = new QTabWidget(screen);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(x, y, width, height);
    PageControl1->setFocusPolicy(Qt::NoFocus);
    // Every tab one tap away: no scroll arrows, the tabs share the whole width.
    PageControl1->setUsesScrollButtons(false);
    PageControl1->tabBar()->setExpanding(true);
    PageControl1->setElideMode(Qt::ElideRight);
    std::array<QWidget *, TabCount + 1> tabs{};
    for (int k = 1; k <= TabCount; ++k) {
        tabs[k] = new QWidget;
        tabs[k]->setObjectName(QString("TabSheet%1").arg(k));
        PageControl1->addTab(tabs[k], QString::fromUtf8("Раздел%1").arg(k));
    }
    const int count = cellCount(layout);
    cells.assign(count + 1, nullptr);
    for (int n = 1; n <= count; ++n)
        cells[n] = new DishCell(n, layout, tabs[tabOfCell(n, layout)]);
}

void DishPages::clearAll()
{
    for (size_t n = 1; n < cells.size(); ++n) {
        cells[n]->clearDish();
        cells[n]->clearQuantity();
    }
}

void DishPages::show(const ButtonSlots &buttonSlots, const std::vector<CellRow> &rows,
                     const std::array<std::string, TabCount + 1> &captions)
{
    const bool pictures = cellDesign(layout).pictures;
    for (const CellRow &row : rows)
        cells[row.cell]->setDish(buttonSlots[row.cell], row.colour,
                                 pictures ? row.image : std::string());
    for (int k = 1; k <= TabCount; ++k)
        PageControl1->setTabText(k - 1, QString::fromStdString(captions[k]));
    fitTabCaptions();
    PageControl1->setCurrentIndex(0);
}

// Long captions first get a smaller font, down to a floor, so that all nine stay whole; only
// beyond it are they shortened.
void DishPages::fitTabCaptions()
{
    QTabBar *bar = PageControl1->tabBar();
    QFont font = PageControl1->font();
    bar->setFont(font);
    const int available = PageControl1->width();
    const int minimumPx = 9;
    // The bar's size hint is every tab at its own hint, side by side.
    auto needed = [bar] { return bar->sizeHint().width(); };
    int size = QFontInfo(font).pixelSize();
    while (needed() > available && size > minimumPx) {
        --size;
        font.setPixelSize(size);
        bar->setFont(font);
    }
}

} // namespace kassa
