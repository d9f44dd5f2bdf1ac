// Test main for suites with real widgets: one QApplication on the offscreen platform, in the
// program's own touch style, so that the tests see the screens as the cashier does.
// A suite that needs a display of a given size defines kassaTestDisplayConfig(), naming the
// offscreen platform's screen file; this main is compiled once for every suite.
#include "common/TouchStyle.h"

#include <QApplication>
#include <gtest/gtest.h>

extern "C" const char *kassaTestDisplayConfig() __attribute__((weak));

int main(int argc, char **argv)
{
    if (kassaTestDisplayConfig)
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + kassaTestDisplayConfig());
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    kassa::applyTouchStyle(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
