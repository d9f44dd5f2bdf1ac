// Conversion between the program's UTF-8 and the single-byte code pages used at its borders:
// 1251 for the database and the local text files, 866 for dBase tables and the serial printer.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kassa {

enum class Codepage
{
    Cp1251,
    Cp866
};

// A text that cannot be written in the target code page, or bytes that are not valid in the
// source one. The message names the offending character so the operator can find it.
class CodepageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Strict: a character the code page cannot hold is an error, never silently replaced.
std::string utf8ToCodepage(std::string_view utf8, Codepage cp);
std::string codepageToUtf8(std::string_view bytes, Codepage cp);

// For texts that only have to be readable (server error messages): undecodable bytes become "?".
std::string codepageToUtf8Lenient(std::string_view bytes, Codepage cp);

inline std::string toCp1251(std::string_view utf8)
{
    return utf8ToCodepage(utf8, Codepage::Cp1251);
}
inline std::string fromCp1251(std::string_view b)
{
    return codepageToUtf8(b, Codepage::Cp1251);
}
inline std::string toCp866(std::string_view utf8)
{
    return utf8ToCodepage(utf8, Codepage::Cp866);
}
inline std::string fromCp866(std::string_view b)
{
    return codepageToUtf8(b, Codepage::Cp866);
}

} // namespace kassa
