/*
 * Reads and writes Net.txt as two text lines, the mode and then the database, through the
 * local-file helpers.
 */
#include "common/NetFile.h"

#include "common/LocalFile.h"

namespace kassa {

std::optional<NetSettings> readNetFile(const std::filesystem::path &programFolder)
{
    const auto lines = readTextLines(programFolder / NetFileName);
    if (!lines)
        return std::nullopt;
    NetSettings s;
    // A short or empty file leaves the missing fields as NetSettings starts them.
    if (!lines->empty())
        s.mode = (*lines)[0];
    if (lines->size() > 1)
        s.database = (*lines)[1];
    return s;
}

void writeNetFile(const std::filesystem::path &programFolder, const NetSettings &settings)
{
    writeTextLines(programFolder / NetFileName, {settings.mode, settings.database});
}

} // namespace kassa
