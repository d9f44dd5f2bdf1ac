#include "order/Unit_P2.h"

#include "app/Program.h"
#include "common/Screen.h"
#include "order/DishCell.h"
#include "order/Unit_Main.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTime>

namespace kassa {

TForm_P2::TForm_P2(Program &program)
    : QDialog(nullptr, Qt::FramelessWindowHint)
    , parts(this, P2ScreenGeometry)
    , pages(this, ButtonLayout::P2, 0, 97, 800, 461)
    , program_(program)
{
    setObjectName("Form_P2");
    setGeometry(0, 0, DesignWidth, DesignHeight);
    QFont tabs("Arial");
    tabs.setPixelSize(19);
    pages.PageControl1->setFont(tabs);
    TForm_Main &main = *program_.Form_Main;
    setWindowTitle(main.windowTitle());
    scaleOrderScreen(this);
    parts.sizeGridColumns();
    move(0, 0);

    // Every button clicks its namesake on the main screen, where the order logic lives.
    const std::vector<QPushButton *> mine = parts.barButtons();
    const std::vector<QPushButton *> theirs = main.parts.barButtons();
    for (size_t i = 0; i < mine.size(); ++i)
        connect(mine[i], &QPushButton::clicked, theirs[i], &QPushButton::click);
    connect(parts.GridKassa, &QTableWidget::currentCellChanged, this,
            [this](int row) { program_.guard([&] { program_.Form_Main->selectLine(row); }); });
    for (size_t n = 1; n < pages.cells.size(); ++n) {
        DishCell *cell = pages.cells[n];
        connect(cell, &DishCell::pressed, this,
                [this](int k) { program_.guard([&] { program_.Form_Main->PressDishButton(k); }); });
        connect(cell, &DishCell::released, this, [this](int k) {
            program_.guard([&] { program_.Form_Main->ReleaseDishButton(k); });
        });
        connect(cell, &DishCell::quantityClicked, this,
                [this](int k) { program_.guard([&] { program_.Form_Main->Button1Click(k); }); });
    }

    Timer_MyTime.setInterval(1000);
    connect(&Timer_MyTime, &QTimer::timeout, this, [this] { Timer_MyTimeTimer(); });
    Timer_MyTime.start();
}

void TForm_P2::BuildP2Layout(Transaction &read)
{
    program_.Form_Main->buildDishCells(read, pages);
}

void TForm_P2::showOrderScreen()
{
    // The reports follow `fiskal` here too; a press goes on to the main screen's button.
    const bool fiscalButtons = program_.settings.fiskal;
    for (QPushButton *b : {parts.Btn_X, parts.Btn_Z, program_.Form_Main->parts.Btn_X,
                           program_.Form_Main->parts.Btn_Z})
        b->setEnabled(fiscalButtons);
    parts.showUser(program_.login.CurrentUserName);
    if (program_.flags.FullScreenMode)
        setWindowState(Qt::WindowFullScreen);
    exec();
}

void TForm_P2::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    program_.flags.ScreenShown = true;
}

// Escape and the window's close are the exit button: refused while an order is open, asked
// otherwise; an approved exit closes the main screen, whose ending closes this one.
void TForm_P2::reject()
{
    if (program_.ending()) {
        QDialog::reject();
        return;
    }
    program_.guard([this] { program_.Form_Main->Btn_ExitClick(); });
}

void TForm_P2::Timer_MyTimeTimer()
{
    if (!program_.flags.ScreenShown)
        return;
    const bool wasSet = clockPhase_;
    clockPhase_ = !clockPhase_;
    const QString text = QTime::currentTime().toString(wasSet ? "hh:mm" : "hh mm");
    if (program_.Form_Main->isVisible())
        program_.Form_Main->parts.Label2->setText(text);
    if (isVisible())
        parts.Label2->setText(text);
}

} // namespace kassa
