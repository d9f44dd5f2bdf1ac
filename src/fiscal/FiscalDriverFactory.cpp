// Where the till's fiscal driver comes from: the plugin named by its ProgID, run by the host.
#include "fiscal/FiscalDriver.h"

#include "fiscal/HostedFiscalDriver.h"
#include "fiscal/PluginFiscalDriver.h"

#include <cstdlib>
#include <system_error>

namespace kassa {

namespace {

constexpr const char *kHostName = "kassa-fiscal-host";

} // namespace

std::filesystem::path fiscalHostPath(const char *chosen, const std::filesystem::path &running)
{
    if (!running.empty() && runsInstalled(running))
        return installedDriverFolder() / kHostName;
    if (chosen && *chosen)
        return chosen;
    std::error_code ec;
    if (!running.empty()) {
        const std::filesystem::path beside = running / kHostName;
        if (std::filesystem::is_regular_file(beside, ec))
            return beside;
    }
    // Tests run from their own folders and find it where this build put it.
    return KASSA_FISCAL_HOST_DEFAULT;
}

std::unique_ptr<FiscalDriver> FiscalDriver::create(const std::filesystem::path &programFolder,
                                                   std::string_view progId)
{
    return createFiscalDriver(programFolder, progId);
}

std::unique_ptr<FiscalDriver> createFiscalDriver(const std::filesystem::path &programFolder,
                                                 std::string_view progId,
                                                 std::chrono::milliseconds deadline)
{
    const std::filesystem::path library = fiscalPluginPath(programFolder, progId);
    return std::make_unique<HostedFiscalDriver>(
        fiscalHostPath(std::getenv("KASSA_FISCAL_HOST")), library,
        std::filesystem::absolute(programFolder).string(), deadline);
}

} // namespace kassa
