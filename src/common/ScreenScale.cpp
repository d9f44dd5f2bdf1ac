/*
 * Computes the screen scale from the display size. ScaleForms follows whether the order screen
 * came up at its design size. The single factor follows the height on displays wider than 4:3 and
 * the width otherwise. Full-screen mode adds separate across and down factors, which only
 * orderScreenFactors uses.
 */
#include "common/ScreenScale.h"

#include <algorithm>

namespace kassa {

ScreenScale computeScreenScale(int displayWidth, int displayHeight, bool loadedAtDesignSize)
{
    ScreenScale s;
    // A zero or negative size gives the defaults: no scaling and not wide.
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

ScreenScale computeScreenScale(int displayWidth, int displayHeight, bool loadedAtDesignSize,
                               bool fullScreen)
{
    ScreenScale s = computeScreenScale(displayWidth, displayHeight, loadedAtDesignSize);
    if (fullScreen && displayWidth > 0 && displayHeight > 0) {
        s.FullScreen = true;
        s.fullX = double(displayWidth) / DesignWidth;
        s.fullY = double(displayHeight) / DesignHeight;
    }
    return s;
}

ScreenFactors orderScreenFactors(const ScreenScale &s)
{
    if (s.FullScreen)
        return {s.fullX, s.fullY, std::min(s.fullX, s.fullY)};
    return dialogFactors(s);
}

ScreenFactors dialogFactors(const ScreenScale &s)
{
    const double f = s.ScaleForms ? s.factor : 1.0;
    return {f, f, f};
}

} // namespace kassa
