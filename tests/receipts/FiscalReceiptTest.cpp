// The sale lines of a fiscal receipt: every quantity the order table keeps, with every kind of
// pricing, is booked for at least its amount due, so the account discount alone brings the
// receipt's total to what the customer owes; and the registrar emulator books what the till
// counts on.
#include "receipts/FiscalReceipt.h"
#include "fiscal/FiscalDriver.h"
#include "fiscal/FiscalSalePrinting.h"
#include "pricing/LinePricing.h"
#include "pricing/NumberFormat.h"
#include "support/BuildPaths.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace kassa;
namespace fs = std::filesystem;

namespace {

int64_t kopecks(double roubles)
{
    return R(static_cast<long double>(roubles) * 100);
}

// A quantity as the order table gives it back: the double nearest to its four-decimal text.
double kolvoOf(int64_t tenThousandths)
{
    return static_cast<double>(tenThousandths) / 10000;
}

// One way of pricing an order, with what it sets on the station and on the order.
struct Pricing
{
    const char *name;
    OrderPricingState state;
    PricingSettings settings;

    bool perLine() const { return settings.MarkupMode == MarkupMode::PerLine; }
};

std::vector<Pricing> everyPricing()
{
    auto discount = [](int percent, int mode) {
        OrderPricingState s;
        s.DiscountOn = true;
        s.DiscountMode = mode;
        s.DiscountPercent = percent;
        s.AccountKod = 7;
        return s;
    };
    auto markup = [](OrderPricingState s, int percent) {
        s.OrderMarkupPercent = percent;
        s.OrderMarkupName = "Банкет";
        return s;
    };
    PricingSettings perLine;
    perLine.MarkupMode = MarkupMode::PerLine;
    PricingSettings rounded = perLine;
    rounded.RoundLines = true;
    rounded.RoundStep = 50;
    PricingSettings sectionOff = perLine;
    sectionOff.NoLineMarkup[0] = true;
    return {
        {"no discount, no markup", {}, {}},
        {"account discount 10 %", discount(10, 2), {}},
        {"account discount 3 %", discount(3, 2), {}},
        {"account discount capped by the dish", discount(10, 1), {}},
        {"whole order discounted", discount(100, 2), {}},
        {"whole-order markup 10 %", markup({}, 10), {}},
        {"whole-order markup and a discount", markup(discount(10, 2), 10), {}},
        {"per-line markup 10 %", markup({}, 10), perLine},
        {"per-line markup 7 % rounded to 50 kopecks", markup({}, 7), rounded},
        {"per-line markup and a discount", markup(discount(15, 2), 10), perLine},
        {"per-line markup switched off for the section", markup({}, 10), sectionOff},
    };
}

// The unit prices of the sweep: whole kopecks of every size, one the 0.0001 bias turns, and
// one finer than a kopeck, as a menu price in a double may be.
const double SweepPrices[] = {100, 5.05, 12.34, 0.01, 13.57, 999.99, 1234.56, 10.004};

// The quantities of the sweep in ten-thousandths: the smallest the keypad takes, around a
// third, around one, and the largest.
const std::pair<int64_t, int64_t> SweepRanges[] = {
    {1, 1200}, {3300, 3400}, {9900, 10100}, {29990, 30010}, {99'989'000, 99'990'000}};

struct Order
{
    std::vector<FiscalSaleLine> lines;
    int64_t dueKop = 0;
};

// The sale of the closing: a line per dish, then the whole-order markup as a line of its own.
Order saleOf(const std::vector<LineInput> &dishes, const Pricing &p, char sep = ',')
{
    Order o;
    for (const LineInput &dish : dishes) {
        const LinePrice priced = priceLine(dish, p.state, p.settings);
        o.lines.push_back(fiscalSaleLine("Блюдо", dish.CENA, dish.KOLVO, priced, p.perLine(), sep));
        o.dueKop += kopecks(priced.SUMMA);
    }
    const int64_t markupKop = kopecks(orderTotals(dishes, p.state, p.settings).OrderMarkupSum);
    if (markupKop >= 1) {
        o.lines.push_back({p.state.OrderMarkupName, static_cast<double>(markupKop) / 100, 1});
        o.dueKop += markupKop;
    }
    return o;
}

TEST(FiscalReceipt, SaleLines)
{
    const Pricing plain{"plain", {}, {}};
    Pricing tenOff{"account discount", {}, {}};
    tenOff.state.DiscountOn = true;
    tenOff.state.DiscountMode = 2;
    tenOff.state.DiscountPercent = 10;
    Pricing perLine{"per-line markup", {}, {}};
    perLine.state.OrderMarkupPercent = 10;
    perLine.settings.MarkupMode = MarkupMode::PerLine;
    struct Case
    {
        const char *name;
        const char *dish;
        double cena, kolvo;
        const Pricing *pricing;
        FiscalSaleLine expected;
        char sep = ',';
    };
    const Case cases[] = {
        {"whole units", "Компот", 5.05, 3, &plain, {"Компот", 5.05, 3}},
        {"whole thousandths", "Сыр", 100, 0.334, &plain, {"Сыр", 100, 0.334}},
        {"a fourth decimal", "Сыр", 100, 0.3334, &plain, {"Сыр 0,3334 x 100,00", 33.34, 1}},
        {"the smallest quantity", "Сыр", 100, 0.0001, &plain, {"Сыр 0,0001 x 100,00", 0.01, 1}},
        {"less than a kopeck's worth",
         "Компот",
         5.05,
         0.0004,
         &plain,
         {"Компот 0,0004 x 5,05", 0, 1}},
        {"a station with a full stop",
         "Сыр",
         100,
         1.2345,
         &plain,
         {"Сыр 1.2345 x 100.00", 123.45, 1},
         '.'},
        // 0,007 x 13,57 = 9,499 kopecks: the registrar books 9, the bias of the sum makes 10.
        {"the sum's half-kopeck bias",
         "Хлеб",
         13.57,
         0.007,
         &plain,
         {"Хлеб 0,007 x 13,57", 0.10, 1}},
        {"a price finer than a kopeck", "Морс", 10.004, 3, &plain, {"Морс 3 x 10,00", 30.01, 1}},
        {"the account discount stays a discount",
         "Сыр",
         100,
         0.3334,
         &tenOff,
         {"Сыр 0,3334 x 100,00", 33.34, 1}},
        {"per-line markup in the price", "Котлета", 12.34, 0.5, &perLine, {"Котлета", 13.57, 0.5}},
        {"per-line markup, a fourth decimal",
         "Котлета",
         12.34,
         0.3333,
         &perLine,
         {"Котлета 0,3333 x 13,57", 4.52, 1}},
        {"the largest quantity",
         "Чай",
         2.5,
         9998.9999,
         &plain,
         {"Чай 9998,9999 x 2,50", 24997.50, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Pricing &p = *c.pricing;
        const LinePrice priced = priceLine({c.cena, 0, c.kolvo, 0}, p.state, p.settings);
        const FiscalSaleLine line =
            fiscalSaleLine(c.dish, c.cena, c.kolvo, priced, p.perLine(), c.sep);
        EXPECT_EQ(line.Name, c.expected.Name);
        EXPECT_EQ(kopecks(line.Price), kopecks(c.expected.Price));
        EXPECT_EQ(line.Quantity, c.expected.Quantity);
        EXPECT_GE(registrarLineKop(line.Price, line.Quantity), kopecks(priced.SUMMA));
    }
}

// For every quantity the order keypad takes, every price and every kind of pricing: each line
// is booked for at least its SUMMA, in whole kopecks and a quantity the registrar takes; a line
// the registrar could always book as price x quantity is booked so, as before; and the
// closing's discount, clamp(held - due, 0, held), leaves exactly the amount due, with no
// discount at all where the order has no account discount.
TEST(FiscalReceipt, EveryQuantityTheTillTakesIsPaidInFull)
{
    int failures = 0;
    std::ostringstream firstFailures;
    auto fail = [&](const Pricing &p, double price, double kolvo, const std::string &what) {
        if (++failures <= 10)
            firstFailures << p.name << ", " << formatFixed(price, 4) << " x "
                          << formatUpTo(kolvo, 4) << ": " << what << "\n";
    };
    int64_t lines = 0, oneUnit = 0;
    for (const Pricing &p : everyPricing()) {
        for (const auto &[from, to] : SweepRanges) {
            for (int64_t tt = from; tt <= to; ++tt) {
                const double kolvo = kolvoOf(tt);
                std::vector<LineInput> dishes;
                for (size_t i = 0; i < std::size(SweepPrices); ++i)
                    dishes.push_back({SweepPrices[i], static_cast<int>(i % 2), kolvo, 5});
                const Order o = saleOf(dishes, p);
                for (size_t i = 0; i < dishes.size(); ++i) {
                    const LineInput &dish = dishes[i];
                    const LinePrice priced = priceLine(dish, p.state, p.settings);
                    const FiscalSaleLine &line = o.lines[i];
                    ++lines;
                    if (registrarLineKop(line.Price, line.Quantity) < kopecks(priced.SUMMA))
                        fail(p, dish.CENA, kolvo, "booked below SUMMA");
                    if (static_cast<double>(kopecks(line.Price)) / 100 != line.Price)
                        fail(p, dish.CENA, kolvo, "price not in whole kopecks");
                    // The line as it was always registered.
                    double price = dish.CENA;
                    if (p.perLine())
                        price += priced.NACENKA / kolvo;
                    const FiscalSaleLine before{"Блюдо", static_cast<double>(kopecks(price)) / 100,
                                                kolvo};
                    const bool wholeThousandths = tt % 10 == 0;
                    if (wholeThousandths &&
                        registrarLineKop(before.Price, kolvo) >= kopecks(priced.SUMMA)) {
                        if (!(line == before))
                            fail(p, dish.CENA, kolvo, "changed: " + line.Name);
                    } else if (line.Quantity != 1 ||
                               line.Name != "Блюдо " + formatUpTo(kolvo, 4) + " x " +
                                                formatFixed(before.Price, 2)) {
                        fail(p, dish.CENA, kolvo, "not one unit: " + line.Name);
                    } else {
                        ++oneUnit;
                    }
                }
                const int64_t held = registrarSumKop(o.lines);
                const int64_t discount = std::clamp<int64_t>(held - o.dueKop, 0, held);
                if (held - discount != o.dueKop)
                    fail(p, 0, kolvo,
                         "receipt total " + std::to_string(held - discount) + " for " +
                             std::to_string(o.dueKop) + " due");
                if (!p.state.DiscountOn && discount != 0)
                    fail(p, 0, kolvo, "a discount without an account discount");
            }
        }
    }
    EXPECT_EQ(failures, 0) << firstFailures.str();
    // The sweep does reach both kinds of line.
    EXPECT_GT(oneUnit, lines / 2);
    EXPECT_LT(oneUnit, lines);
}

// The emulator books the lines as registrarLineKop counts them: a receipt of every pricing, its
// lines over the quantities at the edges, comes to the amount due.
TEST(FiscalReceipt, TheRegistrarClosesTheReceiptAtTheAmountDue)
{
    test::TempFolder folder;
    fs::copy_file(kassa::test::built::fprnPlugin, folder.path() / "AddIn.FprnM45.so");
    const std::unique_ptr<FiscalDriver> driver = createFiscalDriver(folder.path());
    const int64_t quantities[] = {1, 4, 70, 3334, 3340, 5000, 10001, 29999, 99'989'999};
    auto roublesText = [](int64_t kop) {
        const std::string cents = std::to_string(kop % 100);
        return std::to_string(kop / 100) + "." + (cents.size() < 2 ? "0" : "") + cents;
    };
    for (const Pricing &p : everyPricing()) {
        SCOPED_TRACE(p.name);
        std::vector<LineInput> dishes;
        for (int64_t tt : quantities)
            for (double cena : {100.0, 13.57, 10.004, 5.05})
                dishes.push_back({cena, 1, kolvoOf(tt), 5});
        const Order o = saleOf(dishes, p);
        FiscalSale sale;
        sale.lines = o.lines;
        const int64_t held = registrarSumKop(sale.lines);
        sale.discountKop = std::clamp<int64_t>(held - o.dueKop, 0, held);
        ASSERT_EQ(printFiscalSale(*driver, sale, {}), std::nullopt);
        std::ifstream in(folder.path() / "fprn-journal.txt", std::ios::binary);
        const std::string journal{std::istreambuf_iterator<char>(in), {}};
        const size_t at = journal.rfind("ИТОГ: ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(journal.substr(at, journal.find('\n', at) - at),
                  "ИТОГ: " + roublesText(o.dueKop));
    }
    std::ifstream in(folder.path() / "fprn-journal.txt", std::ios::binary);
    const std::string journal{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(journal.find("Блюдо 0,3334 x 100,00\n    33.34 x 1 = 33.34"), std::string::npos);
    EXPECT_NE(journal.find("Блюдо\n    100.00 x 0.334 = 33.40"), std::string::npos);
}

} // namespace
