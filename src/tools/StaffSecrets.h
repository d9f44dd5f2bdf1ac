// Fills the scrambled columns a back office keeps for staff and accounts (PERSON.PASSW, F,
// SCANCODE and LS.SCANCODE) from a plain table, for demo and test databases.
#pragma once

#include <string>

namespace kassa {

class Database;

// `tsv`: a header line, then "table kod login password status card" rows separated by tabs;
// table is PERSON or LS (LS rows use only kod and card). All in one transaction.
void fillStaffSecrets(Database &db, const std::string &tsv);

} // namespace kassa
