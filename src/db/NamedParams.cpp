/*
 * Rewrites SQL with ":NAME" markers into positional "?" text in one left-to-right pass. Quoted
 * strings, quoted identifiers and comments are copied verbatim, so markers inside them stay. Each
 * name is upper-cased and recorded in order, one per "?", repeats included.
 */
#include "db/NamedParams.h"

#include <cctype>

namespace kassa {

namespace {
bool isNameStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}
} // namespace

PositionalSql toPositional(std::string_view sql)
{
    PositionalSql out;
    out.sql.reserve(sql.size());
    size_t i = 0;
    const size_t n = sql.size();
    // Copies from i through the terminator inclusive, or to the end when it is absent. An unclosed
    // quote or comment therefore takes the rest of the text.
    auto copyUntil = [&](std::string_view terminator) {
        const size_t end = sql.find(terminator, i);
        const size_t stop = end == std::string_view::npos ? n : end + terminator.size();
        out.sql.append(sql.substr(i, stop - i));
        i = stop;
    };
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A doubled quote inside a literal is just two literals back to back here.
            out.sql += c;
            ++i;
            copyUntil(std::string_view(&c, 1));
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            copyUntil("\n");
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            out.sql += "/*";
            i += 2;
            copyUntil("*/");
        } else if (c == ':' && i + 1 < n && isNameStart(sql[i + 1])) {
            size_t j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            std::string name(sql.substr(i + 1, j - i - 1));
            for (char &ch : name)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            out.names.push_back(std::move(name));
            out.sql += '?';
            i = j;
        } else {
            out.sql += c;
            ++i;
        }
    }
    return out;
}

} // namespace kassa
