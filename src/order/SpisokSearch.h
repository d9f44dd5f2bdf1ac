// The goods list's statements: typed text reaches the server only as a bound parameter.
#pragma once

#include "db/LikePattern.h"

#include <optional>
#include <string>
#include <string_view>

namespace kassa {

inline constexpr const char *SpisokAllStatement =
    "SELECT * FROM MENU_STR WHERE KOD_MENU = :KM ORDER BY NAME";
// A case-blind substring match: both sides upper-cased in code page 1251, so "ё" finds "Ё".
inline constexpr const char *SpisokSearchStatement =
    "SELECT * FROM MENU_STR WHERE KOD_MENU = :KM AND  UPPER(NAME collate win1251) LIKE :PAT "
    "ESCAPE '\\' ORDER BY NAME";

// A STATUS that reads as a number below 1, or does not read as a number at all, marks a dish
// that is not active.
bool spisokRowActive(const std::optional<std::string> &status);

} // namespace kassa
