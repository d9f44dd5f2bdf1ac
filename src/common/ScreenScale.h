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
    // The order screens of the full-screen mode cover the whole display: the design is
    // stretched across and down by factors of their own, whatever the display's shape.
    bool FullScreen = false;
    double fullX = 1.0;
    double fullY = 1.0;
};

// `loadedAtDesignSize`: the toolkit laid the order screen out at its design size (its sum
// panel still has the design height), the only case in which screens are scaled.
ScreenScale computeScreenScale(int displayWidth, int displayHeight, bool loadedAtDesignSize);

// The same rule, with the full-screen factors of a display of that size when `fullScreen`.
ScreenScale computeScreenScale(int displayWidth, int displayHeight, bool loadedAtDesignSize,
                               bool fullScreen);

// How an order screen is scaled: across, down, and for its fonts (the smaller of the two, so
// that texts stretched onto a wide display still fit the places they were drawn for).
struct ScreenFactors
{
    double x = 1.0;
    double y = 1.0;
    double font = 1.0;
};
ScreenFactors orderScreenFactors(const ScreenScale &s);
// Every other screen and dialog: one factor for all, 1 when screens are not scaled.
ScreenFactors dialogFactors(const ScreenScale &s);

} // namespace kassa
