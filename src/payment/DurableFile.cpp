/*
 * Writes and removes files so the change survives a crash: replaceFileAtomically writes bytes to a
 * sibling ".tmp" file, optionally fsyncs it, renames it over the target, then fsyncs the folder.
 * removeFileDurably unlinks and fsyncs the folder. Each failure throws std::system_error with
 * errno and the path.
 */
#include "payment/DurableFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace kassa {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error, const fs::path &path, const char *what)
{
    throw std::system_error(error, std::generic_category(),
                            std::string(what) + " " + path.string());
}

} // namespace

void syncFolder(const fs::path &folder)
{
    // An empty parent path, as for a bare file name, means the current directory.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        fail(errno, folder, "Не открывается папка");
    const int rc = ::fsync(fd);
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        fail(error, folder, "Не записывается на диск папка");
}

void replaceFileAtomically(const fs::path &path, std::string_view bytes, bool durable)
{
    fs::path temp = path;
    temp += ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(errno, path, "Не создаётся файл");
    const char *p = bytes.data();
    size_t left = bytes.size();
    int error = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // Signal-interrupted writes are retried; short writes advance the pointer and loop.
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (error == 0 && durable && ::fsync(fd) != 0)
        error = errno;
    // The first error is kept, and close still runs so the descriptor is released.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    // On failure the temporary file is deleted before throwing.
    if (error != 0) {
        ::unlink(temp.c_str());
        fail(error, path, "Не записывается файл");
    }
    if (durable)
        syncFolder(path.parent_path());
}

void removeFileDurably(const fs::path &path)
{
    // An already missing file counts as removed; the folder is still synced.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        fail(errno, path, "Не удаляется файл");
    syncFolder(path.parent_path());
}

} // namespace kassa
