#include "order/Unit_Main.h"

#include "common/Dialogs.h"
#include "common/LocalSettings.h"
#include "common/Screen.h"
#include "db/EventLog.h"
#include "db/Query.h"
#include "db/Transaction.h"
#include "order/DishCell.h"
#include "order/Unit_Clear.h"
#include "order/Unit_Klava.h"
#include "order/Unit_P2.h"
#include "order/Unit_Spisok.h"
#include "pricing/LinePricing.h"
#include "pricing/NumberFormat.h"
#include "pricing/Unit_Nacenka.h"
#include "startup/TillContext.h"
#include "startup/Unit_Base.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <algorithm>
#include <map>

namespace kassa {

namespace {

OrderDish dishOfSlot(const ButtonSlot &slot)
{
    return {slot.Kod, slot.Name, slot.Cena, slot.Section, slot.MaxPercent};
}

} // namespace

TForm_Main::TForm_Main(TillContext &till)
    : QWidget(nullptr, Qt::FramelessWindowHint)
    , parts(this, MainScreenGeometry)
    , pages(this, ButtonLayout::Main, 0, 110, 800, 447)
    , till_(till)
{
    setObjectName("Form_Main");
    setGeometry(0, 0, DesignWidth, DesignHeight);
    setWindowTitle(QString::fromUtf8(ApplicationTitle));

    // A local file that cannot be read or written costs its own setting, never the start: the
    // box says why, and the missing file's default stands.
    till_.guard([&] { till_.printPage = readPrintPageParams(till_.folder); });

    // The display mode in force is the file's, at every start, not only at the one that
    // created it.
    till_.guard([&] { ensureScreenFile(till_.folder); });
    till_.guard([&] { till_.flags.FullScreenMode = readScreenFull(till_.folder); });
    // Screens are scaled only when the toolkit laid this one out at its design size.
    const QScreen *display = QGuiApplication::primaryScreen();
    const QSize size = display ? display->geometry().size() : QSize(DesignWidth, DesignHeight);
    programScreenScale() = computeScreenScale(
        size.width(), size.height(), parts.Panel999->height() == MainScreenGeometry.panelHeight,
        till_.flags.FullScreenMode);
    // No display-mode switch here: "FULL" stretches this design frameless over the whole
    // display instead.
    scaleOrderScreen(this);
    parts.sizeGridColumns();
    move((size.width() - width()) / 2, 0);

    till_.guard([&] { ensureNetFile(till_.folder); });
    ButtonSlots = {};
    setOrderLook(false);

    connectBar(parts);
    connectCodeEntry();
    connect(parts.GridKassa, &QTableWidget::currentCellChanged, this,
            [this](int row) { till_.guard([&] { selectLine(row); }); });
    for (size_t n = 1; n < pages.cells.size(); ++n) {
        DishCell *cell = pages.cells[n];
        connect(cell, &DishCell::pressed, this,
                [this](int k) { till_.guard([&] { PressDishButton(k); }); });
        connect(cell, &DishCell::released, this,
                [this](int k) { till_.guard([&] { ReleaseDishButton(k); }); });
        connect(cell, &DishCell::quantityClicked, this,
                [this](int k) { till_.guard([&] { Button1Click(k); }); });
    }
}

TForm_Main::~TForm_Main() = default;

void TForm_Main::connectBar(OrderScreenParts &bar)
{
    QObject *context = this;
    auto guarded = [this](auto fn) { return [this, fn] { till_.guard(fn); }; };
    connect(bar.Btn_Kolvo, &QPushButton::clicked, context, guarded([this] { Btn_KolvoClick(); }));
    connect(bar.Btn05, &QPushButton::clicked, context, guarded([this] { Btn05Click(); }));
    connect(bar.Btn_Down, &QPushButton::clicked, context, guarded([this] { Btn_DownClick(); }));
    connect(bar.Btn_Up, &QPushButton::clicked, context, guarded([this] { Btn_UpClick(); }));
    connect(bar.BtnCancel, &QPushButton::clicked, context, guarded([this] { BtnCancelClick(); }));
    connect(bar.BtnKassa, &QPushButton::clicked, context, guarded([this] { BtnKassaClick(); }));
    connect(bar.BtnLS, &QPushButton::clicked, context, guarded([this] { BtnLSClick(); }));
    connect(bar.Btn_X, &QPushButton::clicked, context, guarded([this] {
                if (xReport)
                    xReport();
            }));
    connect(bar.Btn_Z, &QPushButton::clicked, context, guarded([this] {
                if (zReport)
                    zReport();
            }));
    connect(bar.Btn_Exit, &QPushButton::clicked, context, guarded([this] { Btn_ExitClick(); }));
    connect(bar.BtnKod, &QPushButton::clicked, context,
            [this] { till_.guard([this] { BtnKodClick(); }); });
    connect(bar.BtnMenu, &QPushButton::clicked, context,
            [this] { till_.guard([this] { BtnMenuClick(); }); });
}

void TForm_Main::showOrderScreen()
{
    const bool fiscalButtons = till_.settings.fiskal;
    parts.Btn_X->setEnabled(fiscalButtons);
    parts.Btn_Z->setEnabled(fiscalButtons);
    parts.showUser(till_.login.CurrentUserName);
    if (till_.flags.FullScreenMode)
        showFullScreen();
    else
        show();
}

void TForm_Main::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    till_.flags.ScreenShown = true;
}

// Closing the window any way (the window manager's close, Alt+F4) is the exit button: refused
// while an order is open, asked otherwise; the program's own ending always closes.
void TForm_Main::closeEvent(QCloseEvent *event)
{
    // The exit button's own close() does nothing while this close is going on; its answer is
    // taken here.
    if (!till_.ending() && !exitApproved_)
        till_.guard([this] { Btn_ExitClick(); });
    if (!till_.ending() && !exitApproved_) {
        event->ignore();
        return;
    }
    event->accept();
    till_.endProgram();
}

void TForm_Main::loadMenuTables(Transaction &read)
{
    Query q(read, MenuStatement);
    std::vector<DbfLine> menu;
    // Columns by their place in the statement: thousands of rows pass here at start.
    enum
    {
        Kod,
        Name,
        Cena,
        Status,
        SKod,
        Section,
        MaxPercent
    };
    for (q.open(); !q.eof(); q.next()) {
        DbfLine line;
        line.KOD = static_cast<int32_t>(q.field(Kod).asInt64());
        line.NAME = q.field(Name).asText();
        line.CENA = q.field(Cena).asDouble();
        line.S_KOD = q.field(SKod).asText();
        line.SECTION = q.field(Section).asInt();
        line.PERCENT2 = q.field(MaxPercent).asInt();
        menu.push_back(std::move(line));
    }
    session().tables.appendMenu(menu);
}

void TForm_Main::BuildMainLayout(Transaction &read)
{
    buildDishCells(read, pages);
}

void TForm_Main::buildDishCells(Transaction &read, DishPages &cells)
{
    const std::vector<CellRow> rows = loadCellRows(read, cells.layout);
    fillSlots(ButtonSlots, rows, till_.settings.NAME_RUB, till_.settings.NAME_KOP);
    cells.clearAll();
    const auto captions = loadTabCaptions(read, cells.layout);
    cells.show(ButtonSlots, rows, captions);
    if (links.list)
        links.list->setSectionCaptions(captions);
    // What has a cell leaves the list of dishes without one: each row takes out the first
    // remaining record of its dish, done here in one walk instead of a walk per row.
    std::map<int32_t, int> pending;
    for (const CellRow &row : rows)
        ++pending[static_cast<int32_t>(row.kod)];
    DbfView &TMenu = session().tables.TMenu;
    for (TMenu.first(); !pending.empty() && !TMenu.isEmpty() && !TMenu.eof();) {
        const auto it = pending.find(static_cast<int32_t>(TMenu.currentKod()));
        if (it == pending.end()) {
            TMenu.next();
            continue;
        }
        TMenu.deleteCurrent();
        if (--it->second == 0)
            pending.erase(it);
    }
}

ButtonLayout TForm_Main::layoutInUse() const
{
    return till_.flags.UseP2Layout ? ButtonLayout::P2 : ButtonLayout::Main;
}

DishCell *TForm_Main::cellInUse(int n) const
{
    if (till_.flags.UseP2Layout)
        return links.p2->pages.cell(n);
    return pages.cell(n);
}

std::vector<OrderScreenParts *> TForm_Main::allParts() const
{
    std::vector<OrderScreenParts *> all{const_cast<OrderScreenParts *>(&parts)};
    if (links.p2)
        all.push_back(&links.p2->parts);
    return all;
}

DishPages &TForm_Main::pagesInUse() const
{
    if (till_.flags.UseP2Layout && links.p2)
        return links.p2->pages;
    return const_cast<DishPages &>(pages);
}

// The layout is fixed for the run: only its screen is ever shown, so only its grid is kept.
OrderScreenParts &TForm_Main::partsInUse() const
{
    if (till_.flags.UseP2Layout && links.p2)
        return links.p2->parts;
    return const_cast<OrderScreenParts &>(parts);
}

void TForm_Main::setOrderLook(bool open)
{
    const QPalette::ColorRole role = open ? QPalette::Base : QPalette::Button;
    for (OrderScreenParts *p : allParts()) {
        QPalette pal = p->Panel999->palette();
        pal.setColor(QPalette::Window, pal.color(role));
        p->Panel999->setPalette(pal);
        QPalette grid = p->GridKassa->palette();
        grid.setColor(QPalette::Base, grid.color(role));
        p->GridKassa->setPalette(grid);
        p->Panel999->setText({});
    }
}

void TForm_Main::clearDishQuantities()
{
    for (int n = 1; n <= cellCount(layoutInUse()); ++n)
        if (DishCell *cell = cellInUse(n))
            cell->clearQuantity();
    for (OrderScreenParts *p : allParts()) {
        p->JvLabel1->clear();
        p->JvLabel1->hide();
    }
}

// The total keeps its text: it shows the change next.
void TForm_Main::showOrderClosed()
{
    for (OrderScreenParts *p : allParts()) {
        QPalette total = p->Panel999->palette();
        total.setColor(QPalette::Window, total.color(QPalette::Button));
        p->Panel999->setPalette(total);
        QPalette grid = p->GridKassa->palette();
        grid.setColor(QPalette::Base, grid.color(QPalette::Button));
        p->GridKassa->setPalette(grid);
    }
}

void TForm_Main::hideMarkupLine()
{
    for (OrderScreenParts *p : allParts())
        p->Label1->hide();
}

OrderSession &TForm_Main::session() const
{
    return *links.order;
}

// A dish cell of the window layout checks at every press that the shift and its menu are still
// the ones the screen was built for, and ends the program when not; the full-screen layout asks
// only for an open shift when it opens an order, and stays. A code, a scan or the goods list
// end the program on a closed shift. The write transaction is rolled back before the box.
bool TForm_Main::shiftAllowsDish(bool fromCell)
{
    const bool window = fromCell && !till_.flags.UseP2Layout;
    const ShiftState state =
        session().shift(window ? std::optional<int64_t>(till_.login.CurrentMenuKod) : std::nullopt);
    if (state == ShiftState::Open)
        return true;
    links.base->TransactionWrite.rollbackQuietly();
    till_.dialogs.information(state == ShiftState::NotOpen ? NoShiftText : MenuReplacedText);
    if (!fromCell || window)
        till_.endProgram();
    return false;
}

void TForm_Main::PressDishButton(int n)
{
    DishCell *cell = cellInUse(n);
    cell->setPressedLook(true);
    if (ButtonSlots[n].Kod != 0)
        ChangeDishQuantity(n, +1);
}

void TForm_Main::ReleaseDishButton(int n)
{
    cellInUse(n)->setPressedLook(false);
}

void TForm_Main::Button1Click(int n)
{
    const int64_t kod = ButtonSlots[n].Kod;
    if (kod == 0)
        return;
    // Taking a portion off a dish the order does not hold would add one: the button should
    // not have been showing at all.
    const std::vector<DbfLine> lines = session().tables.TKassa.lines();
    if (!session().isOpen() ||
        std::none_of(lines.begin(), lines.end(), [&](const DbfLine &l) { return l.KOD == kod; })) {
        showDishQuantity(kod, 0);
        return;
    }
    ChangeDishQuantity(n, -1);
}

// Every cell of the dish shows its quantity in the order, whichever of them was pressed.
void TForm_Main::showDishQuantity(int64_t kod, double kolvo)
{
    if (kod == 0)
        return;
    for (int n = 1; n <= cellCount(layoutInUse()); ++n) {
        if (ButtonSlots[n].Kod != kod)
            continue;
        if (kolvo > 0)
            cellInUse(n)->setQuantity(kolvo);
        else
            cellInUse(n)->clearQuantity();
    }
}

void TForm_Main::ChangeDishQuantity(int n, int delta)
{
    OrderSession &order = session();
    const ButtonSlot slot = ButtonSlots[n];
    order.restartWrite();
    if (!order.isOpen()) {
        if (!shiftAllowsDish(true)) {
            if (till_.flags.UseP2Layout && !till_.ending())
                ReleaseDishButton(n);
            return;
        }
        order.open(OpenedBy::DishCell, till_.login);
        setOrderLook(true);
    }
    if (!till_.flags.UseP2Layout && !shiftAllowsDish(true))
        return;
    const double q = order.changePortions(dishOfSlot(slot), delta, LogSum::Fixed2);
    showDishQuantity(slot.Kod, q);
    RecalcOrderTotals();
}

void TForm_Main::Btn05Click()
{
    SkipKeypad = true;
    links.keypad->Edit1->setText(QString("0") + QChar(DecimalSeparator) + "5");
    Btn_KolvoClick();
}

void TForm_Main::Btn_KolvoClick()
{
    OrderSession &order = session();
    DbfView &TKassa = order.tables.TKassa;
    if (!order.isOpen() || TKassa.isEmpty()) {
        SkipKeypad = false;
        return;
    }
    TForm_Klava &klava = *links.keypad;
    if (!SkipKeypad) {
        klava.setPlusAllowed(true);
        if (klava.exec() != QDialog::Accepted)
            return;
    }
    SkipKeypad = false;

    std::string text = klava.Edit1->text().toStdString();
    if (text.empty())
        text.push_back('0');
    const auto entered = parseDecimal(text);
    if (!entered) {
        klava.setTag(0);
        throw std::runtime_error(notANumberMessage(text));
    }
    const DbfLine line = TKassa.current();
    double value = *entered;
    if (klava.tag() == 100) {
        value = line.KOLVO.value_or(0) + *entered;
        text = formatGeneral(value);
    }
    klava.setTag(0);
    // Checked before anything changes: a quantity the line cannot keep (one that the table
    // would store as 0, or beyond any real order) would leave the order half changed.
    if (!lineQuantityAccepted(value)) {
        till_.dialogs.information(lineQuantityBoundsMessage());
        return;
    }
    order.setCurrentQuantity(value, text);
    showDishQuantity(line.KOD, value > 0 ? value : 0);
    RecalcOrderTotals();
}

void TForm_Main::Btn_DownClick()
{
    DbfView &TKassa = session().tables.TKassa;
    if (TKassa.isEmpty())
        return;
    TKassa.next();
    if (TKassa.eof())
        TKassa.last();
    refreshGrids();
}

void TForm_Main::Btn_UpClick()
{
    DbfView &TKassa = session().tables.TKassa;
    if (TKassa.isEmpty())
        return;
    TKassa.prior();
    if (TKassa.bof())
        TKassa.first();
    refreshGrids();
}

void TForm_Main::BtnCancelClick()
{
    // Inside a payment the reset ends an order that is already closed: whoever is logged in,
    // it asks nothing, writes no log entry and takes no transaction.
    const bool paying = links.payment && links.payment->resetsWithoutConfirmation();
    if (!paying && till_.login.CurrentUserStatus > 1) {
        // A cashier's reset needs a shift manager or an administrator; no lock is held while
        // the confirmation waits for one.
        links.base->TransactionWrite.rollbackQuietly();
        if (!links.clear->confirmReset())
            return;
    }
    for (OrderScreenParts *p : allParts()) {
        p->JvLabel1->clear();
        p->JvLabel1->hide();
        p->Label1->hide();
    }
    session().reset();
    setOrderLook(false);
    for (int n = 1; n <= cellCount(layoutInUse()); ++n)
        cellInUse(n)->clearQuantity();
    refreshGrids();
    if (paying)
        return;

    session().logReset();
}

void TForm_Main::BtnKassaClick()
{
    links.payment->payOrder(*partsInUse().Panel999);
}

void TForm_Main::BtnLSClick()
{
    till_.guard([this] { links.markups->exec(); });
    RecalcOrderTotals();
}

void TForm_Main::Btn_ExitClick()
{
    if (session().isOpen()) {
        till_.dialogs.information("Сначала закройте или сбросте заказ !");
        return;
    }
    if (till_.dialogs.confirm("Выход из программы",
                              "Вы действительно собираетесь выйти из программы ?")) {
        exitApproved_ = true;
        close();
    }
}

} // namespace kassa
