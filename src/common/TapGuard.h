// Drops the second and third taps of a double tap that closed a modal screen: they would land on
// whatever lies underneath.
#pragma once

namespace kassa {

// How long after a modal screen or box closes a tap is taken for the rest of the tap that
// closed it. Counted from the moment the program is back waiting for input, so that the work
// done right after a closing does not eat into it.
inline constexpr int TapGuardMs = 300;

// Installs the guard on the application once; later calls do nothing. From then on, every
// mouse press (and its release) that arrives within TapGuardMs of a modal window hiding is
// dropped, wherever it lands: the screen below, or a box that opened after the closing.
void installTapGuard();

// True while taps are being dropped.
bool tapGuardHolding();

} // namespace kassa
