// The pending record's text: every value read back exactly as written, records written before
// they could owe a receipt still read, and a damaged owed receipt a damaged record.
#include "closing/PendingOrders.h"

#include <gtest/gtest.h>

#include <string>

using namespace kassa;

namespace {

// A Printed-phase sale chosen to strain the record's text. NAME_NACENKA carries a tab, a newline
// and a backslash that must be escaped and unescaped. KASSA_SUMMA is 0.1 + 0.2, a double with no
// short decimal form, so it reads back equal only if it is written at full precision.
PendingOrder sale()
{
    PendingOrder p;
    p.phase = PendingPhase::Printed;
    p.zakaz.KOD = 4711;
    p.zakaz.KOD_SMENA = 7;
    p.zakaz.KOD_MENU = 3;
    p.zakaz.KOD_PERSON = 5;
    p.zakaz.serverNow = {{2026, 12, 13}, {10, 20, 30, 1234}};
    p.zakaz.SUMMA = 117.39;
    p.zakaz.PERCENT_NACENKA = 10;
    p.zakaz.NAME_NACENKA = "Обслуживание\tв зале\n\\";
    p.zakaz.KASSA_SUMMA = 0.1 + 0.2;
    p.zakaz.KOD_LS = 3;
    p.zakaz.TIP_LS = 1;
    p.zakaz.PERCENT = 5;
    p.zakaz.FLAG_SKIDKA = 1;
    // The last field of a line is NAME_PARTNER, the one the earlier-record test reads back. The
    // second line's 5.05 is again a value that binary cannot hold exactly.
    p.lines.push_back({11, 1, 100, 101, "Борщ", 5, 1, 40, "Горячее", 900, "Кухня №1"});
    p.lines.push_back({13, 3, 5.05, 103, "Компот", 0, 1, 40, "Горячее", 900, "Кухня №1"});
    p.LogText = "Текущий заказ закрыт на сумму 117,39 наценка: 10,67";
    p.userKod = 5;
    p.userLogin = "kassir";
    return p;
}

// The first item's name holds a tab, then a backslash followed by n. In the text the tab becomes
// backslash t and the backslash is doubled, which gives the receiptItem line the damaged-record
// test searches for. The second item's 0.1 + 0.2 checks that doubles inside items are exact too.
OwedReceipt owed(OwedPrinter printer)
{
    OwedReceipt o;
    o.printer = printer;
    ReceiptData &d = o.closingPart;
    d.MoneyGiven = 200;
    d.OrderMarkupSum = 10.67;
    d.DiscountPercent = 5;
    d.markupLine = true;
    d.items.push_back({"Борщ\t«домашний»\\n", 100, 1, 0, 95});
    d.items.push_back({"Компот", 5.05, 3, 0.1 + 0.2, 15.15});
    return o;
}

// A record as this till wrote them before a sale could owe a receipt.
const char *const EarlierRecord = "phase=printed\n"
                                  "KOD=4711\n"
                                  "KOD_SMENA=7\n"
                                  "KOD_MENU=3\n"
                                  "KOD_PERSON=5\n"
                                  "serverNow=2026\t12\t13\t10\t20\t30\t0\n"
                                  "SUMMA=100\n"
                                  "PERCENT_NACENKA=0\n"
                                  "NAME_NACENKA=\n"
                                  "NACENKA=0\n"
                                  "KASSA_SUMMA=0\n"
                                  "KOD_LS=null\n"
                                  "TIP_LS=0\n"
                                  "PERCENT=0\n"
                                  "FLAG_SKIDKA=0\n"
                                  "LogText=Текущий заказ закрыт на сумму 100,00 наценка: 0,00\n"
                                  "userKod=5\n"
                                  "userLogin=kassir\n"
                                  "line=11\t1\t100\t101\tБорщ\t0\t0\t40\tГорячее\t900\tКухня №1\n"
                                  "action=10\t20\t5\n"
                                  "end=1\n";

// Only the first occurrence is replaced. A missing marker is a non-fatal failure that names it,
// and the text comes back unchanged, so a case whose marker the format no longer writes is
// reported instead of quietly testing the undamaged record.
std::string replaced(std::string text, const std::string &what, const std::string &with)
{
    const size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

TEST(PendingRecord, EveryValueReadsBackAsWritten)
{
    struct Case
    {
        const char *name;
        PendingOrder order;
    };
    std::vector<Case> cases;
    cases.push_back({"no receipt owed", sale()});
    {
        PendingOrder p = sale();
        // A pending server request is carried in the record as the action line, three
        // tab-separated numbers.
        p.action = ActionRow{10, 20, 5};
        cases.push_back({"server request", p});
    }
    {
        PendingOrder p = sale();
        p.receipt = owed(OwedPrinter::Page);
        cases.push_back({"page receipt owed", p});
    }
    {
        // A typed amount on a point station: no lines of its own on the receipt, none kept.
        PendingOrder p = sale();
        // With no KOD_LS, the empty optional must come back empty, not as 0. The earlier record
        // shows it written as KOD_LS=null.
        p.zakaz.KOD_LS.reset();
        OwedReceipt o;
        o.printer = OwedPrinter::Serial;
        o.closingPart.typedAmount = true;
        o.closingPart.perLine = true;
        // 0.07 is another value binary cannot hold exactly. The '.' differs from the ',' that the
        // owed() receipts carry as separator, so this checks that the separator is really written
        // and read.
        o.closingPart.MoneyGiven = 0.07;
        o.closingPart.DecimalSeparator = '.';
        p.receipt = o;
        cases.push_back({"serial receipt of a typed amount", p});
    }
    // Every phase a fiscal sale passes through, the void one of a receipt known not printed
    // among them: a phase read back wrong would settle the sale the wrong way.
    for (const PendingPhase phase :
         {PendingPhase::Printing, PendingPhase::Open, PendingPhase::Closing, PendingPhase::Void}) {
        PendingOrder p = sale();
        p.phase = phase;
        cases.push_back({"a fiscal sale's phase", p});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = serializePending(c.order);
        const std::optional<PendingOrder> back = parsePending(text);
        ASSERT_TRUE(back.has_value()) << text;
        // Writing the parsed order again must give the same text, which checks every field at
        // once. The assertions below add named checks for the values most easily lost.
        EXPECT_EQ(serializePending(*back), text);
        EXPECT_EQ(back->phase, c.order.phase);
        EXPECT_EQ(back->zakaz.NAME_NACENKA, c.order.zakaz.NAME_NACENKA);
        EXPECT_EQ(back->zakaz.KASSA_SUMMA, c.order.zakaz.KASSA_SUMMA);
        EXPECT_EQ(back->zakaz.KOD_LS, c.order.zakaz.KOD_LS);
        // An ASSERT, so the receipt below is only dereferenced when both sides have one.
        ASSERT_EQ(back->receipt.has_value(), c.order.receipt.has_value());
        if (c.order.receipt) {
            EXPECT_EQ(back->receipt->printer, c.order.receipt->printer);
            EXPECT_EQ(back->receipt->closingPart, c.order.receipt->closingPart);
        }
        // Whatever the record holds, a record cut anywhere is damaged, never a shorter sale.
        for (size_t cut = 0; cut < text.size(); ++cut)
            if (parsePending(text.substr(0, cut)))
                ADD_FAILURE() << "read a record cut at " << cut;
    }
}

TEST(PendingRecord, RecordsWrittenBeforeReceiptsWereOwedStillRead)
{
    // The earlier record has no receipt lines at all. It must parse with the receipt absent and
    // every older value in place.
    const std::optional<PendingOrder> p = parsePending(EarlierRecord);
    ASSERT_TRUE(p.has_value());
    EXPECT_FALSE(p->receipt.has_value());
    EXPECT_EQ(p->zakaz.KOD, 4711);
    ASSERT_EQ(p->lines.size(), 1u);
    EXPECT_EQ(p->lines[0].NAME_PARTNER, "Кухня №1");
    ASSERT_TRUE(p->action.has_value());
    // In action=10, 20, 5 the second number is KOD_ACTION, the same order in which ActionRow{10,
    // 20, 5} is built above.
    EXPECT_EQ(p->action->KOD_ACTION, 20);
}

TEST(PendingRecord, DamagedOwedReceiptIsADamagedRecord)
{
    PendingOrder p = sale();
    p.receipt = owed(OwedPrinter::Serial);
    const std::string good = serializePending(p);
    // The undamaged text must parse and must contain the exact first item line; otherwise every
    // case below would fail for the wrong reason.
    ASSERT_TRUE(parsePending(good).has_value());
    const std::string firstItem = "receiptItem=Борщ\\t«домашний»\\\\n\t100\t1\t0\t95\n";
    ASSERT_NE(good.find(firstItem), std::string::npos) << good;

    // Each case damages one piece of a record that otherwise parses: an unknown printer, a flag
    // other than 0 or 1, a comma decimal, a missing or repeated key, a separator of two
    // characters, an unknown escape, an item dropped or cut short, or receipt lines without their
    // head. The last case starts from EarlierRecord, which has no receipt head, and inserts the
    // item line before end=1.
    const struct
    {
        const char *name;
        std::string text;
    } cases[] = {
        {"unknown printer", replaced(good, "receipt=serial\n", "receipt=fiscal\n")},
        {"flag not 0 or 1", replaced(good, "receiptTyped=0\n", "receiptTyped=yes\n")},
        {"money given not a number",
         replaced(good, "receiptMoneyGiven=200\n", "receiptMoneyGiven=200,00\n")},
        {"money given missing", replaced(good, "receiptMoneyGiven=200\n", "")},
        {"markup line wish missing", replaced(good, "receiptMarkupLine=1\n", "")},
        {"separator of two characters",
         replaced(good, "receiptSeparator=,\n", "receiptSeparator=,.\n")},
        {"separator with a broken escape",
         replaced(good, "receiptSeparator=,\n", "receiptSeparator=\\q\n")},
        {"an item lost", replaced(good, firstItem, "")},
        {"an item short of a field", replaced(good, "\t0\t95\n", "\t95\n")},
        {"an item's sum not a number", replaced(good, "\t0\t95\n", "\t0\t9five\n")},
        {"an item's name with a broken escape", replaced(good, "\\t«", "\\x«")},
        {"a value given twice",
         replaced(good, "receiptTyped=0\n", "receiptTyped=0\nreceiptTyped=0\n")},
        {"a part without its head", replaced(good, "receipt=serial\n", "")},
        {"an item without a receipt", replaced(EarlierRecord, "end=1\n", firstItem + "end=1\n")},
    };
    // Any damage must reject the whole record, never yield a sale with a receipt partly read.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parsePending(c.text).has_value()) << c.text;
    }
}
