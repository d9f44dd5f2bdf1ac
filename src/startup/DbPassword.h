// The database password: psw.txt in the program folder, or the built-in default.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kassa {

// The server's default password of the system user, used only while there is no psw.txt.
inline constexpr std::string_view DefaultDbPassword = "quillstar";

inline constexpr std::string_view PswFileName = "psw.txt";

// File bytes for a password (code page 1251 bytes): the seeded inner layer under the keyed
// outer layer, 15 + n bytes, no line ending. A new time-stamp seed each time.
std::string encodePswFile(std::string_view password);
std::string decodePswFile(std::string_view fileBytes);

void writePswFile(const std::filesystem::path &file, std::string_view password);
// The decoded password of an existing file, else the default.
std::string readDbPassword(const std::filesystem::path &programFolder);

} // namespace kassa
