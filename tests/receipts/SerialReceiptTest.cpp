// The serial receipt's bytes, send by send and as the whole stream, against references worked
// out by hand; the pauses; the name wrap at every width, down to none.
#include "receipts/SerialReceipt.h"
#include "receipts/ReceiptText.h"

#include <gtest/gtest.h>

using namespace kassa;

namespace {

// Bytes as spaced upper-case hex, so a difference shows where it is.
std::string hex(const std::string &bytes)
{
    static const char *digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string stream(const std::vector<SerialSend> &sends)
{
    std::string all;
    for (const SerialSend &s : sends)
        all += s.bytes;
    return all;
}

ReceiptData plainOrder()
{
    ReceiptData d;
    d.header = {"Cafe"};
    d.tail = {"Spasibo"};
    d.NUMBER_ZAKAZ = "12";
    d.DATE_CLOSE = "01.02.2024";
    d.TIME_CLOSE = "12:30:05";
    d.items = {{"Borsch", 12.5, 2, 0, 25}};
    return d;
}

} // namespace

TEST(SerialReceiptTest, PlainOrderAtWidth40)
{
    const std::string expected =
        // Cafe
        "43 61 66 65 0D 0A "
        // N 12   от 01.02.2024 / 12:30:05
        "4E 20 31 32 20 20 20 EE F2 20 30 31 2E 30 32 2E 32 30 32 34 20 2F 20 31 32 3A 33 30 3A "
        "30 35 0D 0A "
        // Borsch
        "42 6F 72 73 63 68 0D 0A "
        // 27 spaces, 12,50x2=25,00
        "20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 "
        "31 32 2C 35 30 78 32 3D 32 35 2C 30 30 0D 0A "
        // emphasis on, ИТОГО:  25,00, emphasis off, line feed
        "1B 21 21 C8 D2 CE C3 CE 3A 20 20 32 35 2C 30 30 0D 0A 1B 21 01 0A "
        // Spasibo
        "53 70 61 73 69 62 6F 0D 0A";
    EXPECT_EQ(hex(stream(renderSerialReceipt(plainOrder(), {}))), expected);
}

TEST(SerialReceiptTest, EmphasisAndCutFollowModeAndCutter)
{
    struct Row
    {
        int mode;
        bool cut;
        std::string on, off, cutBytes;
    };
    const std::vector<Row> rows = {
        {0, false, "1B 21 21", "1B 21 01", ""},
        {0, true, "1B 21 21", "1B 21 01", " 1D 56 01"},
        {1, false, "1B 21 21", "1B 21 01", " 1B 19 00 0C"},
        {1, true, "1B 21 21", "1B 21 01", " 1B 19 04 0C"},
        {2, false, "1B 21 20", "1B 21 40", ""},
        {2, true, "1B 21 20", "1B 21 40", " 1D 56 01"},
    };
    ReceiptData d = plainOrder();
    d.header.clear();
    d.tail.clear();
    for (const Row &r : rows) {
        SerialReceiptSettings s;
        s.ComMode = r.mode;
        s.ComCut = r.cut;
        const std::string all = hex(stream(renderSerialReceipt(d, s)));
        // ИТОГО:  25,00 between the two emphasis commands, then the line feed and the cut.
        const std::string tail =
            r.on + " C8 D2 CE C3 CE 3A 20 20 32 35 2C 30 30 0D 0A " + r.off + " 0A" + r.cutBytes;
        ASSERT_GE(all.size(), tail.size());
        EXPECT_EQ(all.substr(all.size() - tail.size()), tail)
            << "mode " << r.mode << " cut " << r.cut;
    }
}

TEST(SerialReceiptTest, LongNameIsSentIn33CharacterPiecesAndCountedWhole)
{
    ReceiptData d = plainOrder();
    d.header.clear();
    d.tail.clear();
    // 75 Cyrillic characters: 150 bytes of UTF-8, 75 of the code page.
    std::string name;
    for (int i = 0; i < 75; ++i)
        name += i < 33 ? "а" : i < 66 ? "б" : "в";
    d.items = {{name, 1, 1, 0, 1}};
    SerialReceiptSettings s;
    s.ComChunk = 78; // the name counts 77: one more character would pause
    const auto sends = renderSerialReceipt(d, s);
    ASSERT_GE(sends.size(), 4u);
    EXPECT_EQ(sends[1].bytes, std::string(33, char(0xE0)) + "\r\n");
    EXPECT_EQ(sends[2].bytes, std::string(33, char(0xE1)) + "\r\n");
    EXPECT_EQ(sends[3].bytes, std::string(9, char(0xE2)) + "\r\n");
    // The order line (33) and the name (77) pass 78 at the name's last piece.
    EXPECT_FALSE(sends[1].pauseAfter);
    EXPECT_FALSE(sends[2].pauseAfter);
    EXPECT_TRUE(sends[3].pauseAfter);
}

TEST(SerialReceiptTest, CyrillicIn866AndIn1251)
{
    EXPECT_EQ(hex(receiptBytes("Ёлка ёж Яя", true)), "85 AB AA A0 20 A5 A6 20 9F EF");
    EXPECT_EQ(hex(receiptBytes("Ёлка ёж Яя", false)), "A8 EB EA E0 20 B8 E6 20 DF FF");
    // Only letters move: signs, digits, Latin and the bytes of the other ranges stay.
    EXPECT_EQ(hex(Cp866Text(std::string("\x1B\x21\x21 A9\xB9\x80\xBF", 9))),
              "1B 21 21 20 41 39 B9 80 BF");
    // A character the code page lacks is one "?", so widths still count characters.
    EXPECT_EQ(receiptBytes("a€b", false), "a\x88"
                                          "b");
    EXPECT_EQ(receiptBytes("a✓b", false), "a?b");

    ReceiptData d = plainOrder();
    d.header = {"Ёлка"};
    d.tail.clear();
    SerialReceiptSettings s;
    s.ComCp866 = true;
    const auto sends = renderSerialReceipt(d, s);
    EXPECT_EQ(hex(sends[0].bytes), "85 AB AA A0 0D 0A");
    // The order line's "от" and the caption in 866; the emphasis command unchanged.
    EXPECT_NE(hex(sends[1].bytes).find("AE E2"), std::string::npos);
    EXPECT_EQ(hex(sends[4].bytes), "1B 21 21");
    EXPECT_EQ(hex(sends[5].bytes), "88 92 8E 83 8E 3A 20 20 32 35 2C 30 30 0D 0A");
}

TEST(SerialReceiptTest, TypedAmountHasNoEmphasisAndNoCut)
{
    ReceiptData d = plainOrder();
    d.typedAmount = true;
    d.MoneyGiven = 100;
    SerialReceiptSettings s;
    s.ComMode = 1;
    s.ComCut = true;
    const std::string expected =
        "43 61 66 65 0D 0A "
        // Оплата заказа суммой
        "CE EF EB E0 F2 E0 20 E7 E0 EA E0 E7 E0 20 F1 F3 EC EC EE E9 0D 0A "
        // 25 spaces, 1x100,00=100,00
        "20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 "
        "31 78 31 30 30 2C 30 30 3D 31 30 30 2C 30 30 0D 0A "
        "53 70 61 73 69 62 6F 0D 0A";
    EXPECT_EQ(hex(stream(renderSerialReceipt(d, s))), expected);
}

TEST(SerialReceiptTest, DiscountLineShowsTheDiscountGivenAndMarkupLines)
{
    // 10 % on the account, capped at 5 % for this dish: 5,00 was given, not 10,00.
    ReceiptData d = plainOrder();
    d.header.clear();
    d.tail.clear();
    d.items = {{"Steak", 100, 1, 0, 95}};
    d.DiscountPercent = 10;
    d.OrderMarkupSum = 15;
    d.markupLine = true;
    d.NAME_NACENKA = "Банкет";
    d.SUMMA_NACENKA = 15;
    const auto sends = renderSerialReceipt(d, {});
    std::vector<std::string> lines;
    for (const SerialSend &s : sends)
        lines.push_back(s.bytes);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[3], "\xCD\xE0\xF7\xE8\xF1\xEB\xE5\xED\xEE" + std::string(25, '.') +
                            "100,00\r\n"); // Начислено
    EXPECT_EQ(lines[4], "\xD1\xEA\xE8\xE4\xEA\xE0:" + std::string(29, '.') + "5,00\r\n");
    EXPECT_EQ(lines[5], "\xCD\xE0\xF6\xE5\xED\xEA\xE0:\r\n"); // Наценка:
    EXPECT_EQ(lines[6], "\xC1\xE0\xED\xEA\xE5\xF2" + std::string(29, '.') + "15,00\r\n");
    // The whole-order markup is added to the total.
    EXPECT_EQ(lines[8], "\xC8\xD2\xCE\xC3\xCE:  110,00\r\n");

    // The markup's name is cut to the width less ten.
    d.NAME_NACENKA = std::string(45, 'N');
    const auto cut = renderSerialReceipt(d, {});
    EXPECT_EQ(cut[6].bytes, std::string(30, 'N') + "....." + "15,00\r\n");

    // Per-line markups: prices carry their share, the total is the lines' sum.
    ReceiptData p = plainOrder();
    p.header.clear();
    p.tail.clear();
    p.perLine = true;
    p.items = {{"Tea", 10, 4, 2, 42}};
    const auto perLine = renderSerialReceipt(p, {});
    ASSERT_EQ(perLine.size(), 8u);
    EXPECT_EQ(perLine[2].bytes, std::string(27, ' ') + "10,50x4=42,00\r\n");
    EXPECT_EQ(perLine[3].bytes,
              "\xCD\xE0\xF7\xE8\xF1\xEB\xE5\xED\xEE" + std::string(26, '.') + "42,00\r\n");
    EXPECT_EQ(perLine[5].bytes, "\xC8\xD2\xCE\xC3\xCE:  42,00\r\n");
}

TEST(SerialReceiptTest, OptionalLinesAreDecidedInWholeKopecks)
{
    // 333,10 x 3 is 999,3000000000001 in doubles against a line sum of 999,30.
    ReceiptData d = plainOrder();
    d.header.clear();
    d.tail.clear();
    d.items = {{"Plov", 333.1, 3, 0, 999.3}};
    ASSERT_GT(receiptSums(d).G - receiptSums(d).S, 0.0);
    const auto sends = renderSerialReceipt(d, {});
    ASSERT_EQ(sends.size(), 7u);
    EXPECT_EQ(sends[3].bytes, "\x1B\x21\x21");
}

TEST(SerialReceiptTest, NarrowWidthsStillEnd)
{
    // Width 0 (a NULL in the settings) up to 7: the name goes one character per piece while it
    // is longer than the width; nothing is padded below width 1.
    struct Row
    {
        int width;
        std::vector<std::string> name; // the name's sends
    };
    const std::vector<Row> rows = {
        {0, {"\xC1", "\xEE", "\xF0", "\xF9", ""}},
        {1, {"\xC1", "\xEE", "\xF0", "\xF9"}},
        {3, {"\xC1", "\xEE\xF0\xF9"}},
        {4, {"\xC1\xEE\xF0\xF9"}},
        {7, {"\xC1\xEE\xF0\xF9"}},
        {-3, {"\xC1", "\xEE", "\xF0", "\xF9", ""}},
    };
    for (const Row &r : rows) {
        ReceiptData d = plainOrder();
        d.header.clear();
        d.tail.clear();
        d.items = {{"Борщ", 12.5, 2, 0, 25}};
        SerialReceiptSettings s;
        s.ComWidth = r.width;
        const auto sends = renderSerialReceipt(d, s);
        ASSERT_EQ(sends.size(), 1 + r.name.size() + 5) << "width " << r.width;
        for (size_t i = 0; i < r.name.size(); ++i)
            EXPECT_EQ(sends[1 + i].bytes, r.name[i] + "\r\n") << "width " << r.width;
        EXPECT_EQ(sends[1 + r.name.size()].bytes, "12,50x2=25,00\r\n") << "width " << r.width;
    }
}

TEST(SerialReceiptTest, PausesAfterTheChunkIsPassed)
{
    // Header lines of full width count 42 each.
    ReceiptData d = plainOrder();
    d.header.assign(13, std::string(40, 'x'));
    d.tail.clear();
    auto pausedAt = [&](int chunk) {
        SerialReceiptSettings s;
        s.ComChunk = chunk;
        std::vector<size_t> at;
        const auto sends = renderSerialReceipt(d, s);
        for (size_t i = 0; i < sends.size(); ++i)
            if (sends[i].pauseAfter)
                at.push_back(i);
        return at;
    };
    // 250: after every sixth line (252 passes 250).
    EXPECT_EQ(pausedAt(250), (std::vector<size_t>{5, 11}));
    // 252 is not passed by six lines, only by seven.
    EXPECT_EQ(pausedAt(252), (std::vector<size_t>{6, 13}));
    // No buffer length: no pause at all, not one after every line.
    EXPECT_EQ(pausedAt(0), std::vector<size_t>{});
    EXPECT_EQ(pausedAt(-4), std::vector<size_t>{});
}

TEST(SerialReceiptTest, RubKopText)
{
    const struct
    {
        double x;
        const char *text;
    } rows[] = {
        {125.5, "125р50к"}, {12, "12р00к"}, {0.125, "0р12к"},
        {0.375, "0р38к"},   {0, "0р00к"},   {1234567.89, "1234567р89к"},
        {-3.5, "-3р50к"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(RubKopText(r.x, "р", "к"), r.text) << r.x;
    EXPECT_EQ(RubKopText(7.05, " руб. ", " коп."), "7 руб. 05 коп.");
}
