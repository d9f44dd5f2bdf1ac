// Test main for suites with real widgets: one QApplication on the offscreen platform, in the
// program's own touch style, so that the tests see the screens as the cashier does.
// KASSA_TEST_DISPLAY_CONFIG names the offscreen platform's screen file of a suite that needs a
// display of a given size.
#include "common/TouchStyle.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
#ifdef KASSA_TEST_DISPLAY_CONFIG
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KASSA_TEST_DISPLAY_CONFIG);
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    kassa::applyTouchStyle(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
