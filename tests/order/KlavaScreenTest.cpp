// The on-screen keypad with real widgets: entry, the one separator, deletion, "+" and showing.
#include "order/Unit_Klava.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace kassa;

namespace {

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
    QPushButton *const digits[] = {klava.BitBtn10, klava.BitBtn1, klava.BitBtn2, klava.BitBtn3,
                                   klava.BitBtn4,  klava.BitBtn5, klava.BitBtn6, klava.BitBtn7,
                                   klava.BitBtn8,  klava.BitBtn9};
    for (int d = 0; d <= 9; ++d) {
        EXPECT_EQ(digits[d]->property("tag").toInt(), d);
        digits[d]->click();
    }
    EXPECT_EQ(klava.Edit1->text(), "0123456789");
    EXPECT_EQ(klava.focusWidget(), klava.BitBtn12);
}

TEST_F(KlavaScreen, OneSeparatorUntilItIsDeleted)
{
    EXPECT_EQ(press({klava.BitBtn1, klava.BitBtn11, klava.BitBtn11, klava.BitBtn5}), "1,5");
    EXPECT_EQ(press({klava.BitBtn13, klava.BitBtn13}), "1");
    EXPECT_EQ(press({klava.BitBtn11, klava.BitBtn2}), "1,2");
    EXPECT_EQ(press({klava.BitBtn13, klava.BitBtn13, klava.BitBtn13, klava.BitBtn13}), "")
        << "deleting from an empty entry does nothing";
}

TEST_F(KlavaScreen, ShowingEmptiesTheEntryAndClearsTheSeparator)
{
    press({klava.BitBtn7, klava.BitBtn11});
    klava.hide();
    klava.show();
    EXPECT_EQ(klava.Edit1->text(), "");
    EXPECT_EQ(press({klava.BitBtn11, klava.BitBtn5}), ",5");
}

TEST_F(KlavaScreen, PlusMarksTheTagAndConfirms)
{
    press({klava.BitBtn3});
    klava.Btn_Plus->click();
    EXPECT_EQ(klava.tag(), 100);
    EXPECT_EQ(klava.result(), QDialog::Accepted);
    EXPECT_FALSE(klava.isVisible());
    EXPECT_EQ(klava.Edit1->text(), "3") << "the caller reads the entry after closing";
}

TEST_F(KlavaScreen, ConfirmAcceptsAndCloseBoxRejects)
{
    klava.BitBtn12->click();
    EXPECT_EQ(klava.result(), QDialog::Accepted);
    EXPECT_EQ(klava.tag(), 0);

    klava.show();
    klava.close();
    EXPECT_EQ(klava.result(), QDialog::Rejected);
}

TEST(KlavaScreenOptions, StationSeparatorAndCodeEntry)
{
    TForm_Klava klava('.');
    klava.show();
    EXPECT_EQ(klava.BitBtn11->text(), ".") << "the key shows what it types";
    klava.BitBtn1->click();
    klava.BitBtn11->click();
    EXPECT_EQ(klava.Edit1->text(), "1.");
    klava.BitBtn13->click();
    klava.BitBtn11->click();
    EXPECT_EQ(klava.Edit1->text(), "1.") << "deleting the station's separator clears the flag";

    klava.setPlusAllowed(false);
    EXPECT_TRUE(klava.Btn_Plus->isHidden());
    EXPECT_FALSE(klava.Btn_Plus->isEnabled());
    klava.setPlusAllowed(true);
    EXPECT_FALSE(klava.Btn_Plus->isHidden());
    EXPECT_EQ(klava.size(), QSize(233, 225));
}

} // namespace
