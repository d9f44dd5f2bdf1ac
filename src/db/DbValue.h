// Values that cross the database border: parameters going in and columns coming out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kassa {

struct DbDate
{
    int year = 1899;
    int month = 12;
    int day = 30;
    bool operator==(const DbDate &) const = default;
};

struct DbTime
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    int fraction = 0; // ten-thousandths of a second, as the server keeps them
    bool operator==(const DbTime &) const = default;
};

struct DbTimestamp
{
    DbDate date;
    DbTime time;
    bool operator==(const DbTimestamp &) const = default;
};

// Text as it travels: raw code-page-1251 bytes. Kept apart from plain bytes so that the
// conversion from and to UTF-8 happens exactly once, at the border.
struct DbText
{
    std::string cp1251;
    bool operator==(const DbText &) const = default;
};

enum class BlobKind
{
    Memo,
    Binary
};

struct DbBlob
{
    BlobKind kind = BlobKind::Binary;
    std::string bytes; // a memo's bytes are code page 1251
    bool operator==(const DbBlob &) const = default;
};

using DbValue =
    std::variant<std::monostate, DbText, int64_t, double, DbDate, DbTime, DbTimestamp, DbBlob>;

// Texts of dates and times in the Russian regional forms ("dd.mm.yyyy", "hh:mm:ss").
std::string formatDate(const DbDate &d);
std::string formatTime(const DbTime &t);

// Up to 15 significant digits, no trailing zeros, "." separator, whatever the locale: the
// text form of a DOUBLE column.
std::string formatDbDouble(double v);

} // namespace kassa
