/*
 * Removes a till file and then flushes its folder, so the removal survives a power cut.
 */
#include "closing/DurableFile.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <unistd.h>

namespace kassa {

void removeFileDurably(const std::filesystem::path &path)
{
    // A file already gone counts as removed: a second removal does not throw, and the folder is
    // still flushed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw std::system_error(errno, std::generic_category(),
                                "Не удаляется файл " + path.string());
    syncFolder(path.parent_path());
}

} // namespace kassa
