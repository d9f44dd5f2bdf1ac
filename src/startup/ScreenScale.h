// The scaling rule of the program's screens, drawn at the 800 x 600 design size.
#pragma once

namespace kassa {

inline constexpr int DesignWidth = 800;
inline constexpr int DesignHeight = 600;

struct ScreenScale
{
    bool ScaleForms = false;
    bool WideScreen = false;
    double factor = 1.0; // applied to every screen when ScaleForms
};

// `loadedAtDesignSize`: the toolkit laid the order screen out at its design size (its sum
// panel still has the design height), the only case in which screens are scaled.
ScreenScale computeScreenScale(int displayWidth, int displayHeight, bool loadedAtDesignSize);

} // namespace kassa
