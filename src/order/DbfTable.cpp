#include "order/DbfTable.h"

#include "db/Codepage.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <system_error>
#include <unistd.h>

namespace kassa {

namespace {

enum Field
{
    Kod,
    Name,
    Cena,
    Kolvo,
    Percent,
    SKod,
    Section,
    Percent2,
    FieldCount
};

struct FieldLayout
{
    const char *name;
    char type;
    std::size_t length;
    int decimals;
    std::size_t offset; // within the record, after the deletion flag
};

constexpr std::array<FieldLayout, FieldCount> Fields = {{
    {"KOD", 'N', 20, 0, 1},
    {"NAME", 'C', 150, 0, 21},
    {"CENA", 'F', 20, 4, 171},
    {"KOLVO", 'F', 20, 4, 191},
    {"PERCENT", 'N', 5, 0, 211},
    {"S_KOD", 'C', 50, 0, 216},
    {"SECTION", 'N', 2, 0, 266},
    {"PERCENT2", 'N', 5, 0, 268},
}};
static_assert(Fields[Percent2].offset + Fields[Percent2].length == DbfRecordLength);

constexpr std::size_t DescriptorsStart = 32;
constexpr std::size_t DescriptorLength = 32;
constexpr std::size_t CountOffset = 4;
constexpr char LiveFlag = ' ';
constexpr char DeletedFlag = '*';
constexpr char EndOfFile = 0x1A;

std::array<unsigned char, DbfImageLength> makeEmptyImage()
{
    std::array<unsigned char, DbfImageLength> image{};
    image[0] = 0x03;
    // Date of last update: 3 July 2010, kept as it is so that every start writes the same bytes.
    image[1] = 110;
    image[2] = 7;
    image[3] = 3;
    image[8] = DbfHeaderLength & 0xFF;
    image[9] = DbfHeaderLength >> 8;
    image[10] = DbfRecordLength & 0xFF;
    image[11] = DbfRecordLength >> 8;
    image[29] = 0x26; // language driver db866ru0
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        unsigned char *d = image.data() + DescriptorsStart + i * DescriptorLength;
        std::memcpy(d, Fields[i].name, std::strlen(Fields[i].name));
        d[11] = static_cast<unsigned char>(Fields[i].type);
        d[16] = static_cast<unsigned char>(Fields[i].length);
        d[17] = static_cast<unsigned char>(Fields[i].decimals);
    }
    image[DbfHeaderLength - 1] = 0x0D;
    image[DbfHeaderLength] = EndOfFile;
    return image;
}

std::string fieldTitle(const FieldLayout &f)
{
    return std::string(f.name) + " (" + f.type + " " + std::to_string(f.length) + "," +
           std::to_string(f.decimals) + ")";
}

// Numbers are right-aligned in the field; one that does not fit is refused, never cut.
void putNumber(std::string &record, const FieldLayout &f, const std::string &text,
               const std::string &shown)
{
    if (text.size() > f.length)
        throw DbfError("Число " + shown + " не помещается в поле " + fieldTitle(f));
    record.replace(f.offset + f.length - text.size(), text.size(), text);
}

void putInteger(std::string &record, Field field, int64_t value)
{
    const std::string text = std::to_string(value);
    putNumber(record, Fields[field], text, text);
}

void putDecimal(std::string &record, Field field, double value)
{
    const FieldLayout &f = Fields[field];
    char shortest[64];
    const auto shortEnd = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
    const std::string shown(shortest, shortEnd);
    if (!std::isfinite(value))
        throw DbfError("Значение " + shown + " нельзя записать в поле " + fieldTitle(f));
    char buffer[400]; // the widest double in fixed notation has 309 digits before the point
    const auto res =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, f.decimals);
    if (res.ec != std::errc())
        throw DbfError("Число " + shown + " не помещается в поле " + fieldTitle(f));
    std::string text(buffer, res.ptr);
    // A tiny negative value rounds to "-0.0000": the sign would only confuse a reader.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    putNumber(record, f, text, shown);
}

void putText(std::string &record, Field field, std::string_view utf8)
{
    const FieldLayout &f = Fields[field];
    std::string bytes;
    try {
        bytes = toCp866(utf8);
    } catch (const CodepageError &e) {
        throw CodepageError("Поле " + std::string(f.name) + ": " + e.what());
    }
    // Code page 866 has one byte per character, so the byte count is the character count.
    if (bytes.size() > f.length)
        throw DbfError("Текст длиннее " + std::to_string(f.length) +
                       " символов не помещается в поле " + fieldTitle(f) + ": «" +
                       std::string(utf8) + "»");
    record.replace(f.offset, bytes.size(), bytes);
}

std::string_view fieldBytes(std::string_view record, Field field)
{
    return record.substr(Fields[field].offset, Fields[field].length);
}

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

std::string getText(std::string_view record, Field field)
{
    std::string_view bytes = fieldBytes(record, field);
    // Padding is spaces; some writers pad with zero bytes instead.
    const auto end = bytes.find_last_not_of(std::string_view(" \0", 2));
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(0, end + 1);
    return fromCp866(bytes);
}

uint32_t readLe32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return u[0] | u[1] << 8 | u[2] << 16 | static_cast<uint32_t>(u[3]) << 24;
}

uint16_t readLe16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return static_cast<uint16_t>(u[0] | u[1] << 8);
}

std::system_error ioError(const std::string &what, const std::filesystem::path &path)
{
    return std::system_error(errno, std::generic_category(), what + " " + path.string());
}

} // namespace

const std::array<unsigned char, DbfImageLength> &EmptyDbfImage()
{
    static const std::array<unsigned char, DbfImageLength> image = makeEmptyImage();
    return image;
}

void writeEmptyDbf(const std::filesystem::path &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw ioError("Не удалось создать файл", path);
    const auto &image = EmptyDbfImage();
    std::size_t done = 0;
    while (done < image.size()) {
        const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const auto error = ioError("Не удалось записать файл", path);
            ::close(fd);
            throw error;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        throw ioError("Не удалось записать файл", path);
}

std::string encodeDbfRecord(const DbfLine &line)
{
    std::string record(DbfRecordLength, ' ');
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
    return record;
}

DbfLine decodeDbfRecord(std::string_view record)
{
    if (record.size() != DbfRecordLength)
        throw DbfError("Запись таблицы должна иметь длину " + std::to_string(DbfRecordLength) +
                       " байт, а не " + std::to_string(record.size()));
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

bool isDeletedDbfRecord(std::string_view record)
{
    return !record.empty() && record[0] == DeletedFlag;
}

int64_t dbfRecordKod(std::string_view record)
{
    if (record.size() != DbfRecordLength)
        throw DbfError("Запись таблицы должна иметь длину " + std::to_string(DbfRecordLength) +
                       " байт, а не " + std::to_string(record.size()));
    return getInteger(record, Kod).value_or(0);
}

DbfTable::DbfTable(const std::filesystem::path &path, DbfAccess access)
    : path_(path)
    , access_(access)
{
    fd_ = ::open(path.c_str(), (access == DbfAccess::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd_ < 0)
        throw ioError("Не удалось открыть таблицу", path);
    try {
        const off_t size = ::lseek(fd_, 0, SEEK_END);
        if (size < 0)
            throw ioError("Не удалось прочитать таблицу", path);
        const auto notOurs = [&](const std::string &why) {
            return DbfError("Файл " + path.string() + " не является таблицей кассы: " + why);
        };
        if (static_cast<uint64_t>(size) < DbfHeaderLength)
            throw notOurs("файл короче заголовка");
        std::string header(DbfHeaderLength, '\0');
        readAt(0, header.data(), header.size());
        const auto &image = EmptyDbfImage();
        if (header[0] != 0x03)
            throw notOurs("версия формата не 03");
        if (readLe16(&header[8]) != DbfHeaderLength || readLe16(&header[10]) != DbfRecordLength)
            throw notOurs("другие длины заголовка или записи");
        for (std::size_t i = 0; i < Fields.size(); ++i) {
            const std::size_t at = DescriptorsStart + i * DescriptorLength;
            // Name, type, length and decimals; the reserved bytes may differ between writers.
            if (std::memcmp(&header[at], &image[at], 12) != 0 ||
                std::memcmp(&header[at + 16], &image[at + 16], 2) != 0)
                throw notOurs("поле " + std::to_string(i + 1) + " не " + fieldTitle(Fields[i]));
        }
        if (header[DbfHeaderLength - 1] != 0x0D)
            throw notOurs("нет конца описаний полей");
        const uint64_t count = readLe32(&header[CountOffset]);
        if (DbfHeaderLength + count * DbfRecordLength > static_cast<uint64_t>(size))
            throw notOurs("записей меньше, чем указано в заголовке");
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

DbfTable::~DbfTable()
{
    ::close(fd_);
}

uint32_t DbfTable::physicalCount() const
{
    char bytes[4];
    readAt(CountOffset, bytes, sizeof bytes);
    return readLe32(bytes);
}

bool DbfTable::isDeleted(uint32_t index) const
{
    checkIndex(index);
    char flag = 0;
    readAt(DbfHeaderLength + uint64_t(index) * DbfRecordLength, &flag, 1);
    return flag == DeletedFlag;
}

DbfLine DbfTable::read(uint32_t index) const
{
    const std::string record = readRaw(index, 1);
    try {
        return decodeDbfRecord(record);
    } catch (const DbfError &e) {
        throw DbfError(path_.string() + ", запись " + std::to_string(index + 1) + ": " + e.what());
    }
}

std::string DbfTable::readRaw(uint32_t first, uint32_t count) const
{
    if (uint64_t(first) + count > physicalCount())
        throw DbfError("В таблице " + path_.string() + " нет записей " + std::to_string(first + 1) +
                       "–" + std::to_string(uint64_t(first) + count));
    std::string records(std::size_t(count) * DbfRecordLength, '\0');
    readAt(DbfHeaderLength + uint64_t(first) * DbfRecordLength, records.data(), records.size());
    return records;
}

uint32_t DbfTable::append(const DbfLine &line)
{
    checkWritable();
    std::string bytes = encodeDbfRecord(line);
    const uint32_t index = physicalCount();
    if (index == std::numeric_limits<uint32_t>::max())
        throw DbfError("Таблица " + path_.string() + " переполнена");
    bytes += EndOfFile;
    writeAt(DbfHeaderLength + uint64_t(index) * DbfRecordLength, bytes.data(), bytes.size());
    const uint32_t count = index + 1;
    const char le[4] = {char(count & 0xFF), char(count >> 8 & 0xFF), char(count >> 16 & 0xFF),
                        char(count >> 24 & 0xFF)};
    writeAt(CountOffset, le, sizeof le);
    return index;
}

void DbfTable::write(uint32_t index, const DbfLine &line)
{
    checkWritable();
    checkIndex(index);
    const std::string bytes = encodeDbfRecord(line);
    // The deletion flag stays as it is: rewriting the fields never brings a record back.
    writeAt(DbfHeaderLength + uint64_t(index) * DbfRecordLength + 1, bytes.data() + 1,
            bytes.size() - 1);
}

void DbfTable::markDeleted(uint32_t index)
{
    checkWritable();
    checkIndex(index);
    writeAt(DbfHeaderLength + uint64_t(index) * DbfRecordLength, &DeletedFlag, 1);
}

void DbfTable::checkIndex(uint32_t index) const
{
    if (index >= physicalCount())
        throw DbfError("В таблице " + path_.string() + " нет записи " + std::to_string(index + 1));
}

void DbfTable::checkWritable() const
{
    if (access_ == DbfAccess::ReadOnly)
        throw DbfError("Таблица " + path_.string() + " открыта только для чтения");
}

void DbfTable::readAt(uint64_t offset, char *data, std::size_t size) const
{
    while (size > 0) {
        const ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ioError("Не удалось прочитать таблицу", path_);
        if (n == 0)
            throw DbfError("Таблица " + path_.string() + " обрывается раньше, чем указано в " +
                           "заголовке");
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

void DbfTable::writeAt(uint64_t offset, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ioError("Не удалось записать таблицу", path_);
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

} // namespace kassa
