#include "receipts/FiscalReceipt.h"

#include "fiscal/FiscalAccessCodes.h"
#include "fiscal/FiscalDriver.h"
#include "pricing/LinePricing.h"
#include "pricing/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kassa {

namespace {

int64_t kopecksOf(double roubles)
{
    return R(static_cast<long double>(roubles) * 100);
}

// n / d rounded to the nearest whole, halves away from zero, as the registrar rounds; d > 0.
int64_t divideHalfUp(int64_t n, int64_t d)
{
    return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

// A quantity the registrar takes as it is: a positive whole number of thousandths. The error
// of a quantity read from its decimal text is far below the tolerance even at the largest
// quantity the order table holds.
bool inWholeThousandths(double quantity)
{
    const long double milli = static_cast<long double>(quantity) * 1000;
    return milli >= 1 && std::fabs(milli - std::round(milli)) <= 1e-6L;
}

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
    return product >= 0 ? (product + 500) / 1000 : -((-product + 500) / 1000);
}

int64_t registrarSumKop(const std::vector<FiscalSaleLine> &lines)
{
    int64_t sum = 0;
    for (const FiscalSaleLine &l : lines)
        sum += registrarLineKop(l.Price, l.Quantity);
    return sum;
}

FiscalSaleLine fiscalSaleLine(const std::string &name, double cena, double kolvo,
                              const LinePrice &priced, bool perLine, char decimalSeparator)
{
    double price = cena;
    if (perLine && kolvo != 0)
        price = cena + priced.NACENKA / kolvo;
    const int64_t priceKop = kopecksOf(price);
    const double registeredPrice = static_cast<double>(priceKop) / 100;
    const int64_t dueKop = kopecksOf(priced.SUMMA);
    if (inWholeThousandths(kolvo) && registrarLineKop(registeredPrice, kolvo) >= dueKop)
        return {name, registeredPrice, kolvo};

    // The amount before the account discount, so the receipt shows that discount as it does
    // for every other line; raised to SUMMA where SUMMA's half-kopeck bias or a price finer
    // than a kopeck comes out above it.
    const int64_t tenThousandths = R(static_cast<long double>(kolvo) * 10000);
    if (tenThousandths != 0 &&
        std::llabs(priceKop) > std::numeric_limits<int64_t>::max() / std::llabs(tenThousandths))
        throw std::overflow_error("Invalid floating point operation");
    const int64_t amountKop = std::max(divideHalfUp(priceKop * tenThousandths, 10000), dueKop);
    return {name + " " + formatUpTo(kolvo, 4, decimalSeparator) + " x " +
                formatFixed(registeredPrice, 2, decimalSeparator),
            static_cast<double>(amountKop) / 100, 1};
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
                                           const FiscalSaleSteps &steps)
{
    Sale s(driver);
    try {
        FiscalDriver &d = s.d();
        d.set("DeviceEnabled", true);
        s.must(static_cast<int>(d.getInt("ResultCode")));
        d.set("Password", std::string(kFiscalSalePassword));
        d.set("Mode", int64_t{1});
        d.set("TestMode", int64_t{0});
        if (steps.opening)
            steps.opening();
        s.call("NewDocument");
        if (steps.opened)
            steps.opened();
        d.set("TextWrap", int64_t{2});
        for (const FiscalSaleLine &line : sale.lines) {
            d.set("Name", line.Name);
            d.set("Price", line.Price);
            d.set("Quantity", line.Quantity);
            d.set("Department", int64_t{0});
            s.call("Registration");
        }
        if (sale.discountKop >= 1) {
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
    try {
        driver.set("DeviceEnabled", false);
    } catch (const FiscalDriverError &) {
    }
    return std::nullopt;
}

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
