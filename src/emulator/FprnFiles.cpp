/*
 * Reads and writes the emulator's files with POSIX calls: key=value parsing, whole-file
 * replacement through a temporary, and appends for the journal. Reading and appending go through
 * openOwned, which refuses links, non-regular files, files of another owner and files that group
 * or others may write. Replacement does not use openOwned: it unlinks any old temporary and
 * creates a fresh one with O_EXCL. Every failure becomes std::runtime_error carrying the path and
 * strerror(errno), so errno must still hold the cause when fail is reached.
 */
#include "emulator/FprnFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kassa::fprn {

namespace fs = std::filesystem;

namespace {

// Strips spaces, tabs and CR, so CRLF files parse like LF ones; a line of only blanks becomes
// empty and is then skipped.
std::string_view trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// errno is read at throw time, so any system call made between the failure and this call must save
// and restore it, as the rename branch of replaceFile does.
[[noreturn]] void fail(const std::string &what, const fs::path &path)
{
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// write may take only part of the text, so the loop advances past what was written until nothing
// is left; a write interrupted by a signal is retried.
void writeAll(int fd, std::string_view text, const fs::path &path)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("ошибка записи файла", path);
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// The emulator's files live in the station folder: a link put there by someone else, or a file
// another user owns or may write, is never written through or believed.
int openOwned(const fs::path &path, int flags)
{
    // Not blocking: a pipe put in the file's place fails the open instead of holding it.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    // errno from open is left as it is, which lets readKeyValues tell a missing file (ENOENT) from
    // a refused one.
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    // The checks run on the opened descriptor rather than the path, so the file inspected is the
    // one that will be read or written; errno is set to EPERM so the message names a permission
    // reason.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Reads in 4096-byte pieces until read returns 0 at end of file; EINTR is retried, and any other
// error throws.
std::string readAll(int fd, const fs::path &path)
{
    std::string data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("ошибка чтения файла", path);
        if (n == 0)
            return data;
        data.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace

// Only ASCII A–Z are folded, so Cyrillic or other non-ASCII bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::optional<KeyValues> readKeyValues(const fs::path &path)
{
    const int fd = openOwned(path, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail("не удалось открыть файл (он должен быть обычным файлом пользователя кассы, "
             "недоступным другим на запись)",
             path);
    }
    std::string data;
    try {
        data = readAll(fd, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    std::string_view rest = data;
    // A leading UTF-8 byte-order mark is dropped, so it does not become part of the first key.
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") // a byte-order mark left by a Windows editor
        rest.remove_prefix(3);
    KeyValues result;
    while (!rest.empty()) {
        // A last line without a newline is still parsed: with nl at npos, the whole remainder is
        // the line and rest becomes empty.
        const size_t nl = rest.find('\n');
        const std::string_view line = trim(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        // Only the first '=' splits the line, so values may contain '=': "fail=Registration:a=b"
        // gives key "fail" and value "Registration:a=b".
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        // Duplicate keys are all kept in file order; each reader decides which occurrence counts.
        result.emplace_back(std::string(trim(line.substr(0, eq))),
                            std::string(trim(line.substr(eq + 1))));
    }
    return result;
}

void replaceFile(const fs::path &path, std::string_view text)
{
    // The temporary sits beside the target, so the rename stays within one directory and replaces
    // the name in a single step.
    fs::path tmp = path;
    tmp += ".tmp";
    // A stale temporary, or a link in its place, goes: the new one is made anew.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT)
        fail("не удалось удалить файл", tmp);
    // O_EXCL together with O_NOFOLLOW makes the open fail rather than write through anything
    // recreated at the temporary's name after the unlink.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("не удалось создать файл", tmp);
    try {
        writeAll(fd, text, tmp);
        // Flushing before the rename means the name never points at data that has not reached the
        // disk.
        if (::fsync(fd) != 0)
            fail("ошибка записи файла", tmp);
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    // close can report a delayed write error, so its failure is treated as a failed write and the
    // temporary is removed.
    if (::close(fd) != 0) {
        ::unlink(tmp.c_str());
        fail("ошибка записи файла", tmp);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        // unlink may overwrite errno, so the rename's error is saved and restored for the message.
        const int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        fail("не удалось заменить файл", path);
    }
}

void appendToFile(const fs::path &path, std::string_view text)
{
    // A missing journal is created with mode 0600; O_APPEND places each write at the current end
    // of the file.
    const int fd = openOwned(path, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0)
        fail("не удалось открыть файл (он должен быть обычным файлом пользователя кассы, "
             "недоступным другим на запись)",
             path);
    try {
        writeAll(fd, text, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        fail("ошибка записи файла", path);
}

} // namespace kassa::fprn
