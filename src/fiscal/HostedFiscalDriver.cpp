/*
 * A FiscalDriver that sends each set, get and call to the host process as one request frame and
 * waits at most deadline_ for its answer. start spawns the host with its socket end on fd 3 and
 * reads the load answer. stop closes the socket, then kills and reaps the process. When the host
 * is late or gone, answer raises HostLost and the caller hands it to lost(), which stops the host
 * and throws FiscalDriverError. The next request then finds pid_ below 0 and starts a fresh host.
 */
#include "fiscal/HostedFiscalDriver.h"

#include "fiscal/FiscalHostProtocol.h"
#include "pricing/NumberFormat.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace kassa {

namespace {

using namespace fiscalhost;
using Clock = std::chrono::steady_clock;

const char *const kDriverTitle = "Драйвер фискального регистратора";
// The fd the host finds its end of the socket on.
constexpr int kHostFd = 3;

// Milliseconds to seconds for formatUpTo: 20000 ms passes 20.0, and 1500 ms passes 1.5.
std::string seconds(std::chrono::milliseconds span)
{
    return formatUpTo(static_cast<double>(span.count()) / 1000, 3);
}

std::string quoted(std::string_view member)
{
    return "\"" + std::string(member) + "\"";
}

// Raised inside the exchange when the host stops answering; its text is completed by lost().
struct HostLost
{
    std::string what;
};

} // namespace

// The host starts at once, so a driver that fails to load throws from construction.
HostedFiscalDriver::HostedFiscalDriver(std::filesystem::path hostProgram,
                                       std::filesystem::path library, std::string programFolder,
                                       std::chrono::milliseconds deadline)
    : hostProgram_(std::move(hostProgram))
    , library_(std::move(library))
    , programFolder_(std::move(programFolder))
    , deadline_(deadline)
{
    start();
}

HostedFiscalDriver::~HostedFiscalDriver()
{
    stop();
}

void HostedFiscalDriver::start()
{
    int ends[2];
    // Both ends are close-on-exec so neither leaks into other programs. The host's end loses the
    // flag when dup2 copies it onto kHostFd.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw FiscalDriverError(std::string(kDriverTitle) +
                                ": не создан канал к его процессу: " + std::strerror(errno));
    int child = ends[1];
    if (child == kHostFd) {
        // dup2 onto itself would leave close-on-exec set.
        child = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kHostFd + 1);
        ::close(ends[1]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in order: the dup2 puts the host's end on fd 3 before every fd above 3 is
    // closed, including child's own number.
    posix_spawn_file_actions_adddup2(&actions, child, kHostFd);
    // Whatever the till has open (the database link, devices) is none of the driver's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, kHostFd + 1);
    const std::string program = hostProgram_.string(), fd = std::to_string(kHostFd),
                      library = library_.string();
    // The order matches the host's usage line: fd, driver library, program folder. The strings
    // must stay alive until posix_spawn returns.
    std::vector<char *> argv = {const_cast<char *>(program.c_str()), const_cast<char *>(fd.c_str()),
                                const_cast<char *>(library.c_str()),
                                const_cast<char *>(programFolder_.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // child is closed in the till whatever the outcome, so only the host holds that end and its
    // exit gives the till EOF.
    posix_spawn_file_actions_destroy(&actions);
    ::close(child);
    // posix_spawn returns its error number instead of setting errno, hence strerror(spawned).
    if (spawned != 0) {
        ::close(ends[0]);
        throw FiscalDriverError(std::string(kDriverTitle) + ": не запущена программа " + program +
                                ": " + std::strerror(spawned));
    }
    // Set before the first answer so that stop and lost can clean up if it fails.
    pid_ = pid;
    socket_ = ends[0];
    std::string hello;
    try {
        // The first frame says whether the driver loaded. A host that dies or is late here goes
        // through lost() and throws.
        hello = answer("загрузка драйвера");
    } catch (const HostLost &e) {
        lost(e.what);
    }
    try {
        Reader in(hello);
        // An 'E' answer carries the host's load error text. It is thrown, then the catch below
        // stops the host and rethrows it.
        if (in.byte() != kOk)
            throw FiscalDriverError(in.text());
    } catch (const FiscalDriverError &) {
        // A driver that did not load leaves nothing worth keeping running.
        stop();
        throw;
    }
}

// Safe to call twice: both fields end at -1, so the destructor after lost() does nothing more. The
// host is killed outright, then reaped so no zombie remains.
void HostedFiscalDriver::stop()
{
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // Retried on EINTR until the child is reaped.
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

void HostedFiscalDriver::lost(const std::string &what)
{
    stop();
    throw FiscalDriverError(what);
}

std::string HostedFiscalDriver::answer(std::string_view member)
{
    std::string frame;
    // Each answer gets its own full deadline, measured from now.
    switch (receiveFrameBy(socket_, Clock::now() + deadline_, frame)) {
    case Received::Frame:
        return frame;
    case Received::Late:
        // Late whether it never began the answer or stopped part way through it.
        throw HostLost{std::string(kDriverTitle) + " не ответил за " + seconds(deadline_) +
                       " с: " + quoted(member) + "; его процесс остановлен"};
    // Falls through to collect the exit status below.
    case Received::Gone:
        break;
    }
    // The host is gone: tell how it ended.
    ::close(socket_);
    socket_ = -1;
    int status = 0;
    pid_t waited;
    // Reaping gives the exit status. If waitpid fails, how stays empty and the message names no
    // cause.
    while ((waited = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    std::string how;
    // Example: a host killed by signal 11 adds "(сигнал 11)" to the message.
    if (waited > 0 && WIFSIGNALED(status))
        how = "сигнал " + std::to_string(WTERMSIG(status));
    else if (waited > 0 && WIFEXITED(status))
        how = "код " + std::to_string(WEXITSTATUS(status));
    throw HostLost{std::string(kDriverTitle) + " завершился аварийно при обращении к " +
                   quoted(member) + (how.empty() ? "" : " (" + how + ")")};
}

FiscalValue HostedFiscalDriver::exchange(char op, std::string_view member, const FiscalValue *value)
{
    // pid_ is below 0 after a lost host, so the next request restarts it here. A failed restart
    // throws from start.
    if (pid_ < 0)
        start();
    std::string request(1, op);
    putText(request, member);
    if (value)
        putValue(request, *value);
    std::string reply;
    try {
        // A host that died since the last answer is found out by the read below.
        sendFrame(socket_, request);
        reply = answer(member);
    } catch (const HostLost &e) {
        lost(e.what);
    }
    Reader in(reply);
    // An 'E' reply means the driver itself refused. It becomes FiscalDriverError and the host
    // keeps running.
    if (in.byte() != kOk)
        throw FiscalDriverError(in.text());
    return in.value();
}

void HostedFiscalDriver::set(std::string_view member, FiscalValue value)
{
    exchange(kSet, member, &value);
}

FiscalValue HostedFiscalDriver::get(std::string_view member)
{
    return exchange(kGet, member, nullptr);
}

int HostedFiscalDriver::call(std::string_view method)
{
    // The host sends a method's result as an integer; it is narrowed to int here.
    const FiscalValue result = exchange(kCall, method, nullptr);
    if (const auto *code = std::get_if<int64_t>(&result))
        return static_cast<int>(*code);
    throw FiscalDriverError(std::string(kDriverTitle) + ": метод " + quoted(method) +
                            " вернул не число");
}

} // namespace kassa
