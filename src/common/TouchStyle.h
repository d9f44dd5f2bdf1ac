// The program's look for a finger on a touch screen: every control a cashier taps (tick boxes,
// list rows, scroll bars, tabs, the drop-down of a combo box) is at least a fingertip across.
#pragma once

#include <QProxyStyle>

class QApplication;

namespace kassa {

// The smallest side of a tap target, in pixels of the 800 x 600 design screen; scaled with the
// screens, it is 41 px on a 1024 x 768 display.
inline constexpr int TouchTargetDesignPx = 32;

// TouchTargetDesignPx as the program's screens are scaled on this display.
int touchTargetPx();

// The application's own style (the platform's default), with the sizes of its small controls
// raised to touchTargetPx(). The drawing stays the base style's.
class TouchStyle : public QProxyStyle
{
public:
    TouchStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override;
};

// Puts TouchStyle on the application, which owns it from then on. Call once the application
// object exists and before any screen is built.
void applyTouchStyle(QApplication &app);

} // namespace kassa
