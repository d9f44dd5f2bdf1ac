// Named parameters (":KD") over the server's positional "?" markers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kassa {

struct PositionalSql
{
    std::string sql;                // with every ":NAME" replaced by "?"
    std::vector<std::string> names; // one per "?", in order, upper-cased; a name may repeat
};

// Markers inside quoted strings, quoted identifiers and comments are left alone.
PositionalSql toPositional(std::string_view sql);

} // namespace kassa
