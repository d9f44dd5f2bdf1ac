// The boxes on a touch screen: scaled with the screens, finger-sized buttons, Russian captions
// of the toolkit's standard buttons.
#include "common/QtDialogs.h"
#include "common/Screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace kassa;

// Captions are checked in Russian, so the translation must load. A repeated call also returns
// true.
TEST(QtDialogs, BoxesFitATouchScreenAndSpeakRussian)
{
    ASSERT_TRUE(loadToolkitTranslation()) << "Debian's qt6-translations-l10n (scripts/setup.sh)";
    EXPECT_TRUE(loadToolkitTranslation()) << "a second call keeps the loaded translation";

    // programScreenScale() is shared by the whole program, so the scale is put back at the end for
    // later tests.
    const ScreenScale saved = programScreenScale();
    struct Case
    {
        ScreenScale scale;
        double factor;
    };
    // At 1.28 the font must be qRound(20.48) = 20 px, and each button at least 128 x 54. At 1.2
    // the font is 19 px and buttons at least 120 x 50.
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
        EXPECT_EQ(QFontInfo(box.font()).pixelSize(), qRound(16 * c.factor));
        for (QAbstractButton *button : box.buttons()) {
            EXPECT_GE(button->minimumWidth(), qRound(100 * c.factor));
            EXPECT_GE(button->minimumHeight(), qRound(42 * c.factor));
        }
    }
    programScreenScale() = saved;
}

// The question before a step that cannot be undone: Да / Нет, and an Enter or Escape says no.
TEST(QtDialogs, AskDefaultsToNo)
{
    ASSERT_TRUE(loadToolkitTranslation());
    struct Case
    {
        const char *name;
        std::function<void(QMessageBox &)> answer;
        bool expected;
    };
    const Case cases[] = {
        {"Enter", [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
        {"Escape", [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
        {"Да", [](QMessageBox &box) { box.button(QMessageBox::Yes)->click(); }, true},
    };
    QtDialogs dialogs;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool seen = false;
        // The zero timer fires once ask's box runs its own event loop, then checks the box and
        // answers it.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr) << "no box on the screen";
            seen = true;
            EXPECT_EQ(box->text(), "Снять Z-отчёт?");
            EXPECT_EQ(box->button(QMessageBox::Yes)->text(), "Да");
            EXPECT_EQ(box->button(QMessageBox::No)->text(), "Нет");
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            c.answer(*box);
            // An answer that left the box open is closed with Cancel, so ask returns and the loop
            // goes on.
            if (box->isVisible())
                box->done(QMessageBox::Cancel);
        });
        // ask returns true only for Да; Enter and Escape both give false.
        EXPECT_EQ(dialogs.ask("Z-отчёт", "Снять Z-отчёт?"), c.expected);
        EXPECT_TRUE(seen);
    }
}
