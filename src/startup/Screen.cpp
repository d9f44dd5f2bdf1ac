/*
 * Keeps one program-wide ScreenScale and applies it to a screen and all its descendant widgets,
 * scaling geometry, minimum sizes and fonts set on the widget itself. Also centres a screen on the
 * primary display. scaleScreen must run after the screen's children exist.
 */
#include "startup/Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <vector>

namespace kassa {

ScreenScale &programScreenScale()
{
    // A function-local static, created on first use and shared by every caller.
    static ScreenScale scale;
    return scale;
}

namespace {
// A widget whose font is inherited gets it already scaled from its parent; only the screen
// and widgets with a font of their own are scaled here.
void scaleWidget(QWidget *w, double f, bool scaleFont)
{
    const QRect g = w->geometry();
    w->setGeometry(qRound(g.x() * f), qRound(g.y() * f), qRound(g.width() * f),
                   qRound(g.height() * f));
    // A minimum of zero stays zero; only a set minimum is scaled.
    if (w->minimumWidth() > 0 || w->minimumHeight() > 0)
        w->setMinimumSize(qRound(w->minimumWidth() * f), qRound(w->minimumHeight() * f));
    if (!scaleFont)
        return;
    QFont font = w->font();
    // A font sized in pixels has no point size, so its pixel size is scaled instead.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * f);
    else if (font.pixelSize() > 0)
        font.setPixelSize(qRound(font.pixelSize() * f));
    w->setFont(font);
}
} // namespace

void scaleScreen(QWidget *screen)
{
    const ScreenScale &s = programScreenScale();
    // Screens are left untouched when scaling is off or the factor is 1.0.
    if (!s.ScaleForms || s.factor == 1.0)
        return;
    // The screen's own font is always scaled; findChildren returns all descendants, not only
    // direct children.
    std::vector<std::pair<QWidget *, bool>> widgets{{screen, true}};
    for (QWidget *child : screen->findChildren<QWidget *>())
        widgets.emplace_back(child, child->testAttribute(Qt::WA_SetFont));
    for (auto [w, ownFont] : widgets)
        scaleWidget(w, s.factor, ownFont);
}

void centreOnDisplay(QWidget *screen)
{
    const QScreen *display = QGuiApplication::primaryScreen();
    if (!display)
        return;
    const QRect area = display->geometry();
    // With a 1920x1080 display at 0,0 and an 800x600 screen, the screen moves to (560, 240).
    screen->move(area.x() + (area.width() - screen->width()) / 2,
                 area.y() + (area.height() - screen->height()) / 2);
}

} // namespace kassa
