// The station's computer: the groups its till user needs, and the till started with the user's
// desktop session.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kassa {

// kassa (the station folder), dialout (serial printers and scanners), lp (USB printers) and
// input (grabbed scanners).
inline constexpr const char *StationGroups = "kassa,dialout,lp,input";

// Whether `login` is a plain system user name (letters, digits, '_', '-', '.', not starting with
// '-', at most 32), safe to hand to usermod.
bool plainUserName(std::string_view login);

// The user's session autostart entry: $XDG_CONFIG_HOME/autostart/kassa.desktop, else
// $HOME/.config/autostart/kassa.desktop. std::runtime_error when neither is set.
std::filesystem::path autostartEntryPath(const char *xdgConfigHome, const char *home);

// The entry's text: the till, full screen as it starts, once the session is up.
std::string autostartEntry();

// Writes the entry (making its folder) or removes it; removing a missing one is no failure.
void setAutostart(const std::filesystem::path &entry, bool on);

} // namespace kassa
