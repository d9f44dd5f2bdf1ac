// Local files of the program folder: raw bytes, and text lines in code page 1251 with CR LF.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kassa {

class LocalFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Everything the till writes in its folder is its user's alone, whatever the umask: the folder
// holds the server's password, the connection settings and the records of sales.
inline constexpr unsigned OwnFileMode = 0600;
inline constexpr unsigned OwnFolderMode = 0700;

// Replaces the file as a whole with `bytes`, mode OwnFileMode: a temporary beside it (made
// anew, never written through a stale one or a link) is renamed over it, so a reader sees the
// old file or the new one. With `durable` the data and the rename reach the disk before it
// returns. Throws std::system_error naming the file; the temporary is removed on failure.
void replaceOwnFile(const std::filesystem::path &path, std::string_view bytes, bool durable);

// Opens or creates a file the till keeps open or rewrites in place, with `flags` (O_RDWR,
// O_CREAT, O_TRUNC...) and mode OwnFileMode; a link in its place is refused. The descriptor, or
// -1 with errno set.
int openOwnFile(const std::filesystem::path &path, int flags);

// Makes the folder (its parent must exist) or brings an existing one to OwnFolderMode; true
// when it was made. A link in its place, or a folder that is not the till's, throws
// std::system_error.
bool makeOwnFolder(const std::filesystem::path &folder);

// Flushes the folder's entries (a file made, renamed or removed in it) to the disk. Throws
// std::system_error.
void syncFolder(const std::filesystem::path &folder);

// Why the till must not trust what is in `folder`, or nullopt when it may: the folder is
// missing, a link, not a folder, owned by neither the running user nor root, or others may
// write in it without the sticky bit that keeps them from removing or replacing its files.
std::optional<std::string> foreignFolderReason(const std::filesystem::path &folder);
// The same as a LocalFileError.
void checkOwnFolder(const std::filesystem::path &folder);

// nullopt when the file does not exist; other failures throw LocalFileError, as does a file
// someone else could have put or changed: a link, anything but a regular file, a file owned by
// neither the running user nor root, or one that group or others may write, or a file in a
// folder checkOwnFolder refuses.
std::optional<std::string> readFileBytes(const std::filesystem::path &path);
// replaceOwnFile, durable; failures throw LocalFileError.
void writeFileBytes(const std::filesystem::path &path, std::string_view bytes);

// UTF-8 lines; CR LF, LF and a final line without ending are all accepted on reading.
std::optional<std::vector<std::string>> readTextLines(const std::filesystem::path &path);
void writeTextLines(const std::filesystem::path &path, const std::vector<std::string> &lines);

} // namespace kassa
