// The scanner driver control: the members the scanner host reads, over one device backend.
// A backend only hands complete reads to deliver(); numbering, the data event, the result code
// and the member values are the same for every backend.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kassa {

class ScannerControl
{
public:
    ScannerControl() = default;
    virtual ~ScannerControl() = default;
    ScannerControl(const ScannerControl &) = delete;
    ScannerControl &operator=(const ScannerControl &) = delete;

    // Opens the device; false with the reason in `error`.
    virtual bool start(std::string &error) = 0;
    // A device that went away (unplugged, its pipe removed) is opened again, quietly: it stays
    // closed until it is back.
    virtual void keepDeviceOpen() {}

    // Called with the event's number once per read, in the order of the reads.
    std::function<void(int)> OnDataEvent;

    int EventNumber();
    void setEventNumber(int n);
    std::string ScanData();
    void setPortData(std::string_view data);
    int PostEventOperation1();
    int PostEventOperation2();
    int ResultCode() const { return resultCode_; }
    std::string ResultDescription() const { return resultDescription_; }
    std::string Track1();
    std::string Track2();
    std::string Track3();
    int DataCount();
    int CurrentDeviceNumber();
    std::string CurrentDeviceName();
    bool AutoDisable();
    bool DataEventEnabled();
    bool DeviceEnabled();
    std::string Model();
    int PortNumber();
    bool LockDevices();
    std::string DeviceDescription();

protected:
    // One complete read. Empty reads are no reads. A read that comes while a data event is
    // being handled waits for it to end: events never overlap and keep the order of the reads.
    void deliver(std::string code);
    // The reads one read of the device completed, numbered together: reads that come during
    // the first one's event (a box's event loop runs the device) follow all of them.
    void deliver(std::vector<std::string> codes);

    virtual std::string deviceName() const = 0;
    virtual std::string model() const = 0;
    virtual bool deviceOpen() const = 0;

    // Every member passes here first and starts with a clean result; a test control makes
    // chosen members fail.
    virtual void beginAccess(std::string_view member);
    void setResult(int code, std::string description);

private:
    std::map<int, std::string> reads_; // the last reads by event number
    std::deque<int> waiting_;
    bool firing_ = false;
    int lastNumber_ = 0;
    int eventNumber_ = 0;
    std::string portData_;
    int resultCode_ = 0;
    std::string resultDescription_;
};

} // namespace kassa
