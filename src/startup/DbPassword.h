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

// The till's own database password, as the password screen takes it and kassa-util till-user
// sets it on the server: one rule on both sides, so that a password the one takes the other
// takes too. Latin letters and digits only: they are the same bytes in UTF-8, in which the tool
// sends the password, and in code page 1251, in which the till does.
inline constexpr size_t MinOwnDbPasswordLength = 6;
inline constexpr size_t MaxOwnDbPasswordLength = 64;
inline constexpr const char *OwnDbPasswordLengthRefusal =
    "Длина пароля должна быть не меньше 6 и не больше 64 символов !!!";
inline constexpr const char *OwnDbPasswordCharactersRefusal =
    "Пароль должен состоять только из латинских букв и цифр без пробелов !!!";
// One of the refusals above for `password` (UTF-8, its length counted in characters), or
// nullptr when it may be the till's own.
const char *ownDbPasswordRefusal(std::string_view password);
// The decoded password of an existing file, else the default.
std::string readDbPassword(const std::filesystem::path &programFolder);

} // namespace kassa
