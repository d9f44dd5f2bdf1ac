#include "app/StopSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kassa {

namespace {

constexpr int StopSignalList[] = {SIGTERM, SIGINT, SIGHUP};

int pipeFds[2] = {-1, -1};
std::atomic<bool> stopRequested{false};

extern "C" void onStopSignal(int signo)
{
    if (stopRequested.exchange(true)) {
        // The first stop has not finished: let this one take its default course.
        std::signal(signo, SIG_DFL);
        std::raise(signo);
        return;
    }
    const int saved = errno;
    const char byte = static_cast<char>(signo);
    (void)!::write(pipeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(std::function<void()> onStop)
    : onStop_(std::move(onStop))
{
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the till still runs; a stop signal then ends it the hard way
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readSignal(); });
    takeOver();
}

void StopSignals::takeOver()
{
    if (!notifier_)
        return;
    struct sigaction sa = {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : StopSignalList)
        ::sigaction(s, &sa, nullptr);
}

StopSignals::~StopSignals()
{
    if (!notifier_)
        return;
    // From here on the program is releasing everything; a stop then needs no ceremony.
    for (int s : StopSignalList)
        std::signal(s, SIG_DFL);
    delete notifier_;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void StopSignals::readSignal()
{
    char buffer[16];
    while (::read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    if (onStop_)
        onStop_();
}

} // namespace kassa
