#include "order/OrderScreenParts.h"

#include "common/Screen.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>

#include <algorithm>

namespace kassa {

namespace {

// The order's lines stay small enough for the panel to show several at once: a line is chosen
// with the bar's arrow buttons, tapping it is a shortcut.
constexpr int GridRowDesignPx = 18;

QPushButton *barButton(QWidget *parent, const char *name, int x, int width, int y, int height,
                       const char *caption, const char *hint)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    b->setGeometry(x, y, width, height);
    b->setToolTip(QString::fromUtf8(hint));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QLabel *label(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setGeometry(x, y, w, h);
    return l;
}

} // namespace

OrderScreenParts::OrderScreenParts(QWidget *screen, const OrderScreenGeometry &g)
    : g_(g)
{
    Panel999 = label(screen, "Panel999", 0, 0, 398, g.panelHeight);
    Panel999->setAutoFillBackground(true);
    QFont total("Arial");
    total.setPixelSize(g.totalFontPx);
    total.setBold(true);
    Panel999->setFont(total);
    Panel999->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    Label1 = label(Panel999, "Label1", 2, 0, 316, 14);
    QFont small("Arial");
    small.setPixelSize(11);
    Label1->setFont(small);
    Label1->hide();
    JvLabel1 = label(Panel999, "JvLabel1", 320, 0, 76, 14);
    JvLabel1->setFont(small);
    JvLabel1->hide();
    Label2 = label(Panel999, "Label2", 2, g.clockY, 120, 16);
    QFont clock("Courier New");
    clock.setPixelSize(13);
    clock.setBold(true);
    Label2->setFont(clock);
    // Whoever takes over the till sees at a glance whose shift the orders go to. It ends at the
    // panel's bottom edge, not below it.
    LabelUser =
        label(Panel999, "LabelUser", 124, g.clockY, 272, std::min(16, g.panelHeight - g.clockY));
    QFont user("Arial");
    user.setPixelSize(13);
    user.setBold(true);
    LabelUser->setFont(user);
    LabelUser->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    GridKassa = new QTableWidget(0, 5, screen);
    GridKassa->setObjectName("GridKassa");
    GridKassa->setGeometry(400, 0, 400, g.panelHeight);
    GridKassa->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridKassa->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridKassa->setSelectionMode(QAbstractItemView::SingleSelection);
    GridKassa->verticalHeader()->hide();
    GridKassa->verticalHeader()->setDefaultSectionSize(GridRowDesignPx);
    GridKassa->setHorizontalHeaderLabels({QString::fromUtf8("Наименование"),
                                          QString::fromUtf8("Цена"),
                                          QString::fromUtf8("Со ск./нац."),
                                          QString::fromUtf8("Кол-во"), QString::fromUtf8("Сумма")});
    GridKassa->setAutoFillBackground(true);

    const int y = g.barY, h = g.barHeight;
    Btn_X = barButton(screen, "Btn_X", 0, 48, y, h, "X", "Х отчёт");
    Btn_Z = barButton(screen, "Btn_Z", 49, 48, y, h, "Z", "Z отчёт");
    BtnKassa = barButton(screen, "BtnKassa", 98, 75, y, h, "Чек", "Закрытие заказа, печать чека");
    BtnLS = barButton(screen, "BtnLS", 174, 75, y, h, "% +/-", "Наценки, скидки, лицевые счета");
    Btn_Kolvo = barButton(screen, "Btn_Kolvo", 250, 75, y, h, "0,00", "Изменить количество");
    Btn05 = barButton(screen, "Btn05", 326, 75, y, h, "0,5", "Количество = 0,5");
    Btn_Down = barButton(screen, "Btn_Down", 402, 48, y, h, "▼", "Следующая строка заказа");
    Btn_Up = barButton(screen, "Btn_Up", 451, 48, y, h, "▲", "Предыдущая строка заказа");
    BtnKod = barButton(screen, "BtnKod", 500, 73, y, h, "код", "Ввод штрихкода вручную");
    BtnMenu = barButton(screen, "BtnMenu", 574, 75, y, h, "Меню",
                        "Список товаров не вошедших на кнопки панелей");
    BtnCancel = barButton(screen, "BtnCancel", 650, 75, y, h, "Сброс", "Сброс заказа");
    Btn_Exit = barButton(screen, "Btn_Exit", 725, 75, y, h, "Выход", "Выход из программы");
    Btn_X->setEnabled(false);
    Btn_Z->setEnabled(false);
    sizeGridColumns();
}

void OrderScreenParts::showUser(const std::string &name)
{
    LabelUser->setText(QString::fromUtf8("Кассир: ") + QString::fromStdString(name));
}

void OrderScreenParts::sizeGridColumns()
{
    // Rows as tall as the design's, on the scaled screen.
    GridKassa->verticalHeader()->setDefaultSectionSize(
        qRound(GridRowDesignPx * orderScreenFactors(programScreenScale()).y));
    // The columns end short of the right edge: room for the vertical scroll bar, and for the
    // corner stop button that stands over the grid's top right corner while the payment screen
    // is open, so that it never covers the sums.
    const int scrollBar =
        GridKassa->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, GridKassa) +
        2 * GridKassa->frameWidth();
    const int w = GridKassa->width() - std::max({20, scrollBar, cornerButtonSide() + 2});
    const double shares[5] = {g_.nameShare, 0.125, 0.125, 0.08, g_.summaShare};
    // The number columns are never narrower than their captions; the name column gives up what
    // they need.
    const QHeaderView *header = GridKassa->horizontalHeader();
    int widths[5];
    int taken = 0;
    for (int c = 1; c < 5; ++c) {
        widths[c] = std::max(static_cast<int>(w * shares[c]), header->sectionSizeHint(c));
        taken += widths[c];
    }
    widths[0] = std::max(static_cast<int>(w * shares[0]), 1);
    if (widths[0] + taken > w)
        widths[0] = std::max(w - taken, 1);
    for (int c = 0; c < 5; ++c)
        GridKassa->setColumnWidth(c, widths[c]);
}

void OrderScreenParts::showRows(const std::vector<GridRow> &rows, int currentRow)
{
    GridKassa->setUpdatesEnabled(false);
    GridKassa->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        for (int c = 0; c < 5; ++c) {
            QTableWidgetItem *item = GridKassa->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                if (c > 0)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                GridKassa->setItem(r, c, item);
            }
            // A press changes a line or two: the rest keep their items untouched, and the
            // selection moves only when its row does.
            if (item->text() != rows[r][c])
                item->setText(rows[r][c]);
        }
    }
    if (currentRow >= 0 && currentRow < GridKassa->rowCount()) {
        if (GridKassa->currentRow() != currentRow ||
            !GridKassa->selectionModel()->isRowSelected(currentRow, {}))
            GridKassa->selectRow(currentRow);
    } else {
        GridKassa->clearSelection();
    }
    GridKassa->setUpdatesEnabled(true);
}

std::vector<QPushButton *> OrderScreenParts::barButtons() const
{
    return {Btn_X,    Btn_Z,  BtnKassa, BtnLS,   Btn_Kolvo, Btn05,
            Btn_Down, Btn_Up, BtnKod,   BtnMenu, BtnCancel, Btn_Exit};
}

} // namespace kassa
