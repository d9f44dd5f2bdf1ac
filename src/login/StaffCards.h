// Staff rows for the login checks, and a staff card found by its stored code.
#pragma once

#include "login/LoginCheck.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kassa {

class Query;
class Transaction;

// Every row of an open "SELECT * FROM PERSON"-like query, from its current row on.
std::vector<PersonRow> readPersonRows(Query &q);

// The staff member whose SCANCODE holds exactly the encoding of `code` (UTF-8 as read). Codes
// are bytes: compared byte for byte, never through text. A code that code page 1251 cannot
// hold, or whose encoding is longer than the column, belongs to nobody.
std::optional<PersonRow> findStaffCard(Transaction &read, std::string_view code);

inline constexpr const char *UnknownCardText = "Нет такого пользователя ! Попробуйте ещё раз";

} // namespace kassa
