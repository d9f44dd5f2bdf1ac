// The fiscal driver of a plugin library loaded from the program folder.
#pragma once

#include "payment/fiscal/FiscalDriver.h"
#include "payment/fiscal/FiscalPluginApi.h"

namespace kassa {

class PluginFiscalDriver : public FiscalDriver
{
public:
    // dlopen()s the library and creates its instance; FiscalDriverError on failure.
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
