#include "startup/LocalFile.h"

#include "db/Codepage.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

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

namespace {

// Writes all of `bytes` to `fd` and flushes them to the disk.
bool writeAllAndSync(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ::fsync(fd) == 0;
}

void syncFolder(const fs::path &folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

// Whole or not at all, even across a power cut: the new content reaches the disk under a
// temporary name, the rename replaces the old file, and the folder entry is flushed too. An
// empty Net.txt or psw.txt after a cut would stop the till from finding its database.
void writeFileBytes(const fs::path &path, std::string_view bytes)
{
    fs::path tmp = path;
    tmp += ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw LocalFileError("Не удалось создать файл " + path.string() + ": " +
                             std::strerror(errno));
    const bool written = writeAllAndSync(fd, bytes);
    const int savedErrno = errno;
    const bool closed = ::close(fd) == 0;
    std::error_code ec;
    if (!written || !closed) {
        fs::remove(tmp, ec);
        throw LocalFileError("Ошибка записи файла " + path.string() + ": " +
                             std::strerror(written ? errno : savedErrno));
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw LocalFileError("Не удалось записать файл " + path.string());
    }
    syncFolder(path.parent_path());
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
        try {
            lines.push_back(fromCp1251(line));
        } catch (const CodepageError &e) {
            // The operator has to know which file to mend, and which line.
            throw LocalFileError("Файл " + path.string() + ", строка " +
                                 std::to_string(lines.size() + 1) + ": " + e.what());
        }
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
