// The database user a station connects as: DbUser.txt in the program folder, SYSDBA without it.
#pragma once

#include "db/Database.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kassa {

inline constexpr std::string_view DbUserFileName = "DbUser.txt";
inline constexpr std::string_view DefaultDbUser = "SYSDBA";
// The role that holds the till's rights (sql/till-user.sql). Granted to a till's user, it only
// counts when the connection names it, so every user but SYSDBA connects with it.
inline constexpr std::string_view TillRoleName = "KASSA_TILL";

// A plain SQL identifier of at most 31 characters: a Latin letter, then Latin letters, digits,
// "_" or "$". Such a name needs no quoting and reads the same in any letter case, so a name
// that passes can be put into a statement inside double quotes once upper-cased.
bool validDbUserName(std::string_view name);

// The first line of DbUser.txt, upper-cased; SYSDBA when the file is missing or that line is
// empty. A name that is not valid throws LocalFileError naming the file.
std::string readDbUser(const std::filesystem::path &programFolder);
void writeDbUser(const std::filesystem::path &programFolder, std::string_view user);

// The station's user in `params`, with the till's role for any user but SYSDBA.
void applyDbUser(ConnectParams &params, std::string_view user);

} // namespace kassa
