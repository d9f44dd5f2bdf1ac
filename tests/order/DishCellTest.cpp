// The dish cell with real widgets: its parts, its press look and signals, the quantity button
// and how a dish, a colour and a picture are shown.
#include "order/DishCell.h"
#include "common/Screen.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace kassa;

namespace {

// Encodes an 8×8 green image as BMP bytes, a valid picture to hand to setDish.
std::string bitmapBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes.toStdString();
}

const ButtonSlot Borsch{101, "Борщ", "12р 50к", 12.5, 2, 10};

TEST(DishCell, PartsAreNamedByCellNumber)
{
    // Each part's object name ends with the cell number, and the panel itself is Panel7. The
    // quantity button starts hidden. The texts take no focus.
    DishCell main(7, ButtonLayout::Main);
    for (const char *name : {"Image7", "Memo7", "Edit7", "Button7"})
        EXPECT_NE(main.findChild<QWidget *>(name), nullptr) << name;
    EXPECT_EQ(main.objectName(), "Panel7");
    EXPECT_TRUE(main.Button->isHidden());
    EXPECT_EQ(main.Memo->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(main.Edit->focusPolicy(), Qt::NoFocus);

    // The P2 layout has no picture part at all.
    DishCell p2(7, ButtonLayout::P2);
    EXPECT_EQ(p2.Image, nullptr);
    EXPECT_EQ(p2.findChild<QWidget *>("Image7"), nullptr);
    EXPECT_EQ(p2.Edit->font().pixelSize(), 11);
    EXPECT_EQ(p2.geometry(), QRect(159, 47, 157, 47));
}

TEST(DishCell, AnyButtonOnAnyPartPressesAndReleasesTheCell)
{
    DishCell cell(5, ButtonLayout::Main);
    cell.show();
    QSignalSpy pressed(&cell, &DishCell::pressed);
    QSignalSpy released(&cell, &DishCell::released);
    const QPoint memoAt = cell.Memo->pos();
    const QPoint buttonAt = cell.Button->pos();

    struct Case
    {
        QWidget *part;
        Qt::MouseButton button;
    };
    // A press of any mouse button on the panel or any of its parts counts. It emits pressed with
    // the cell number, moves the name and the quantity button 2 pixels right and down, and sinks
    // the frame. The release undoes all of it.
    const Case cases[] = {{&cell, Qt::LeftButton},
                          {cell.Image, Qt::RightButton},
                          {cell.Memo, Qt::LeftButton},
                          {cell.Edit, Qt::MiddleButton}};
    for (const Case &c : cases) {
        const QString part = c.part->objectName();
        QTest::mousePress(c.part, c.button, {}, QPoint(3, 3));
        ASSERT_EQ(pressed.size(), 1) << part.toStdString();
        EXPECT_EQ(pressed.takeFirst().at(0).toInt(), 5);
        EXPECT_EQ(cell.Memo->pos(), memoAt + QPoint(2, 2)) << part.toStdString();
        EXPECT_EQ(cell.Button->pos(), buttonAt + QPoint(2, 2));
        EXPECT_EQ(cell.frameShadow(), QFrame::Sunken);

        QTest::mouseRelease(c.part, c.button, {}, QPoint(3, 3));
        ASSERT_EQ(released.size(), 1) << part.toStdString();
        EXPECT_EQ(released.takeFirst().at(0).toInt(), 5);
        EXPECT_EQ(cell.Memo->pos(), memoAt) << part.toStdString();
        EXPECT_EQ(cell.frameShadow(), QFrame::Raised);
    }

    // A press that adds nothing raises the cell at once; the release that follows must not
    // move the parts a second time.
    QTest::mousePress(cell.Memo, Qt::LeftButton);
    cell.setPressedLook(false);
    QTest::mouseRelease(cell.Memo, Qt::LeftButton);
    EXPECT_EQ(cell.Memo->pos(), memoAt);
    EXPECT_EQ(cell.Button->pos(), buttonAt);
}

TEST(DishCell, QuantityButtonShowsTheQuantityAndReportsClicks)
{
    DishCell cell(3, ButtonLayout::P2);
    cell.show();
    QSignalSpy clicked(&cell, &DishCell::quantityClicked);

    // The quantity uses a comma, at most four decimals and no trailing zeros. 0.12345 rounds to
    // "0,1235"; 1 shows as "1".
    const std::pair<double, const char *> quantities[] = {
        {1, "1"}, {2.5, "2,5"}, {0.12345, "0,1235"}, {10.1, "10,1"}};
    for (auto [kolvo, text] : quantities) {
        cell.setQuantity(kolvo);
        EXPECT_EQ(cell.Button->text(), text);
    }
    EXPECT_FALSE(cell.Button->isHidden());
    QTest::mouseClick(cell.Button, Qt::LeftButton);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 3);

    cell.clearQuantity();
    EXPECT_TRUE(cell.Button->isHidden());
    EXPECT_EQ(cell.Button->text(), "");
}

TEST(DishCell, DishColourAndPicturePlaceTheTexts)
{
    DishCell cell(2, ButtonLayout::Main);
    const QColor face = cell.faceColour();

    cell.setDish(Borsch, 0);
    EXPECT_EQ(cell.Memo->text(), "Борщ");
    EXPECT_EQ(cell.Edit->text(), "12р 50к");
    EXPECT_EQ(cell.faceColour(), face) << "colour 0 is no colour";
    EXPECT_TRUE(cell.Image->isHidden());
    // The name stops where the price caption begins.
    EXPECT_EQ(cell.Memo->geometry(), QRect(5, 2, 187, 40)) << "the panel's width without picture";
    EXPECT_EQ(cell.Edit->x(), 5);

    // The colour is read with red in the low byte. 0x0080FF gives red 0xFF, green 0x80 and blue
    // 0x00, which is QColor(255, 128, 0).
    cell.setDish(Borsch, 0x0080FF, bitmapBytes());
    EXPECT_EQ(cell.faceColour(), QColor(255, 128, 0)) << "red in the low byte";
    // The colour shows under the name and the price too.
    const QImage shown = cell.grab().toImage();
    for (QWidget *w : {static_cast<QWidget *>(cell.Memo), static_cast<QWidget *>(cell.Edit)})
        EXPECT_EQ(shown.pixelColor(w->geometry().bottomRight() - QPoint(1, 1)), QColor(255, 128, 0))
            << w->objectName().toStdString();
    EXPECT_FALSE(cell.Image->isHidden());
    EXPECT_FALSE(cell.Image->pixmap().isNull());
    EXPECT_EQ(cell.Memo->geometry(), QRect(61, 2, 133, 40)) << "right of the picture";
    EXPECT_EQ(cell.Edit->geometry(), QRect(61, 42, 72, 21));

    // Bytes that do not form a bitmap throw DishPictureError.
    EXPECT_THROW(cell.setDish(Borsch, 0, "not a bitmap"), DishPictureError);

    DishCell p2(2, ButtonLayout::P2);
    p2.setDish(Borsch, 0, bitmapBytes());
    EXPECT_EQ(p2.Memo->geometry(), QRect(2, 1, 149, 21)) << "the full-screen cell keeps its place";
    EXPECT_EQ(p2.Edit->geometry(), QRect(2, 30, 72, 16));
}

TEST(DishCell, ScaledScreenPlacesTextsByCellOnesSizes)
{
    // Restores the program-wide screen scale when the test ends, so other tests keep the scale
    // they expect.
    struct ScaleGuard
    {
        ScreenScale saved = programScreenScale();
        ~ScaleGuard() { programScreenScale() = saved; }
    } guard;
    programScreenScale() = {true, false, 1.25};

    DishCell cell(4, ButtonLayout::Main); // the last column, narrower than cell 1
    scaleScreen(&cell);
    cell.setDish(Borsch, 0, bitmapBytes());
    // Cell 1's picture is at 3 and 69 wide, its panel 246 wide; the margins stay in pixels.
    EXPECT_EQ(cell.Memo->x(), 76);
    EXPECT_EQ(cell.Memo->width(), 168);
    EXPECT_EQ(cell.Edit->x(), 76);
    cell.setDish(Borsch, 0);
    EXPECT_EQ(cell.Memo->x(), 5);
    EXPECT_EQ(cell.Memo->width(), 236);
}

} // namespace
