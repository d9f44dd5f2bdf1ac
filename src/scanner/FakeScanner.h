// A scanner control without a device, for tests and benchmarks: reads are queued by hand and
// any member can be made to fail with a driver error.
#pragma once

#include "scanner/ScannerControl.h"

#include <map>
#include <string>

namespace kassa {

class FakeScannerControl : public ScannerControl
{
public:
    bool start(std::string &error) override
    {
        if (startFails) {
            error = "нет устройства";
            return false;
        }
        return true;
    }

    // A complete read, as a device would hand it over: fires its data event at once.
    void read(std::string code) { deliver(std::move(code)); }
    // The member fails with `code` and `text` from now on; code 0 makes it work again.
    void failMember(const std::string &member, int code = -1, std::string text = "сбой")
    {
        if (code == 0)
            failing_.erase(member);
        else
            failing_[member] = {code, std::move(text)};
    }

    bool startFails = false;
    std::map<std::string, int, std::less<>> accesses; // member -> number of accesses

protected:
    std::string deviceName() const override { return "fake"; }
    std::string model() const override { return "fake"; }
    bool deviceOpen() const override { return true; }
    void beginAccess(std::string_view member) override
    {
        ScannerControl::beginAccess(member);
        ++accesses[std::string(member)];
        const auto it = failing_.find(std::string(member));
        if (it != failing_.end())
            setResult(it->second.first, it->second.second);
    }

private:
    std::map<std::string, std::pair<int, std::string>> failing_;
};

} // namespace kassa
