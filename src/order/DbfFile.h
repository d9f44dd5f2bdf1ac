// The table file's reads and writes, and the one image of its records in memory that every table
// open on the file shares. Nothing outside the table includes it.
#pragma once

#include "order/Cp866Names.h"
#include "order/DbfRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <sys/uio.h>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kassa::dbf {

std::system_error ioError(const std::string &what, const std::filesystem::path &path);

// Where record `index` starts in the file.
uint64_t recordOffset(uint32_t index);

// Reads `size` bytes from `offset`: DbfError when the file ends before them.
void readAt(int fd, uint64_t offset, char *data, std::size_t size,
            const std::filesystem::path &path);
// Writes the pieces one after another from `offset`, in as few system calls as the system allows.
void writeAt(int fd, uint64_t offset, std::vector<iovec> pieces, const std::filesystem::path &path);
void writeAt(int fd, uint64_t offset, const char *data, std::size_t size,
             const std::filesystem::path &path);
// The header's record count.
void writeCount(int fd, uint32_t count, const std::filesystem::path &path);

using FileKey = std::pair<dev_t, ino_t>;

// Records are kept in blocks of this many: a growing table never moves the records it has, and
// a block stays small enough to come from the heap rather than from fresh pages of the system.
inline constexpr uint32_t BlockRecords = 128;
inline constexpr std::size_t BlockBytes = BlockRecords * DbfRecordLength;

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
    ~DbfImage();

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

// The image of the file at `path`, shared with the tables already open on it.
std::shared_ptr<DbfImage> openImage(const std::filesystem::path &path, DbfAccess access);

} // namespace kassa::dbf
