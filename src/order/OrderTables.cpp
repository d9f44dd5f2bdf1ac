#include "order/OrderTables.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace kassa {

namespace {

// Walks read the file a block of records at a time: the menu tables are searched once per dish
// button at start, and a read per record would make that slow.
constexpr uint32_t ScanBlock = 256;

// Calls stop(index, record) for the records from `from` to the end until it returns true, and
// returns that record's index.
template<typename Stop>
std::optional<uint32_t> scanForward(const DbfTable &table, uint32_t from, Stop stop)
{
    const uint32_t count = table.physicalCount();
    for (uint32_t start = from; start < count; start += ScanBlock) {
        const uint32_t n = std::min(ScanBlock, count - start);
        const std::string block = table.readRaw(start, n);
        for (uint32_t i = 0; i < n; ++i) {
            const std::string_view record(block.data() + std::size_t(i) * DbfRecordLength,
                                          DbfRecordLength);
            if (stop(start + i, record))
                return start + i;
        }
    }
    return std::nullopt;
}

// The nearest live record at or before `from`.
std::optional<uint32_t> liveAtOrBefore(const DbfTable &table, uint32_t from)
{
    const uint32_t count = table.physicalCount();
    if (count == 0)
        return std::nullopt;
    int64_t end = std::min<int64_t>(from, count - 1) + 1; // one past the block's last record
    while (end > 0) {
        const auto start = static_cast<uint32_t>(std::max<int64_t>(0, end - ScanBlock));
        const auto n = static_cast<uint32_t>(end - start);
        const std::string block = table.readRaw(start, n);
        for (uint32_t i = n; i-- > 0;) {
            if (!isDeletedDbfRecord(std::string_view(block).substr(std::size_t(i) * DbfRecordLength,
                                                                   DbfRecordLength)))
                return start + i;
        }
        end = start;
    }
    return std::nullopt;
}

bool isLive(uint32_t, std::string_view record)
{
    return !isDeletedDbfRecord(record);
}

} // namespace

DbfView::DbfView(std::string name, DbfAccess access)
    : name_(std::move(name))
    , access_(access)
{
}

void DbfView::setFileName(const std::filesystem::path &file)
{
    if (active())
        throw DbfError("Таблица " + name_ + " открыта: сначала её нужно закрыть");
    file_ = file;
}

void DbfView::open()
{
    if (active())
        return;
    if (file_.empty())
        throw DbfError("Таблице " + name_ + " не указан файл");
    table_.emplace(file_, access_);
    first();
}

void DbfView::close()
{
    table_.reset();
    cursor_.reset();
    eof_ = bof_ = true;
}

void DbfView::first()
{
    cursor_ = scanForward(table(), 0, isLive);
    bof_ = true;
    eof_ = !cursor_;
}

void DbfView::last()
{
    const DbfTable &t = table();
    const uint32_t count = t.physicalCount();
    cursor_ = count == 0 ? std::nullopt : liveAtOrBefore(t, count - 1);
    eof_ = true;
    bof_ = !cursor_;
}

void DbfView::next()
{
    const auto found = cursor_ ? liveAfter(*cursor_) : std::nullopt;
    if (!found) {
        eof_ = true;
        return;
    }
    cursor_ = found;
    bof_ = eof_ = false;
}

void DbfView::prior()
{
    const auto found = cursor_ ? liveBefore(*cursor_) : std::nullopt;
    if (!found) {
        bof_ = true;
        return;
    }
    cursor_ = found;
    bof_ = eof_ = false;
}

bool DbfView::eof() const
{
    return !active() || eof_;
}

bool DbfView::bof() const
{
    return !active() || bof_;
}

bool DbfView::isEmpty() const
{
    return !scanForward(table(), 0, isLive);
}

int DbfView::recordCount() const
{
    int live = 0;
    scanForward(table(), 0, [&](uint32_t, std::string_view record) {
        live += !isDeletedDbfRecord(record);
        return false;
    });
    return live;
}

DbfLine DbfView::current() const
{
    return table().read(currentRecord());
}

DbfBookmark DbfView::bookmark() const
{
    return {currentRecord()};
}

bool DbfView::gotoBookmark(DbfBookmark mark)
{
    const DbfTable &t = table();
    if (mark.record >= t.physicalCount() || t.isDeleted(mark.record))
        return false;
    cursor_ = mark.record;
    bof_ = eof_ = false;
    return true;
}

bool DbfView::locateKod(int32_t kod)
{
    std::optional<uint32_t> lastLive;
    const auto found = scanForward(table(), 0, [&](uint32_t index, std::string_view record) {
        if (isDeletedDbfRecord(record))
            return false;
        if (dbfRecordKod(record) == kod)
            return true;
        lastLive = index;
        return false;
    });
    if (found) {
        cursor_ = found;
        // As a walk from the first line would leave them.
        bof_ = !lastLive;
        eof_ = false;
        return true;
    }
    cursor_ = lastLive;
    eof_ = true;
    bof_ = !lastLive || !liveBefore(*lastLive);
    return false;
}

void DbfView::append(const DbfLine &line)
{
    cursor_ = writableTable().append(line);
    bof_ = eof_ = false;
}

void DbfView::post(const DbfLine &line)
{
    writableTable().write(currentRecord(), line);
}

void DbfView::setKolvo(double kolvo)
{
    DbfTable &t = writableTable();
    const uint32_t record = currentRecord();
    DbfLine line = t.read(record);
    line.KOLVO = kolvo;
    t.write(record, line);
}

void DbfView::deleteCurrent()
{
    DbfTable &t = writableTable();
    const uint32_t record = currentRecord();
    t.markDeleted(record);
    if (const auto after = liveAfter(record)) {
        cursor_ = after;
        bof_ = eof_ = false;
        return;
    }
    cursor_ = liveBefore(record);
    eof_ = true;
    bof_ = !cursor_;
}

void DbfView::emptyAll()
{
    DbfTable &t = writableTable();
    std::vector<uint32_t> live;
    scanForward(t, 0, [&](uint32_t index, std::string_view record) {
        if (!isDeletedDbfRecord(record))
            live.push_back(index);
        return false;
    });
    for (const uint32_t record : live)
        t.markDeleted(record);
    cursor_.reset();
    bof_ = eof_ = true;
}

std::vector<DbfLine> DbfView::lines() const
{
    std::vector<DbfLine> result;
    const DbfTable &t = table();
    scanForward(t, 0, [&](uint32_t index, std::string_view record) {
        if (!isDeletedDbfRecord(record))
            result.push_back(t.read(index));
        return false;
    });
    return result;
}

DbfTable &DbfView::table() const
{
    if (!table_)
        throw DbfError("Таблица " + name_ + " закрыта");
    return *table_;
}

DbfTable &DbfView::writableTable() const
{
    if (access_ == DbfAccess::ReadOnly)
        throw DbfError("Таблица " + name_ + " открыта только для чтения");
    return table();
}

uint32_t DbfView::currentRecord() const
{
    const DbfTable &t = table();
    if (!cursor_)
        throw DbfError("В таблице " + name_ + " нет строк");
    // Another view over the same file may have deleted the line under this cursor.
    if (t.isDeleted(*cursor_))
        throw DbfError("Строка таблицы " + name_ + " удалена");
    return *cursor_;
}

std::optional<uint32_t> DbfView::liveAfter(uint32_t record) const
{
    return scanForward(table(), record + 1, isLive);
}

std::optional<uint32_t> DbfView::liveBefore(uint32_t record) const
{
    if (record == 0)
        return std::nullopt;
    return liveAtOrBefore(table(), record - 1);
}

OrderTables::OrderTables(const std::filesystem::path &programFolder)
{
    recreate(programFolder);
}

void OrderTables::recreate(const std::filesystem::path &programFolder)
{
    TKassa.close();
    TCount.close();
    TMenu.close();
    TMenu2.close();

    const auto kassa = programFolder / KassaDbfName;
    writeEmptyDbf(kassa);
    TKassa.setFileName(kassa);
    TCount.setFileName(kassa);
    TKassa.open();

    const auto menu = programFolder / MenuDbfName;
    writeEmptyDbf(menu);
    TMenu.setFileName(menu);
    TMenu.open();

    const auto menu2 = programFolder / Menu2DbfName;
    writeEmptyDbf(menu2);
    TMenu2.setFileName(menu2);
    TMenu2.open();
}

void OrderTables::emptyOrder()
{
    TKassa.open();
    TKassa.emptyAll();
}

std::vector<DbfLine> OrderTables::countLines()
{
    TCount.open();
    try {
        auto lines = TCount.lines();
        TCount.close();
        return lines;
    } catch (...) {
        TCount.close();
        throw;
    }
}

} // namespace kassa
