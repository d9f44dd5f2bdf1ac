// R(x): the nearest integer, an exact half going to the even neighbour (10.5 -> 10,
// 11.5 -> 12). Written out so that it does not depend on the floating-point environment; the
// one rounding of money, kopecks, prices and settings.
#pragma once

#include <cmath>

namespace kassa {

inline long double roundHalfEven(long double x)
{
    const long double below = std::floor(x);
    const long double fraction = x - below; // exact: x and its floor share the high bits
    if (fraction > 0.5L)
        return below + 1;
    if (fraction < 0.5L)
        return below;
    return std::fmod(below, 2.0L) == 0 ? below : below + 1;
}

} // namespace kassa
