// The program folder (the folder of the executable) and the station folder (home of every local
// file the till keeps: its settings, local tables, pending records, single-instance marker).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kassa {

std::filesystem::path programFolder();

// The folder an installed till runs from (the package's bin folder, fixed at build time).
std::filesystem::path installedProgramFolder();

inline constexpr const char *StationFolderOption = "--station";
inline constexpr const char *StationFolderVariable = "KASSA_STATION_DIR";
// An installed till's station folder is its user's own, in here: /var/lib/kassa/station/LOGIN,
// made by `kassa-util station-user LOGIN`, owned by that user alone.
inline constexpr const char *InstalledStationFolder = "/var/lib/kassa/station";
// Where root keeps what the till's user must not remove from its own folder (its operator PIN).
inline constexpr const char *InstalledStationLocks = "/var/lib/kassa/locks";

std::filesystem::path installedStationFolder(std::string_view user);
// The user the till runs as, by name; its number when it has no name.
std::string runningUserName();

// The station folder, first that applies: the folder given with `--station DIR` (or
// `--station=DIR`), then $KASSA_STATION_DIR, then the program folder when the till may write it
// and it is not the folder the package installs to (a build tree), else the installed station
// folder of `user`. A relative folder is taken from the current one.
std::filesystem::path chooseStationFolder(const std::optional<std::string> &option,
                                          const std::optional<std::string> &environment,
                                          const std::filesystem::path &programFolder,
                                          bool programFolderWritable, std::string_view user);

// The box of a station folder the till refuses (foreignFolderReason's `reason`), with what
// the administrator does about it.
std::string stationFolderRefusal(const std::filesystem::path &folder, std::string_view reason);

// The value of `--station` among the arguments, if any; nullopt also for a `--station` with
// nothing after it.
std::optional<std::string> stationFolderOption(int argc, const char *const *argv);

// chooseStationFolder() for this process: its arguments, its environment, its own folder.
std::filesystem::path stationFolder(int argc, const char *const *argv);

} // namespace kassa
