// The dBase III table files of the till (Kassa.dbf, Menu.dbf, Menu2.dbf): one fixed layout of
// eight fields, read and written record by record straight through the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kassa {

// A file that is not a table of our layout, a value that does not fit its field, or a use of
// a table that its mode forbids. Input/output failures of the system are std::system_error.
class DbfError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One record with the field names of the file. Text is UTF-8 here and code page 866 on disk.
// Blank numeric fields read as 0, except the two whose blankness means something.
struct DbfLine
{
    int64_t KOD = 0;
    std::string NAME;
    double CENA = 0;
    std::optional<double> KOLVO; // blank in the menu tables
    std::optional<int> PERCENT;  // reserved: nobody fills it
    std::string S_KOD;
    int SECTION = 0;
    int PERCENT2 = 0;

    bool operator==(const DbfLine &) const = default;
};

inline constexpr std::size_t DbfHeaderLength = 289; // 32 + 8 descriptors of 32 + 0x0D
inline constexpr std::size_t DbfRecordLength = 273; // deletion flag + 272 bytes of fields
inline constexpr std::size_t DbfImageLength = DbfHeaderLength + 1;

// The table with no records, as every start writes it: header, descriptors, 0x0D, 0x1A.
const std::array<unsigned char, DbfImageLength> &EmptyDbfImage();

// Creates or truncates `path` and writes EmptyDbfImage into it. Throws std::system_error.
void writeEmptyDbf(const std::filesystem::path &path);

// The 273 bytes of a live record. Throws before anything is written anywhere: DbfError for a
// number or text that does not fit its field, CodepageError for a character that code page 866
// cannot hold.
std::string encodeDbfRecord(const DbfLine &line);
// Reads the fields of a record of 273 bytes, whatever its deletion flag.
DbfLine decodeDbfRecord(std::string_view record);
// Just the deletion flag and just the dish code, for walks over many records.
bool isDeletedDbfRecord(std::string_view record);
int64_t dbfRecordKod(std::string_view record);

enum class DbfAccess
{
    ReadWrite,
    ReadOnly
};

// An open table file. Nothing is cached: every call reads or writes the file itself, so two
// tables open on one file always agree. Records are numbered from 0 in file order and include
// the deleted ones.
class DbfTable
{
public:
    // Checks that the file holds our layout; throws DbfError when not, std::system_error when
    // it cannot be opened.
    DbfTable(const std::filesystem::path &path, DbfAccess access);
    ~DbfTable();
    DbfTable(const DbfTable &) = delete;
    DbfTable &operator=(const DbfTable &) = delete;

    const std::filesystem::path &path() const { return path_; }
    DbfAccess access() const { return access_; }

    // Records in the file, deleted ones included, as the header says now.
    uint32_t physicalCount() const;
    bool isDeleted(uint32_t index) const;
    DbfLine read(uint32_t index) const;
    // Raw records [first, first + count), for walks that look at one field of many records.
    std::string readRaw(uint32_t first, uint32_t count) const;

    // Adds a live record after the last one and returns its number; the header's count and the
    // end-of-file marker follow at once.
    uint32_t append(const DbfLine &line);
    void write(uint32_t index, const DbfLine &line);
    void markDeleted(uint32_t index);

private:
    void checkIndex(uint32_t index) const;
    void checkWritable() const;
    void readAt(uint64_t offset, char *data, std::size_t size) const;
    void writeAt(uint64_t offset, const char *data, std::size_t size);

    std::filesystem::path path_;
    DbfAccess access_;
    int fd_ = -1;
};

} // namespace kassa
