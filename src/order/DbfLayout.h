// The table file's one layout: its eight fields, the header and its field descriptors. Shared by
// the record codec and the file's reads and writes; nothing outside the table includes it.
#pragma once

#include "order/DbfTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kassa::dbf {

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

inline constexpr std::array<FieldLayout, FieldCount> Fields = {{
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

inline constexpr std::size_t DescriptorsStart = 32;
inline constexpr std::size_t DescriptorLength = 32;
inline constexpr std::size_t CountOffset = 4;
inline constexpr char LiveFlag = ' ';
inline constexpr char DeletedFlag = '*';
inline constexpr char EndOfFile = 0x1A;

std::string fieldTitle(const FieldLayout &f);

// A file that is not a table of our layout, and why.
DbfError notOurTable(const std::filesystem::path &path, const std::string &why);

// The record count of the header of a file of `size` bytes, once the header is found to be ours:
// the format, the lengths, every field's descriptor and the records the count promises.
uint32_t checkedRecordCount(std::string_view header, uint64_t size,
                            const std::filesystem::path &path);

} // namespace kassa::dbf
