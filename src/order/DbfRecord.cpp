/*
 * Converts between a DbfLine and the fixed-length bytes of one record. Encoding fills the record
 * with spaces, sets the live flag and puts each field at its layout offset. Numbers are
 * right-aligned and text is left-aligned, and a value that does not fit is refused, never cut.
 * Decoding trims each field and parses it back, so a blank numeric field becomes either absent or
 * zero. Text passes through code page 866 only when it holds non-ASCII bytes.
 */
#include "order/DbfRecord.h"

#include "order/Cp866Names.h"

#include "db/Codepage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace kassa {

namespace dbf {

namespace {

// Gives the shortest text that reads back as the same double, and "inf" or "nan" for those values.
// It is used only in error messages.
std::string shortestText(double value)
{
    char buffer[64];
    return {buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr};
}

// Numbers are right-aligned in the field; one that does not fit is refused, never cut.
void putInteger(char *record, Field field, int64_t value)
{
    const FieldLayout &f = Fields[field];
    // The longest int64, "-9223372036854775808", is 20 characters, so it fits the buffer and
    // exactly fills KOD; PERCENT, 5 wide, refuses 123456.
    char buffer[24];
    const std::string_view text(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    if (text.size() > f.length)
        throw DbfError("Число " + std::string(text) + " не помещается в поле " + fieldTitle(f));
    // The characters before the number keep the spaces the caller put there. 42 in PERCENT (offset
    // 211, length 5) lands at bytes 214–215.
    std::memcpy(record + f.offset + f.length - text.size(), text.data(), text.size());
}

} // namespace

// Fixed notation with the field's decimals: 12.5 in CENA becomes "12.5000", seven characters at
// the end of its 20. Only the number's own characters are written; the caller must have the field
// blank, as encodeInto and writeKolvo do.
void putDecimal(char *record, Field field, double value)
{
    const FieldLayout &f = Fields[field];
    if (!std::isfinite(value))
        throw DbfError("Значение " + shortestText(value) + " нельзя записать в поле " +
                       fieldTitle(f));
    char buffer[400]; // the widest double in fixed notation has 309 digits before the point
    const auto res =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, f.decimals);
    std::string_view text(buffer, res.ptr);
    // A tiny negative value rounds to "-0.0000": the sign would only confuse a reader.
    if (res.ec == std::errc() && text.front() == '-' &&
        text.find_first_not_of("-0.") == std::string_view::npos)
        text.remove_prefix(1);
    // A buffer too small and a text too wide give the same refusal. 1e17 in KOLVO is 18 digits
    // plus ".0000", 23 characters, more than 20.
    if (res.ec != std::errc() || text.size() > f.length)
        throw DbfError("Число " + shortestText(value) + " не помещается в поле " + fieldTitle(f));
    std::memcpy(record + f.offset + f.length - text.size(), text.data(), text.size());
}

// An empty text counts as ASCII.
bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

namespace {

// Only Name is narrowed to its nearest code-page-866 form first; any other field is converted as
// given, so a character with no such form fails with a CodepageError.
void putText(char *record, Field field, std::string_view utf8)
{
    const FieldLayout &f = Fields[field];
    std::string converted;
    std::string_view bytes = utf8;
    // Code page 866 keeps ASCII as it is; scan codes and many names need no conversion at all.
    if (!isAscii(utf8)) {
        try {
            // A dish name is stored in its nearest form; the table keeps the name itself.
            converted = toCp866(field == Name ? nearestCp866Form(utf8) : std::string(utf8));
        } catch (const CodepageError &e) {
            // The error names the field and the text as given.
            throw CodepageError("Поле " + std::string(f.name) + " «" + std::string(utf8) +
                                "»: " + e.what());
        }
        bytes = converted;
    }
    // Code page 866 has one byte per character, so the byte count is the character count.
    if (bytes.size() > f.length)
        throw DbfError("Текст длиннее " + std::to_string(f.length) +
                       " символов не помещается в поле " + fieldTitle(f) + ": «" +
                       std::string(utf8) + "»");
    std::memcpy(record + f.offset, bytes.data(), bytes.size());
}

std::string_view fieldBytes(std::string_view record, Field field)
{
    return record.substr(Fields[field].offset, Fields[field].length);
}

// Only spaces are trimmed; a field of nothing but spaces gives an empty view, which the getters
// read as absent.
std::string_view trimmed(std::string_view s)
{
    const auto begin = s.find_first_not_of(' ');
    if (begin == std::string_view::npos)
        return {};
    return s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

[[noreturn]] void badNumber(Field field, std::string_view text)
{
    throw DbfError("В поле " + std::string(Fields[field].name) + " не число: «" +
                   std::string(text) + "»");
}

// The whole trimmed text must parse: "  42" gives 42, while "12a" or "+5" is refused.
std::optional<int64_t> getInteger(std::string_view record, Field field)
{
    const std::string_view text = trimmed(fieldBytes(record, field));
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size())
        badNumber(field, text);
    return value;
}

// The small integer fields are at most five characters wide, so any number in them fits an int.
std::optional<int> getSmallInteger(std::string_view record, Field field)
{
    const auto value = getInteger(record, field);
    if (!value)
        return std::nullopt;
    return static_cast<int>(*value);
}

// from_chars takes the "12.5000" form that putDecimal writes. A value out of a double's range is
// also refused.
std::optional<double> getDecimal(std::string_view record, Field field)
{
    const std::string_view text = trimmed(fieldBytes(record, field));
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size())
        badNumber(field, text);
    return value;
}

// Text without high bytes needs no conversion and is returned as it is.
std::string getText(std::string_view record, Field field)
{
    std::string_view bytes = fieldBytes(record, field);
    // Padding is spaces; some writers pad with zero bytes instead.
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0'))
        bytes.remove_suffix(1);
    if (isAscii(bytes))
        return std::string(bytes);
    return fromCp866(bytes);
}

void checkRecordLength(std::string_view record)
{
    if (record.size() != DbfRecordLength)
        throw DbfError("Запись таблицы должна иметь длину " + std::to_string(DbfRecordLength) +
                       " байт, а не " + std::to_string(record.size()));
}

} // namespace

// The spaces come first because each put writes only its own characters. An absent KOLVO or
// PERCENT stays blank, which decoding reads back as absent. On a throw, the bytes already written
// stay in `record`.
void encodeInto(char *record, const DbfLine &line)
{
    std::memset(record, ' ', DbfRecordLength);
    record[0] = LiveFlag;
    putInteger(record, Kod, line.KOD);
    putText(record, Name, line.NAME);
    putDecimal(record, Cena, line.CENA);
    if (line.KOLVO)
        putDecimal(record, Kolvo, *line.KOLVO);
    if (line.PERCENT)
        putInteger(record, Percent, *line.PERCENT);
    putText(record, SKod, line.S_KOD);
    putInteger(record, Section, line.SECTION);
    putInteger(record, Percent2, line.PERCENT2);
}

} // namespace dbf

using namespace dbf;

std::string encodeDbfRecord(const DbfLine &line)
{
    // A record of spaces, which encodeInto fills in full.
    std::string record(DbfRecordLength, ' ');
    encodeInto(record.data(), line);
    return record;
}

// Blank KOD, CENA, SECTION and PERCENT2 become 0. Only KOLVO and PERCENT keep the difference
// between blank and zero.
DbfLine decodeDbfRecord(std::string_view record)
{
    checkRecordLength(record);
    DbfLine line;
    line.KOD = getInteger(record, Kod).value_or(0);
    line.NAME = getText(record, Name);
    line.CENA = getDecimal(record, Cena).value_or(0);
    line.KOLVO = getDecimal(record, Kolvo);
    line.PERCENT = getSmallInteger(record, Percent);
    line.S_KOD = getText(record, SKod);
    line.SECTION = getSmallInteger(record, Section).value_or(0);
    line.PERCENT2 = getSmallInteger(record, Percent2).value_or(0);
    return line;
}

// An empty record counts as live; the length is not checked here.
bool isDeletedDbfRecord(std::string_view record)
{
    return !record.empty() && record[0] == DeletedFlag;
}

// Only KOD is parsed, so a bad value in another field does not make this throw.
int64_t dbfRecordKod(std::string_view record)
{
    checkRecordLength(record);
    return getInteger(record, Kod).value_or(0);
}

} // namespace kassa
