// What the registrar emulator keeps across runs: the fiscal shift, its counters and the open
// check. Money is held in kopecks.
#pragma once

#include "emulator/FprnFiles.h"

#include <cstdint>
#include <string>

namespace kassa::fprn {

struct FprnState
{
    bool sessionOpened = false;
    int64_t shiftNumber = 0;    // the open shift, or the last one closed
    int64_t documentNumber = 0; // every document printed, never reset
    int64_t checkNumber = 0;    // sale checks of the shift
    int64_t salesCount = 0;     // closed sale checks of the shift
    int64_t salesKop = 0;       // their sum before discounts
    int64_t discountKop = 0;    // their discounts
    int64_t cancelledCount = 0;
    int64_t cancelledKop = 0;
    int64_t grandTotalKop = 0; // all sales after discounts, never reset

    // The sale check in progress; 0 when none, 1 when a sale check is open.
    int64_t checkState = 0;
    int64_t checkLines = 0;
    int64_t checkKop = 0;
    int64_t checkDiscountKop = 0;

    // Keys not known are ignored, missing ones keep their defaults.
    static FprnState fromKeyValues(const KeyValues &values);
    std::string toText() const;
};

} // namespace kassa::fprn
