/*
 * Checks computeScreenScale against the 800 x 600 design: a wide display scales by height over
 * 600, for example 720 / 600 = 1.2. Any other scales by width over 800, so 1024 gives 1.28 and 600
 * gives 0.75. A display the toolkit did not load at the design size keeps 1.0 and no form scaling.
 */
#include "common/ScreenScale.h"

#include <gtest/gtest.h>

using namespace kassa;

TEST(ScreenScale, FactorByDisplayShape)
{
    struct Case
    {
        const char *name;
        int w, h;
        bool loadedAtDesign;
        bool wide, scale;
        double factor;
    };
    const Case cases[] = {
        {"4:3 is not wide", 1024, 768, true, false, true, 1024.0 / 800},
        {"16:9 scales by height", 1280, 720, true, true, true, 720.0 / 600},
        {"design size", 800, 600, true, false, true, 1.0},
        {"toolkit did not keep the design size", 1280, 720, false, true, false, 1.0},
        {"tall display scales by width", 600, 800, true, false, true, 600.0 / 800},
    };
    for (const auto &c : cases) {
        const ScreenScale s = computeScreenScale(c.w, c.h, c.loadedAtDesign);
        EXPECT_EQ(s.WideScreen, c.wide) << c.name;
        EXPECT_EQ(s.ScaleForms, c.scale) << c.name;
        EXPECT_DOUBLE_EQ(s.factor, c.factor) << c.name;
    }
}
