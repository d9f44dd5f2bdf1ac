// The station's computer as kassa-util sets it up: the till in the user's session autostart, and
// the user name handed to usermod.
#include "tools/Station.h"
#include "common/LocalFile.h"
#include "support/BuildPaths.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace kassa;
using kassa::test::TempFolder;
namespace fs = std::filesystem;

namespace {

int run(const std::string &command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(Autostart, EntryGoesWhereTheSessionLooksForIt)
{
    struct Case
    {
        const char *xdg;
        const char *home;
        const char *path;
    };
    const Case cases[] = {
        {nullptr, "/home/kassir", "/home/kassir/.config/autostart/kassa.desktop"},
        {"", "/home/kassir", "/home/kassir/.config/autostart/kassa.desktop"},
        {"/srv/conf", "/home/kassir", "/srv/conf/autostart/kassa.desktop"},
        {"conf", "/home/kassir", "/home/kassir/.config/autostart/kassa.desktop"}, // relative
    };
    for (const Case &c : cases)
        EXPECT_EQ(autostartEntryPath(c.xdg, c.home), fs::path(c.path))
            << (c.xdg ? c.xdg : "(unset)");
    EXPECT_THROW(autostartEntryPath(nullptr, nullptr), std::runtime_error);
    EXPECT_THROW(autostartEntryPath("", ""), std::runtime_error);
}

// One command turns it on and off for the user who runs it; on twice stays one entry.
TEST(Autostart, OnAndOffForTheUserWhoRunsIt)
{
    const TempFolder home;
    const std::string env = "env -u XDG_CONFIG_HOME HOME=" + home.path().string() + " ";
    const std::string util = kassa::test::built::util;
    const fs::path entry = home.path() / ".config/autostart/kassa.desktop";

    ASSERT_EQ(run(env + util + " autostart on >/dev/null"), 0);
    ASSERT_EQ(run(env + util + " autostart on >/dev/null"), 0);
    const std::string text = readFileBytes(entry).value_or("");
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
    for (const char *line : {"\nType=Application\n", "\nExec=kassa\n", "\nTerminal=false\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()),
              1);

    ASSERT_EQ(run(env + util + " autostart off >/dev/null"), 0);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(run(env + util + " autostart off >/dev/null"), 0) << "off when already off";
    EXPECT_EQ(run(env + util + " autostart maybe 2>/dev/null"), 2);
}

// Only a plain name reaches usermod: anything else is a usage error before it runs.
TEST(StationUser, OnlyPlainUserNamesReachUsermod)
{
    struct Case
    {
        const char *login;
        bool plain;
    };
    const Case cases[] = {
        {"kassir", true},      {"kassa-1", true},
        {"ivan.petrov", true}, {"_till", true},
        {"", false},           {"-G", false},
        {"a b", false},        {"root;id", false},
        {"кассир", false},     {"a/b", false},
        {"$(id)", false},      {"abcdefghijklmnopqrstuvwxyz1234567", false}, // 33 characters
    };
    for (const Case &c : cases)
        EXPECT_EQ(plainUserName(c.login), c.plain) << c.login;
    const std::string util = kassa::test::built::util;
    EXPECT_EQ(run(util + " station-user '-G' 2>/dev/null"), 2);
    EXPECT_EQ(run(util + " station-user 'a;b' 2>/dev/null"), 2);
    EXPECT_EQ(run(util + " station-user 2>/dev/null"), 2);
}
