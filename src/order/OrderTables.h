// The local tables of the order screen: the views TKassa, TCount, TMenu and TMenu2 over
// Kassa.dbf, Menu.dbf and Menu2.dbf, and their re-creation at every start.
#pragma once

#include "order/DbfTable.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kassa {

// A place in a view that stays valid while lines are appended or other lines deleted.
struct DbfBookmark
{
    uint32_t record = 0;
    bool operator==(const DbfBookmark &) const = default;
};

// A table view with a cursor, in the manner of a dataset: it is pointed at a file, opened and
// closed; it walks the live records in file order and never shows a deleted one. Views over one
// file share its image in memory, so another view sees a change on its next read; every change
// is also posted to the file at once.
//
// Cursor flags: first() sets bof(), last() sets eof(); next() at the last line sets eof() and
// prior() at the first line sets bof(), the cursor staying where it was. An empty view has both.
class DbfView
{
public:
    DbfView(std::string name, DbfAccess access);

    const std::string &name() const { return name_; }
    void setFileName(const std::filesystem::path &file);
    const std::filesystem::path &fileName() const { return file_; }

    // Opening puts the cursor on the first line.
    void open();
    void close();
    bool active() const { return table_.has_value(); }

    void first();
    void last();
    void next();
    void prior();
    bool eof() const;
    bool bof() const;
    bool isEmpty() const;
    // Live lines in the file.
    int recordCount() const;

    // The line under the cursor; an error on an empty view.
    DbfLine current() const;
    // Just its dish code, for walks that look at nothing else: the texts are not decoded.
    int64_t currentKod() const;
    DbfBookmark bookmark() const;
    // False, with the cursor left alone, when that line has been deleted since.
    bool gotoBookmark(DbfBookmark mark);

    // From the first line forward until KOD equals `kod`; the cursor is left on the match, or on
    // the last line with eof() set when there is none. A stored code outside the 32-bit range
    // matches nothing rather than wrapping round onto a small one.
    bool locateKod(int32_t kod);

    // Appends the line after the last one and puts the cursor on it.
    void append(const DbfLine &line);
    // Appends the lines in order, as append() would one by one but in a single write, and puts
    // the cursor on the last of them. A line that does not fit its fields adds none of them.
    void appendMany(std::span<const DbfLine> lines);
    // Appends the last `count` lines of `source`, a view over another file, as they are stored
    // there, and puts the cursor on the last of them.
    void appendCopies(const DbfView &source, uint32_t count);
    // Rewrites the current line: all stored fields, or only its quantity.
    void post(const DbfLine &line);
    void setKolvo(double kolvo);
    // The deleted record stays in the file. The cursor goes to the next line or, when the
    // deleted one was the last, to the previous one with eof() set.
    void deleteCurrent();
    // Deletes every line.
    void emptyAll();

    // All live lines in file order, leaving the cursor where it is.
    std::vector<DbfLine> lines() const;

private:
    DbfTable &table() const;
    DbfTable &writableTable() const;
    uint32_t currentRecord() const;
    std::optional<uint32_t> liveAfter(uint32_t record) const;
    std::optional<uint32_t> liveBefore(uint32_t record) const;

    std::string name_;
    DbfAccess access_;
    std::filesystem::path file_;
    mutable std::optional<DbfTable> table_;
    std::optional<uint32_t> cursor_;
    bool eof_ = true;
    bool bof_ = true;
};

inline constexpr const char *KassaDbfName = "Kassa.dbf";
inline constexpr const char *MenuDbfName = "Menu.dbf";
inline constexpr const char *Menu2DbfName = "Menu2.dbf";

// The four views owned by the order screen.
class OrderTables
{
public:
    // Views pointed nowhere and closed, for an owner that re-creates them later.
    OrderTables() = default;
    // Same as recreate(programFolder).
    explicit OrderTables(const std::filesystem::path &programFolder);

    // The start: writes the empty table over each of the three files, which discards whatever a
    // previous run left, opens TKassa, TMenu and TMenu2, and leaves TCount closed. A file that
    // cannot be written stops it with the system's error.
    void recreate(const std::filesystem::path &programFolder);

    // Appends the menu's lines to TMenu and TMenu2 alike, each line encoded once.
    void appendMenu(std::span<const DbfLine> lines);
    // Empties the order, opening TKassa first if it has been closed.
    void emptyOrder();
    // Opens TCount, reads every line of the order and closes it again.
    std::vector<DbfLine> countLines();

    DbfView TKassa{"TKassa", DbfAccess::ReadWrite};
    DbfView TCount{"TCount", DbfAccess::ReadOnly};
    DbfView TMenu{"TMenu", DbfAccess::ReadWrite};
    DbfView TMenu2{"TMenu2", DbfAccess::ReadWrite};
};

} // namespace kassa
