// The on-screen keypad with real widgets: entry, the one separator, deletion, "+" and showing,
// the keyboard and a keyboard-wedge scanner, and the entry's length.
#include "order/Unit_Klava.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <utility>

using namespace kassa;

namespace {

// Each test gets a keypad that is already shown. press clicks the given keys in order and returns
// the entry.
struct KlavaScreen : ::testing::Test
{
    TForm_Klava klava;

    KlavaScreen() { klava.show(); }

    QString press(std::initializer_list<QPushButton *> keys)
    {
        for (QPushButton *key : keys)
            key->click();
        return klava.Edit1->text();
    }
};

TEST_F(KlavaScreen, DigitKeysCarryTheirDigit)
{
    // Indexed by digit, so digits[0] is BitBtn10, the zero key. Each key's "tag" property must
    // equal that index.
    QPushButton *const digits[] = {klava.BitBtn10, klava.BitBtn1, klava.BitBtn2, klava.BitBtn3,
                                   klava.BitBtn4,  klava.BitBtn5, klava.BitBtn6, klava.BitBtn7,
                                   klava.BitBtn8,  klava.BitBtn9};
    // Code entry lets all ten digits in. A quantity entry stops after four whole digits.
    klava.setPlusAllowed(false); // a code takes all ten digits in a row
    for (int d = 0; d <= 9; ++d) {
        EXPECT_EQ(digits[d]->property("tag").toInt(), d);
        digits[d]->click();
    }
    EXPECT_EQ(klava.Edit1->text(), "0123456789");
    // After a tap the focus goes to the confirm key.
    EXPECT_EQ(klava.focusWidget(), klava.BitBtn12);
}

TEST_F(KlavaScreen, OneSeparatorUntilItIsDeleted)
{
    // The second separator tap is ignored. Deleting the 5 and then the comma frees the separator
    // for the next entry.
    EXPECT_EQ(press({klava.BitBtn1, klava.BitBtn11, klava.BitBtn11, klava.BitBtn5}), "1,5");
    EXPECT_EQ(press({klava.BitBtn13, klava.BitBtn13}), "1");
    EXPECT_EQ(press({klava.BitBtn11, klava.BitBtn2}), "1,2");
    EXPECT_EQ(press({klava.BitBtn13, klava.BitBtn13, klava.BitBtn13, klava.BitBtn13}), "")
        << "deleting from an empty entry does nothing";
}

// Showing again empties the entry and forgets the separator, so ",5" is accepted after "7,".
TEST_F(KlavaScreen, ShowingEmptiesTheEntryAndClearsTheSeparator)
{
    press({klava.BitBtn7, klava.BitBtn11});
    klava.hide();
    klava.show();
    EXPECT_EQ(klava.Edit1->text(), "");
    EXPECT_EQ(press({klava.BitBtn11, klava.BitBtn5}), ",5");
}

// "+" sets the tag to 100, accepts and hides the dialog, and leaves the entry in place.
TEST_F(KlavaScreen, PlusMarksTheTagAndConfirms)
{
    press({klava.BitBtn3});
    klava.Btn_Plus->click();
    EXPECT_EQ(klava.tag(), 100);
    EXPECT_EQ(klava.result(), QDialog::Accepted);
    EXPECT_FALSE(klava.isVisible());
    EXPECT_EQ(klava.Edit1->text(), "3") << "the caller reads the entry after closing";
}

// The confirm key accepts with tag 0. Closing the window rejects.
TEST_F(KlavaScreen, ConfirmAcceptsAndCloseBoxRejects)
{
    klava.BitBtn12->click();
    EXPECT_EQ(klava.result(), QDialog::Accepted);
    EXPECT_EQ(klava.tag(), 0);

    klava.show();
    klava.close();
    EXPECT_EQ(klava.result(), QDialog::Rejected);
}

// A keyboard types what the keys do; a key that was tapped last never takes the keyboard's Enter.
TEST_F(KlavaScreen, KeyboardTypesAsTheKeysDo)
{
    const struct
    {
        QString typed;
        QString shown;
    } cases[] = {
        {"0123", "0123"}, {"1,5", "1,5"}, {"1.5", "1,5"}, // the point types the comma
        {"1,,5", "1,5"},                                  // still one separator
        {"12a", "12"},                                    // nothing else is typed
    };
    for (const auto &c : cases) {
        klava.hide();
        klava.show();
        QTest::keyClicks(&klava, c.typed);
        EXPECT_EQ(klava.Edit1->text(), c.shown) << c.typed.toStdString();
    }

    // The Russian layout's comma and full-stop keys report the letters "б" and "ю".
    for (const auto &[key, letter] : {std::pair{0x0411, "б"}, std::pair{0x042E, "ю"}}) {
        klava.hide();
        klava.show();
        QTest::keyClick(&klava, Qt::Key_2);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromUtf8(letter));
        QApplication::sendEvent(&klava, &press);
        QTest::keyClick(&klava, Qt::Key_5);
        EXPECT_EQ(klava.Edit1->text(), "2,5") << letter;
    }

    klava.hide();
    klava.show();
    QTest::keyClicks(&klava, "1,5");
    QTest::keyClick(&klava, Qt::Key_Backspace);
    QTest::keyClick(&klava, Qt::Key_Backspace);
    QTest::keyClick(&klava, Qt::Key_Period);
    // A digit from the numeric pad, marked with KeypadModifier, types like any other digit.
    QTest::keyClick(&klava, Qt::Key_2, Qt::KeypadModifier);
    EXPECT_EQ(klava.Edit1->text(), "1,2") << "Backspace frees the separator; the numeric pad types";

    // No button takes focus, so the keyboard's Enter and Backspace always reach the dialog rather
    // than a button.
    for (QPushButton *b : klava.findChildren<QPushButton *>())
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->objectName().toStdString();
}

TEST_F(KlavaScreen, EnterConfirmsAndEscapeCloses)
{
    // The delete key was tapped last. Return must still confirm rather than press delete again, so
    // the "7" survives.
    klava.BitBtn13->click(); // a tapped key that is not the confirm key
    QTest::keyClicks(&klava, "7");
    QTest::keyClick(&klava, Qt::Key_Return);
    EXPECT_FALSE(klava.isVisible());
    EXPECT_EQ(klava.result(), QDialog::Accepted);
    EXPECT_EQ(klava.Edit1->text(), "7");
    EXPECT_EQ(klava.tag(), 0);

    klava.show();
    QTest::keyClicks(&klava, "3");
    QTest::keyClick(&klava, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(klava.result(), QDialog::Accepted) << "the numeric pad's Enter";

    klava.show();
    QTest::keyClicks(&klava, "2");
    QTest::keyClick(&klava, Qt::Key_Plus);
    EXPECT_EQ(klava.result(), QDialog::Accepted);
    EXPECT_EQ(klava.tag(), 100) << "+ adds to the quantity";
    // Resets the tag set by "+" so the Escape case below starts with tag 0.
    klava.setTag(0);

    klava.show();
    QTest::keyClicks(&klava, "4");
    QTest::keyClick(&klava, Qt::Key_Escape);
    EXPECT_FALSE(klava.isVisible());
    EXPECT_EQ(klava.result(), QDialog::Rejected);
}

// A quantity stops at what a line can take; a code at what a code can be, wholly in view.
TEST_F(KlavaScreen, EntryStopsAtItsLength)
{
    EXPECT_EQ(klava.windowTitle(), QString::fromUtf8("Количество"));
    // Whole digits stop at four, so "123456" keeps "1234". Decimals stop at four too, so ",567891"
    // adds only ",5678".
    QTest::keyClicks(&klava, "123456");
    EXPECT_EQ(klava.Edit1->text(), "1234");
    QTest::keyClicks(&klava, ",567891");
    EXPECT_EQ(klava.Edit1->text(), "1234,5678");
    // Delete removes the 8. The first 9 fills the fourth decimal and the second is refused, giving
    // "1234,5679".
    klava.BitBtn13->click();
    klava.BitBtn9->click();
    klava.BitBtn9->click();
    EXPECT_EQ(klava.Edit1->text(), "1234,5679") << "the keys stop as the keyboard does";

    klava.hide();
    klava.setPlusAllowed(false);
    klava.show();
    EXPECT_EQ(klava.windowTitle(), QString::fromUtf8("Код блюда"));
    // The scanned code is longer than CodeLength and is cut to it. The kept part must fit the
    // edit's width.
    const QString scanned = "4601234567890123456789"; // a wedge scanner's code, then Enter
    QTest::keyClicks(&klava, scanned);
    EXPECT_EQ(klava.Edit1->text(), scanned.left(TForm_Klava::CodeLength));
    EXPECT_LE(QFontMetrics(klava.Edit1->font()).horizontalAdvance(klava.Edit1->text()),
              klava.Edit1->width())
        << "the whole code stays in view";
    QTest::keyClick(&klava, Qt::Key_Return);
    EXPECT_EQ(klava.result(), QDialog::Accepted);

    // Allowing "+" again brings back the quantity title, and the key works once more.
    klava.setPlusAllowed(true);
    klava.show();
    EXPECT_EQ(klava.windowTitle(), QString::fromUtf8("Количество"));
    QTest::keyClick(&klava, Qt::Key_Plus);
    EXPECT_EQ(klava.tag(), 100);
}

TEST(KlavaScreenOptions, SeparatorAndCodeEntry)
{
    TForm_Klava klava;
    klava.show();
    EXPECT_EQ(klava.BitBtn11->text(), ",") << "the key shows what it types";
    klava.BitBtn1->click();
    klava.BitBtn11->click();
    EXPECT_EQ(klava.Edit1->text(), "1,");
    // Deleting the comma clears the separator flag, so the comma can be typed again and the entry
    // is "1," once more.
    klava.BitBtn13->click();
    klava.BitBtn11->click();
    EXPECT_EQ(klava.Edit1->text(), "1,") << "deleting the separator clears the flag";

    // Code entry both hides and disables "+".
    klava.setPlusAllowed(false);
    EXPECT_TRUE(klava.Btn_Plus->isHidden());
    EXPECT_FALSE(klava.Btn_Plus->isEnabled());
    klava.setPlusAllowed(true);
    EXPECT_FALSE(klava.Btn_Plus->isHidden());
    EXPECT_EQ(klava.size(), QSize(233, 225));
}

} // namespace
