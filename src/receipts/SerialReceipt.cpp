/*
 * Turns receipt data into the writes for a serial receipt printer. renderSerialReceipt walks the
 * header, the order lines, the sum lines, the total and the tail, passing each through
 * SerialStream. SerialStream converts each line to 866 when set, ends it with CR LF and counts the
 * characters sent, marking a pause after the write that takes the count past ComChunk. Printer
 * commands go out uncounted.
 */
#include "receipts/SerialReceipt.h"

#include "db/WorkstationSettings.h"
#include "pricing/NumberFormat.h"
#include "receipts/ReceiptText.h"

#include <algorithm>

namespace kassa {

SerialReceiptSettings serialReceiptSettings(const WorkstationSettings &s)
{
    return {s.ComWidth, s.ComChunk,      s.ComCut,         s.ComMode,
            s.ComCp866, s.ComCaptionNac, s.ComCaptionSkid, s.ComCaptionItog};
}

namespace {

const char *const CrLf = "\r\n";

class SerialStream
{
public:
    SerialStream(const SerialReceiptSettings &s)
        : s_(s)
        , width_(std::max(s.ComWidth, 0))
    {
    }

    // Code-page bytes of a UTF-8 text, before any 866 conversion: one byte per character.
    static std::string chars(std::string_view utf8) { return receiptBytes(utf8, false); }
    std::string convert(const std::string &cp1251) const
    {
        return s_.ComCp866 ? Cp866Text(cp1251) : cp1251;
    }

    // A line that is sent but not counted towards the pause.
    void plain(const std::string &cp1251) { out.push_back({convert(cp1251) + CrLf, false}); }
    void command(std::string bytes) { out.push_back({std::move(bytes), false}); }

    // A counted line: its own length plus CR LF unless the layout counts it otherwise.
    void line(const std::string &cp1251, int counted = -1)
    {
        out.push_back({convert(cp1251) + CrLf, false});
        count(counted >= 0 ? counted : static_cast<int>(cp1251.size()) + 2);
    }
    // Example: with ComChunk 250 and lines counted at 42 each, the sixth line brings the count to
    // 252, so the pause follows it and counting starts again from zero; commands and plain lines
    // never add to the count.
    void count(int n)
    {
        c_ += n;
        // Without a buffer length the printer is never waited for.
        if (s_.ComChunk > 0 && c_ > s_.ComChunk) {
            out.back().pauseAfter = true;
            c_ = 0;
        }
    }

    int fullLine() const { return width_ + 2; }
    std::string padLeft(const std::string &t) const
    {
        return t.size() >= size_t(width_) ? t : std::string(width_ - t.size(), ' ') + t;
    }
    std::string dotted(const std::string &caption, const std::string &amount) const
    {
        const size_t used = caption.size() + amount.size();
        return caption + (used >= size_t(width_) ? "" : std::string(width_ - used, '.')) + amount;
    }

    std::vector<SerialSend> out;

private:
    const SerialReceiptSettings &s_;
    int width_;
    int c_ = 0;
};

} // namespace

std::vector<SerialSend> renderSerialReceipt(const ReceiptData &d, const SerialReceiptSettings &s)
{
    SerialStream st(s);
    const char sep = d.DecimalSeparator;
    auto money = [sep](double v) { return formatFixed(v, 2, sep); };

    for (const std::string &h : d.header)
        st.line(st.chars(h));

    if (d.typedAmount) {
        // Counted as its 20 characters plus CR LF.
        st.line(st.chars("Оплата заказа суммой"), 22);
        st.line(st.padLeft("1x" + money(d.MoneyGiven) + "=" + money(d.MoneyGiven)), st.fullLine());
        for (const std::string &t : d.tail)
            st.line(st.chars(t));
        // A typed-amount receipt stops here, with no order number, no sum lines, no total and no
        // printer commands.
        return std::move(st.out);
    }

    st.line(st.chars("N " + d.NUMBER_ZAKAZ + "   от " + d.DATE_CLOSE + " / " + d.TIME_CLOSE));

    // A width of 7 or less still moves on by one character per piece.
    const size_t piece = size_t(std::max(s.ComWidth - 7, 1));
    for (const ReceiptItem &item : d.items) {
        const std::string name = st.chars(item.NAME);
        std::string_view rest = name;
        // Example: a width of 40 and a name of 90 characters give pieces of 33. Two pieces are
        // sent uncounted, and the last 24 characters go out as the counted line, which counts the
        // whole name's 90 plus 2.
        while (rest.size() > size_t(std::max(s.ComWidth, 0))) {
            st.plain(std::string(rest.substr(0, piece)));
            rest.remove_prefix(piece);
        }
        st.line(std::string(rest), static_cast<int>(name.size()) + 2);
        st.line(st.padLeft(money(itemPrice(item, d.perLine)) + "x" +
                           formatUpTo(item.KOLVO, 3, sep) + "=" +
                           money(itemAmount(item, d.perLine))),
                st.fullLine());
    }

    const ReceiptSums sum = receiptSums(d);
    // The accrued line shows when the lines' prices exceed their sums by at least a kopeck, or
    // when there is any order or line markup; with per-line markups its amount includes them.
    if (receiptKopecks(sum.G - sum.S) > 0 || receiptKopecks(d.OrderMarkupSum) != 0 ||
        receiptKopecks(sum.N) != 0)
        st.line(st.dotted(st.chars("Начислено"), money(d.perLine ? sum.G + sum.N : sum.G)),
                st.fullLine());
    // The discount actually given: a per-dish cap makes it less than the account's percent.
    if (d.DiscountPercent > 0)
        st.line(st.dotted(st.chars(s.ComCaptionSkid), money(sum.G - sum.S + sum.N)), st.fullLine());
    if (d.markupLine) {
        st.plain(st.chars(s.ComCaptionNac));
        const std::string name = st.chars(d.NAME_NACENKA);
        st.line(
            st.dotted(name.substr(0, size_t(std::max(s.ComWidth - 10, 0))), money(d.SUMMA_NACENKA)),
            st.fullLine());
    }

    st.command(s.ComMode == 2 ? "\x1B\x21\x20" : "\x1B\x21\x21");
    // The total is the lines' sums, plus OrderMarkupSum only when markups are not per line.
    st.line(st.chars(s.ComCaptionItog) + "  " +
            money(d.perLine ? sum.S : sum.S + d.OrderMarkupSum));
    st.command(s.ComMode == 2 ? std::string("\x1B\x21\x40") : std::string("\x1B\x21\x01", 3));
    st.command("\n");
    for (const std::string &t : d.tail)
        st.line(st.chars(t));
    // ComMode 1 always sends one of two four-byte commands, chosen by ComCut; other modes send a
    // cut command only when ComCut is set. The explicit length 4 is needed, because the zero byte
    // inside would otherwise end the string early.
    if (s.ComMode == 1)
        st.command(s.ComCut ? std::string("\x1B\x19\x04\x0C", 4)
                            : std::string("\x1B\x19\x00\x0C", 4));
    else if (s.ComCut)
        st.command(std::string("\x1D\x56\x01", 3));
    return std::move(st.out);
}

} // namespace kassa
