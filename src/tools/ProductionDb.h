// A restaurant's production database: the schema and its first administrator, nothing else (no
// menu, no demo staff, no demo secrets). The back office fills in the rest.
#pragma once

#include <optional>
#include <string>

namespace kassa {

class Database;

struct FirstAdministrator
{
    std::string login;    // UTF-8, as typed at the login screen
    std::string password; // UTF-8
    std::string card;     // the staff card's code, as the reader sends it
};

// Why the values cannot be stored (empty, too long for their columns, not in code page 1251,
// a control character), or nullopt.
std::optional<std::string> firstAdministratorRefusal(const FirstAdministrator &admin);

// Runs `schema` on the fresh database `db`, then stores the administrator (status 0) with the
// password, the integrity value and the card scrambled as the back office stores them.
// std::invalid_argument for values firstAdministratorRefusal() refuses, before anything runs.
void fillProductionDatabase(Database &db, const std::string &schema,
                            const FirstAdministrator &admin);

} // namespace kassa
