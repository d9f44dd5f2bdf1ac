#include "order/DbfTable.h"

#include "order/Cp866Names.h"

#include "common/LocalFile.h"
#include "db/Codepage.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/uio.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <vector>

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

std::string shortestText(double value)
{
    char buffer[64];
    return {buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr};
}

// Numbers are right-aligned in the field; one that does not fit is refused, never cut.
void putInteger(char *record, Field field, int64_t value)
{
    const FieldLayout &f = Fields[field];
    char buffer[24];
    const std::string_view text(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    if (text.size() > f.length)
        throw DbfError("Число " + std::string(text) + " не помещается в поле " + fieldTitle(f));
    std::memcpy(record + f.offset + f.length - text.size(), text.data(), text.size());
}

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
    if (res.ec != std::errc() || text.size() > f.length)
        throw DbfError("Число " + shortestText(value) + " не помещается в поле " + fieldTitle(f));
    std::memcpy(record + f.offset + f.length - text.size(), text.data(), text.size());
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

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
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0'))
        bytes.remove_suffix(1);
    if (isAscii(bytes))
        return std::string(bytes);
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

void checkRecordLength(std::string_view record)
{
    if (record.size() != DbfRecordLength)
        throw DbfError("Запись таблицы должна иметь длину " + std::to_string(DbfRecordLength) +
                       " байт, а не " + std::to_string(record.size()));
}

uint64_t recordOffset(uint32_t index)
{
    return DbfHeaderLength + uint64_t(index) * DbfRecordLength;
}

void readAt(int fd, uint64_t offset, char *data, std::size_t size,
            const std::filesystem::path &path)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ioError("Не удалось прочитать таблицу", path);
        if (n == 0)
            throw DbfError("Таблица " + path.string() + " обрывается раньше, чем указано в " +
                           "заголовке");
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

// Writes the pieces one after another from `offset`, in as few system calls as the system allows.
void writeAt(int fd, uint64_t offset, std::vector<iovec> pieces, const std::filesystem::path &path)
{
    std::size_t first = 0;
    while (first < pieces.size()) {
        const int n = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
        const ssize_t written = ::pwritev(fd, &pieces[first], n, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw ioError("Не удалось записать таблицу", path);
        offset += static_cast<uint64_t>(written);
        for (auto left = static_cast<std::size_t>(written); left > 0;) {
            iovec &piece = pieces[first];
            if (left < piece.iov_len) {
                piece.iov_base = static_cast<char *>(piece.iov_base) + left;
                piece.iov_len -= left;
                break;
            }
            left -= piece.iov_len;
            ++first;
        }
    }
}

void writeAt(int fd, uint64_t offset, const char *data, std::size_t size,
             const std::filesystem::path &path)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ioError("Не удалось записать таблицу", path);
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

void writeCount(int fd, uint32_t count, const std::filesystem::path &path)
{
    const char le[4] = {char(count & 0xFF), char(count >> 8 & 0xFF), char(count >> 16 & 0xFF),
                        char(count >> 24 & 0xFF)};
    writeAt(fd, CountOffset, le, sizeof le, path);
}

using FileKey = std::pair<dev_t, ino_t>;

// The images of the files open in this process, found by device and inode so that two spellings
// of one path, or a link to it, still share one image. Never destroyed: tables that outlive the
// static objects still remove themselves at exit.
struct ImageRegistry
{
    // Recursive: the last owner of an image may let it go while the registry is locked.
    std::recursive_mutex mutex;
    std::map<FileKey, std::weak_ptr<detail::DbfImage>> images;
};

ImageRegistry &registry()
{
    static auto *const instance = new ImageRegistry;
    return *instance;
}

// Records are kept in blocks of this many: a growing table never moves the records it has, and
// a block stays small enough to come from the heap rather than from fresh pages of the system.
constexpr uint32_t BlockRecords = 128;
constexpr std::size_t BlockBytes = BlockRecords * DbfRecordLength;

} // namespace

namespace detail {

// The records of one file as they are on disk, with the descriptor that writes them through.
struct DbfImage
{
    FileKey key{};
    bool registered = false;
    int fd = -1;
    bool writable = false;
    std::vector<std::unique_ptr<char[]>> blocks;
    uint32_t count = 0; // records on disk and here; the blocks may have room for more
    uint32_t live = 0;
    // Names as given, of the records whose file holds only their nearest code-page-866 form:
    // the screen, the log and the receipt show what the menu says.
    std::unordered_map<uint32_t, std::string> fullNames;

    void rememberName(uint32_t index, const DbfLine &line)
    {
        if (isAscii(line.NAME) || nearestCp866Form(line.NAME) == line.NAME)
            fullNames.erase(index);
        else
            fullNames[index] = line.NAME;
    }

    DbfImage() = default;
    DbfImage(const DbfImage &) = delete;
    DbfImage &operator=(const DbfImage &) = delete;
    ~DbfImage()
    {
        if (registered) {
            ImageRegistry &r = registry();
            const std::lock_guard lock(r.mutex);
            // Another table may have opened the file again in the meantime, with a new image.
            const auto it = r.images.find(key);
            if (it != r.images.end() && it->second.expired())
                r.images.erase(it);
        }
        if (fd >= 0)
            ::close(fd);
    }

    char *at(uint32_t index) const
    {
        return blocks[index / BlockRecords].get() +
               std::size_t(index % BlockRecords) * DbfRecordLength;
    }
    std::string_view record(uint32_t index) const { return {at(index), DbfRecordLength}; }
    bool deleted(uint32_t index) const { return *at(index) == DeletedFlag; }

    // Room for `total` records.
    void reserve(uint64_t total)
    {
        while (blocks.size() * uint64_t(BlockRecords) < total)
            blocks.push_back(std::make_unique_for_overwrite<char[]>(BlockBytes));
    }

    // The bytes of records [first, first + n) as pieces for one gathered write.
    std::vector<iovec> pieces(uint32_t first, uint32_t n) const
    {
        std::vector<iovec> result;
        result.reserve(n / BlockRecords + 3);
        while (n > 0) {
            const uint32_t run = std::min(n, BlockRecords - first % BlockRecords);
            result.push_back({at(first), std::size_t(run) * DbfRecordLength});
            first += run;
            n -= run;
        }
        return result;
    }
};

} // namespace detail

namespace {

std::shared_ptr<detail::DbfImage> loadImage(const std::filesystem::path &path, DbfAccess access)
{
    auto image = std::make_shared<detail::DbfImage>();
    image->fd =
        ::open(path.c_str(), (access == DbfAccess::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (image->fd < 0)
        throw ioError("Не удалось открыть таблицу", path);
    image->writable = access == DbfAccess::ReadWrite;
    struct stat st = {};
    if (::fstat(image->fd, &st) != 0)
        throw ioError("Не удалось прочитать таблицу", path);
    image->key = {st.st_dev, st.st_ino};

    const auto notOurs = [&](const std::string &why) {
        return DbfError("Файл " + path.string() + " не является таблицей кассы: " + why);
    };
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size < DbfHeaderLength)
        throw notOurs("файл короче заголовка");
    std::string header(DbfHeaderLength, '\0');
    readAt(image->fd, 0, header.data(), header.size(), path);
    const auto &empty = EmptyDbfImage();
    if (header[0] != 0x03)
        throw notOurs("версия формата не 03");
    if (readLe16(&header[8]) != DbfHeaderLength || readLe16(&header[10]) != DbfRecordLength)
        throw notOurs("другие длины заголовка или записи");
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        const std::size_t at = DescriptorsStart + i * DescriptorLength;
        // Name, type, length and decimals; the reserved bytes may differ between writers.
        if (std::memcmp(&header[at], &empty[at], 12) != 0 ||
            std::memcmp(&header[at + 16], &empty[at + 16], 2) != 0)
            throw notOurs("поле " + std::to_string(i + 1) + " не " + fieldTitle(Fields[i]));
    }
    if (header[DbfHeaderLength - 1] != 0x0D)
        throw notOurs("нет конца описаний полей");
    const uint32_t count = readLe32(&header[CountOffset]);
    if (DbfHeaderLength + uint64_t(count) * DbfRecordLength > size)
        throw notOurs("записей меньше, чем указано в заголовке");

    image->reserve(count);
    for (uint32_t first = 0; first < count; first += BlockRecords) {
        const uint32_t n = std::min(BlockRecords, count - first);
        readAt(image->fd, recordOffset(first), image->at(first), std::size_t(n) * DbfRecordLength,
               path);
    }
    image->count = count;
    for (uint32_t i = 0; i < count; ++i)
        image->live += !image->deleted(i);
    return image;
}

// The image of the file at `path`, shared with the tables already open on it.
std::shared_ptr<detail::DbfImage> openImage(const std::filesystem::path &path, DbfAccess access)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
        throw ioError("Не удалось открыть таблицу", path);
    ImageRegistry &r = registry();
    const std::lock_guard lock(r.mutex);
    if (const auto it = r.images.find({st.st_dev, st.st_ino}); it != r.images.end()) {
        auto image = it->second.lock();
        // A file removed while its tables were open may have left its inode to a new one.
        struct stat own = {};
        if (image && ::fstat(image->fd, &own) == 0 && own.st_nlink > 0) {
            // Only read-only tables had the file open so far: writing needs a descriptor that
            // may write.
            if (access == DbfAccess::ReadWrite && !image->writable) {
                const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
                if (fd < 0)
                    throw ioError("Не удалось открыть таблицу", path);
                ::close(image->fd);
                image->fd = fd;
                image->writable = true;
            }
            return image;
        }
    }
    auto image = loadImage(path, access);
    r.images[image->key] = image;
    image->registered = true;
    return image;
}

} // namespace

const std::array<unsigned char, DbfImageLength> &EmptyDbfImage()
{
    static const std::array<unsigned char, DbfImageLength> image = makeEmptyImage();
    return image;
}

void writeEmptyDbf(const std::filesystem::path &path)
{
    // Rewritten in place, not replaced: tables open on the file must see it empty.
    const int fd = openOwnFile(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        throw ioError("Не удалось создать файл", path);
    const auto fail = [&] {
        const auto error = ioError("Не удалось записать файл", path);
        ::close(fd);
        return error;
    };
    const auto &image = EmptyDbfImage();
    std::size_t done = 0;
    while (done < image.size()) {
        const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw fail();
        done += static_cast<std::size_t>(n);
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        throw fail();
    if (::close(fd) != 0)
        throw ioError("Не удалось записать файл", path);

    // Tables still open on the file see it empty, as they would if they read the disk.
    ImageRegistry &r = registry();
    const std::lock_guard lock(r.mutex);
    if (const auto it = r.images.find({st.st_dev, st.st_ino}); it != r.images.end()) {
        if (const auto open = it->second.lock()) {
            open->count = 0;
            open->live = 0;
            open->fullNames.clear();
        }
    }
}

std::string encodeDbfRecord(const DbfLine &line)
{
    std::string record(DbfRecordLength, ' ');
    encodeInto(record.data(), line);
    return record;
}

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

bool isDeletedDbfRecord(std::string_view record)
{
    return !record.empty() && record[0] == DeletedFlag;
}

int64_t dbfRecordKod(std::string_view record)
{
    checkRecordLength(record);
    return getInteger(record, Kod).value_or(0);
}

DbfTable::DbfTable(const std::filesystem::path &path, DbfAccess access)
    : path_(path)
    , access_(access)
    , image_(openImage(path, access))
{
}

DbfTable::~DbfTable() = default;

uint32_t DbfTable::physicalCount() const
{
    return image_->count;
}

uint32_t DbfTable::liveCount() const
{
    return image_->live;
}

bool DbfTable::isDeleted(uint32_t index) const
{
    checkIndex(index);
    return image_->deleted(index);
}

DbfLine DbfTable::read(uint32_t index) const
{
    checkIndex(index);
    try {
        DbfLine line = decodeDbfRecord(image_->record(index));
        if (!image_->fullNames.empty())
            if (const auto it = image_->fullNames.find(index); it != image_->fullNames.end())
                line.NAME = it->second;
        return line;
    } catch (const DbfError &e) {
        throw DbfError(path_.string() + ", запись " + std::to_string(index + 1) + ": " + e.what());
    }
}

int64_t DbfTable::readKod(uint32_t index) const
{
    checkIndex(index);
    try {
        return dbfRecordKod(image_->record(index));
    } catch (const DbfError &e) {
        throw DbfError(path_.string() + ", запись " + std::to_string(index + 1) + ": " + e.what());
    }
}

std::string DbfTable::readRaw(uint32_t first, uint32_t count) const
{
    if (uint64_t(first) + count > physicalCount())
        throw DbfError("В таблице " + path_.string() + " нет записей " + std::to_string(first + 1) +
                       "–" + std::to_string(uint64_t(first) + count));
    std::string records;
    records.reserve(std::size_t(count) * DbfRecordLength);
    for (const iovec &piece : image_->pieces(first, count))
        records.append(static_cast<const char *>(piece.iov_base), piece.iov_len);
    return records;
}

std::optional<uint32_t> DbfTable::liveAtOrAfter(uint32_t from) const
{
    const detail::DbfImage &image = *image_;
    for (uint32_t i = from; i < image.count; ++i) {
        if (!image.deleted(i))
            return i;
    }
    return std::nullopt;
}

std::optional<uint32_t> DbfTable::liveAtOrBefore(uint32_t from) const
{
    const detail::DbfImage &image = *image_;
    if (image.count == 0)
        return std::nullopt;
    for (uint32_t i = std::min(from, image.count - 1) + 1; i-- > 0;) {
        if (!image.deleted(i))
            return i;
    }
    return std::nullopt;
}

uint32_t DbfTable::append(const DbfLine &line)
{
    return appendMany(std::span(&line, 1));
}

uint32_t DbfTable::appendMany(std::span<const DbfLine> lines)
{
    checkWritable();
    detail::DbfImage &image = *image_;
    const uint32_t first = image.count;
    if (lines.empty())
        return first;
    if (lines.size() > std::numeric_limits<uint32_t>::max() - first)
        throw DbfError("Таблица " + path_.string() + " переполнена");
    const auto n = static_cast<uint32_t>(lines.size());
    // The new records are made in the room after the last one and count only once they are on
    // disk: a line that does not fit, or a failed write, leaves the table as it was.
    image.reserve(uint64_t(first) + n);
    for (uint32_t i = 0; i < n; ++i) {
        const auto where = [&] {
            return n == 1 ? std::string() : "Строка " + std::to_string(i + 1) + ": ";
        };
        try {
            encodeInto(image.at(first + i), lines[i]);
        } catch (const CodepageError &e) {
            throw CodepageError(where() + e.what());
        } catch (const DbfError &e) {
            throw DbfError(where() + e.what());
        }
    }
    writeAppended(first, n);
    for (uint32_t i = 0; i < n; ++i)
        image.rememberName(first + i, lines[i]);
    return first;
}

// The records with the end-of-file marker after them in one write, then the header's count: a
// reader never finds a count beyond the records.
void DbfTable::writeAppended(uint32_t first, uint32_t n)
{
    detail::DbfImage &image = *image_;
    std::vector<iovec> pieces = image.pieces(first, n);
    pieces.push_back({const_cast<char *>(&EndOfFile), 1});
    writeAt(image.fd, recordOffset(first), std::move(pieces), path_);
    writeCount(image.fd, first + n, path_);
    image.count = first + n;
    image.live += n;
}

uint32_t DbfTable::appendCopies(const DbfTable &source, uint32_t count)
{
    checkWritable();
    detail::DbfImage &image = *image_;
    const detail::DbfImage &from = *source.image_;
    const uint32_t first = image.count;
    if (count == 0)
        return first;
    if (count > from.count)
        throw DbfError("В таблице " + source.path_.string() + " нет " + std::to_string(count) +
                       " записей");
    if (count > std::numeric_limits<uint32_t>::max() - first)
        throw DbfError("Таблица " + path_.string() + " переполнена");
    if (&image == &from)
        throw DbfError("Таблица " + path_.string() + " не может дополняться сама из себя");
    const uint32_t start = from.count - count;
    for (uint32_t i = start; i < from.count; ++i)
        if (from.deleted(i))
            throw DbfError("В таблице " + source.path_.string() + " удалена запись " +
                           std::to_string(i + 1));
    image.reserve(uint64_t(first) + count);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(image.at(first + i), from.at(start + i), DbfRecordLength);
    writeAppended(first, count);
    for (const auto &[index, name] : from.fullNames)
        if (index >= start)
            image.fullNames[first + (index - start)] = name;
    return first;
}

void DbfTable::write(uint32_t index, const DbfLine &line)
{
    checkWritable();
    checkIndex(index);
    const std::string bytes = encodeDbfRecord(line);
    // The deletion flag stays as it is: rewriting the fields never brings a record back.
    writeAt(image_->fd, recordOffset(index) + 1, bytes.data() + 1, bytes.size() - 1, path_);
    std::memcpy(image_->at(index) + 1, bytes.data() + 1, bytes.size() - 1);
    image_->rememberName(index, line);
}

void DbfTable::writeKolvo(uint32_t index, std::optional<double> kolvo)
{
    checkWritable();
    checkIndex(index);
    const FieldLayout &f = Fields[Kolvo];
    char record[DbfRecordLength];
    std::memset(record, ' ', sizeof record);
    if (kolvo)
        putDecimal(record, Kolvo, *kolvo);
    writeAt(image_->fd, recordOffset(index) + f.offset, record + f.offset, f.length, path_);
    std::memcpy(image_->at(index) + f.offset, record + f.offset, f.length);
}

void DbfTable::markDeleted(uint32_t index)
{
    checkWritable();
    checkIndex(index);
    if (image_->deleted(index))
        return; // the file has the flag already
    writeAt(image_->fd, recordOffset(index), &DeletedFlag, 1, path_);
    *image_->at(index) = DeletedFlag;
    --image_->live;
}

void DbfTable::markAllDeleted()
{
    checkWritable();
    detail::DbfImage &image = *image_;
    const auto first = liveAtOrAfter(0);
    if (!first)
        return;
    const uint32_t last = *liveAtOrBefore(image.count - 1);
    // The flags are set here first and the records from the first live one to the last go to
    // disk in one write; should it fail, the flags are put back.
    std::vector<uint32_t> live;
    live.reserve(image.live);
    for (uint32_t i = *first; i <= last; ++i) {
        if (!image.deleted(i)) {
            live.push_back(i);
            *image.at(i) = DeletedFlag;
        }
    }
    try {
        writeAt(image.fd, recordOffset(*first), image.pieces(*first, last - *first + 1), path_);
    } catch (...) {
        for (const uint32_t i : live)
            *image.at(i) = LiveFlag;
        throw;
    }
    image.live = 0;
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

} // namespace kassa
