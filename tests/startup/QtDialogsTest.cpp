// The boxes on a touch screen: scaled with the screens, finger-sized buttons, Russian captions
// of the toolkit's standard buttons.
#include "startup/QtDialogs.h"
#include "startup/Screen.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QMessageBox>
#include <gtest/gtest.h>

using namespace kassa;

TEST(QtDialogs, BoxesFitATouchScreenAndSpeakRussian)
{
    // The first call must load the toolkit's Russian captions. The message names the package that
    // provides them.
    ASSERT_TRUE(loadToolkitTranslation()) << "Debian's qt6-translations-l10n (scripts/setup.sh)";
    EXPECT_TRUE(loadToolkitTranslation()) << "a second call keeps the loaded translation";

    // The screen scale is program-wide, so it is saved here and restored at the end for the tests
    // that follow.
    const ScreenScale saved = programScreenScale();
    struct Case
    {
        ScreenScale scale;
        double factor;
    };
    // A default-constructed scale must act as factor 1.0.
    const Case cases[] = {{{}, 1.0},
                          {computeScreenScale(1024, 768, true), 1.28},
                          {computeScreenScale(1280, 720, true, true), 1.2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.factor);
        programScreenScale() = c.scale;
        QMessageBox box(QMessageBox::Question, "Выход из программы",
                        "Вы действительно собираетесь выйти из программы ?",
                        QMessageBox::Ok | QMessageBox::Cancel);
        fitBoxToTouchScreen(box);
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), "Отмена");
        // Sizes scale from 16 px type and 100 by 42 px buttons. With factor 1.28 that gives 20 px
        // type and buttons at least 128 by 54.
        EXPECT_EQ(QFontInfo(box.font()).pixelSize(), qRound(16 * c.factor));
        for (QAbstractButton *button : box.buttons()) {
            EXPECT_GE(button->minimumWidth(), qRound(100 * c.factor));
            EXPECT_GE(button->minimumHeight(), qRound(42 * c.factor));
        }
    }
    programScreenScale() = saved;
}
