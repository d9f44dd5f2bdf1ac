/*
 * DbfTable is one handle on a table file. Every table open on the same file shares the DbfImage
 * that openImage returns, so a change made through one is seen by the others. Reads come from the
 * image and never touch the disk. Changes go to the file, and the image's visible state moves only
 * once the write has succeeded: appends build records in the room past `count`, fields are copied
 * in after their write, and markAllDeleted puts its flags back on failure. checkWritable looks at
 * this table's own access, so a read-only table refuses changes even when the shared descriptor
 * may write.
 */
#include "order/DbfTable.h"

#include "order/DbfFile.h"
#include "order/DbfRecord.h"

#include "db/Codepage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kassa {

using namespace dbf;

// openImage may reopen the shared descriptor for writing when this table asks for ReadWrite.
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

// A name stored only in its nearest code-page-866 form is replaced by the full name kept in the
// image. Errors are prefixed with the path and the record's number counted from 1.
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

// The sum is taken in 64 bits so that a large `first` cannot wrap past the check. Deleted records
// are included. With count 0, even first == physicalCount() is accepted and gives an empty string.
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

// A `from` at or past the count gives nullopt.
std::optional<uint32_t> DbfTable::liveAtOrAfter(uint32_t from) const
{
    const DbfImage &image = *image_;
    for (uint32_t i = from; i < image.count; ++i) {
        if (!image.deleted(i))
            return i;
    }
    return std::nullopt;
}

std::optional<uint32_t> DbfTable::liveAtOrBefore(uint32_t from) const
{
    const DbfImage &image = *image_;
    if (image.count == 0)
        return std::nullopt;
    // `from` is clamped to the last record, and i is decremented before each test, so index 0 is
    // checked and i never wraps. With 5 records and from 100, the first index tested is 4.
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
    DbfImage &image = *image_;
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
            // Messages name the line, counted from 1, only when several are appended.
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
    // Names are remembered only after the write, so a failed append leaves fullNames as it was.
    writeAppended(first, n);
    for (uint32_t i = 0; i < n; ++i)
        image.rememberName(first + i, lines[i]);
    return first;
}

// The records with the end-of-file marker after them in one write, then the header's count: a
// reader never finds a count beyond the records.
void DbfTable::writeAppended(uint32_t first, uint32_t n)
{
    DbfImage &image = *image_;
    std::vector<iovec> pieces = image.pieces(first, n);
    // pwritev only reads the marker; the const_cast only satisfies iovec's pointer type.
    pieces.push_back({const_cast<char *>(&EndOfFile), 1});
    writeAt(image.fd, recordOffset(first), std::move(pieces), path_);
    writeCount(image.fd, first + n, path_);
    image.count = first + n;
    image.live += n;
}

// Copies the last `count` records of `source` to the end of this table. With a source of 10
// records and count 3, records 7–9 become this table's new ones. A deleted record in that range,
// or a source sharing this table's image, is refused before anything is written.
uint32_t DbfTable::appendCopies(const DbfTable &source, uint32_t count)
{
    checkWritable();
    DbfImage &image = *image_;
    const DbfImage &from = *source.image_;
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
    // Full names of the copied records follow them to their new indices.
    for (const auto &[index, name] : from.fullNames)
        if (index >= start)
            image.fullNames[first + (index - start)] = name;
    return first;
}

// The whole record is encoded first, so a value that does not fit fails before anything is
// written.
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

// A scratch record of spaces means an absent KOLVO blanks the field. Only that field's bytes go to
// the file and the image.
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
    // Returning early also keeps `live` from counting the same record down twice.
    if (image_->deleted(index))
        return; // the file has the flag already
    writeAt(image_->fd, recordOffset(index), &DeletedFlag, 1, path_);
    *image_->at(index) = DeletedFlag;
    --image_->live;
}

// A single write covers the whole range, including records already deleted in between, whose bytes
// are rewritten unchanged.
void DbfTable::markAllDeleted()
{
    checkWritable();
    DbfImage &image = *image_;
    const auto first = liveAtOrAfter(0);
    if (!first)
        return;
    // There is a live record, so searching back from the end must find one.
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
    // The record is named counting from 1, as in the other messages.
    if (index >= physicalCount())
        throw DbfError("В таблице " + path_.string() + " нет записи " + std::to_string(index + 1));
}

void DbfTable::checkWritable() const
{
    if (access_ == DbfAccess::ReadOnly)
        throw DbfError("Таблица " + path_.string() + " открыта только для чтения");
}

} // namespace kassa
