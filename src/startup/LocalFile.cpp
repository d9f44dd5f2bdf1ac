#include "startup/LocalFile.h"

#include "db/Codepage.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kassa {

namespace fs = std::filesystem;

std::optional<std::string> readFileBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (!fs::exists(path))
            return std::nullopt;
        throw LocalFileError("Не удалось открыть файл " + path.string() + ": " +
                             std::strerror(errno));
    }
    std::ostringstream data;
    data << in.rdbuf();
    if (in.bad())
        throw LocalFileError("Ошибка чтения файла " + path.string());
    return data.str();
}

void writeFileBytes(const fs::path &path, std::string_view bytes)
{
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            throw LocalFileError("Не удалось создать файл " + path.string() + ": " +
                                 std::strerror(errno));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out)
            throw LocalFileError("Ошибка записи файла " + path.string());
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw LocalFileError("Не удалось записать файл " + path.string());
    }
}

std::optional<std::vector<std::string>> readTextLines(const fs::path &path)
{
    const auto bytes = readFileBytes(path);
    if (!bytes)
        return std::nullopt;
    std::vector<std::string> lines;
    std::string_view rest = *bytes;
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(fromCp1251(line));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    return lines;
}

void writeTextLines(const fs::path &path, const std::vector<std::string> &lines)
{
    std::string bytes;
    for (const std::string &line : lines)
        bytes += toCp1251(line) + "\r\n";
    writeFileBytes(path, bytes);
}

} // namespace kassa
