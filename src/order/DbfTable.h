// The dBase III table files of the till (Kassa.dbf, Menu.dbf, Menu2.dbf): one fixed layout of
// eight fields, held in memory and written through to the file at every change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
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

// Creates or truncates `path`, mode 0600 and never through a link in its place, and writes
// EmptyDbfImage into it. Throws std::system_error.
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

namespace dbf {
struct DbfImage;
}

// An open table file. The file's records live in one image in memory, shared by every table
// open on that file in this process, so two tables over one file always agree and reading never
// touches the disk. Every change goes to the file at once (the record, then the header's count),
// so the file is a complete table at any moment for any other reader.
//
// The program owns its table files for the whole run: a change made to a file by another process
// while a table is open on it is not seen. Within the process, writeEmptyDbf() over an open file
// empties the shared image too.
//
// Records are numbered from 0 in file order and include the deleted ones. Tables are used from
// one thread; only the list of open files is locked, for tables opened and closed elsewhere.
class DbfTable
{
public:
    // Checks that the file holds our layout; throws DbfError when not, std::system_error when
    // it cannot be opened. A file already open in this process is not read again.
    DbfTable(const std::filesystem::path &path, DbfAccess access);
    ~DbfTable();
    DbfTable(const DbfTable &) = delete;
    DbfTable &operator=(const DbfTable &) = delete;

    const std::filesystem::path &path() const { return path_; }
    DbfAccess access() const { return access_; }

    // Records in the file, deleted ones included.
    uint32_t physicalCount() const;
    // Records not deleted.
    uint32_t liveCount() const;
    bool isDeleted(uint32_t index) const;
    DbfLine read(uint32_t index) const;
    // Just the dish code, without decoding the texts.
    int64_t readKod(uint32_t index) const;
    // Raw records [first, first + count), for walks that look at one field of many records.
    std::string readRaw(uint32_t first, uint32_t count) const;
    // The first live record at or after `from`, the last one at or before `from`.
    std::optional<uint32_t> liveAtOrAfter(uint32_t from) const;
    std::optional<uint32_t> liveAtOrBefore(uint32_t from) const;

    // Adds a live record after the last one and returns its number; the header's count and the
    // end-of-file marker follow at once.
    uint32_t append(const DbfLine &line);
    // Adds the lines in one write and one header update and returns the number of the first.
    // All lines are checked before anything is written: one that does not fit adds none.
    uint32_t appendMany(std::span<const DbfLine> lines);
    // Adds the last `count` records of `source`, an open table of this layout, as they are
    // stored there (names as given included) and returns the number of the first: the same lines
    // in two files are encoded once. Only live records may be copied.
    uint32_t appendCopies(const DbfTable &source, uint32_t count);
    void write(uint32_t index, const DbfLine &line);
    // Rewrites only the quantity of a record.
    void writeKolvo(uint32_t index, std::optional<double> kolvo);
    void markDeleted(uint32_t index);
    // Marks every live record deleted, in one write.
    void markAllDeleted();

private:
    void checkIndex(uint32_t index) const;
    void checkWritable() const;
    // Appended records [first, first + n), already in the image, written out and counted.
    void writeAppended(uint32_t first, uint32_t n);

    std::filesystem::path path_;
    DbfAccess access_;
    std::shared_ptr<dbf::DbfImage> image_;
};

} // namespace kassa
