#include "tools/Station.h"

#include "common/LocalFile.h"

#include <stdexcept>

namespace kassa {

namespace fs = std::filesystem;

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

} // namespace kassa
