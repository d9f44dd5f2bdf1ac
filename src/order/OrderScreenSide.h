// What a closing asks of the order screens, whichever layout is in use: the payment screen
// sees the order screens only through this.
#pragma once

namespace kassa {

class OrderScreenSide
{
public:
    virtual ~OrderScreenSide() = default;
    // Every dish cell's quantity cleared and the account's discount line hidden.
    virtual void clearDishQuantities() = 0;
    // The total display and the order grid back in the colours of no open order.
    virtual void showOrderClosed() = 0;
    // The reset button's steps.
    virtual void resetOrder() = 0;
    // The whole-order markup line hidden.
    virtual void hideMarkupLine() = 0;
};

} // namespace kassa
