/*
 * Applies the program-wide screen scale to Qt widgets. The scale is one static ScreenScale shared
 * by every caller. The scaleScreen variants turn it into factors (the dialog ones or the
 * order-screen ones) and multiply the geometry, minimum size and own font of a screen and all its
 * descendants. Each call multiplies whatever sizes it finds, so a screen is scaled once, after it
 * is built and before it is centred.
 */
#include "common/Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <vector>

namespace kassa {

ScreenScale &programScreenScale()
{
    // Function-local static: a single instance, created on first use with scaling off until its
    // fields are filled in.
    static ScreenScale scale;
    return scale;
}

namespace {
// A widget whose font is inherited gets it already scaled from its parent; only the screen
// and widgets with a font of their own are scaled here.
void scaleWidget(QWidget *w, const ScreenFactors &f, bool scaleFont)
{
    const QRect g = w->geometry();
    w->setGeometry(qRound(g.x() * f.x), qRound(g.y() * f.y), qRound(g.width() * f.x),
                   qRound(g.height() * f.y));
    // A zero minimum size is left as it is; only minimums that were set are scaled.
    if (w->minimumWidth() > 0 || w->minimumHeight() > 0)
        w->setMinimumSize(qRound(w->minimumWidth() * f.x), qRound(w->minimumHeight() * f.y));
    if (!scaleFont || f.font == 1.0)
        return;
    QFont font = w->font();
    // Point-sized fonts scale in points and pixel-sized ones in pixels; e.g. 12 pt at factor 1.5
    // becomes 18 pt.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * f.font);
    else if (font.pixelSize() > 0)
        font.setPixelSize(qRound(font.pixelSize() * f.font));
    w->setFont(font);
}
} // namespace

void scaleScreen(QWidget *screen, const ScreenFactors &f)
{
    // With every factor at 1 the screen is left untouched.
    if (f.x == 1.0 && f.y == 1.0 && f.font == 1.0)
        return;
    // The list is taken before anything changes. The screen's own font is always scaled; a child's
    // is scaled only when WA_SetFont shows it was set on that child.
    std::vector<std::pair<QWidget *, bool>> widgets{{screen, true}};
    for (QWidget *child : screen->findChildren<QWidget *>())
        widgets.emplace_back(child, child->testAttribute(Qt::WA_SetFont));
    for (auto [w, ownFont] : widgets)
        scaleWidget(w, f, ownFont);
}

void scaleScreen(QWidget *screen)
{
    scaleScreen(screen, dialogFactors(programScreenScale()));
}

void scaleOrderScreen(QWidget *screen)
{
    scaleScreen(screen, orderScreenFactors(programScreenScale()));
}

void centreOnDisplay(QWidget *screen)
{
    const QScreen *display = QGuiApplication::primaryScreen();
    if (!display)
        return;
    const QRect area = display->geometry();
    // E.g. an 800 x 600 screen on a 1920 x 1080 display at 0,0 moves to 560,240.
    screen->move(area.x() + (area.width() - screen->width()) / 2,
                 area.y() + (area.height() - screen->height()) / 2);
}

int cornerButtonSide()
{
    // As scaleScreen sizes the button.
    return qRound(CornerButtonDesignSide * dialogFactors(programScreenScale()).x);
}

} // namespace kassa
