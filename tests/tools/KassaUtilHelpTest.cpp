// kassa-util's help as the operator asks for it, and what a wrong call gets instead: the built
// tool run from the command line.
#include "support/ToolRun.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

using namespace kassa::test;

namespace {

// The commands the help lists: the first word of each line indented by two spaces.
std::vector<std::string> listedCommands(const std::string &help)
{
    std::vector<std::string> names;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
    return names;
}

} // namespace

TEST(KassaUtilHelp, HelpIsOnStandardOutputOneLinePerCommand)
{
    for (const char *flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        const ToolRun r = runPiped({flag}, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("usage: kassa-util COMMAND", 0), 0u) << r.out;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 79u) << line;
        // Each command once, with its arguments on its line. (A command the help leaves out
        // is one the tool refuses as unknown, which its own tests would find.)
        const auto names = listedCommands(r.out);
        EXPECT_FALSE(names.empty()) << r.out;
        for (const std::string &name : names)
            EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
        for (const char *line : {"\n  till-user PSW_FILE DATABASE USER SCRIPT\n",
                                 "\n  station-user LOGIN ", "\n  autostart on|off "})
            EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
}

// Every command the help lists is one the tool runs: called without its arguments it answers
// with its own usage line, on standard error, and status 2.
TEST(KassaUtilHelp, WrongCallsGetAShortUsageOnStandardError)
{
    const ToolRun help = runPiped({"--help"}, "");
    for (const std::string &name : listedCommands(help.out)) {
        SCOPED_TRACE(name);
        const ToolRun r = runPiped({name}, "");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("usage: kassa-util " + name + " ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("kassa-util --help"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
    struct Case
    {
        std::vector<std::string> args;
        const char *first; // the first line on standard error
    };
    const Case cases[] = {
        {{}, "usage: kassa-util COMMAND [ARGUMENT...]"},
        {{"frobnicate"}, "kassa-util: unknown command 'frobnicate'"},
        {{"--version"}, "kassa-util: unknown command '--version'"},
        {{"steps", "zz", "3"}, "usage: kassa-util steps SEED_HEX N"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        const ToolRun r = runPiped(c.args, "");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first) << r.err;
        EXPECT_NE(r.err.find("kassa-util --help"), std::string::npos) << r.err;
    }
}
