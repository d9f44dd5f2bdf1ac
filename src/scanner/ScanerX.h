// TScanerX: the one way to the scanner driver control. Every access is followed by the check
// of the control's result: a negative ResultCode raises EScanerX with its description.
#pragma once

#include "scanner/ScannerControl.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace kassa {

class EScanerX : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TScanerX
{
public:
    explicit TScanerX(std::unique_ptr<ScannerControl> control);

    ScannerControl &control() { return *control_; }
    void setOnDataEvent(std::function<void(int)> handler);
    void keepDeviceOpen() { control_->keepDeviceOpen(); }

    int EventNumber() { return checked(control_->EventNumber()); }
    void setEventNumber(int n);
    std::string ScanData() { return checked(control_->ScanData()); }
    void setPortData(std::string_view data);
    int PostEventOperation1() { return checked(control_->PostEventOperation1()); }
    // A negative result is a driver error even when the control left its result code alone.
    int PostEventOperation2();
    std::string Track1() { return checked(control_->Track1()); }
    std::string Track2() { return checked(control_->Track2()); }
    std::string Track3() { return checked(control_->Track3()); }
    int DataCount() { return checked(control_->DataCount()); }
    int CurrentDeviceNumber() { return checked(control_->CurrentDeviceNumber()); }
    std::string CurrentDeviceName() { return checked(control_->CurrentDeviceName()); }
    bool AutoDisable() { return checked(control_->AutoDisable()); }
    bool DataEventEnabled() { return checked(control_->DataEventEnabled()); }
    bool DeviceEnabled() { return checked(control_->DeviceEnabled()); }
    std::string Model() { return checked(control_->Model()); }
    int PortNumber() { return checked(control_->PortNumber()); }
    bool LockDevices() { return checked(control_->LockDevices()); }
    std::string DeviceDescription() { return checked(control_->DeviceDescription()); }

private:
    void check();
    template<typename T> T checked(T value)
    {
        check();
        return value;
    }

    std::unique_ptr<ScannerControl> control_;
};

} // namespace kassa
