/*
 * Lays out a receipt on a page canvas in millimetres of an A4 sheet. pageGeometry derives the
 * pixel scales, margins and column positions from the page settings. draw walks the header, items,
 * totals and tail with a line counter L and sends every text through PrinterTextAt, which fits the
 * font, breaks pages and draws rules. fitFont caches each fitted size by height and weight.
 */
#include "receipts/PageReceipt.h"

#include "db/WorkstationSettings.h"
#include "pricing/LinePricing.h"
#include "pricing/NumberFormat.h"
#include "receipts/ReceiptText.h"

#include <algorithm>

namespace kassa {

namespace {

int rounded(long double x)
{
    return static_cast<int>(R(x));
}

// The characters of a UTF-8 text, so a name is never cut inside a letter.
std::vector<size_t> characterEnds(const std::string &utf8)
{
    std::vector<size_t> ends;
    // A byte ends a character when the text ends or the next byte is not a continuation byte
    // (10xxxxxx). A two-byte letter followed by an ASCII letter gives ends 2 and 3.
    for (size_t i = 0; i < utf8.size(); ++i)
        if (i + 1 == utf8.size() || (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) != 0x80)
            ends.push_back(i + 1);
    return ends;
}

constexpr int LargestPointSize = 50;

} // namespace

PageReceiptSettings pageReceiptSettings(const WorkstationSettings &s, const PrintPageParams &page)
{
    return {page, s.DisZakTab, s.DisZakTabE, s.DisZakItog, s.NAME_RUB, s.NAME_KOP};
}

PageGeometry pageGeometry(const PrintPageParams &page, int pageWidth, int pageHeight)
{
    PageGeometry g;
    g.H = rounded(static_cast<long double>(pageHeight) * page.heightPercent / 100);
    // kx and ky are pixels per millimetre of the used width and height of a 210 × 297 mm sheet. A
    // 4960-pixel-wide page at 100 percent gives a kx of about 23.6.
    g.kx = rounded(static_cast<long double>(pageWidth) * page.widthPercent / 100) / 210.0;
    g.ky = g.H / 297.0;
    g.lx = rounded(page.leftMarginMm * static_cast<long double>(g.kx));
    g.ty = rounded(page.topMarginMm * static_cast<long double>(g.ky));
    // W is the printable width in millimetres, and the columns are fixed shares of it. With 15 mm
    // margins, W is 180, n is 11, m is 90, q is 103, p is 124 and s is 153.
    g.W = 210 - 2 * page.leftMarginMm;
    g.n = rounded(g.W * 6.0L / 100);
    g.m = rounded(g.W * 50.0L / 100);
    g.q = rounded(g.W * 57.0L / 100);
    g.p = rounded(g.W * 69.0L / 100);
    g.s = rounded(g.W * 85.0L / 100);
    return g;
}

PageReceiptLayout::PageReceiptLayout(PageCanvas &canvas, const PageReceiptSettings &settings)
    : c_(canvas)
    , s_(settings)
    , g_(pageGeometry(settings.page, canvas.pageWidth(), canvas.pageHeight()))
{
}

void PageReceiptLayout::fitFont(int h, bool bold)
{
    const auto key = std::make_pair(h, bold);
    if (key == current_)
        return;
    auto it = fitted_.find(key);
    if (it == fitted_.end()) {
        const int limit = rounded(h * static_cast<long double>(g_.ky));
        // The smallest size is 1 point, even when no size is small enough.
        int size = LargestPointSize;
        for (; size > 1; --size) {
            c_.setFont(s_.page.fontName, size, bold);
            if (c_.textHeight("Q") <= limit)
                break;
        }
        c_.setFont(s_.page.fontName, size, bold);
        it = fitted_.emplace(key, Fitted{size, c_.textHeight("Q")}).first;
    } else {
        c_.setFont(s_.page.fontName, it->second.size, bold);
    }
    current_ = key;
    // q_ is the measured text height. PrinterTextAt uses it to place the rule under the text and
    // to test the page bottom.
    q_ = it->second.q;
}

void PageReceiptLayout::PrinterTextAt(int x, int &L, bool rule, const std::string &text, int h,
                                      bool bold)
{
    fitFont(h, bold);
    const int pitch = s_.page.linePitchMm;
    const int q = q_;
    auto lineY = [&](int line) {
        return g_.ty + rounded(static_cast<long double>(pitch) * line * g_.ky);
    };
    auto ruleY = [&](int line) {
        return g_.ty + rounded(q + static_cast<long double>(pitch) * line * g_.ky);
    };
    auto ruleAt = [&](int y) {
        c_.drawLine(g_.lx, y, g_.lx + rounded(g_.W * static_cast<long double>(g_.kx)), y, 2);
    };
    // A line that does not fit even on a fresh page is drawn there all the same: breaking
    // again would only add empty pages.
    if (q + 2 * g_.ty + rounded(static_cast<long double>(pitch) * L * g_.ky) > g_.H && pageUsed_) {
        c_.newPage();
        ++pages_;
        pageUsed_ = false;
        L = 1;
        if (s_.DisZakTabE) {
            c_.drawText(g_.lx, lineY(1), s_.DisZakTab);
            ruleAt(ruleY(1));
            L = 2;
        }
    }
    // x is in millimetres from the left margin, and y follows from L, so callers place text only
    // by column and line.
    c_.drawText(g_.lx + rounded(x * static_cast<long double>(g_.kx)), lineY(L), text);
    pageUsed_ = true;
    if (rule)
        ruleAt(ruleY(L));
}

void PageReceiptLayout::draw(const ReceiptData &d)
{
    const int h = s_.page.textHeightMm;
    const bool rule = s_.page.ruleUnderLines;
    const char sep = d.DecimalSeparator;
    auto money = [sep](double v) { return formatFixed(v, 2, sep); };
    int L = 0;

    for (const std::string &line : d.header) {
        PrinterTextAt(0, L, false, line, h);
        L += 1;
    }
    // A typed amount has no order number and no item lines, only one payment line and the total in
    // words.
    if (!d.typedAmount) {
        PrinterTextAt(0, L, false,
                      "N " + d.NUMBER_ZAKAZ + "   от " + d.DATE_CLOSE + " / " + d.TIME_CLOSE, h);
        L += 1;
    }
    if (s_.DisZakTabE) {
        PrinterTextAt(0, L, true, s_.DisZakTab, h);
        L += 1;
    }

    if (d.typedAmount) {
        PrinterTextAt(0, L, false, "1", h);
        PrinterTextAt(g_.n, L, false, "Оплата заказа суммой", h);
        PrinterTextAt(g_.q, L, false, "1", h);
        PrinterTextAt(g_.p, L, false, money(d.MoneyGiven), h);
        PrinterTextAt(g_.s, L, rule, money(d.MoneyGiven), h);
        L += 2;
        PrinterTextAt(0, L, false,
                      s_.DisZakItog + " " + RubKopText(d.MoneyGiven, s_.NAME_RUB, s_.NAME_KOP),
                      h + 2, true);
        for (const std::string &line : d.tail) {
            L += 1;
            PrinterTextAt(0, L, false, line, h);
        }
        return;
    }

    // A name wider than the space from column n to column m is cut into pieces up to m millimetres
    // wide. Each piece gets its own line from column n, and the last piece carries the rule.
    const double nameFits = (g_.m - g_.n) * g_.kx;
    const double pieceFits = g_.m * g_.kx;
    int number = 0;
    for (const ReceiptItem &item : d.items) {
        PrinterTextAt(0, L, false, std::to_string(++number), h);
        PrinterTextAt(g_.q, L, false, formatUpTo(item.KOLVO, 3, sep), h);
        PrinterTextAt(g_.p, L, false, money(itemPrice(item, d.perLine)), h);
        PrinterTextAt(g_.s, L, false, money(itemAmount(item, d.perLine)), h);
        std::string name = item.NAME;
        while (!name.empty() && c_.textWidth(name) > nameFits) {
            const std::vector<size_t> ends = characterEnds(name);
            // The longest leading part that fits, found by halving: a prefix is never narrower
            // than a shorter one. Every piece takes at least one character, however narrow the
            // column.
            size_t lo = 0, hi = ends.size() - 1;
            // Binary search over the character ends. With five characters, lo is 0 and hi is 4, so
            // mid is 2: if the first three characters fit, lo becomes 2, otherwise hi becomes 1. A
            // result of 0 still cuts one character, so the loop always shrinks the name.
            while (lo < hi) {
                const size_t mid = (lo + hi + 1) / 2;
                if (c_.textWidth(name.substr(0, ends[mid])) > pieceFits)
                    hi = mid - 1;
                else
                    lo = mid;
            }
            const size_t cut = ends[lo];
            PrinterTextAt(g_.n, L, false, name.substr(0, cut), h);
            name.erase(0, cut);
            L += 1;
        }
        PrinterTextAt(g_.n, L, rule, name, h);
        L += 1;
    }

    ReceiptSums sum = receiptSums(d);
    PrinterTextAt(0, L, false, "ВСЕГО", h);
    PrinterTextAt(g_.s, L, false, money(d.perLine ? sum.G + sum.N : sum.G), h);
    L += 1;
    // The discount line appears only when G − S + N comes to more than zero kopecks.
    if (receiptKopecks(sum.G - sum.S + sum.N) > 0) {
        PrinterTextAt(g_.n, L, false, "СКИДКА", h);
        PrinterTextAt(g_.s, L, false, money(sum.G - sum.S + sum.N), h);
        L += 1;
    }
    if (d.markupLine) {
        // The markup is added to S after the discount line, so the discount leaves it out and the
        // total in words includes it.
        sum.S += d.SUMMA_NACENKA;
        PrinterTextAt(0, L, false, d.NAME_NACENKA, h);
        PrinterTextAt(g_.s, L, false, money(d.SUMMA_NACENKA), h);
        L += 1;
    }
    L += 1;
    PrinterTextAt(0, L, false, s_.DisZakItog + " " + RubKopText(sum.S, s_.NAME_RUB, s_.NAME_KOP),
                  h + 2, true);
    L += 1;
    for (const std::string &line : d.tail) {
        L += 1;
        PrinterTextAt(0, L, false, line, h);
    }
}

} // namespace kassa
