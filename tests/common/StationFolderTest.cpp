// Where the till keeps its station files: a folder given to it, else its own folder in a build
// tree, else the installed station folder; and what the till's arguments say about it.
#include "common/ProgramFolder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace kassa;
using kassa::test::TempFolder;
namespace fs = std::filesystem;

// The rows show the order: a non-empty option, then a non-empty variable, then a writable build
// tree. Otherwise the user's folder under InstalledStationFolder is used, even when the installed
// program folder is writable. A relative option is taken from the current folder.
TEST(StationFolder, GivenFolderThenBuildTreeThenInstalledFolder)
{
    const TempFolder build;
    const fs::path tree = build.path();
    const fs::path installed = installedProgramFolder();
    const fs::path here = fs::current_path();
    const fs::path own = fs::path(InstalledStationFolder) / "kassir";
    using Opt = std::optional<std::string>;
    struct Case
    {
        const char *what;
        Opt option;
        Opt environment;
        fs::path program;
        bool writable;
        fs::path station;
    };
    const Case cases[] = {
        {"a build tree keeps its files beside the program", {}, {}, tree, true, tree},
        {"an installed till", {}, {}, installed, false, own},
        {"an installed till run by root, who may write its folder", {}, {}, installed, true, own},
        {"a program folder nobody lets the till write", {}, {}, tree, false, own},
        {"the variable", {}, Opt("/srv/till2"), installed, false, "/srv/till2"},
        {"the variable over a build tree", {}, Opt("/srv/till2"), tree, true, "/srv/till2"},
        {"the option over the variable", Opt("/srv/till3"), Opt("/srv/till2"), tree, true,
         "/srv/till3"},
        {"a relative option, from the current folder",
         Opt("till4/"),
         {},
         installed,
         false,
         here / "till4/"},
        {"empty values count as none", Opt(""), Opt(""), tree, true, tree},
    };
    // Both sides are normalised, so "till4/" and other separators compare equal to the chosen
    // folder.
    for (const Case &c : cases)
        EXPECT_EQ(chooseStationFolder(c.option, c.environment, c.program, c.writable, "kassir")
                      .lexically_normal(),
                  c.station.lexically_normal())
            << c.what;
}

// Only "--station value" or "--station=value" counts, wherever it stands among other arguments. A
// trailing "--station" with no value, a longer option name or a bare path gives none.
TEST(StationFolder, OptionAmongTheArguments)
{
    using Args = std::vector<const char *>;
    struct Case
    {
        Args args;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {{"kassa"}, std::nullopt},
        {{"kassa", "--station", "/srv/a"}, "/srv/a"},
        {{"kassa", "--station=/srv/b"}, "/srv/b"},
        {{"kassa", "-platform", "offscreen", "--station", "/srv/c"}, "/srv/c"},
        {{"kassa", "--station"}, std::nullopt},
        {{"kassa", "--stationary", "/srv/d"}, std::nullopt},
        {{"kassa", "/srv/e"}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stationFolderOption(static_cast<int>(c.args.size()), c.args.data()), c.folder)
            << (c.args.size() > 1 ? c.args[1] : "(none)");
}
