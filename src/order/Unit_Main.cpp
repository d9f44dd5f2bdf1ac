#include "order/Unit_Main.h"

#include "startup/LocalSettings.h"
#include "startup/Program.h"
#include "startup/Screen.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace kassa {

namespace {
constexpr int Panel999DesignHeight = 110;

QPushButton *barButton(QWidget *parent, const char *name, int x, int width, const char *caption,
                       const char *hint)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    b->setGeometry(x, 557, width, 43);
    b->setToolTip(QString::fromUtf8(hint));
    return b;
}
} // namespace

TForm_Main::TForm_Main(Program &program)
    : QWidget(nullptr, Qt::FramelessWindowHint)
    , program_(program)
{
    setObjectName("Form_Main");
    setGeometry(0, 0, DesignWidth, DesignHeight);
    setWindowTitle(QString::fromUtf8(ApplicationTitle));

    Panel999 = new QLabel("0.00", this);
    Panel999->setObjectName("Panel999");
    Panel999->setGeometry(0, 0, 398, Panel999DesignHeight);
    QFont big("Arial");
    big.setPixelSize(83);
    big.setBold(true);
    Panel999->setFont(big);

    Btn_X = barButton(this, "Btn_X", 0, 48, "X", "Х отчёт");
    Btn_Z = barButton(this, "Btn_Z", 49, 48, "Z", "Z отчёт");
    Btn_Exit = barButton(this, "Btn_Exit", 725, 75, "Выход", "Выход из программы");
    connect(Btn_Exit, &QPushButton::clicked, this, [this] { close(); });

    program_.printPage = readPrintPageParams(program_.folder);

    // Screens are scaled only when the toolkit laid this one out at its design size.
    const QScreen *display = QGuiApplication::primaryScreen();
    const QSize size = display ? display->geometry().size() : QSize(DesignWidth, DesignHeight);
    programScreenScale() =
        computeScreenScale(size.width(), size.height(), Panel999->height() == Panel999DesignHeight);

    // No display-mode switch here: "FULL" shows this design frameless over the whole display,
    // scaled by the same rule as the window mode.
    program_.flags.FullScreenMode = ensureScreenFile(program_.folder);
    scaleScreen(this);
    move((size.width() - width()) / 2, 0);

    ensureNetFile(program_.folder);
}

void TForm_Main::showOrderScreen()
{
    const bool fiscalButtons = program_.settings.fiskal;
    Btn_X->setEnabled(fiscalButtons);
    Btn_Z->setEnabled(fiscalButtons);
    if (program_.flags.FullScreenMode)
        showFullScreen();
    else
        show();
}

void TForm_Main::closeEvent(QCloseEvent *event)
{
    event->accept();
    program_.endProgram();
}

} // namespace kassa
