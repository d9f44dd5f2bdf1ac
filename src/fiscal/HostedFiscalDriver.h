// The fiscal driver as the till uses it: the plugin runs in kassa-fiscal-host, and every request
// has a deadline, so a driver that hangs or crashes costs one failed call, not the till.
#pragma once

#include "fiscal/FiscalDriver.h"

#include <chrono>
#include <sys/types.h>

namespace kassa {

class HostedFiscalDriver : public FiscalDriver
{
public:
    // Starts the host on the library and waits for it to load the driver; FiscalDriverError
    // with the loader's own text when it cannot.
    HostedFiscalDriver(std::filesystem::path hostProgram, std::filesystem::path library,
                       std::string programFolder, std::chrono::milliseconds deadline);
    ~HostedFiscalDriver() override;
    HostedFiscalDriver(const HostedFiscalDriver &) = delete;
    HostedFiscalDriver &operator=(const HostedFiscalDriver &) = delete;

    void set(std::string_view member, FiscalValue value) override;
    FiscalValue get(std::string_view member) override;
    int call(std::string_view method) override;

private:
    void start();
    void stop();
    // Sends one request and returns the answer's value; after a failed exchange the host is
    // gone and the next request starts a fresh one.
    FiscalValue exchange(char op, std::string_view member, const FiscalValue *value);
    // The next frame within the deadline, or the reason there is none.
    std::string answer(std::string_view member);
    [[noreturn]] void lost(const std::string &what);

    std::filesystem::path hostProgram_;
    std::filesystem::path library_;
    std::string programFolder_;
    std::chrono::milliseconds deadline_;
    pid_t pid_ = -1;
    int socket_ = -1;
};

} // namespace kassa
