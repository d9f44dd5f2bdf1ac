// kassa-util takes passwords from standard input only, never from its command line (where the
// process list and the shell's history show them), and does not echo them on a terminal. The
// built tool is run as the operator would run it.
#include "common/LocalFile.h"
#include "db/Codepage.h"
#include "db/Scramble.h"
#include "startup/DbPassword.h"
#include "support/BuildPaths.h"
#include "support/TempFolder.h"
#include "tools/HexText.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace kassa;
using kassa::test::TempFolder;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto Deadline = std::chrono::seconds(20);

struct ToolRun
{
    int status = -1; // exit status; -1 when it did not end in time
    std::string out;
    std::string err; // for a run on a terminal: everything the terminal showed
};

[[noreturn]] void execUtil(const std::vector<std::string> &args)
{
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::vector<char *> argv;
    std::string util = kassa::test::built::util;
    argv.push_back(util.data());
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(util.c_str(), argv.data());
    ::_exit(127);
}

int waitStatus(pid_t pid, Clock::time_point end)
{
    while (Clock::now() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// Reads `fd` until end of file (or a terminal's EIO) or the deadline.
std::string drain(int fd, Clock::time_point end)
{
    std::string text;
    char buf[4096];
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

// The tool with `input` on a pipe as its standard input.
ToolRun runPiped(const std::vector<std::string> &args, const std::string &input)
{
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            ::close(fd);
        execUtil(args);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // A tool that takes nothing from its input may be gone before this is written.
    const auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
    (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    ::signal(SIGPIPE, oldPipe);
    const auto end = Clock::now() + Deadline;
    ToolRun r;
    r.out = drain(out[0], end);
    r.err = drain(err[0], end);
    ::close(out[0]);
    ::close(err[0]);
    r.status = waitStatus(pid, end);
    return r;
}

// The tool on a terminal, the operator typing `typed` once it asks.
ToolRun runOnTerminal(const std::vector<std::string> &args, const std::string &typed)
{
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return {};
    if (pid == 0)
        execUtil(args);
    // Typing before echo is off would show on any terminal; the tool turns it off when it asks
    // (the terminal's settings read on this side are those of the tool's side).
    const auto end = Clock::now() + Deadline;
    const auto asked = Clock::now() + std::chrono::seconds(5);
    termios t{};
    while (Clock::now() < asked && ::tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    (void)!::write(master, typed.data(), typed.size());
    ToolRun r;
    r.err = drain(master, end);
    ::close(master);
    r.status = waitStatus(pid, end);
    return r;
}

mode_t modeOf(const fs::path &path)
{
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string valueOf(const std::string &out, const std::string &key)
{
    const auto at = out.find(key + " ");
    if (at == std::string::npos)
        return {};
    const auto from = at + key.size() + 1;
    std::string value = out.substr(from, out.find('\n', from) - from);
    if (!value.empty() && value.back() == '\r') // a terminal's line end
        value.pop_back();
    return value;
}

} // namespace

TEST(KassaUtilSecrets, PswWriteTakesThePasswordFromStandardInputOnly)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> args; // after the file
        const char *input;
        bool terminal;
        int status;
        std::optional<std::string> stored; // the password psw.txt holds afterwards
    };
    const std::vector<Case> cases = {
        {"piped", {}, "Secret12\n", false, 0, "Secret12"},
        {"piped, \"-\" for standard input", {"-"}, "Пароль №1\r\n", false, 0, "Пароль №1"},
        {"typed on a terminal", {}, "Secret12\n", true, 0, "Secret12"},
        {"on the command line", {"Secret12"}, "", false, 2, std::nullopt},
        {"on the command line after \"-\"",
         {"-", "Secret12"},
         "Secret12\n",
         false,
         2,
         std::nullopt},
        {"nothing on standard input", {}, "", false, 1, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder folder;
        const fs::path file = folder.path() / PswFileName;
        std::vector<std::string> args = {"psw-write", file.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const mode_t saved = ::umask(0);
        const ToolRun r = c.terminal ? runOnTerminal(args, c.input) : runPiped(args, c.input);
        ::umask(saved);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.stored) {
            EXPECT_FALSE(fs::exists(file));
            if (c.status == 2) {
                EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
            }
            continue;
        }
        const auto bytes = readFileBytes(file);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(decodePswFile(*bytes), toCp1251(*c.stored));
        EXPECT_EQ(modeOf(file), 0600u) << "under umask 0";
        if (c.terminal) {
            EXPECT_NE(r.err.find("Пароль"), std::string::npos) << "asked for: " << r.err;
            EXPECT_EQ(r.err.find(*c.stored), std::string::npos) << "echoed: " << r.err;
        }
    }
}

TEST(KassaUtilSecrets, PersonValuesTakeThePasswordFromStandardInputOnly)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> args;
        const char *input;
        bool terminal;
        int status;
    };
    const std::vector<Case> cases = {
        {"piped", {"admin", "0"}, "admin1\n", false, 0},
        {"typed on a terminal", {"admin", "0"}, "admin1\n", true, 0},
        {"on the command line", {"admin", "admin1", "0"}, "", false, 2},
        {"status not a digit", {"admin", "x"}, "admin1\n", false, 2},
        {"nothing on standard input", {"admin", "0"}, "", false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"person-values"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = c.terminal ? runOnTerminal(args, c.input) : runPiped(args, c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        // On a terminal the values come out on the same screen.
        const std::string &out = c.terminal ? r.err : r.out;
        if (c.status != 0) {
            EXPECT_EQ(out.find("PASSW"), std::string::npos) << out;
            continue;
        }
        const auto passw = fromHex(valueOf(out, "PASSW"));
        const auto f = fromHex(valueOf(out, "F"));
        ASSERT_TRUE(passw && f) << out;
        EXPECT_EQ(DecodeSeeded(*passw), "admin1");
        EXPECT_EQ(DecodeSeeded(*f), "0admin");
        if (c.terminal) {
            EXPECT_EQ(out.find("admin1\r\n"), std::string::npos) << "echoed: " << out;
        }
    }
}
