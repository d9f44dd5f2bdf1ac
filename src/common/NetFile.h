// Net.txt: line 1 the mode ("Local" or "Net-IP"), line 2 the connection string host:path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kassa {

inline constexpr const char *NetFileName = "Net.txt";

struct NetSettings
{
    std::string mode;
    std::string database;
};

std::optional<NetSettings> readNetFile(const std::filesystem::path &programFolder);
void writeNetFile(const std::filesystem::path &programFolder, const NetSettings &settings);

} // namespace kassa
