// Common set-up of the program's own screens: scaling by the program-wide rule and placing.
#pragma once

#include "startup/ScreenScale.h"

class QWidget;

namespace kassa {

// Computed once while the main order screen is created; read by every screen at creation.
ScreenScale &programScreenScale();

// Scales a screen built at the design size (geometry and fonts of it and its children) when
// ScaleForms is set.
void scaleScreen(QWidget *screen);
void centreOnDisplay(QWidget *screen);

} // namespace kassa
