#include "order/DishPages.h"

#include "order/DishCell.h"

#include <QTabWidget>

namespace kassa {

DishPages::DishPages(QWidget *screen, ButtonLayout layout_, int x, int y, int width, int height)
    : layout(layout_)
{
    PageControl1 = new QTabWidget(screen);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(x, y, width, height);
    PageControl1->setFocusPolicy(Qt::NoFocus);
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
    PageControl1->setCurrentIndex(0);
}

} // namespace kassa
