// The station's computer: the groups its till user needs, and the till started with the user's
// desktop session.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kassa {

// dialout (serial printers and scanners) and lp (USB printers). Never input: its members read
// every keystroke of the computer, passwords included; the till's user gets its own scanner's
// event device alone, by a udev rule (scannerUdevRule). No group shares the station folder:
// each till user has its own.
inline constexpr const char *StationGroups = "dialout,lp";

// What prepareStationFolder did.
struct StationFolderReport
{
    bool made = false;
    std::vector<std::string> moved; // the names taken from the shared folder of old
    bool pinCarried = false;        // a PIN set in the shared folder now kept for this user
};

// Makes `stations`/`login` the user's own folder (owner `uid`:`gid`, mode 0700), or brings an
// existing one to that mode. A link, a file or a folder someone else owns in its place is
// refused (std::runtime_error): it is not the user's to take. The files an earlier version kept
// in `stations` itself, shared by every till user, move in when they are this user's (regular
// files and the kept sales' folder, never a link) and the name is free; a PIN root set there is
// carried to `locks` for this user unless one is set already. Run as root.
StationFolderReport prepareStationFolder(const std::filesystem::path &stations,
                                         const std::filesystem::path &locks, std::string_view login,
                                         unsigned uid, unsigned gid);

// The udev rule that gives `login` the keyboard-type scanner whose udev properties (as
// `udevadm info --query=property` lists them, "KEY=value" lines) are `properties`: its event
// devices only, mode 0600. The scanner is known by its USB vendor and model and, when it has
// one, its serial. std::invalid_argument when the device is not an input event device of a USB
// device, or when a value holds anything but the plain characters udev matches literally.
std::string scannerUdevRule(std::string_view properties, std::string_view login);
// Where the rule for `login` goes.
std::filesystem::path scannerUdevRulePath(std::string_view login);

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
