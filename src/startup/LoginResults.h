// Who is logged in, and the shift taken at login: set once per run.
#pragma once

#include <cstdint>
#include <string>

namespace kassa {

// The open shift: at most one row.
inline constexpr const char *OpenShiftStatement =
    "SELECT KOD, KOD_MENU FROM SMENA WHERE STATUS < 10";

struct LoginResults
{
    int64_t CurrentShiftKod = 0;
    int64_t CurrentMenuKod = 0;
    int32_t CurrentUserKod = 0;
    std::string CurrentUserName;
    int CurrentUserStatus = -1;
    std::string UserMarkupName;
    int UserMarkupPercent = 0;
    // Status 0 enables the administrator's controls of the markups and payment screens.
    bool AdminControlsEnabled = false;
};

} // namespace kassa
