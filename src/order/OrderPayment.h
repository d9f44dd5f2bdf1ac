// How the order screens hand an order to the payment: the payment screen is above them and is
// reached only through this.
#pragma once

class QLabel;

namespace kassa {

class OrderPayment
{
public:
    virtual ~OrderPayment() = default;
    // "Чек": the order paid and closed, the change shown on the total display `Panel999`.
    virtual void payOrder(QLabel &Panel999) = 0;
    // The reset runs its payment path (no confirmation, no log, no transaction) while the
    // payment shows or its closing runs.
    virtual bool resetsWithoutConfirmation() const = 0;
};

} // namespace kassa
