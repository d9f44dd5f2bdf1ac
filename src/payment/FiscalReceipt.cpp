/*
 * Turns a FiscalSale into one receipt on the registrar by setting driver properties and calling
 * driver methods in a fixed order. It also works out, in integer kopecks, what the registrar will
 * book for the lines. Sale wraps the driver so that any nonzero method result becomes a
 * DriverFailure carrying the registrar's error description. printFiscalSale catches that and the
 * driver's own exceptions, and returns the message instead of throwing.
 */
#include "payment/FiscalReceipt.h"

#include "payment/fiscal/FiscalAccessCodes.h"
#include "payment/fiscal/FiscalDriver.h"
#include "pricing/LinePricing.h"

namespace kassa {

namespace {

// Thrown only inside printFiscalSale and caught there, so it never leaves this file.
struct DriverFailure
{
    std::string message;
};

class Sale
{
public:
    explicit Sale(FiscalDriver &d)
        : d_(d)
    {
    }

    // Zero is the driver's success code. Any other result throws with the text the driver gives in
    // ECRErrorDescription, followed by member when one is given.
    void must(int result, std::string_view member = {})
    {
        if (result != 0)
            throw DriverFailure{fiscalFailureMessage(d_.getString("ECRErrorDescription"), member)};
    }
    void call(std::string_view method, std::string_view named = {})
    {
        must(d_.call(method), named);
    }
    FiscalDriver &d() { return d_; }

private:
    FiscalDriver &d_;
};

} // namespace

int64_t registrarLineKop(double price, double quantity)
{
    const int64_t priceKop = R(static_cast<long double>(price) * 100);
    const int64_t milli = R(static_cast<long double>(quantity) * 1000);
    const int64_t product = priceKop * milli;
    // Rounds price × quantity to the kopeck, halves away from zero: price 12.34 and quantity 1.5
    // give 1234 × 1500 = 1851000, and (1851000 + 500) / 1000 = 1851; a product of -500 gives -1.
    return product >= 0 ? (product + 500) / 1000 : -((-product + 500) / 1000);
}

int64_t registrarSumKop(const std::vector<FiscalSaleLine> &lines)
{
    int64_t sum = 0;
    for (const FiscalSaleLine &l : lines)
        sum += registrarLineKop(l.Price, l.Quantity);
    return sum;
}

std::string fiscalFailureMessage(std::string_view description, std::string_view member)
{
    std::string text = "Проблемы с фискальным регистратором. Драйвер ККМ Сообщает об ошибке: \"";
    text += description;
    if (!member.empty()) {
        text += ' ';
        text += member;
    }
    return text + "\"";
}

std::optional<std::string> printFiscalSale(FiscalDriver &driver, const FiscalSale &sale,
                                           const std::function<void()> &opened,
                                           const std::function<void()> &closed)
{
    Sale s(driver);
    try {
        FiscalDriver &d = s.d();
        d.set("DeviceEnabled", true);
        // Setting DeviceEnabled returns no code, so its outcome is read back from ResultCode
        // before anything else is sent.
        s.must(static_cast<int>(d.getInt("ResultCode")));
        d.set("Password", std::string(kFiscalSalePassword));
        d.set("Mode", int64_t{1});
        d.set("TestMode", int64_t{0});
        s.call("NewDocument");
        // Runs only after NewDocument has succeeded, before any line is registered.
        if (opened)
            opened();
        d.set("TextWrap", int64_t{2});
        for (const FiscalSaleLine &line : sale.lines) {
            d.set("Name", line.Name);
            d.set("Price", line.Price);
            d.set("Quantity", line.Quantity);
            d.set("Department", int64_t{0});
            s.call("Registration");
        }
        if (sale.discountKop >= 1) {
            // The driver takes the discount in roubles: 250 kopecks are sent as 2.5.
            d.set("Summ", static_cast<double>(sale.discountKop) / 100);
            d.set("Destination", int64_t{0});
            s.call("SummDiscount");
        }
        if (sale.couponField) {
            d.set("FontBold", true);
            d.set("FontUnderline", true);
            d.set("Caption", std::string("Скидка на сумму талонов"));
            s.call("AddField", "AddField");
            s.call("PrintField", "PrintField");
            d.set("FontBold", false);
            d.set("FontUnderline", false);
        }
        // The coupon discount is a second SummDiscount, sent after the account discount and the
        // caption.
        if (sale.couponKop >= 1) {
            d.set("Summ", static_cast<double>(sale.couponKop) / 100);
            d.set("Destination", int64_t{0});
            s.call("SummDiscount");
        }
        d.set("TypeClose", int64_t{0});
        s.call("CloseCheck");
    } catch (const DriverFailure &f) {
        return f.message;
    } catch (const FiscalDriverError &e) {
        return fiscalFailureMessage(e.what());
    }
    // The receipt is out: nothing after this point may turn the sale into a failure.
    if (closed)
        closed();
    // A driver error while disabling is swallowed, and the device may then stay enabled.
    try {
        driver.set("DeviceEnabled", false);
    } catch (const FiscalDriverError &) {
    }
    return std::nullopt;
}

} // namespace kassa
