// The fiscal driver of a plugin library, loaded only from a file no other user can change.
#pragma once

#include "fiscal/FiscalDriver.h"
#include "fiscal/FiscalPluginApi.h"

namespace kassa {

// The folder an installed till runs from, and the one its driver libraries and their host
// process are installed to (both fixed at build time).
std::filesystem::path installedProgramBinFolder();
std::filesystem::path installedDriverFolder();

// The folder of the running executable, and whether a program running from `running` is the
// installed one.
std::filesystem::path runningProgramFolder();
bool runsInstalled(const std::filesystem::path &running);

// The library of the driver named `progId`, as an absolute path; this is the one place that
// decides. A till running from the folder it is installed to loads drivers only from the
// installed driver folder, never from its station folder, which it writes. Anywhere else (a build
// tree, a test) the driver lies in `stationFolder`. FiscalDriverError for a name that is no plain
// file name.
std::filesystem::path
fiscalPluginPath(const std::filesystem::path &stationFolder, std::string_view progId,
                 const std::filesystem::path &running = runningProgramFolder());

// The host program the driver runs in. An installed till runs only the installed one: the
// environment of whoever starts it does not choose the program that gets the registrar.
// Elsewhere `chosen` ($KASSA_FISCAL_HOST) when set, else the one beside `running`, else the
// one this build made.
std::filesystem::path fiscalHostPath(const char *chosen,
                                     const std::filesystem::path &running = runningProgramFolder());

class PluginFiscalDriver : public FiscalDriver
{
public:
    // dlopen()s the library and creates its instance; FiscalDriverError on failure, and for a
    // library that is neither root's nor the till user's, or that others may write.
    PluginFiscalDriver(const std::filesystem::path &library, const std::string &programFolder);
    ~PluginFiscalDriver() override;
    PluginFiscalDriver(const PluginFiscalDriver &) = delete;
    PluginFiscalDriver &operator=(const PluginFiscalDriver &) = delete;

    void set(std::string_view member, FiscalValue value) override;
    FiscalValue get(std::string_view member) override;
    int call(std::string_view method) override;

private:
    std::string memberName(std::string_view member) const;
    [[noreturn]] void fail(int status, std::string_view member, std::string_view action) const;

    std::string library_;
    void *handle_ = nullptr;
    KassaFprnDestroyFn destroy_ = nullptr;
    KassaFprnSetFn set_ = nullptr;
    KassaFprnGetFn get_ = nullptr;
    KassaFprnCallFn call_ = nullptr;
    KassaFprnInstance *instance_ = nullptr;
};

} // namespace kassa
