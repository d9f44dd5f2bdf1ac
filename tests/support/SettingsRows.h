// Settings rows (MY_PARAM) as the tests put them on a server: the reader's tests and the
// program's see the same rows the same way.
#pragma once

#include "db/Query.h"
#include "db/Transaction.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kassa::test {

// One MY_PARAM row; an unset column is stored as NULL.
struct Param
{
    std::string name;
    std::optional<std::string> text = {};
    std::optional<int64_t> integer = {};
    std::optional<double> real = {};
    std::optional<DbTimestamp> date = {};
    std::optional<std::string> memo = {};
};

// The date the settings' editor stores for a time of day alone.
inline constexpr DbTimestamp DayOne{{1899, 12, 31}, {0, 0, 0, 0}};

// Inserts the rows on `write` (not committed); `text` may stand a row's text in for another.
inline void insertParams(Transaction &write, const std::vector<Param> &rows,
                         const std::function<std::string(const std::string &)> &text = {})
{
    Query q(write, "INSERT INTO MY_PARAM (NAME_PARAM, STRING_PARAM, INTEGER_PARAM, FLOAT_PARAM, "
                   "DATE_PARAM, MEMO_PARAM) VALUES (:NM, :S, :I, :F, :D, :M)");
    for (const Param &p : rows) {
        q.setText("NM", p.name);
        p.text ? q.setText("S", text ? text(*p.text) : *p.text) : q.setNull("S");
        p.integer ? q.setInt("I", *p.integer) : q.setNull("I");
        p.real ? q.setDouble("F", *p.real) : q.setNull("F");
        p.date ? q.setTimestamp("D", *p.date) : q.setNull("D");
        p.memo ? q.setMemo("M", *p.memo) : q.setNull("M");
        q.execute();
    }
}

} // namespace kassa::test
