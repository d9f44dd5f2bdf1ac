// Whole-file replacement for the till's own files: a reader sees the old file or the new one,
// never a part of either.
#pragma once

#include "common/LocalFile.h"

#include <filesystem>
#include <string_view>

namespace kassa {

// Writes `bytes` to a temporary file beside `path` and renames it over `path`, mode 0600
// whatever the umask. With `durable` the data and the rename are flushed to the disk before it
// returns (a power cut keeps one of the two whole files); without it a crash of the program
// still never leaves a partial file. Throws std::system_error naming the file; the temporary is
// removed on failure.
inline void replaceFileAtomically(const std::filesystem::path &path, std::string_view bytes,
                                  bool durable)
{
    replaceOwnFile(path, bytes, durable);
}

// Removes the file and flushes its folder, so that a removed record stays removed.
void removeFileDurably(const std::filesystem::path &path);

} // namespace kassa
