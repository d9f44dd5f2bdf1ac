// Process-wide flags read by several screens.
#pragma once

namespace kassa {

struct ProcessFlags
{
    bool ScreenShown = false; // an order screen has been shown; setting writers stay quiet before
    bool UseP2Layout = true;  // full-screen order layout (no `ff2` row)
    bool FiscalOn = false;    // receipts go to the fiscal registrar
    bool FullScreenMode = false; // screen.txt holds "FULL"
};

} // namespace kassa
