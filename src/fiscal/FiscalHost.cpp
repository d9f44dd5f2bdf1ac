// kassa-fiscal-host: the fiscal registrar's driver in a process of its own, so that a driver that
// hangs or crashes takes only this process with it. The till starts it with one end of a socket
// pair and talks to it one request at a time.
//
//   kassa-fiscal-host <socket fd> <driver library> <program folder>
#include "fiscal/FiscalHostProtocol.h"
#include "fiscal/PluginFiscalDriver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

using namespace kassa;
using namespace kassa::fiscalhost;

namespace {

std::string error(std::string_view text)
{
    std::string answer(1, kError);
    putText(answer, text);
    return answer;
}

std::string serve(FiscalDriver &driver, const std::string &request)
{
    try {
        Reader in(request);
        const char op = in.byte();
        const std::string member = in.text();
        std::string answer(1, kOk);
        switch (op) {
        case kSet:
            driver.set(member, in.value());
            putValue(answer, false);
            break;
        case kGet:
            putValue(answer, driver.get(member));
            break;
        case kCall:
            putValue(answer, int64_t{driver.call(member)});
            break;
        default:
            return error("Неизвестный запрос к процессу драйвера фискального регистратора");
        }
        return answer;
    } catch (const std::exception &e) {
        return error(e.what());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const int fd = std::atoi(argv[1]);
    // The till going away must end this process through EOF, never through a signal mid-write.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<FiscalDriver> driver;
    try {
        driver = std::make_unique<PluginFiscalDriver>(argv[2], argv[3]);
    } catch (const std::exception &e) {
        // The till's box for a driver that did not load is a fixed text; the reason (a library
        // missing, or refused as one others could have changed) goes to the till's log.
        std::fprintf(stderr, "kassa-fiscal-host: %s\n", e.what());
        sendFrame(fd, error(e.what()));
        return 1;
    }
    if (!sendFrame(fd, std::string(1, kOk)))
        return 0;
    while (const auto request = receiveFrame(fd))
        if (!sendFrame(fd, serve(*driver, *request)))
            break;
    return 0;
}
