#include "common/LocalSettings.h"

#include "common/LocalFile.h"
#include "common/NetFile.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace kassa {

namespace fs = std::filesystem;

namespace {

std::string firstLine(const fs::path &file)
{
    const auto lines = readTextLines(file);
    return lines && !lines->empty() ? lines->front() : std::string();
}

// A decimal integer, optionally signed; blanks around it are forgiven because the file is
// edited by hand.
std::optional<int> decimalInteger(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.starts_with('+') && !text.starts_with("+-"))
        text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A value outside [low, high] keeps the default, like one that is not a number: a margin that
// leaves no page, or a height of nothing, cannot lay out a receipt.
void readInteger(const std::vector<std::string> &lines, size_t index, int &value, int low, int high)
{
    if (index < lines.size())
        if (const auto v = decimalInteger(lines[index]); v && *v >= low && *v <= high)
            value = *v;
}

} // namespace

bool readPrintsThroughServer(const fs::path &programFolder)
{
    return firstLine(programFolder / KassaPrtFileName) == "1";
}

void writePrintsThroughServer(const fs::path &programFolder, bool throughServer)
{
    writeTextLines(programFolder / KassaPrtFileName, {throughServer ? "1" : "0"});
}

bool readScreenFull(const fs::path &programFolder)
{
    return firstLine(programFolder / ScreenFileName) == "FULL";
}

void writeScreenFull(const fs::path &programFolder, bool full)
{
    writeTextLines(programFolder / ScreenFileName, {full ? "FULL" : "WINDOW"});
}

bool ensureScreenFile(const fs::path &programFolder)
{
    if (fs::exists(programFolder / ScreenFileName))
        return false;
    writeScreenFull(programFolder, true);
    return true;
}

bool hideNetFileExists(const fs::path &programFolder)
{
    return fs::exists(programFolder / HideNetFileName);
}

bool ensureNetFile(const fs::path &programFolder)
{
    // Without a database beside the program the default would name a file that is not there,
    // and that the server could not open in a station folder that is its user's alone: the
    // start would report the server's refusal of that path instead of the missing setting.
    std::error_code ec;
    if (fs::exists(programFolder / NetFileName) ||
        !fs::is_regular_file(programFolder / LocalDatabaseFileName, ec))
        return false;
    writeNetFile(programFolder,
                 {"Local", "localhost:" + (programFolder / LocalDatabaseFileName).string()});
    return true;
}

PrintPageParams readPrintPageParams(const fs::path &programFolder)
{
    PrintPageParams p;
    const auto lines = readTextLines(programFolder / PrintParamsFileName);
    if (!lines)
        return p;
    // Margins leave at least 10 mm of the 210 x 297 sheet on each axis.
    readInteger(*lines, 1, p.leftMarginMm, 0, 100);
    readInteger(*lines, 2, p.topMarginMm, 0, 143);
    readInteger(*lines, 3, p.widthPercent, 1, 100);
    readInteger(*lines, 4, p.heightPercent, 1, 100);
    readInteger(*lines, 5, p.linePitchMm, 1, 297);
    if (lines->size() > 6)
        p.ruleUnderLines = (*lines)[6].starts_with('1');
    // An empty font line would leave the printer to pick any font; the default is kept then.
    if (lines->size() > 7 && !(*lines)[7].empty())
        p.fontName = (*lines)[7];
    readInteger(*lines, 8, p.textHeightMm, 1, 297);
    return p;
}

} // namespace kassa
