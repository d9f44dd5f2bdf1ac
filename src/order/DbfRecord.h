// The record codec's own parts that the file's reads and writes use as well: one table's changes
// are made in place in its records. Nothing outside the table includes it.
#pragma once

#include "order/DbfLayout.h"

#include <string_view>

namespace kassa::dbf {

// Code page 866 keeps ASCII as it is: such a text needs no conversion either way.
bool isAscii(std::string_view text);

// Writes `value` right-aligned into its field of `record`; DbfError when it does not fit.
void putDecimal(char *record, Field field, double value);

// Fills `record` (DbfRecordLength bytes) with `line` as a live record; throws as encodeDbfRecord.
void encodeInto(char *record, const DbfLine &line);

} // namespace kassa::dbf
