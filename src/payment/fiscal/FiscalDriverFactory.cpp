// Where the till's fiscal driver comes from: the plugin named by its ProgID, run by the host.
#include "payment/fiscal/FiscalDriver.h"

#include "payment/fiscal/HostedFiscalDriver.h"
#include "payment/fiscal/PluginFiscalDriver.h"

#include <cstdlib>
#include <system_error>

namespace kassa {

namespace {

constexpr const char *kHostName = "kassa-fiscal-host";

std::filesystem::path hostProgram()
{
    if (const char *chosen = std::getenv("KASSA_FISCAL_HOST"); chosen && *chosen)
        return chosen;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path beside = self.parent_path() / kHostName;
        if (std::filesystem::is_regular_file(beside, ec))
            return beside;
    }
    // An installed till finds it in its driver folder; tests run from their own folders and find
    // it where this build put it.
    if (!self.empty() && runsInstalled(self.parent_path()))
        return installedDriverFolder() / kHostName;
    return KASSA_FISCAL_HOST_DEFAULT;
}

} // namespace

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
        hostProgram(), library, std::filesystem::absolute(programFolder).string(), deadline);
}

} // namespace kassa
