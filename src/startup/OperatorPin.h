// The station's operator PIN: what opens the network and password screens when it is set. Kept
// in the program folder as a salted PBKDF2-HMAC-SHA256 hash, never as the PIN itself.
#pragma once

#include "common/Throttle.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kassa {

class Dialogs;

inline constexpr std::string_view OperatorPinFileName = "OperatorPin.txt";
// Enough to make each guess cost a noticeable fraction of a second on a till's processor.
inline constexpr int PinHashIterations = 600000;
inline constexpr size_t MinPinLength = 4;
inline constexpr size_t MaxPinLength = 64;

// The refusal of a PIN that cannot be set (too short, too long, a control character), or
// nullopt.
std::optional<std::string> pinRefusal(std::string_view pin);

// "pbkdf2-sha256$ITERATIONS$SALT_HEX$HASH_HEX" with a fresh random salt.
std::string hashPin(std::string_view pin, int iterations = PinHashIterations);
// Whether `pin` gives the stored hash, compared in constant time. A stored text that is not a
// hash of this form matches nothing, so a damaged file keeps the screens shut.
bool pinMatches(std::string_view stored, std::string_view pin);

// Where the station folder's PIN is kept: in the folder itself, but for an installed till's
// own folder in root's InstalledStationLocks, where the till's user, who may remove anything in
// its own folder, can neither remove nor change it.
std::filesystem::path operatorPinFile(const std::filesystem::path &programFolder);
// The name of the PIN file kept for `login` in InstalledStationLocks.
std::string lockedPinFileName(std::string_view login);

// The file's first line when the file exists: then a PIN is set.
std::optional<std::string> readOperatorPinHash(const std::filesystem::path &programFolder);
void writeOperatorPin(const std::filesystem::path &programFolder, std::string_view pin);
// True when there was a PIN to remove.
bool clearOperatorPin(const std::filesystem::path &programFolder);

enum class PinCheck
{
    NotSet, // no PIN: the screens open as they always did
    Accepted,
    Cancelled, // asked, and the person gave up
    Refused,   // asked, and the PIN was wrong
};

// Asks through `ask` (nullopt for a cancelled question) only when a PIN is set.
PinCheck checkOperatorPin(const std::filesystem::path &programFolder,
                          const std::function<std::optional<std::string>()> &ask);

inline constexpr std::string_view MsgWrongPin = "Неверный PIN-код оператора !";

// What a settings screen asks before it opens: true when no PIN is set or the right one was
// given. A wrong PIN is told, goes to the system's log and makes the next PIN wait (`wait`, 1 s
// doubling up to 30 s): during the wait nothing is asked and the screen stays shut. A PIN file
// that cannot be read is shown and keeps the screen shut.
bool operatorPinOpens(const std::filesystem::path &programFolder, Dialogs &dialogs,
                      const std::function<std::optional<std::string>()> &ask, LoginThrottle &wait);

// What a PIN tried during the wait after wrong ones is told.
std::string pinWaitText(std::chrono::milliseconds wait);

} // namespace kassa
