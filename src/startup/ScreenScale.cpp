#include "startup/ScreenScale.h"

namespace kassa {

ScreenScale computeScreenScale(int displayWidth, int displayHeight, bool loadedAtDesignSize)
{
    ScreenScale s;
    if (displayWidth <= 0 || displayHeight <= 0)
        return s;
    // Compared in extended precision, as the ratio 4/3 itself must count as not wide.
    s.WideScreen = static_cast<long double>(displayWidth) / displayHeight > 4.0L / 3.0L;
    s.ScaleForms = loadedAtDesignSize;
    if (s.ScaleForms)
        s.factor = s.WideScreen ? double(displayHeight) / DesignHeight
                                : double(displayWidth) / DesignWidth;
    return s;
}

} // namespace kassa
