#include "common/LocalFile.h"

#include "db/Codepage.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kassa {

namespace fs = std::filesystem;

std::optional<std::string> foreignFolderReason(const fs::path &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return "папки " + folder.string() + " нет";
        if (errno == ELOOP || errno == ENOTDIR)
            return folder.string() + " — не папка, а ссылка или файл";
        return "папка " + folder.string() + " не открывается: " + std::strerror(errno);
    }
    struct stat st
    {
    };
    const int rc = ::fstat(fd, &st);
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        return "папка " + folder.string() + " не открывается: " + std::strerror(error);
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return "папка " + folder.string() + " принадлежит другому пользователю";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        return "в папке " + folder.string() + " могут менять файлы другие пользователи";
    return std::nullopt;
}

void checkOwnFolder(const fs::path &folder)
{
    if (const auto reason = foreignFolderReason(folder))
        throw LocalFileError("Касса не доверяет папке: " + *reason);
}

std::optional<std::string> readFileBytes(const fs::path &path)
{
    // Not blocking: a pipe put in the file's place must not hold the till at its open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        if (errno == ELOOP)
            throw LocalFileError("Файл " + path.string() +
                                 " — ссылка: касса не читает файлы через ссылки");
        throw LocalFileError("Не удалось открыть файл " + path.string() + ": " +
                             std::strerror(errno));
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Anyone who can put a file here (another user of the computer in a shared folder) must
    // not decide what the till believes: only its own user's files and root's count, and none
    // that others may change.
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        throw LocalFileError("Не удалось открыть файл " + path.string() + ": " +
                             std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw LocalFileError("Файл " + path.string() + " — не обычный файл");
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        throw LocalFileError("Файл " + path.string() +
                             " принадлежит другому пользователю: касса читает только свои файлы");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw LocalFileError("Файл " + path.string() +
                             " могут менять другие пользователи: касса его не читает");
    // Nor a file of its own that someone else could have moved here, or will swap for another.
    checkOwnFolder(path.has_parent_path() ? path.parent_path() : fs::path("."));
    std::string data;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw LocalFileError("Ошибка чтения файла " + path.string());
        if (n == 0)
            return data;
        data.append(buffer, static_cast<size_t>(n));
    }
}

namespace {

[[noreturn]] void fail(int error, const fs::path &path, const char *what)
{
    throw std::system_error(error, std::generic_category(),
                            std::string(what) + " " + path.string());
}

// Writes all of `bytes` to `fd`; 0, or the errno of the failure.
int writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

} // namespace

void syncFolder(const fs::path &folder)
{
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(errno, folder, "Не открывается папка");
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        fail(error, folder, "Не записывается на диск папка");
}

int openOwnFile(const fs::path &path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, OwnFileMode);
    if (fd < 0)
        return -1;
    // The mode given to open() passes through the umask and says nothing of a file that was
    // already there.
    if (::fchmod(fd, OwnFileMode) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool makeOwnFolder(const fs::path &folder)
{
    const bool made = ::mkdir(folder.c_str(), OwnFolderMode) == 0;
    if (!made && errno != EEXIST)
        fail(errno, folder, "Не создаётся папка");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fail(errno, folder, "Не открывается папка");
    const int rc = ::fchmod(fd, OwnFolderMode);
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        fail(error, folder, "Не меняются права папки");
    return made;
}

// Whole or not at all, even across a power cut when `durable`: the new content reaches the
// disk under a temporary name, the rename replaces the old file, and the folder entry is
// flushed too. An empty Net.txt or psw.txt after a cut would stop the till from finding its
// database.
void replaceOwnFile(const fs::path &path, std::string_view bytes, bool durable)
{
    fs::path temp = path;
    temp += ".tmp";
    // A temporary left by a crash keeps its mode, and one planted in the folder may be a link
    // to another file: it goes, and O_EXCL makes sure the one written is new and ours.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT)
        fail(errno, path, "Не создаётся файл");
    const int fd = openOwnFile(temp, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) {
        const int error = errno;
        // fchmod() may have failed on the file open() has just made.
        if (error != EEXIST)
            ::unlink(temp.c_str());
        fail(error, path, "Не создаётся файл");
    }
    int error = writeAll(fd, bytes);
    if (error == 0 && durable && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        fail(error, path, "Не записывается файл");
    }
    if (durable)
        syncFolder(path.parent_path());
}

void writeFileBytes(const fs::path &path, std::string_view bytes)
{
    try {
        replaceOwnFile(path, bytes, /*durable=*/true);
    } catch (const std::system_error &e) {
        throw LocalFileError(e.what());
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
