// The till's own database user: made from sql/till-user.sql, with the name and password put in
// safely, and removed again.
#pragma once

#include <string>
#include <string_view>

namespace kassa {

class Database;

// Runs the script on `db` (attached as SYSDBA) for `user`, its password `password`: the
// script's {USER} becomes the upper-cased name in double quotes and {PASSWORD} a string
// literal. A name that is not a plain identifier (validDbUserName), or an empty password, or
// one with control characters, is refused before anything runs. Every statement commits on its
// own; a failure names the statement as the script has it, never with the password.
void createTillUser(Database &db, std::string_view user, std::string_view password,
                    std::string_view scriptUtf8);

// Removes the user from the server; a user that is not there is no error.
void dropTillUser(Database &db, std::string_view user);

// `user` as it goes into a statement: upper-cased, in double quotes. Throws
// std::invalid_argument for a name validDbUserName refuses.
std::string quotedDbUser(std::string_view user);

} // namespace kassa
