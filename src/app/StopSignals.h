// A polite stop from the system (shutdown, logout, kill, Ctrl+C) ends the till the normal way.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace kassa {

// Catches SIGTERM, SIGINT and SIGHUP and hands them to the event loop through a pipe, where
// `onStop` runs as any other user action would. Left to their defaults these signals kill the
// process inside the database client's own shutdown, with the order lost and nothing logged.
// A second signal while the first is being handled ends the process at once, so a stuck
// ending can still be stopped.
class StopSignals : public QObject
{
public:
    explicit StopSignals(std::function<void()> onStop);
    // The database client puts handlers of its own on these signals at its first connection
    // (they shut the client down under the program's feet); ours go back on top after it.
    void takeOver();
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    void readSignal();

    std::function<void()> onStop_;
    QSocketNotifier *notifier_ = nullptr;
};

} // namespace kassa
