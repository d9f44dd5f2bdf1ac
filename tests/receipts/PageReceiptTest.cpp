// The page receipt's layout on a recording canvas with fixed metrics: a letter is as wide as
// the font's point size and twice as high, on a 2100 x 2970 pixel page (10 pixels per mm).
#include "receipts/PageReceipt.h"

#include <gtest/gtest.h>

using namespace kassa;

namespace {

struct Op
{
    std::string kind; // "text", "line", "page"
    int x = 0, y = 0, x2 = 0, size = 0;
    bool bold = false;
    std::string text;
};

size_t characters(const std::string &utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

class RecordingCanvas : public PageCanvas
{
public:
    int pageWidth() const override { return 2100; }
    int pageHeight() const override { return 2970; }
    void setFont(const std::string &, int pointSize, bool bold) override
    {
        size_ = pointSize;
        bold_ = bold;
        ++fontsSet;
    }
    int textHeight(const std::string &) override { return 2 * size_; }
    int textWidth(const std::string &text) override
    {
        return static_cast<int>(characters(text)) * size_;
    }
    void drawText(int x, int y, const std::string &text) override
    {
        ops.push_back({"text", x, y, 0, size_, bold_, text});
    }
    void drawLine(int x1, int y1, int x2, int, int penWidth) override
    {
        ops.push_back({"line", x1, y1, x2, penWidth, false, {}});
    }
    void newPage() override { ops.push_back({"page", 0, 0, 0, 0, false, {}}); }

    std::vector<Op> texts() const
    {
        std::vector<Op> t;
        for (const Op &o : ops)
            if (o.kind == "text")
                t.push_back(o);
        return t;
    }

    std::vector<Op> ops;
    int fontsSet = 0;

private:
    int size_ = 0;
    bool bold_ = false;
};

ReceiptData order(int lines)
{
    ReceiptData d;
    d.NUMBER_ZAKAZ = "12";
    d.DATE_CLOSE = "01.02.2024";
    d.TIME_CLOSE = "12:30:05";
    for (int i = 0; i < lines; ++i)
        d.items.push_back({"Борщ", 12.5, 2, 0, 25});
    return d;
}

// Y of receipt line L with the default margins and pitch: 100 + 70 L.
int lineY(int L)
{
    return 100 + 70 * L;
}

} // namespace

TEST(PageReceiptTest, Geometry)
{
    struct Row
    {
        const char *name;
        PrintPageParams page;
        int w, h;
        PageGeometry g;
    };
    PrintPageParams narrow;
    narrow.leftMarginMm = 20;
    narrow.topMarginMm = 5;
    narrow.widthPercent = 50;
    narrow.heightPercent = 80;
    const std::vector<Row> rows = {
        {"defaults", {}, 2100, 2970, {2970, 10, 10, 100, 100, 190, 11, 95, 108, 131, 162}},
        // 4958 x 7016 is A4 at 600 dpi: kx 23,6095..., ky 23,6228...
        {"A4 600 dpi",
         {},
         4958,
         7016,
         {7016, 4958 / 210.0, 7016 / 297.0, 236, 236, 190, 11, 95, 108, 131, 162}},
        {"margins and percents",
         narrow,
         2100,
         2970,
         {2376, 5, 8, 100, 40, 170, 10, 85, 97, 117, 144}},
    };
    for (const Row &r : rows) {
        const PageGeometry g = pageGeometry(r.page, r.w, r.h);
        EXPECT_EQ(g.H, r.g.H) << r.name;
        EXPECT_DOUBLE_EQ(g.kx, r.g.kx) << r.name;
        EXPECT_DOUBLE_EQ(g.ky, r.g.ky) << r.name;
        EXPECT_EQ((std::vector<int>{g.lx, g.ty, g.W, g.n, g.m, g.q, g.p, g.s}),
                  (std::vector<int>{r.g.lx, r.g.ty, r.g.W, r.g.n, r.g.m, r.g.q, r.g.p, r.g.s}))
            << r.name;
    }
}

TEST(PageReceiptTest, OrderLayout)
{
    RecordingCanvas c;
    PageReceiptSettings s;
    ReceiptData d = order(1);
    d.header = {"Кафе"};
    d.tail = {"Спасибо"};
    d.items[0].SUMMA = 22.5; // a discount of 2,50
    PageReceiptLayout layout(c, s);
    layout.draw(d);
    // Text height 6 mm is 60 pixels: 30 points; the total's 8 mm, 40 points bold.
    const std::vector<Op> t = c.texts();
    const std::vector<std::tuple<int, int, std::string, int, bool>> expected = {
        {100, lineY(0), "Кафе", 30, false},
        {100, lineY(1), "N 12   от 01.02.2024 / 12:30:05", 30, false},
        {100, lineY(2), "1", 30, false},
        {100 + 1080, lineY(2), "2", 30, false},
        {100 + 1310, lineY(2), "12,50", 30, false},
        {100 + 1620, lineY(2), "25,00", 30, false},
        {100 + 110, lineY(2), "Борщ", 30, false},
        {100, lineY(3), "ВСЕГО", 30, false},
        {100 + 1620, lineY(3), "25,00", 30, false},
        {100 + 110, lineY(4), "СКИДКА", 30, false},
        {100 + 1620, lineY(4), "2,50", 30, false},
        {100, lineY(6), "ИТОГО: 22р50к", 40, true},
        {100, lineY(8), "Спасибо", 30, false},
    };
    ASSERT_EQ(t.size(), expected.size());
    for (size_t i = 0; i < t.size(); ++i) {
        const auto &[x, y, text, size, bold] = expected[i];
        EXPECT_EQ(t[i].x, x) << i;
        EXPECT_EQ(t[i].y, y) << i;
        EXPECT_EQ(t[i].text, text) << i;
        EXPECT_EQ(t[i].size, size) << i;
        EXPECT_EQ(t[i].bold, bold) << i;
    }
    // Without DisZakTabE no column header; without the rule flag no line at all.
    EXPECT_EQ(c.ops.size(), t.size());
    // Each height is fitted once (21 sizes tried for 30 points, 11 for 40) and a font is set
    // again only where it changes: after the fits, back to 30 points for the tail.
    EXPECT_EQ(c.fontsSet, 21 + 1 + 11 + 1 + 1);
}

TEST(PageReceiptTest, NameWrap)
{
    // The name column holds 28 letters of 30 points (840 pixels); a piece may take 31 (950).
    RecordingCanvas c;
    PageReceiptSettings s;
    s.page.ruleUnderLines = true;
    ReceiptData d = order(2);
    d.items[0].NAME = std::string(40, 'a');
    d.items[1].NAME = std::string(30, 'b'); // wider than the column, narrower than a piece
    PageReceiptLayout layout(c, s);
    layout.draw(d);
    std::vector<std::pair<int, std::string>> names;
    for (const Op &o : c.ops)
        if (o.kind == "text" && o.x == 210)
            names.push_back({o.y, o.text});
    EXPECT_EQ(names, (std::vector<std::pair<int, std::string>>{{lineY(1), std::string(31, 'a')},
                                                               {lineY(2), std::string(9, 'a')},
                                                               {lineY(3), std::string(30, 'b')},
                                                               {lineY(4), ""}}));
    // The rule goes under each remainder, from the left edge across the printable width.
    std::vector<int> rules;
    for (const Op &o : c.ops)
        if (o.kind == "line") {
            EXPECT_EQ(o.x, 100);
            EXPECT_EQ(o.x2, 100 + 1900);
            EXPECT_EQ(o.size, 2); // pen width
            rules.push_back(o.y);
        }
    EXPECT_EQ(rules, (std::vector<int>{lineY(2) + 60, lineY(4) + 60}));
}

TEST(PageReceiptTest, PageBreakWithAndWithoutColumnHeader)
{
    // Line 39 is the first that does not fit: 60 + 200 + 2730 > 2970.
    for (bool header : {false, true}) {
        RecordingCanvas c;
        PageReceiptSettings s;
        s.DisZakTabE = header;
        s.DisZakTab = "N Name";
        ReceiptData d = order(40);
        PageReceiptLayout layout(c, s);
        layout.draw(d);
        EXPECT_EQ(layout.pages(), 2) << header;
        size_t page = 0;
        while (c.ops[page].kind != "page")
            ++page;
        // The last line of the first page, then the first of the second.
        EXPECT_EQ(c.ops[page - 1].y, lineY(38)) << header;
        size_t next = page + 1;
        if (header) {
            EXPECT_EQ(c.ops[next].text, "N Name");
            EXPECT_EQ(c.ops[next].y, lineY(1));
            EXPECT_EQ(c.ops[next + 1].kind, "line");
            EXPECT_EQ(c.ops[next + 1].y, lineY(1) + 60);
            next += 2;
        }
        EXPECT_EQ(c.ops[next].y, lineY(header ? 2 : 1)) << header;
        // The item broken across keeps its columns together on the new page.
        for (size_t i = next; i < next + 4; ++i)
            EXPECT_EQ(c.ops[i].y, c.ops[next].y) << header;
    }
}

TEST(PageReceiptTest, DegenerateSettingsStillEnd)
{
    struct Row
    {
        const char *name;
        PrintPageParams page;
    };
    std::vector<Row> rows;
    PrintPageParams p;
    p.leftMarginMm = 105; // no width left: every piece of a name is one letter
    rows.push_back({"no width", p});
    p = {};
    p.leftMarginMm = 200; // a negative width
    rows.push_back({"negative width", p});
    p = {};
    p.textHeightMm = 0; // below one pixel: the font stops at 1 point
    rows.push_back({"no text height", p});
    p = {};
    p.topMarginMm = 200; // nothing fits on any page: one page per text, not an empty page each
    rows.push_back({"no height", p});
    p = {};
    p.widthPercent = 0;
    rows.push_back({"no width percent", p});
    for (const Row &r : rows) {
        RecordingCanvas c;
        PageReceiptSettings s;
        s.page = r.page;
        ReceiptData d = order(3);
        d.items[0].NAME = "Очень длинное название блюда";
        PageReceiptLayout layout(c, s);
        layout.draw(d);
        EXPECT_LE(c.ops.size(), 200u) << r.name;
        EXPECT_LE(layout.pages(), static_cast<int>(c.texts().size())) << r.name;
        size_t letters = 0;
        for (const Op &o : c.texts())
            letters += characters(o.text);
        EXPECT_GE(letters, 28u + 4 + 4) << r.name; // every letter of the names is printed
    }
    RecordingCanvas tiny;
    PageReceiptSettings s;
    s.page.textHeightMm = 0;
    PageReceiptLayout layout(tiny, s);
    layout.draw(order(1));
    EXPECT_EQ(tiny.texts().front().size, 1);
}

TEST(PageReceiptTest, TypedAmountLayout)
{
    RecordingCanvas c;
    PageReceiptSettings s;
    s.page.ruleUnderLines = true;
    s.DisZakTabE = true;
    s.DisZakTab = "N Name";
    ReceiptData d = order(3);
    d.typedAmount = true;
    d.MoneyGiven = 150;
    d.header = {"Кафе"};
    d.tail = {"Спасибо", "Ждём снова"};
    PageReceiptLayout layout(c, s);
    layout.draw(d);
    std::vector<std::tuple<std::string, int, int>> got;
    for (const Op &o : c.ops)
        got.push_back({o.kind == "text" ? o.text : o.kind, o.x, o.y});
    const std::vector<std::tuple<std::string, int, int>> expected = {
        {"Кафе", 100, lineY(0)},
        {"N Name", 100, lineY(1)},
        {"line", 100, lineY(1) + 60},
        {"1", 100, lineY(2)},
        {"Оплата заказа суммой", 210, lineY(2)},
        {"1", 1180, lineY(2)},
        {"150,00", 1410, lineY(2)},
        {"150,00", 1720, lineY(2)},
        {"line", 100, lineY(2) + 60},
        {"ИТОГО: 150р00к", 100, lineY(4)},
        {"Спасибо", 100, lineY(5)},
        {"Ждём снова", 100, lineY(6)},
    };
    EXPECT_EQ(got, expected);
}

TEST(PageReceiptTest, DiscountAndMarkupLines)
{
    // 333,10 x 3 leaves 1e-13 between G and S: no discount line on noise.
    RecordingCanvas c;
    PageReceiptSettings s;
    ReceiptData d = order(0);
    d.items = {{"Плов", 333.1, 3, 0, 999.3}};
    d.markupLine = true;
    d.NAME_NACENKA = "Банкет 10%";
    d.SUMMA_NACENKA = 99.93;
    PageReceiptLayout layout(c, s);
    layout.draw(d);
    std::vector<std::string> texts;
    for (const Op &o : c.texts())
        texts.push_back(o.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"N 12   от 01.02.2024 / 12:30:05", "1", "3",
                                               "333,10", "999,30", "Плов", "ВСЕГО", "999,30",
                                               "Банкет 10%", "99,93", "ИТОГО: 1099р23к"}));
}
