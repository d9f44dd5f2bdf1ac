// Runs SQL scripts (the stand-in schema, demo data) through the layer, without isql.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kassa {

class Database;

// Statements of a script in order. "SET TERM" changes the terminator and is not itself a
// statement; terminators inside strings and comments do not count; empty statements and a
// trailing "COMMIT" are dropped (the runner commits by itself).
std::vector<std::string> splitScript(std::string_view script);

// Executes a UTF-8 script in write transactions: data-definition statements are committed one
// by one (later statements need them), the rest together at the end. Stops at the first error,
// whose message names the failing statement; nothing uncommitted stays behind.
void runScript(Database &db, std::string_view scriptUtf8);

// One statement of a split script, committed; its text goes to the server as it is.
void runScriptStatement(Database &db, const std::string &statementUtf8);

} // namespace kassa
