// Common set-up of the program's own screens: scaling by the program-wide rule and placing.
#pragma once

#include "common/ScreenScale.h"

class QWidget;

namespace kassa {

// Computed once while the main order screen is created; read by every screen at creation.
ScreenScale &programScreenScale();

// Scales a screen built at the design size (geometry and fonts of it and its children) when
// ScaleForms is set.
void scaleScreen(QWidget *screen);
// An order screen: the same, except that in the full-screen mode it is stretched to cover the
// whole display.
void scaleOrderScreen(QWidget *screen);
// Scales a built screen by the given factors; fonts by `f.font`.
void scaleScreen(QWidget *screen, const ScreenFactors &f);
void centreOnDisplay(QWidget *screen);

// The stop buttons in the display's corners above the payment screen: their design side, and
// their side at the program's screen scale, which the screens they stand over keep clear.
inline constexpr int CornerButtonDesignSide = 32; // a fingertip across, scaled with the screens
int cornerButtonSide();

} // namespace kassa
