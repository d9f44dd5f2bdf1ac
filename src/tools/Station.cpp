/*
 * Prepares a station computer for a till user. It checks user names, builds a udev rule that gives
 * one user a USB scanner's event devices, finds and writes or removes the session autostart entry,
 * and gives each till user a private folder under the stations directory. prepareStationFolder
 * runs in order: it makes or adopts stations/login, moves the user's own files in from the shared
 * folder, then copies a root-owned shared PIN into locks. Udev properties are read from
 * "KEY=value" lines, and each value is checked before it goes into the rule.
 */
#include "tools/Station.h"

#include "common/LocalFile.h"
#include "startup/OperatorPin.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kassa {

namespace fs = std::filesystem;

// A leading '-' is refused so the name cannot be read as a command option; empty names and names
// over 32 characters are refused.
bool plainUserName(std::string_view login)
{
    if (login.empty() || login.size() > 32 || login.front() == '-')
        return false;
    for (char c : login) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

namespace {

// Returns the value of the first line that starts with the key directly followed by '=': for key
// "ID_BUS", "ID_BUS=usb" gives "usb" and "ID_BUS_X=1" is skipped. A missing key and an empty value
// both give "".
std::string propertyOf(std::string_view properties, std::string_view key)
{
    while (!properties.empty()) {
        const size_t nl = properties.find('\n');
        std::string_view line = properties.substr(0, nl);
        properties = nl == std::string_view::npos ? std::string_view{} : properties.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == '=')
            return std::string(line.substr(key.size() + 1));
    }
    return {};
}

// What udev compares literally and a rule file holds without quoting trouble.
bool plainValue(std::string_view v, bool hexOnly)
{
    // hexOnly serves the vendor and model IDs; the serial also allows letters, '_', '-' and '.'.
    // Neither allows quotes or spaces, so a value cannot break out of the rule's double quotes.
    if (v.empty() || v.size() > 128)
        return false;
    for (char c : v) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || c == '_' || c == '-' || c == '.';
        if (hexOnly ? !hex : !plain)
            return false;
    }
    return true;
}

} // namespace

std::string scannerUdevRule(std::string_view properties, std::string_view login)
{
    if (!plainUserName(login))
        throw std::invalid_argument("Недопустимое имя пользователя: " + std::string(login));
    const std::string subsystem = propertyOf(properties, "SUBSYSTEM");
    const std::string node = propertyOf(properties, "DEVNAME");
    const std::string bus = propertyOf(properties, "ID_BUS");
    const std::string vendor = propertyOf(properties, "ID_VENDOR_ID");
    const std::string model = propertyOf(properties, "ID_MODEL_ID");
    const std::string serial = propertyOf(properties, "ID_SERIAL_SHORT");
    // rfind at position 0 is a prefix test on DEVNAME.
    if (subsystem != "input" || node.rfind("/dev/input/event", 0) != 0)
        throw std::invalid_argument("Это не устройство ввода событий (/dev/input/event…): укажите "
                                    "сканер, например /dev/input/by-id/usb-…-event-kbd");
    if (bus != "usb" || !plainValue(vendor, true) || !plainValue(model, true))
        throw std::invalid_argument("У устройства нет кодов изготовителя и модели USB");
    // The serial is optional; without it the rule matches every scanner of that vendor and model.
    if (!serial.empty() && !plainValue(serial, false))
        throw std::invalid_argument("Серийный номер устройства содержит недопустимые знаки: " +
                                    serial);
    std::string rule = "# Made by kassa-util scanner-rule: the scanner's event devices are " +
                       std::string(login) + "'s alone.\n";
    // KERNEL "event*" limits the rule to event nodes, and it applies both when the device appears
    // and on later change events.
    rule += "ACTION==\"add|change\", SUBSYSTEM==\"input\", KERNEL==\"event*\", "
            "ENV{ID_BUS}==\"usb\", ENV{ID_VENDOR_ID}==\"" +
            vendor + "\", ENV{ID_MODEL_ID}==\"" + model + "\", ";
    if (!serial.empty())
        rule += "ENV{ID_SERIAL_SHORT}==\"" + serial + "\", ";
    rule += "OWNER=\"" + std::string(login) + "\", GROUP=\"root\", MODE=\"0600\"\n";
    return rule;
}

fs::path scannerUdevRulePath(std::string_view login)
{
    // One rule file per user, named after the login.
    return fs::path("/etc/udev/rules.d") / ("70-kassa-scanner-" + std::string(login) + ".rules");
}

// Empty strings count as unset, and a relative XDG_CONFIG_HOME falls back to HOME.
fs::path autostartEntryPath(const char *xdgConfigHome, const char *home)
{
    // The specification of the desktop's folders ignores a relative XDG_CONFIG_HOME.
    if (xdgConfigHome && *xdgConfigHome == '/')
        return fs::path(xdgConfigHome) / "autostart" / "kassa.desktop";
    if (home && *home)
        return fs::path(home) / ".config" / "autostart" / "kassa.desktop";
    throw std::runtime_error("Не задана домашняя папка пользователя (HOME)");
}

std::string autostartEntry()
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kassa\n"
           "Name[ru]=Касса\n"
           "Comment=The till, started with the session\n"
           "Exec=kassa\n"
           "Icon=kassa\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// fs::remove with an error code reports a missing file as no error, so only real failures throw.
void setAutostart(const fs::path &entry, bool on)
{
    if (!on) {
        std::error_code ec;
        fs::remove(entry, ec);
        if (ec)
            throw std::runtime_error("Не удалось удалить " + entry.string() + ": " + ec.message());
        return;
    }
    fs::create_directories(entry.parent_path());
    writeFileBytes(entry, autostartEntry());
}

namespace {

[[noreturn]] void refuse(const fs::path &path, const std::string &why)
{
    throw std::runtime_error(path.string() + ": " + why);
}

// The user's folder, made or taken over when it is already the user's.
bool ownFolderFor(const fs::path &own, unsigned uid, unsigned gid)
{
    // EEXIST means something already has the name; the open below, with O_NOFOLLOW and
    // O_DIRECTORY, fails for a link or a file.
    const bool made = ::mkdir(own.c_str(), OwnFolderMode) == 0;
    if (!made && errno != EEXIST)
        refuse(own, std::strerror(errno));
    const int fd = ::open(own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        refuse(own, "not a folder (a link or a file is in its place)");
    struct stat st
    {
    };
    // A folder it did not make must already be uid's. Owner and mode are set through the checked
    // descriptor, and fchmod restores the mode that the umask may have trimmed from mkdir.
    bool ok = ::fstat(fd, &st) == 0 && (made || st.st_uid == uid);
    ok = ok && ::fchown(fd, uid, gid) == 0 && ::fchmod(fd, OwnFolderMode) == 0;
    ::close(fd);
    if (!ok)
        refuse(own, "belongs to another user or cannot be made the user's own; remove it first");
    return made;
}

} // namespace

StationFolderReport prepareStationFolder(const fs::path &stations, const fs::path &locks,
                                         std::string_view login, unsigned uid, unsigned gid)
{
    if (!plainUserName(login))
        throw std::invalid_argument("not a plain user name");
    StationFolderReport r;
    const fs::path own = stations / std::string(login);
    r.made = ownFolderFor(own, uid, gid);

    // Skips the user's own folder, entries lstat cannot read, and entries uid does not own.
    for (const fs::directory_entry &e : fs::directory_iterator(stations)) {
        const std::string name = e.path().filename().string();
        struct stat st
        {
        };
        if (name == login || ::lstat(e.path().c_str(), &st) != 0 || st.st_uid != uid)
            continue;
        // lstat does not follow links, so a link is neither kind and stays where it is.
        const bool movable = S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && name == "pending");
        std::error_code ec;
        // A name already taken in the own folder, even by a dangling link, is left in the shared
        // folder.
        if (!movable || fs::exists(fs::symlink_status(own / name, ec)))
            continue;
        // A failed rename throws after earlier moves are already done; those stay moved.
        if (::rename(e.path().c_str(), (own / name).c_str()) != 0)
            refuse(e.path(), std::strerror(errno));
        r.moved.push_back(name);
    }
    // Sorted so the report does not depend on directory order.
    std::sort(r.moved.begin(), r.moved.end());

    const fs::path sharedPin = stations / OperatorPinFileName;
    const fs::path lockedPin = locks / lockedPinFileName(login);
    struct stat pin
    {
    };
    std::error_code ec;
    // The PIN is carried only when the shared one is a regular file owned by root and nothing at
    // all sits at the locked path.
    if (::lstat(sharedPin.c_str(), &pin) == 0 && S_ISREG(pin.st_mode) && pin.st_uid == 0 &&
        !fs::exists(fs::symlink_status(lockedPin, ec))) {
        fs::create_directories(locks);
        fs::copy_file(sharedPin, lockedPin);
        // Owner read-write, everyone else read-only (0644).
        fs::permissions(lockedPin, fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::others_read);
        r.pinCarried = true;
    }
    // Synced only when entries in stations changed; the PIN copy into locks does not trigger it.
    if (!r.moved.empty() || r.made)
        syncFolder(stations);
    return r;
}

} // namespace kassa
