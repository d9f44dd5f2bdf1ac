#include "common/TouchStyle.h"

#include "common/Screen.h"

#include <QApplication>
#include <QStyleOption>

#include <algorithm>

namespace kassa {

int touchTargetPx()
{
    // Read at every use, not kept: the scale is known only once the order screen is built,
    // after the application's style was set.
    return qRound(TouchTargetDesignPx * dialogFactors(programScreenScale()).x);
}

TouchStyle::TouchStyle()
    : QProxyStyle(QApplication::style() ? QApplication::style()->name() : QString())
{
}

int TouchStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                            const QWidget *widget) const
{
    const int base = QProxyStyle::pixelMetric(metric, option, widget);
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
    case PM_ScrollBarExtent:
    case PM_ScrollBarSliderMin:
    // Rows of tables that keep the style's default height.
    case PM_HeaderDefaultSectionSizeVertical:
        return std::max(base, touchTargetPx());
    default:
        return base;
    }
}

QSize TouchStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                   const QWidget *widget) const
{
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    switch (type) {
    case CT_ItemViewItem: // rows of lists, the login list's drop-down included
        s.setHeight(std::max(s.height(), touchTargetPx()));
        break;
    case CT_MenuItem: { // a combo box's drop-down drawn as a menu
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (!item || item->menuItemType != QStyleOptionMenuItem::Separator)
            s.setHeight(std::max(s.height(), touchTargetPx()));
        break;
    }
    case CT_TabBarTab: {
        const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
        const bool vertical =
            tab && (tab->shape == QTabBar::RoundedWest || tab->shape == QTabBar::RoundedEast ||
                    tab->shape == QTabBar::TriangularWest || tab->shape == QTabBar::TriangularEast);
        if (vertical)
            s.setWidth(std::max(s.width(), touchTargetPx()));
        else
            s.setHeight(std::max(s.height(), touchTargetPx()));
        break;
    }
    default:
        break;
    }
    return s;
}

QRect TouchStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                                 SubControl sub, const QWidget *widget) const
{
    QRect r = QProxyStyle::subControlRect(control, option, sub, widget);
    // The arrow that opens a combo box's list is its only tap target while the box takes typed
    // text: as wide as a fingertip, the text field giving up the room.
    if (control != CC_ComboBox || (sub != SC_ComboBoxArrow && sub != SC_ComboBoxEditField))
        return r;
    const QRect arrow = QProxyStyle::subControlRect(control, option, SC_ComboBoxArrow, widget);
    const int extra = std::min(touchTargetPx() - arrow.width(), arrow.left() - option->rect.left());
    if (extra <= 0)
        return r;
    if (sub == SC_ComboBoxArrow)
        r.setLeft(r.left() - extra);
    else
        r.setRight(std::min(r.right(), arrow.left() - extra - 1));
    return r;
}

void applyTouchStyle(QApplication &app)
{
    app.setStyle(new TouchStyle);
}

} // namespace kassa
