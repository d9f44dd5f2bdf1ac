/*
 * Builds the frameless full-screen order dialog and connects its grid, dish cells and bar buttons
 * to the main form's operations, each handler run through the till's guard. Its dish cells are
 * filled later, when BuildP2Layout hands its pages to the main form. showOrderScreen then sets the
 * report buttons and blocks in exec. A one-second timer writes the clock into Label2 of both order
 * screens once a screen has been shown.
 */
#include "order/Unit_P2.h"

#include "common/Screen.h"
#include "order/DishCell.h"
#include "order/Unit_Main.h"
#include "startup/TillContext.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTime>

namespace kassa {

TForm_P2::TForm_P2(TillContext &till, TForm_Main &main)
    : QDialog(nullptr, Qt::FramelessWindowHint)
    , parts(this, P2ScreenGeometry)
    , pages(this, ButtonLayout::P2, 0, 97, 800, 461)
    , till_(till)
    , main_(main)
{
    setObjectName("Form_P2");
    setGeometry(0, 0, DesignWidth, DesignHeight);
    QFont tabs("Arial");
    tabs.setPixelSize(19);
    pages.PageControl1->setFont(tabs);
    setWindowTitle(main.windowTitle());
    scaleOrderScreen(this);
    parts.sizeGridColumns();
    move(0, 0);

    // The buttons run the same order operations as the main screen's.
    main.connectBar(parts);
    connect(parts.GridKassa, &QTableWidget::currentCellChanged, this,
            [this](int row) { till_.guard([&] { main_.selectLine(row); }); });
    // cells[0] gets no connections: only cells 1 and up forward their number k to the main form.
    for (size_t n = 1; n < pages.cells.size(); ++n) {
        DishCell *cell = pages.cells[n];
        connect(cell, &DishCell::pressed, this,
                [this](int k) { till_.guard([&] { main_.PressDishButton(k); }); });
        connect(cell, &DishCell::released, this,
                [this](int k) { till_.guard([&] { main_.ReleaseDishButton(k); }); });
        connect(cell, &DishCell::quantityClicked, this,
                [this](int k) { till_.guard([&] { main_.Button1Click(k); }); });
    }

    Timer_MyTime.setInterval(1000);
    connect(&Timer_MyTime, &QTimer::timeout, this, [this] { Timer_MyTimeTimer(); });
    Timer_MyTime.start();
}

void TForm_P2::BuildP2Layout(Transaction &read)
{
    main_.buildDishCells(read, pages);
}

void TForm_P2::showOrderScreen()
{
    // The reports follow `fiskal` here too.
    const bool fiscalButtons = till_.settings.fiskal;
    for (QPushButton *b : {parts.Btn_X, parts.Btn_Z})
        b->setEnabled(fiscalButtons);
    parts.showUser(till_.login.CurrentUserName);
    if (till_.flags.FullScreenMode)
        setWindowState(Qt::WindowFullScreen);
    exec();
}

void TForm_P2::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    till_.flags.ScreenShown = true;
}

// Escape and the window's close are the exit button: refused while an order is open, asked
// otherwise; an approved exit closes the main screen, whose ending closes this one.
void TForm_P2::reject()
{
    // Once the till is ending, the dialog really closes; otherwise the main form's exit button
    // decides, and this dialog stays open until the main screen's ending closes it.
    if (till_.ending()) {
        QDialog::reject();
        return;
    }
    till_.guard([this] { main_.Btn_ExitClick(); });
}

void TForm_P2::Timer_MyTimeTimer()
{
    // The clock stays blank until showEvent has recorded that a screen was shown.
    if (!till_.flags.ScreenShown)
        return;
    // The phase flips on every tick, so the time alternates between "hh:mm" and "hh mm" and the
    // colon blinks with a two-second period.
    const bool wasSet = clockPhase_;
    clockPhase_ = !clockPhase_;
    const QString text = QTime::currentTime().toString(wasSet ? "hh:mm" : "hh mm");
    if (main_.isVisible())
        main_.parts.Label2->setText(text);
    if (isVisible())
        parts.Label2->setText(text);
}

} // namespace kassa
