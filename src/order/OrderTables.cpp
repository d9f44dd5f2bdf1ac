/*
 * Implements a cursor over a DBF table image that skips deleted records, and the four order views
 * built on it. Every move goes through DbfTable's liveAtOrAfter or liveAtOrBefore. Every read or
 * write of the current line goes through currentRecord(), which refuses a missing or deleted
 * cursor. OrderTables points TKassa and the read-only TCount at the same Kassa.dbf, so the lines
 * can be read through TCount without moving TKassa's cursor.
 */
#include "order/OrderTables.h"

#include <limits>
#include <utility>

namespace kassa {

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
    // A closed view reports both flags, as eof() and bof() also do whenever no table is open.
    eof_ = bof_ = true;
}

void DbfView::first()
{
    // bof stays set on the first line itself, so a walk by next() from first() shows bof until its
    // first step.
    cursor_ = table().liveAtOrAfter(0);
    bof_ = true;
    eof_ = !cursor_;
}

void DbfView::last()
{
    cursor_ = table().liveAtOrBefore(std::numeric_limits<uint32_t>::max());
    eof_ = true;
    bof_ = !cursor_;
}

void DbfView::next()
{
    // With no cursor, as on an empty view, next() only sets eof.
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
    return table().liveCount() == 0;
}

int DbfView::recordCount() const
{
    return static_cast<int>(table().liveCount());
}

DbfLine DbfView::current() const
{
    return table().read(currentRecord());
}

int64_t DbfView::currentKod() const
{
    return table().readKod(currentRecord());
}

DbfBookmark DbfView::bookmark() const
{
    return {currentRecord()};
}

bool DbfView::gotoBookmark(DbfBookmark mark)
{
    const DbfTable &t = table();
    // A record past the file's end or marked deleted is refused. A mark kept across
    // deleteCurrent() or emptyAll() therefore fails rather than landing on a dead line.
    if (mark.record >= t.physicalCount() || t.isDeleted(mark.record))
        return false;
    cursor_ = mark.record;
    bof_ = eof_ = false;
    return true;
}

bool DbfView::locateKod(int32_t kod)
{
    const DbfTable &t = table();
    std::optional<uint32_t> lastLive;
    // Only the code field is read: the texts of the records passed over are never decoded.
    for (auto record = t.liveAtOrAfter(0); record; record = t.liveAtOrAfter(*record + 1)) {
        if (t.readKod(*record) == kod) {
            cursor_ = record;
            // As a walk from the first line would leave them.
            bof_ = !lastLive;
            eof_ = false;
            return true;
        }
        lastLive = record;
    }
    // With no match, the cursor rests on the last live record, 5 in that example. bof is set only
    // when no live record precedes it, that is, when the view holds one line or none.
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

void DbfView::appendMany(std::span<const DbfLine> lines)
{
    DbfTable &t = writableTable();
    // The table is checked before the empty case, so an empty span on a closed or read-only view
    // still throws.
    if (lines.empty())
        return;
    // The returned record plus size - 1 reaches the last appended line: three lines returned as 10
    // leave the cursor on 12.
    cursor_ = t.appendMany(lines) + static_cast<uint32_t>(lines.size() - 1);
    bof_ = eof_ = false;
}

void DbfView::appendCopies(const DbfView &source, uint32_t count)
{
    DbfTable &t = writableTable();
    if (count == 0)
        return;
    cursor_ = t.appendCopies(source.table(), count) + (count - 1);
    bof_ = eof_ = false;
}

void DbfView::post(const DbfLine &line)
{
    writableTable().write(currentRecord(), line);
}

void DbfView::setKolvo(double kolvo)
{
    writableTable().writeKolvo(currentRecord(), kolvo);
}

void DbfView::deleteCurrent()
{
    DbfTable &t = writableTable();
    const uint32_t record = currentRecord();
    t.markDeleted(record);
    // Worked: with live records 0, 1 and 2, deleting 1 moves the cursor to 2. Deleting 2 then
    // moves it to 0 with eof set. Deleting 0 leaves no cursor, with both flags set.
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
    writableTable().markAllDeleted();
    cursor_.reset();
    bof_ = eof_ = true;
}

std::vector<DbfLine> DbfView::lines() const
{
    const DbfTable &t = table();
    std::vector<DbfLine> result;
    result.reserve(t.liveCount());
    for (auto record = t.liveAtOrAfter(0); record; record = t.liveAtOrAfter(*record + 1))
        result.push_back(t.read(*record));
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
    return table().liveAtOrAfter(record + 1);
}

std::optional<uint32_t> DbfView::liveBefore(uint32_t record) const
{
    // Record 0 has nothing before it, and record - 1 would wrap round to the largest uint32_t.
    if (record == 0)
        return std::nullopt;
    return table().liveAtOrBefore(record - 1);
}

OrderTables::OrderTables(const std::filesystem::path &programFolder)
{
    recreate(programFolder);
}

void OrderTables::recreate(const std::filesystem::path &programFolder)
{
    // Every view is closed first because setFileName() refuses an open one. TCount stays closed
    // afterwards.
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

void OrderTables::appendMenu(std::span<const DbfLine> lines)
{
    TMenu.appendMany(lines);
    // TMenu2 copies, counted from TMenu's end, exactly the lines just appended to TMenu. An empty
    // span adds nothing to either.
    TMenu2.appendCopies(TMenu, static_cast<uint32_t>(lines.size()));
}

void OrderTables::emptyOrder()
{
    TKassa.open();
    TKassa.emptyAll();
}

std::vector<DbfLine> OrderTables::countLines()
{
    // The view is closed again on success and on error alike, so TCount is left closed after every
    // call.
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
