#include "order/DishCell.h"

#include "common/Screen.h"
#include "common/TouchStyle.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTextLayout>

#include <algorithm>

namespace kassa {

namespace {

constexpr int PressShift = 2;

QRect toQRect(const CellRect &r)
{
    return {r.x, r.y, r.width, r.height};
}

QLabel *textPart(QWidget *parent, const QString &name, const CellRect &place, int fontPx)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(toQRect(place));
    label->setFocusPolicy(Qt::NoFocus);
    label->setTextFormat(Qt::PlainText);
    // Transparent: the cell paints its colour once under all its parts.
    label->setAutoFillBackground(false);
    QFont font = label->font();
    font.setPixelSize(fontPx);
    label->setFont(font);
    return label;
}

// A colour setting keeps red in the low byte, blue in the high one; higher bits mean nothing
// to a cell.
QColor settingColour(int colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

QColor buttonFace()
{
    return QApplication::palette().color(QPalette::Button);
}

// Cells live on the order screens only, which have their own factors in the full-screen mode.
ScreenFactors appliedScale()
{
    return orderScreenFactors(programScreenScale());
}

QRect scaled(const CellRect &r, const ScreenFactors &f)
{
    return {qRound(r.x * f.x), qRound(r.y * f.y), qRound(r.width * f.x), qRound(r.height * f.y)};
}

// The quantity button as tall as a fingertip: it stands on the cell's bottom edge and reaches
// up over the design's place, whose 21 pixels a finger misses.
CellRect quantityButton(ButtonLayout layout)
{
    CellRect r = cellDesign(layout).button;
    if (r.height < TouchTargetDesignPx) {
        r.height = TouchTargetDesignPx;
        r.y = panelRect(1, layout).height - r.height;
    }
    return r;
}

// The smallest name font, in design pixels: still readable on a till's display.
constexpr int MinNameFontPx = 9;

// The lines `text` takes in `width` with `font`, broken at word boundaries and, for a word
// longer than the line, inside it.
QStringList wrapLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int linesHeight(const QFontMetrics &fm, qsizetype lines)
{
    return static_cast<int>(lines) * fm.lineSpacing() - fm.leading();
}

struct FittedName
{
    QStringList lines;
    int fontPx = 0;
};

// Whole lines only: the font shrinks from `fullPx` until every line fits the box; below the
// floor the lines that fit are kept and the last one ends with an ellipsis.
FittedName fitName(const QString &name, QFont font, int fullPx, int minPx, QSize box)
{
    FittedName fit;
    font.setPixelSize(fullPx);
    // Most names take one line: no line breaking for them (every cell is filled at start).
    const QFontMetrics full(font);
    if (!name.contains('\n') && full.horizontalAdvance(name) <= box.width() &&
        linesHeight(full, 1) <= box.height())
        return {{name}, fullPx};
    for (int px = fullPx; px >= minPx; --px) {
        font.setPixelSize(px);
        fit.lines = wrapLines(name, font, box.width());
        fit.fontPx = px;
        if (linesHeight(QFontMetrics(font), fit.lines.size()) <= box.height())
            return fit;
    }
    const QFontMetrics fm(font);
    qsizetype keep = 1;
    while (keep < fit.lines.size() && linesHeight(fm, keep + 1) <= box.height())
        ++keep;
    if (keep < fit.lines.size()) {
        const QString rest = QStringList(fit.lines.mid(keep - 1)).join(' ');
        fit.lines = fit.lines.mid(0, keep);
        fit.lines.back() = fm.elidedText(rest, Qt::ElideRight, box.width());
    }
    return fit;
}

} // namespace

DishCell::DishCell(int n, ButtonLayout layout, QWidget *parent)
    : QFrame(parent)
    , n_(n)
    , layout_(layout)
{
    const QString number = QString::number(n);
    const CellDesign &design = cellDesign(layout);
    setObjectName("Panel" + number);
    setGeometry(toQRect(panelRect(n, layout)));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setFocusPolicy(Qt::NoFocus);

    if (design.pictures) {
        Image = new QLabel(this);
        Image->setObjectName("Image" + number);
        Image->setGeometry(toQRect(design.image));
        Image->setScaledContents(true);
        Image->setFocusPolicy(Qt::NoFocus);
    }
    Memo = textPart(this, "Memo" + number, design.memo, design.memoFontPx);
    // The name is broken into lines by the cell itself, to show whole lines only.
    Memo->setWordWrap(false);
    Memo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Edit = textPart(this, "Edit" + number, design.edit, design.editFontPx);
    Edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    Button = new QPushButton(this);
    Button->setObjectName("Button" + number);
    Button->setGeometry(toQRect(quantityButton(layout)));
    Button->hide();
    connect(Button, &QPushButton::clicked, this, [this] { emit quantityClicked(n_); });

    setFaceColour(buttonFace());
}

// The colour is painted rather than set as a palette: the start-up colours every cell, and
// a palette change travels through all of a cell's parts.
void DishCell::setFaceColour(const QColor &colour)
{
    if (colour == face_)
        return;
    face_ = colour;
    update();
}

void DishCell::paintEvent(QPaintEvent *event)
{
    QPainter(this).fillRect(rect(), face_);
    QFrame::paintEvent(event);
}

void DishCell::placeTexts(bool besidePicture)
{
    // The place is worked out from cell 1's picture and panel, as they are on the scaled
    // screen; the margins themselves stay in screen pixels.
    const double f = appliedScale().x;
    const int imageLeft = qRound(cellDesign(ButtonLayout::Main).image.x * f);
    const int imageWidth = qRound(cellDesign(ButtonLayout::Main).image.width * f);
    const int panelWidth = qRound(panelRect(1, ButtonLayout::Main).width * f);
    const int shift = pressed_ ? PressShift : 0;

    const int left = besidePicture ? imageLeft + imageWidth + 4 : 5;
    const int memoWidth = besidePicture ? panelWidth - imageWidth - 9 : panelWidth - 10;
    Edit->move(left + shift, Edit->y());
    Memo->setGeometry(left + shift, Memo->y(), memoWidth, Memo->height());
}

void DishCell::setDish(const ButtonSlot &slot, int colour, const std::string &picture)
{
    if (colour > 0)
        setFaceColour(settingColour(colour));
    Edit->setText(QString::fromStdString(slot.PriceText));
    name_ = QString::fromStdString(slot.Name);
    if (layout_ != ButtonLayout::Main) {
        showName();
        return;
    }

    if (picture.empty()) {
        Image->clear();
        Image->hide();
        placeTexts(false);
        showName();
        return;
    }
    const QImage image = QImage::fromData(
        QByteArray::fromRawData(picture.data(), static_cast<qsizetype>(picture.size())), "BMP");
    if (image.isNull())
        throw DishPictureError("Рисунок кнопки " + std::to_string(n_) +
                               " не является рисунком в формате BMP");
    Image->setPixmap(QPixmap::fromImage(image));
    Image->show();
    placeTexts(true);
    showName();
}

// The name in whole lines within its place, never under the quantity button. In the full-screen
// cell the name has the width of the panel for one line, or left of the quantity button while
// that shows; a longer name takes the room down to the price.
void DishCell::showName()
{
    const CellDesign &design = cellDesign(layout_);
    const ScreenFactors f = appliedScale();
    const int fullPx = qRound(design.memoFontPx * f.font);
    const int minPx = std::min(fullPx, qRound(MinNameFontPx * f.font));
    const int shift = pressed_ ? PressShift : 0;
    QRect box = Memo->geometry();
    if (layout_ == ButtonLayout::Main) {
        // Down to the price caption, which the design lets overlap the name by a pixel, and
        // to the quantity button while it shows.
        int bottom = std::min(design.memo.y + design.memo.height, design.edit.y);
        if (!Button->isHidden())
            bottom = std::min(bottom, quantityButton(layout_).y);
        box.setHeight(qRound(bottom * f.y) - qRound(design.memo.y * f.y));
    } else {
        box = scaled(design.memo, f);
        QFont font = Memo->font();
        font.setPixelSize(fullPx);
        // The quantity button reaches up beside the name's line: while it shows, the name keeps
        // left of it.
        const QRect button = scaled(quantityButton(layout_), f);
        if (!Button->isHidden() && box.intersects(button))
            box.setRight(button.left() - qRound(2 * f.x) - 1);
        if (QFontMetrics(font).horizontalAdvance(name_) > box.width()) {
            const QRect price = scaled(design.edit, f);
            box.setBottom(price.top() - 1);
        }
        box.translate(shift, shift);
    }
    const FittedName fit = fitName(name_, Memo->font(), fullPx, minPx, box.size());
    QFont font = Memo->font();
    font.setPixelSize(fit.fontPx);
    Memo->setFont(font);
    Memo->setGeometry(box);
    Memo->setText(fit.lines.join('\n'));
}

void DishCell::clearDish()
{
    setFaceColour(buttonFace());
    Edit->clear();
    Memo->clear();
    name_.clear();
    if (Image) {
        Image->clear();
        Image->show();
        const CellDesign &design = cellDesign(layout_);
        const int shift = pressed_ ? PressShift : 0;
        const double f = appliedScale().x;
        Memo->setGeometry(qRound(design.memo.x * f) + shift, Memo->y(),
                          qRound(design.memo.width * f), Memo->height());
        Edit->move(qRound(design.edit.x * f) + shift, Edit->y());
    }
    clearQuantity();
}

void DishCell::setQuantity(double kolvo)
{
    constexpr int QuantityDecimals = 4; // "0.####"
    Button->setText(QString::fromStdString(formatUpTo(kolvo, QuantityDecimals)));
    const bool appears = Button->isHidden();
    Button->show();
    if (appears && !name_.isEmpty())
        showName(); // out from under the button
}

void DishCell::clearQuantity()
{
    Button->setText({});
    const bool disappears = !Button->isHidden();
    Button->hide();
    if (disappears && !name_.isEmpty())
        showName();
}

void DishCell::setPressedLook(bool pressed)
{
    if (pressed == pressed_)
        return;
    pressed_ = pressed;
    const int shift = pressed ? PressShift : -PressShift;
    for (QWidget *part : {static_cast<QWidget *>(Image), static_cast<QWidget *>(Memo),
                          static_cast<QWidget *>(Edit), static_cast<QWidget *>(Button)})
        if (part)
            part->move(part->x() + shift, part->y() + shift);
    setFrameShadow(pressed ? QFrame::Sunken : QFrame::Raised);
}

// The picture, name and price leave mouse presses to the panel, so one handler serves them all.
void DishCell::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    setPressedLook(true);
    emit pressed(n_);
}

void DishCell::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    setPressedLook(false);
    emit released(n_);
}

} // namespace kassa
