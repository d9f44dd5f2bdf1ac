/*
 * Walks the registrar through one sale receipt as a fixed order of property writes and method
 * calls, and asks it whether a check is open. Sale wraps the driver so that a non-zero method
 * result becomes a DriverFailure carrying the registrar's description. printFiscalSale turns that,
 * and the driver's own FiscalDriverError, into a returned message. Exceptions of other types, such
 * as a step's own, pass through. The caller's steps run just before and after NewDocument and
 * CloseCheck.
 */
#include "fiscal/FiscalSalePrinting.h"

#include "fiscal/FiscalAccessCodes.h"
#include "fiscal/FiscalDriver.h"

namespace kassa {

namespace {

// Kept local and apart from FiscalDriverError; it carries the finished message for the box.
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

    // ECRErrorDescription is read only on failure.
    void must(int result, std::string_view member = {})
    {
        if (result != 0)
            throw DriverFailure{fiscalFailureMessage(d_.getString("ECRErrorDescription"), member)};
    }
    // named defaults to empty, so only the calls that pass a name (AddField and PrintField) add it
    // to the message.
    void call(std::string_view method, std::string_view named = {})
    {
        must(d_.call(method), named);
    }
    FiscalDriver &d() { return d_; }

private:
    FiscalDriver &d_;
};

} // namespace

std::string fiscalFailureMessage(std::string_view description, std::string_view member)
{
    std::string text = "Проблемы с фискальным регистратором. Драйвер ККМ Сообщает об ошибке: \"";
    text += description;
    // Description "X" with member "AddField" gives the fixed prefix followed by "X AddField" in
    // quotes.
    if (!member.empty()) {
        text += ' ';
        text += member;
    }
    return text + "\"";
}

std::optional<std::string> printFiscalSale(FiscalDriver &driver, const FiscalSale &sale,
                                           const FiscalSaleSteps &steps)
{
    Sale s(driver);
    try {
        FiscalDriver &d = s.d();
        d.set("DeviceEnabled", true);
        // DeviceEnabled is a property write, so its success shows only through ResultCode, which
        // is checked before any mode is set.
        s.must(static_cast<int>(d.getInt("ResultCode")));
        d.set("Password", std::string(kFiscalSalePassword));
        d.set("Mode", int64_t{1});
        d.set("TestMode", int64_t{0});
        // Runs before NewDocument, so the caller's crash record exists by the time a check might.
        if (steps.opening)
            steps.opening();
        s.call("NewDocument");
        if (steps.opened)
            steps.opened();
        d.set("TextWrap", int64_t{2});
        // Each line writes all of its properties again before Registration.
        for (const FiscalSaleLine &line : sale.lines) {
            d.set("Name", line.Name);
            d.set("Price", line.Price);
            d.set("Quantity", line.Quantity);
            d.set("Department", int64_t{0});
            s.call("Registration");
        }
        // Kopecks are sent as rubles in a double: 150 becomes 1.5. Zero or a negative amount skips
        // the call.
        if (sale.discountKop >= 1) {
            d.set("Summ", static_cast<double>(sale.discountKop) / 100);
            d.set("Destination", int64_t{0});
            s.call("SummDiscount");
        }
        // The bold, underlined caption prints whenever couponField is set, even with no coupon
        // sum. The fonts are switched off afterwards.
        if (sale.couponField) {
            d.set("FontBold", true);
            d.set("FontUnderline", true);
            d.set("Caption", std::string("Скидка на сумму талонов"));
            s.call("AddField", "AddField");
            s.call("PrintField", "PrintField");
            d.set("FontBold", false);
            d.set("FontUnderline", false);
        }
        // The coupon sum goes in as a second SummDiscount, after the caption.
        if (sale.couponKop >= 1) {
            d.set("Summ", static_cast<double>(sale.couponKop) / 100);
            d.set("Destination", int64_t{0});
            s.call("SummDiscount");
        }
        d.set("TypeClose", int64_t{0});
        if (steps.closing)
            steps.closing();
        s.call("CloseCheck");
    } catch (const DriverFailure &f) {
        return f.message;
    } catch (const FiscalDriverError &e) {
        return fiscalFailureMessage(e.what());
    }
    // The receipt is out: nothing after this point may turn the sale into a failure.
    if (steps.closed)
        steps.closed();
    // The receipt has already printed, so a failure to disable the device is swallowed.
    try {
        driver.set("DeviceEnabled", false);
    } catch (const FiscalDriverError &) {
    }
    return std::nullopt;
}

// Returns nullopt when enabling or GetStatus fails, with why set from ECRErrorDescription, or when
// the driver throws. Otherwise a non-zero CheckState means a check is open. The device is left
// enabled.
std::optional<bool> queryCheckOpen(FiscalDriver &driver, std::string &why)
{
    try {
        driver.set("DeviceEnabled", true);
        if (driver.getInt("ResultCode") != 0 || driver.call("GetStatus") != 0) {
            why = driver.getString("ECRErrorDescription");
            return std::nullopt;
        }
        return driver.getInt("CheckState") != 0;
    } catch (const FiscalDriverError &e) {
        why = e.what();
        return std::nullopt;
    }
}

} // namespace kassa
