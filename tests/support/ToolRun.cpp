#include "support/ToolRun.h"

#include "support/BuildPaths.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace kassa::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto Deadline = std::chrono::seconds(20);

[[noreturn]] void execUtil(const std::vector<std::string> &args)
{
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::vector<char *> argv;
    std::string util = built::util;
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

// Reads what `fd` has into `text`, waiting up to `wait`; false at end of file (or a terminal's
// EIO).
bool readSome(int fd, std::string &text, std::chrono::milliseconds wait)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
        return true;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0)
        return false;
    text.append(buf, static_cast<size_t>(n));
    return true;
}

// Reads `fd` until end of file or the deadline.
std::string drain(int fd, Clock::time_point end)
{
    std::string text;
    while (Clock::now() < end && readSome(fd, text, std::chrono::milliseconds(50))) {
    }
    return text;
}

} // namespace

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

ToolRun runOnTerminal(const std::vector<std::string> &args, const std::vector<Typed> &typed)
{
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return {};
    if (pid == 0)
        execUtil(args);
    const auto end = Clock::now() + Deadline;
    ToolRun r;
    size_t seen = 0; // what the terminal showed up to the last line typed
    for (const Typed &t : typed) {
        // Typing before echo is off would show on any terminal; the tool turns it off once it
        // has asked (the terminal's settings read on this side are those of the tool's side).
        // A line typed ahead of its prompt would be dropped with the input echo's switch.
        size_t at = std::string::npos;
        termios mode{};
        bool open = true;
        while (open && Clock::now() < end &&
               ((at = r.err.find(t.prompt, seen)) == std::string::npos ||
                (::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO))))
            open = readSome(master, r.err, std::chrono::milliseconds(10));
        if (at == std::string::npos)
            break; // never asked: the tool ended or went on without it
        seen = at + t.prompt.size();
        (void)!::write(master, t.line.data(), t.line.size());
    }
    r.err += drain(master, end);
    ::close(master);
    r.status = waitStatus(pid, end);
    return r;
}

ToolRun runOnTerminal(const std::vector<std::string> &args, const std::string &typed)
{
    return runOnTerminal(args, std::vector<Typed>{{"", typed}});
}

} // namespace kassa::test
