/*
 * Reads scanner.ini from the till folder into lower-case keys and builds the fifo, evdev or serial
 * control it names, unstarted. A missing value or an empty one takes the default. A fifo path must
 * lie inside the folder, evdev needs a device, and any other type, an absent one included, throws
 * with the reason.
 */
#include "scanner/ScannerConfig.h"

#include "scanner/DeviceScanners.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kassa {

namespace {
std::string trim(const std::string &s)
{
    // Trimming '\r' as well lets files with CRLF line ends parse like LF ones.
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}
} // namespace

std::map<std::string, std::string> parseScannerIni(const std::string &text)
{
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line = trim(line);
        // Section headers are skipped, so keys from every section land in one map.
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = trim(line.substr(0, eq));
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = trim(line.substr(eq + 1));
        // The first ';' or '#' starts a comment, so a value can never contain either character.
        if (const auto c = value.find_first_of(";#"); c != std::string::npos)
            value = trim(value.substr(0, c));
        // A repeated key keeps its last value.
        keys[key] = value;
    }
    return keys;
}

std::unique_ptr<ScannerControl> makeConfiguredScanner(const std::filesystem::path &folder)
{
    const std::filesystem::path ini = folder / ScannerIniName;
    std::ifstream in(ini, std::ios::binary);
    // Any file that cannot be opened, not only a missing one, means no scanner.
    if (!in)
        return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    const auto keys = parseScannerIni(text.str());
    auto get = [&](const char *key, std::string fallback) {
        const auto it = keys.find(key);
        // An empty value, as in "device=", counts as absent and gets the fallback.
        return it == keys.end() || it->second.empty() ? fallback : it->second;
    };
    const std::string type = get("type", "");
    if (type == "fifo") {
        // The pipe is the till's own, in its own folder: a path elsewhere would be a pipe
        // someone else made and may write into.
        const std::filesystem::path device = get("device", "scanner.fifo");
        const std::filesystem::path base = folder.lexically_normal();
        const std::filesystem::path path = (base / device).lexically_normal();
        const std::filesystem::path inside = path.lexically_relative(base);
        // With folder /opt/kassa, "sub/../scanner.fifo" gives "scanner.fifo" and passes, while
        // "../x.fifo" gives "../x.fifo", an absolute /tmp/x starts with "..", and "." gives ".";
        // all three are refused. An empty result, where no relative path exists, is refused too.
        if (inside.empty() || inside == "." || *inside.begin() == "..")
            throw std::runtime_error(std::string(ScannerIniName) + ": канал сканера «" +
                                     device.string() + "» должен быть в папке кассы " +
                                     folder.string());
        return std::make_unique<FifoScannerControl>(path);
    }
    if (type == "evdev") {
        const std::string device = get("device", "");
        if (device.empty())
            throw std::runtime_error(std::string(ScannerIniName) + ": не указано устройство");
        return std::make_unique<EvdevScannerControl>(device);
    }
    if (type == "serial") {
        int baud = 9600;
        try {
            // A baud that std::stoi rejects keeps 9600 without an error; a leading number such as
            // "19200x" gives 19200.
            baud = std::stoi(get("baud", "9600"));
        } catch (const std::exception &) {
        }
        return std::make_unique<SerialScannerControl>(get("device", "/dev/ttyACM0"), baud);
    }
    // A file without a type key reaches here too and reports an empty type name.
    throw std::runtime_error(std::string(ScannerIniName) + ": неизвестный тип сканера «" + type +
                             "»");
}

} // namespace kassa
