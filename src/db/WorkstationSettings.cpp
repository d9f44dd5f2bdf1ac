// Reading the workstation settings from MY_PARAM at start.
#include "db/WorkstationSettings.h"

#include "db/Codepage.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "db/Rounding.h"
#include "db/Transaction.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace kassa {

namespace {

// The reading forms: each key is read with the form the back office's rows are meant for.
constexpr std::string_view FormA = "SELECT KOD FROM MY_PARAM WHERE NAME_PARAM = :N";
constexpr std::string_view FormB = "SELECT KOD, INTEGER_PARAM FROM MY_PARAM WHERE NAME_PARAM = :N";
constexpr std::string_view FormC = "SELECT STRING_PARAM FROM MY_PARAM WHERE NAME_PARAM = :N";
constexpr std::string_view FormD = "SELECT KOD, MEMO_PARAM FROM MY_PARAM WHERE NAME_PARAM = :N";
constexpr std::string_view FormE = "SELECT KOD, STRING_PARAM FROM MY_PARAM WHERE NAME_PARAM = :N";
constexpr std::string_view FormF = "SELECT * FROM MY_PARAM WHERE NAME_PARAM = :N";

[[noreturn]] void badValue(std::string_view key, const std::string &why)
{
    throw DbError("Настройка " + std::string(key) + " в MY_PARAM: " + why);
}

int toInt(double v, std::string_view key, std::string_view column)
{
    // NaN fails both comparisons.
    if (!(v >= INT_MIN && v <= INT_MAX))
        badValue(key, "значение " + std::string(column) + " вне диапазона целых чисел");
    return static_cast<int>(v);
}

// Value readers of the current row. The row's key goes into the message so that the operator
// knows which setting to mend; NULL reads as the empty value.
class Row
{
public:
    Row(const Query &q, std::string_view key)
        : q_(q)
        , key_(key)
    {
    }

    std::string text(std::string_view column) const
    {
        try {
            return q_[column].asText();
        } catch (const DbError &e) {
            badValue(key_, e.what());
        } catch (const CodepageError &e) {
            badValue(key_, e.what());
        }
    }

    int64_t integer(std::string_view column) const
    {
        try {
            return q_[column].asInt64();
        } catch (const DbError &e) {
            badValue(key_, e.what());
        }
    }

    int integer32(std::string_view column) const
    {
        return toInt(static_cast<double>(integer(column)), key_, column);
    }

    double real(std::string_view column) const
    {
        try {
            return q_[column].asDouble();
        } catch (const DbError &e) {
            badValue(key_, e.what());
        }
    }

    // True only for a stored moment of exactly 31 December 1899, 00:00: day 1.0 on the scale
    // whose zero is 30 December 1899, the back office's marker for code page 866.
    bool isDayOne(std::string_view column) const
    {
        const Field &f = q_[column];
        if (f.isNull())
            return false;
        try {
            return f.asTimestamp() == DbTimestamp{{1899, 12, 31}, {0, 0, 0, 0}};
        } catch (const DbError &e) {
            badValue(key_, e.what());
        }
    }

private:
    const Query &q_;
    std::string_view key_;
};

// Lines of a memo: CR LF or LF ends a line; a final line end adds no empty line.
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        size_t end = lf;
        if (end > start && text[end - 1] == '\r')
            --end;
        lines.emplace_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

// One prepared statement per form, reused for every key of that form.
struct FormQueries
{
    explicit FormQueries(Transaction &read)
        : a(read, FormA)
        , b(read, FormB)
        , c(read, FormC)
        , d(read, FormD)
        , e(read, FormE)
        , f(read, FormF)
    {
    }

    Query a, b, c, d, e, f;
};

// Opens the form for the key; the key is there when at least one row came back, and the query
// then stands on the first one.
bool found(Query &q, std::string_view key)
{
    q.setText("N", key);
    q.open();
    return !q.eof();
}

} // namespace

void applyComMemoRule(std::string_view memo, bool &comCut, int &comMode)
{
    if (memo == "Y") {
        comCut = true;
        comMode = 0;
        return;
    }
    if (memo == "N") {
        comCut = false;
        comMode = 0;
        return;
    }
    if (memo.empty())
        return;
    // Compared by byte: every non-ASCII character starts with a byte above "a" both in UTF-8
    // and in code page 1251, so the outcome is the same as on the stored text.
    const auto first = static_cast<unsigned char>(memo.front());
    comCut = first < 'a';
    if (first == 'A' || first == 'a')
        comMode = 1;
    else if (first == 'B' || first == 'b')
        comMode = 2;
}

WorkstationSettings loadWorkstationSettings(Transaction &read)
{
    WorkstationSettings s;
    FormQueries q(read);

    s.windowLayout = found(q.a, "ff2");
    s.NacFiskal = found(q.a, "nac-fiskal");
    s.fiskal = found(q.a, "fiskal");

    PricingSettings &p = s.pricing;
    if (found(q.a, "NacAllSumma"))
        p.MarkupMode = MarkupMode::PerLine;
    p.RoundLines = found(q.a, "NacenkaOkr");
    if (found(q.b, "StepOkr")) {
        const int64_t step = Row(q.b, "StepOkr").integer("INTEGER_PARAM");
        if (step == 10 || step == 50 || step == 100 || step == 500)
            p.RoundStep = static_cast<int>(step);
    }
    s.KassaSumma = found(q.b, "KassaSumma");
    s.KassaTalon = found(q.b, "KassaTalon");
    for (int section = 1; section <= 5; ++section)
        p.NoLineMarkup[section - 1] = found(q.b, "NoNacSec" + std::to_string(section));

    if (found(q.c, "DisZakItog"))
        s.DisZakItog = Row(q.c, "DisZakItog").text("STRING_PARAM");
    if (found(q.d, "DisZakHead"))
        s.DisZakHead = splitLines(Row(q.d, "DisZakHead").text("MEMO_PARAM"));
    if (found(q.d, "DisZakTail"))
        s.DisZakTail = splitLines(Row(q.d, "DisZakTail").text("MEMO_PARAM"));
    if (found(q.e, "DisZakTab"))
        s.DisZakTab = Row(q.e, "DisZakTab").text("STRING_PARAM");
    s.DisZakTabE = found(q.a, "DisZakTabE");
    if (found(q.e, "NAME_RUB"))
        s.NAME_RUB = Row(q.e, "NAME_RUB").text("STRING_PARAM");
    if (found(q.e, "NAME_KOP"))
        s.NAME_KOP = Row(q.e, "NAME_KOP").text("STRING_PARAM");

    if (found(q.b, "PERIOD"))
        s.PERIOD = Row(q.b, "PERIOD").integer32("INTEGER_PARAM");
    if (found(q.b, "DAYS"))
        s.DAYS = Row(q.b, "DAYS").integer32("INTEGER_PARAM");
    if (found(q.b, "LS_ONLY_CARD"))
        s.LS_ONLY_CARD = Row(q.b, "LS_ONLY_CARD").integer32("INTEGER_PARAM");
    s.NoPrintCheckKassa = found(q.a, "NoPrintCheckKassa");
    if (found(q.b, "LockTimeout")) {
        const int64_t seconds = Row(q.b, "LockTimeout").integer("INTEGER_PARAM");
        if (seconds >= 1 && seconds <= 3600)
            s.LockTimeout = static_cast<int>(seconds);
    }
    if (found(q.b, "FiscalTimeout")) {
        const int64_t seconds = Row(q.b, "FiscalTimeout").integer("INTEGER_PARAM");
        if (seconds >= 1 && seconds <= 600)
            s.FiscalTimeout = static_cast<int>(seconds);
    }

    // Without the serial printer its rows may still be on the server from an earlier set-up;
    // they must not be read then.
    s.ComEnabled = found(q.f, "zakazcomexists");
    if (!s.ComEnabled)
        return s;

    if (found(q.f, "PrtZakazCom")) {
        const Row row(q.f, "PrtZakazCom");
        s.ComPortName = row.text("STRING_PARAM");
        s.ComBaud = row.integer32("INTEGER_PARAM");
        applyComMemoRule(row.text("MEMO_PARAM"), s.ComCut, s.ComMode);
        s.ComCp866 = row.isDayOne("DATE_PARAM");
        const double width = roundHalfEven(row.real("FLOAT_PARAM"));
        if (!(width > MaxComWidth))
            s.ComWidth = toInt(width, "PrtZakazCom", "FLOAT_PARAM");
    }
    if (found(q.f, "LengthBufferCom")) {
        const int64_t length = Row(q.f, "LengthBufferCom").integer("INTEGER_PARAM");
        s.ComChunk = toInt(roundHalfEven(static_cast<double>(length) / 4.0), "LengthBufferCom",
                           "INTEGER_PARAM");
    }
    if (found(q.f, "DisZakNac"))
        s.ComCaptionNac = Row(q.f, "DisZakNac").text("STRING_PARAM");
    if (found(q.f, "DisZakSkid"))
        s.ComCaptionSkid = Row(q.f, "DisZakSkid").text("STRING_PARAM");
    if (found(q.f, "DisZakItog"))
        s.ComCaptionItog = Row(q.f, "DisZakItog").text("STRING_PARAM");
    return s;
}

} // namespace kassa
