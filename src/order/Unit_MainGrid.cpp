// Form_Main: the order's lines in the grid, its totals, and the line the cashier picks there.
#include "order/Unit_Main.h"

#include "order/DishPages.h"
#include "pricing/Accounts.h"
#include "pricing/LinePricing.h"
#include "pricing/NumberFormat.h"
#include "startup/TillContext.h"

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

namespace kassa {

void TForm_Main::RecalcOrderTotals()
{
    OrderSession &order = session();
    const OrderPricingState &pricing = order.pricing;
    std::vector<OrderSession::PricedLine> priced;
    order.recalc(&priced);

    const bool markupLine = pricing.OrderMarkupPercent >= 1 &&
                            till_.settings.pricing.MarkupMode == MarkupMode::WholeOrder;
    const QString markupText = QString::fromStdString(
        std::to_string(pricing.OrderMarkupPercent) + "% " + pricing.OrderMarkupName +
        ", сумма: " + formatFixed(pricing.OrderMarkupSum, 2));
    const QString totalText = QString::fromStdString(formatFixed(order.due(), 2));
    // The account's line follows the discount wherever it is switched off, never left stale.
    const QString discountText = QString::fromStdString(discountLabelText(pricing.DiscountPercent));
    for (OrderScreenParts *p : allParts()) {
        p->Label1->setText(markupText);
        p->Label1->setVisible(markupLine);
        p->Panel999->setText(totalText);
        p->JvLabel1->setText(pricing.DiscountOn ? discountText : QString());
        p->JvLabel1->setVisible(pricing.DiscountOn);
    }
    refreshGrids(priced);
}

void TForm_Main::refreshGrids()
{
    refreshGrids(session().pricedLines());
}

void TForm_Main::refreshGrids(const std::vector<OrderSession::PricedLine> &lines)
{
    std::vector<GridRow> rows;
    rows.reserve(lines.size());
    const int current = cursorRow();
    const auto same = [](const OrderSession::PricedLine &a, const OrderSession::PricedLine &b) {
        return a.line == b.line && a.price.MY_CENA == b.price.MY_CENA &&
               a.price.SUMMA == b.price.SUMMA;
    };
    std::vector<ShownRow> shown;
    shown.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const OrderSession::PricedLine &l = lines[i];
        if (i < shownRows_.size() && same(shownRows_[i].from, l)) {
            shown.push_back(std::move(shownRows_[i]));
        } else {
            shown.push_back({l,
                             {QString::fromStdString(l.line.NAME),
                              QString::fromStdString(formatFixed(l.line.CENA, 2)),
                              QString::fromStdString(formatFixed(l.price.MY_CENA, 2)),
                              QString::fromStdString(formatUpTo(l.line.KOLVO.value_or(0), 3)),
                              QString::fromStdString(formatFixed(l.price.SUMMA, 2))}});
        }
        rows.push_back(shown.back().texts);
    }
    shownRows_ = std::move(shown);
    refreshingGrid_ = true;
    const int rowsBefore = partsInUse().GridKassa->rowCount();
    partsInUse().showRows(rows, current);
    refreshingGrid_ = false;
    // A grid that loses rows while scrolled repaints what it scrolls, and the tab captions
    // under it were left half painted: they are drawn again.
    if (partsInUse().GridKassa->rowCount() < rowsBefore)
        pagesInUse().PageControl1->tabBar()->update();
}

// The grid shows the lines in table order, so the cursor's row is its place in that order.
int TForm_Main::cursorRow()
{
    DbfView &TKassa = session().tables.TKassa;
    if (TKassa.isEmpty())
        return -1;
    const DbfBookmark mark = TKassa.bookmark();
    int row = 0;
    for (TKassa.first(); TKassa.bookmark() != mark; ++row) {
        TKassa.next();
        if (TKassa.eof()) {
            row = -1;
            break;
        }
    }
    TKassa.gotoBookmark(mark);
    return row;
}

// A row the cashier taps is the current line: "Кол-во", "0,5" and the arrows work on it.
void TForm_Main::selectLine(int row)
{
    if (refreshingGrid_ || row < 0)
        return;
    DbfView &TKassa = session().tables.TKassa;
    if (TKassa.isEmpty())
        return;
    TKassa.first();
    for (int r = 0; r < row && !TKassa.eof(); ++r)
        TKassa.next();
}

} // namespace kassa
