/*
 * Keeps pending orders as UTF-8 text records, one file per order key in the program folder's
 * "pending" folder. serializePending writes one "key=value" line per field, repeats "line=" and
 * "receiptItem=" for each order line and receipt item, and ends with "end=" holding the line
 * count. parsePending gathers the lines into a key map, rejects a repeated single key, and
 * rebuilds a PendingOrder, returning nullopt on any missing or malformed required part.
 * writePending, removePending and listPending store, drop and find these files, relying on
 * DurableFile and LocalFile for atomic replacement and folder flushing.
 */
#include "closing/PendingOrders.h"

#include "closing/DurableFile.h"
#include "common/LocalFile.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace kassa {

namespace fs = std::filesystem;

namespace {

// A record's file name is the prefix, the decimal order key and the suffix, e.g. key 42 gives
// "zakaz-42.pending"; listPending keeps only names with both ends.
constexpr std::string_view kPrefix = "zakaz-";
constexpr std::string_view kSuffix = ".pending";

// Turns backslash, LF, CR and tab into two-character escapes, so a value stays on its own line and
// inside one tab-separated field, e.g. a name "A<TAB>B" is stored as "A\tB". The '=' sign passes
// through because a record line is split at its first '='.
std::string escape(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Reverses escape; a trailing lone backslash or an unknown escape such as "\x" gives nullopt,
// which callers treat as a damaged record.
std::optional<std::string> unescape(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size())
            return std::nullopt;
        switch (s[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// Shortest text that reads back as the same double, whatever the locale.
std::string num(double v)
{
    char buf[64];
    // Without a format argument to_chars writes the shortest text that reads back as the same
    // double, and 64 bytes holds any double.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string num(int64_t v)
{
    return std::to_string(v);
}

// Succeeds only if the whole text is one number: "12x", "" and " 12" all fail, so stray bytes make
// the record damaged rather than truncated.
template<typename T> bool parseNumber(std::string_view s, T &out)
{
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Always yields at least one part: "" gives one empty part, and "a\tb\t" gives "a", "b" and "".
// When no tab is left, the substr from npos minus start runs to the end.
std::vector<std::string_view> splitTabs(std::string_view s)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t tab = s.find('\t', start);
        parts.push_back(s.substr(start, tab - start));
        if (tab == std::string_view::npos)
            return parts;
        start = tab + 1;
    }
}

const char *flag(bool b)
{
    return b ? "1" : "0";
}

// Only "0" and "1" are accepted; "true" or "2" marks the record damaged.
bool parseFlag(std::string_view s, bool &out)
{
    if (s != "0" && s != "1")
        return false;
    out = s == "1";
    return true;
}

using Keys = std::map<std::string, std::string, std::less<>>;

// The owed receipt's lines of a record: none at all, or every one of them, well formed.
bool parseOwedReceipt(const Keys &keys, const std::vector<std::string> &itemValues,
                      std::optional<OwedReceipt> &out)
{
    // Returns a pointer so that a missing key can be told apart from an empty value.
    const auto get = [&](std::string_view k) -> const std::string * {
        const auto it = keys.find(k);
        return it == keys.end() ? nullptr : &it->second;
    };
    const std::string *printer = get("receipt");
    if (!printer) {
        // A part of an owed receipt without its head is a damaged record, not one without it.
        const auto it = keys.lower_bound("receipt");
        return itemValues.empty() && (it == keys.end() || !it->first.starts_with("receipt"));
    }
    OwedReceipt owed;
    // Only the two names serializePending writes are accepted.
    if (*printer == "page")
        owed.printer = OwedPrinter::Page;
    else if (*printer == "serial")
        owed.printer = OwedPrinter::Serial;
    else
        return false;
    ReceiptData &d = owed.closingPart;
    const auto number = [&](std::string_view k, auto &v) {
        const std::string *text = get(k);
        return text && parseNumber(*text, v);
    };
    const auto boolean = [&](std::string_view k, bool &v) {
        const std::string *text = get(k);
        return text && parseFlag(*text, v);
    };
    const std::string *separator = get("receiptSeparator");
    // The separator is stored escaped and must unescape to exactly one character; a tab, for
    // example, is stored as "\t".
    const auto sep = separator ? unescape(*separator) : std::nullopt;
    size_t count = 0;
    if (!boolean("receiptTyped", d.typedAmount) || !number("receiptMoneyGiven", d.MoneyGiven) ||
        !boolean("receiptPerLine", d.perLine) ||
        !number("receiptOrderMarkupSum", d.OrderMarkupSum) ||
        !number("receiptDiscountPercent", d.DiscountPercent) ||
        !boolean("receiptMarkupLine", d.markupLine) || !sep || sep->size() != 1 ||
        !number("receiptItems", count) || count != itemValues.size())
        return false;
    d.DecimalSeparator = (*sep)[0];
    for (const std::string &value : itemValues) {
        const auto f = splitTabs(value);
        ReceiptItem item;
        // Each item has five tab-separated fields in write order: name, CENA, KOLVO, NACENKA,
        // SUMMA.
        auto name = f.size() == 5 ? unescape(f[0]) : std::nullopt;
        if (!name || !parseNumber(f[1], item.CENA) || !parseNumber(f[2], item.KOLVO) ||
            !parseNumber(f[3], item.NACENKA) || !parseNumber(f[4], item.SUMMA))
            return false;
        item.NAME = std::move(*name);
        d.items.push_back(std::move(item));
    }
    // `out` is set only after every field and item parses, so a failed parse leaves it as it was.
    out = std::move(owed);
    return true;
}

} // namespace

const char *pendingPhaseName(PendingPhase p)
{
    switch (p) {
    case PendingPhase::Printing:
        return "printing";
    case PendingPhase::Open:
        return "open";
    case PendingPhase::Closing:
        return "closing";
    case PendingPhase::Void:
        return "void";
    case PendingPhase::Asking:
        return "asking";
    case PendingPhase::Committing:
        return "committing";
    case PendingPhase::Printed:
        // Printed, and any value not listed, falls through to "printed".
        break;
    }
    return "printed";
}

fs::path pendingFolder(const fs::path &programFolder)
{
    return programFolder / "pending";
}

fs::path pendingFile(const fs::path &programFolder, int64_t orderKey)
{
    // For key 42 this gives programFolder/pending/zakaz-42.pending, so writing the same order
    // again replaces its one record.
    return pendingFolder(programFolder) /
           (std::string(kPrefix) + std::to_string(orderKey) + std::string(kSuffix));
}

std::string serializePending(const PendingOrder &o)
{
    const ZakazRow &z = o.zakaz;
    const DbTimestamp &t = z.serverNow;
    std::ostringstream s;
    s << "phase=" << pendingPhaseName(o.phase) << "\n";
    s << "KOD=" << num(z.KOD) << "\n";
    s << "KOD_SMENA=" << num(z.KOD_SMENA) << "\n";
    s << "KOD_MENU=" << num(z.KOD_MENU) << "\n";
    s << "KOD_PERSON=" << num(z.KOD_PERSON) << "\n";
    // serverNow is seven tab-separated numbers (year, month, day, hour, minute, second, fraction),
    // read back as ints by parsePending.
    s << "serverNow=" << t.date.year << "\t" << t.date.month << "\t" << t.date.day << "\t"
      << t.time.hour << "\t" << t.time.minute << "\t" << t.time.second << "\t" << t.time.fraction
      << "\n";
    s << "SUMMA=" << num(z.SUMMA) << "\n";
    s << "PERCENT_NACENKA=" << num(z.PERCENT_NACENKA) << "\n";
    s << "NAME_NACENKA=" << escape(z.NAME_NACENKA) << "\n";
    s << "NACENKA=" << num(z.NACENKA) << "\n";
    s << "KASSA_SUMMA=" << num(z.KASSA_SUMMA) << "\n";
    // "null" marks an absent KOD_LS; parsePending reads any other value as a number.
    s << "KOD_LS=" << (z.KOD_LS ? num(*z.KOD_LS) : std::string("null")) << "\n";
    s << "TIP_LS=" << num(z.TIP_LS) << "\n";
    s << "PERCENT=" << num(z.PERCENT) << "\n";
    s << "FLAG_SKIDKA=" << num(z.FLAG_SKIDKA) << "\n";
    s << "LogText=" << escape(o.LogText) << "\n";
    s << "userKod=" << num(o.userKod) << "\n";
    s << "userLogin=" << escape(o.userLogin) << "\n";
    // Line fields follow ZakazStrRow's order, and the three texts are escaped so that tabs inside
    // them cannot shift the eleven fields.
    for (const ZakazStrRow &l : o.lines)
        s << "line=" << num(l.KOD_BLUDO_CALC) << "\t" << num(l.KOLVO) << "\t" << num(l.CENA) << "\t"
          << num(l.KOD_BLUDO) << "\t" << escape(l.NAME_BLUDO) << "\t" << num(l.PERCENT) << "\t"
          << num(l.ENABLE_PERCENT) << "\t" << num(l.KOD_GROUP) << "\t" << escape(l.NAME_GROUP)
          << "\t" << num(l.KOD_PARTNER) << "\t" << escape(l.NAME_PARTNER) << "\n";
    if (o.action)
        s << "action=" << num(o.action->STATUS) << "\t" << num(o.action->KOD_ACTION) << "\t"
          << num(o.action->KOD_PERSON) << "\n";
    if (o.receipt) {
        const ReceiptData &d = o.receipt->closingPart;
        s << "receipt=" << (o.receipt->printer == OwedPrinter::Serial ? "serial" : "page") << "\n";
        s << "receiptTyped=" << flag(d.typedAmount) << "\n";
        s << "receiptMoneyGiven=" << num(d.MoneyGiven) << "\n";
        s << "receiptPerLine=" << flag(d.perLine) << "\n";
        s << "receiptOrderMarkupSum=" << num(d.OrderMarkupSum) << "\n";
        // The discount is written as an integer, and the parser's number lambda reads it back into
        // DiscountPercent.
        s << "receiptDiscountPercent=" << num(int64_t{d.DiscountPercent}) << "\n";
        s << "receiptMarkupLine=" << flag(d.markupLine) << "\n";
        s << "receiptSeparator=" << escape(std::string(1, d.DecimalSeparator)) << "\n";
        for (const ReceiptItem &item : d.items)
            s << "receiptItem=" << escape(item.NAME) << "\t" << num(item.CENA) << "\t"
              << num(item.KOLVO) << "\t" << num(item.NACENKA) << "\t" << num(item.SUMMA) << "\n";
        // The item count follows the items and is checked against them by parseOwedReceipt.
        s << "receiptItems=" << d.items.size() << "\n";
    }
    if (o.answer)
        s << "answer=" << flag(o.answer->printed) << "\t" << num(o.answer->kod) << "\t"
          << escape(o.answer->login) << "\n";
    // The line count lets parsePending check that no "line=" entry was lost.
    s << "end=" << o.lines.size() << "\n";
    return s.str();
}

std::optional<PendingOrder> parsePending(std::string_view text)
{
    Keys keys;
    std::vector<std::string> lineValues;
    std::vector<std::string> itemValues;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            return std::nullopt; // a record always ends with a line break
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Only the first '=' splits, so a value may contain '=' but a key cannot.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return std::nullopt;
        const std::string key(line.substr(0, eq));
        const std::string_view value = line.substr(eq + 1);
        // "line" and "receiptItem" may repeat and keep their order; every other key may appear
        // only once, and a repeated one makes the record damaged.
        if (key == "line")
            lineValues.emplace_back(value);
        else if (key == "receiptItem")
            itemValues.emplace_back(value);
        else if (!keys.emplace(key, std::string(value)).second)
            return std::nullopt;
    }
    auto get = [&](std::string_view k) -> const std::string * {
        const auto it = keys.find(k);
        return it == keys.end() ? nullptr : &it->second;
    };
    auto getInt = [&](std::string_view k, int64_t &out) {
        const std::string *v = get(k);
        return v && parseNumber(*v, out);
    };
    auto getDouble = [&](std::string_view k, double &out) {
        const std::string *v = get(k);
        return v && parseNumber(*v, out);
    };
    auto getText = [&](std::string_view k, std::string &out) {
        const std::string *v = get(k);
        if (!v)
            return false;
        auto u = unescape(*v);
        if (!u)
            return false;
        out = std::move(*u);
        return true;
    };

    PendingOrder o;
    ZakazRow &z = o.zakaz;
    // Keys no step looks up are never checked, so a record with an unknown key still parses.
    int64_t count = -1;
    // The end line is written last: a record without it was cut short.
    if (!getInt("end", count) || count != static_cast<int64_t>(lineValues.size()))
        return std::nullopt;
    const std::string *phase = get("phase");
    if (!phase)
        return std::nullopt;
    // These names must match pendingPhaseName exactly; an unknown phase is a damaged record.
    if (*phase == "printing")
        o.phase = PendingPhase::Printing;
    else if (*phase == "open")
        o.phase = PendingPhase::Open;
    else if (*phase == "closing")
        o.phase = PendingPhase::Closing;
    else if (*phase == "printed")
        o.phase = PendingPhase::Printed;
    else if (*phase == "void")
        o.phase = PendingPhase::Void;
    else if (*phase == "asking")
        o.phase = PendingPhase::Asking;
    else if (*phase == "committing")
        o.phase = PendingPhase::Committing;
    else
        return std::nullopt;
    // Every ZakazRow field and the log fields are required; a missing one fails the whole record
    // rather than taking its default.
    if (!getInt("KOD", z.KOD) || !getInt("KOD_SMENA", z.KOD_SMENA) ||
        !getInt("KOD_MENU", z.KOD_MENU) || !getInt("KOD_PERSON", z.KOD_PERSON) ||
        !getDouble("SUMMA", z.SUMMA) || !getInt("PERCENT_NACENKA", z.PERCENT_NACENKA) ||
        !getText("NAME_NACENKA", z.NAME_NACENKA) || !getDouble("NACENKA", z.NACENKA) ||
        !getDouble("KASSA_SUMMA", z.KASSA_SUMMA) || !getInt("TIP_LS", z.TIP_LS) ||
        !getInt("PERCENT", z.PERCENT) || !getInt("FLAG_SKIDKA", z.FLAG_SKIDKA) ||
        !getText("LogText", o.LogText) || !getInt("userKod", o.userKod) ||
        !getText("userLogin", o.userLogin))
        return std::nullopt;
    const std::string *ls = get("KOD_LS");
    if (!ls)
        return std::nullopt;
    // When "null", KOD_LS stays empty and is bound as NULL on insert.
    if (*ls != "null") {
        int64_t v = 0;
        if (!parseNumber(*ls, v))
            return std::nullopt;
        z.KOD_LS = v;
    }
    const std::string *now = get("serverNow");
    if (!now)
        return std::nullopt;
    const auto parts = splitTabs(*now);
    int v[7] = {};
    // Exactly seven parts are required; each must parse as an int.
    if (parts.size() != 7)
        return std::nullopt;
    for (size_t i = 0; i < 7; ++i)
        if (!parseNumber(parts[i], v[i]))
            return std::nullopt;
    z.serverNow = {{v[0], v[1], v[2]}, {v[3], v[4], v[5], v[6]}};
    // The action is optional; if present it must have exactly three numeric fields.
    if (const std::string *action = get("action")) {
        const auto a = splitTabs(*action);
        ActionRow row;
        if (a.size() != 3 || !parseNumber(a[0], row.STATUS) || !parseNumber(a[1], row.KOD_ACTION) ||
            !parseNumber(a[2], row.KOD_PERSON))
            return std::nullopt;
        o.action = row;
    }
    // The answer is optional: a flag, a number and an escaped login, in that order.
    if (const std::string *answer = get("answer")) {
        const auto a = splitTabs(*answer);
        SupervisorAnswer given;
        auto login = a.size() == 3 ? unescape(a[2]) : std::nullopt;
        if (!login || !parseFlag(a[0], given.printed) || !parseNumber(a[1], given.kod))
            return std::nullopt;
        given.login = std::move(*login);
        o.answer = std::move(given);
    }

    // A missing receipt leaves o.receipt empty; one that is partly present fails the record.
    if (!parseOwedReceipt(keys, itemValues, o.receipt))
        return std::nullopt;

    for (const std::string &lv : lineValues) {
        const auto f = splitTabs(lv);
        // Exactly eleven fields, in the order serializePending writes them.
        if (f.size() != 11)
            return std::nullopt;
        ZakazStrRow l;
        auto text = [](std::string_view s, std::string &out) {
            auto u = unescape(s);
            if (u)
                out = std::move(*u);
            return u.has_value();
        };
        if (!parseNumber(f[0], l.KOD_BLUDO_CALC) || !parseNumber(f[1], l.KOLVO) ||
            !parseNumber(f[2], l.CENA) || !parseNumber(f[3], l.KOD_BLUDO) ||
            !text(f[4], l.NAME_BLUDO) || !parseNumber(f[5], l.PERCENT) ||
            !parseNumber(f[6], l.ENABLE_PERCENT) || !parseNumber(f[7], l.KOD_GROUP) ||
            !text(f[8], l.NAME_GROUP) || !parseNumber(f[9], l.KOD_PARTNER) ||
            !text(f[10], l.NAME_PARTNER))
            return std::nullopt;
        o.lines.push_back(std::move(l));
    }
    return o;
}

void writePending(const fs::path &programFolder, const PendingOrder &order)
{
    // A record in a folder whose own entry is lost at a power cut is lost with it.
    if (makeOwnFolder(pendingFolder(programFolder)))
        syncFolder(programFolder);
    // The file is named by zakaz.KOD and flushed to disk, so a newer phase replaces the older
    // record whole.
    replaceFileAtomically(pendingFile(programFolder, order.zakaz.KOD), serializePending(order),
                          /*durable=*/true);
}

void removePending(const fs::path &programFolder, int64_t orderKey)
{
    // Removing a record that is already gone is not an error.
    removeFileDurably(pendingFile(programFolder, orderKey));
}

std::vector<fs::path> listPending(const fs::path &programFolder)
{
    std::vector<std::pair<int64_t, fs::path>> found;
    std::error_code ec;
    // symlink_status does not follow a link; if the path cannot be examined, exists is false and
    // no records are listed.
    const fs::file_status status = fs::symlink_status(pendingFolder(programFolder), ec);
    // A plain file in the folder's place holds no record (writing one fails and says so).
    if (!fs::exists(status) || fs::is_regular_file(status))
        return {};
    // Records in a folder another user could fill or empty, or behind a link, are not this
    // till's to store.
    checkOwnFolder(pendingFolder(programFolder));
    // A folder that cannot be opened lists no records.
    fs::directory_iterator it(pendingFolder(programFolder), ec);
    if (ec)
        return {};
    for (const fs::directory_entry &e : it) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix))
            continue;
        const std::string_view digits = std::string_view(name).substr(
            kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
        int64_t key = 0;
        // Names whose middle is not a number, such as "zakaz-x.pending" or "zakaz-.pending", are
        // skipped.
        if (parseNumber(digits, key))
            found.emplace_back(key, e.path());
    }
    // Sorting by the numeric key puts zakaz-9 before zakaz-10, which sorting by name would not.
    std::ranges::sort(found);
    std::vector<fs::path> out;
    for (auto &[key, path] : found)
        out.push_back(std::move(path));
    return out;
}

} // namespace kassa
