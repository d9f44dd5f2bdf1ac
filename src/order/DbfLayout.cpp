/*
 * Builds the byte image of an empty table and checks a file's header against that same image, so
 * the writer and the check cannot drift apart. makeEmptyImage lays out the header, one descriptor
 * per field in Fields order, the 0x0D terminator and then EndOfFile in the byte right after the
 * header. checkedRecordCount compares a read header with it byte by byte and accepts the count
 * only if the file is long enough to hold it.
 */
#include "order/DbfLayout.h"

#include <cstring>

namespace kassa {

namespace dbf {

namespace {

std::array<unsigned char, DbfImageLength> makeEmptyImage()
{
    // The array starts zeroed: the record count stays 0, and each field name, copied without its
    // terminator, is padded with zero bytes.
    std::array<unsigned char, DbfImageLength> image{};
    image[0] = 0x03;
    // Date of last update: 3 July 2010, kept as it is so that every start writes the same bytes.
    image[1] = 110;
    image[2] = 7;
    image[3] = 3;
    // Lengths are stored low byte first, as readLe16 reads them back.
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

// u[3] is widened before the shift: promoted to int, a byte of 0x80 or more shifted by 24 would
// not fit.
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

} // namespace

std::string fieldTitle(const FieldLayout &f)
{
    return std::string(f.name) + " (" + f.type + " " + std::to_string(f.length) + "," +
           std::to_string(f.decimals) + ")";
}

DbfError notOurTable(const std::filesystem::path &path, const std::string &why)
{
    return DbfError("Файл " + path.string() + " не является таблицей кассы: " + why);
}

// Each field's descriptor is compared at its own offset, DescriptorsStart + i * DescriptorLength,
// against the empty image's bytes there.
uint32_t checkedRecordCount(std::string_view header, uint64_t size,
                            const std::filesystem::path &path)
{
    const auto &empty = EmptyDbfImage();
    if (header[0] != 0x03)
        throw notOurTable(path, "версия формата не 03");
    if (readLe16(&header[8]) != DbfHeaderLength || readLe16(&header[10]) != DbfRecordLength)
        throw notOurTable(path, "другие длины заголовка или записи");
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        const std::size_t at = DescriptorsStart + i * DescriptorLength;
        // Name, type, length and decimals; the reserved bytes may differ between writers.
        if (std::memcmp(&header[at], &empty[at], 12) != 0 ||
            std::memcmp(&header[at + 16], &empty[at + 16], 2) != 0)
            throw notOurTable(path,
                              "поле " + std::to_string(i + 1) + " не " + fieldTitle(Fields[i]));
    }
    if (header[DbfHeaderLength - 1] != 0x0D)
        throw notOurTable(path, "нет конца описаний полей");
    // The count is read only after everything else is found to be ours.
    const uint32_t count = readLe32(&header[CountOffset]);
    // Computed in 64 bits, so a count near 2^32 cannot wrap. Bytes beyond the records, such as
    // EndOfFile, are allowed. A count of 3 needs at least DbfHeaderLength + 3 * DbfRecordLength
    // bytes.
    if (DbfHeaderLength + uint64_t(count) * DbfRecordLength > size)
        throw notOurTable(path, "записей меньше, чем указано в заголовке");
    return count;
}

} // namespace dbf

// Built on first use and shared by every later call; the standard makes that first initialisation
// thread-safe.
const std::array<unsigned char, DbfImageLength> &EmptyDbfImage()
{
    static const std::array<unsigned char, DbfImageLength> image = dbf::makeEmptyImage();
    return image;
}

} // namespace kassa
