// The small settings files of the program folder besides Net.txt and psw.txt: receipt routing,
// display mode, the hidden settings button and the Windows-printer page layout.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kassa {

inline constexpr const char *KassaPrtFileName = "KassaPrt.txt";
inline constexpr const char *ScreenFileName = "screen.txt";
inline constexpr const char *HideNetFileName = "hidenet.txt";
inline constexpr const char *PrintParamsFileName = "MyPrtPar.txt";
// The database file of a local installation, beside the program.
inline constexpr const char *LocalDatabaseFileName = "ferlbase.fdb";

// Shown by the settings screens after saving: what they changed is read only at the start.
inline constexpr std::string_view MsgRestartToApply =
    "Для того чтоб изменения вступили в силу, необходимо перезапустить программу !";

// KassaPrt.txt: receipts go through the server only when its first line is exactly "1"; a
// missing file means the program prints itself.
bool readPrintsThroughServer(const std::filesystem::path &programFolder);
void writePrintsThroughServer(const std::filesystem::path &programFolder, bool throughServer);

// screen.txt: full-screen mode only when the first line is exactly "FULL" (case matters, so
// "full" is window mode). A missing file reads as window mode; the start creates it first.
bool readScreenFull(const std::filesystem::path &programFolder);
void writeScreenFull(const std::filesystem::path &programFolder, bool full);
// Creates screen.txt holding "FULL" when it is missing; true when it was created.
bool ensureScreenFile(const std::filesystem::path &programFolder);

// hidenet.txt: only its existence counts.
bool hideNetFileExists(const std::filesystem::path &programFolder);

// Creates Net.txt for the local database beside the program when Net.txt is missing and that
// database file is there; true when it was created.
bool ensureNetFile(const std::filesystem::path &programFolder);

// MyPrtPar.txt: page layout of receipts printed on a Windows printer. Line 1 is not used.
struct PrintPageParams
{
    int leftMarginMm = 10;          // line 2
    int topMarginMm = 10;           // line 3
    int widthPercent = 100;         // line 4: part of the page width standing for 210 mm
    int heightPercent = 100;        // line 5: part of the page height standing for 297 mm
    int linePitchMm = 7;            // line 6
    bool ruleUnderLines = false;    // line 7: first character "1"
    std::string fontName = "Arial"; // line 8
    int textHeightMm = 6;           // line 9

    bool operator==(const PrintPageParams &) const = default;
};

// The defaults for a missing file; a short file keeps the defaults of the lines it lacks, and a
// numeric line that is not a decimal integer, or is out of its range (margins 0 to 100 mm
// across and 0 to 143 mm down, percents 1 to 100, pitch and text height 1 to 297 mm), keeps its
// own default.
PrintPageParams readPrintPageParams(const std::filesystem::path &programFolder);

} // namespace kassa
