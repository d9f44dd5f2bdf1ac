/*
 * Holds the device-independent half of the control. Backends push finished reads through
 * deliver(), which numbers and keeps them and raises OnDataEvent one at a time in read order. The
 * host's member reads all pass through beginAccess, which resets the result a caller checks
 * afterwards, and ScanData and Track2 look up the read kept under the current event number.
 */
#include "scanner/ScannerControl.h"

namespace kassa {

namespace {
// Enough for any burst the host can fall behind on; older reads are long handed over.
constexpr size_t KeptReads = 256;
} // namespace

void ScannerControl::beginAccess(std::string_view)
{
    // Resets before the member runs; an override that calls this base first can then put in its
    // own failure.
    setResult(0, {});
}

void ScannerControl::setResult(int code, std::string description)
{
    resultCode_ = code;
    resultDescription_ = std::move(description);
}

void ScannerControl::deliver(std::string code)
{
    std::vector<std::string> codes;
    codes.push_back(std::move(code));
    deliver(std::move(codes));
}

void ScannerControl::deliver(std::vector<std::string> codes)
{
    for (std::string &code : codes) {
        if (code.empty())
            continue;
        const int n = ++lastNumber_;
        reads_[n] = std::move(code);
        // Only the last KeptReads reads stay; when more than that wait unfired, the oldest queued
        // numbers find no read and yield empty data.
        while (reads_.size() > KeptReads)
            reads_.erase(reads_.begin());
        waiting_.push_back(n);
    }
    // Reentry through an event handler adds to waiting_ and returns here; the outer loop fires
    // those numbers afterwards.
    if (firing_ || waiting_.empty())
        return;
    firing_ = true;
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{firing_};
    while (!waiting_.empty()) {
        const int next = waiting_.front();
        waiting_.pop_front();
        if (OnDataEvent)
            OnDataEvent(next);
    }
}

int ScannerControl::EventNumber()
{
    beginAccess("EventNumber");
    return eventNumber_;
}

void ScannerControl::setEventNumber(int n)
{
    // Writing shares the member name with reading, so a failure set on "EventNumber" hits both.
    beginAccess("EventNumber");
    eventNumber_ = n;
}

std::string ScannerControl::ScanData()
{
    beginAccess("ScanData");
    const auto it = reads_.find(eventNumber_);
    // Empty for 0, for a number never delivered, and for one already dropped from reads_.
    return it == reads_.end() ? std::string() : it->second;
}

void ScannerControl::setPortData(std::string_view data)
{
    beginAccess("PortData");
    portData_ = data;
}

int ScannerControl::PostEventOperation1()
{
    beginAccess("PostEventOperation1");
    return resultCode_;
}

int ScannerControl::PostEventOperation2()
{
    beginAccess("PostEventOperation2");
    // Reports the code left by beginAccess, which is 0 unless an override set a failure.
    return resultCode_;
}

std::string ScannerControl::Track1()
{
    beginAccess("Track1");
    return {};
}

// A card reader that types its track sends the second track: the read itself.
std::string ScannerControl::Track2()
{
    beginAccess("Track2");
    const auto it = reads_.find(eventNumber_);
    return it == reads_.end() ? std::string() : it->second;
}

std::string ScannerControl::Track3()
{
    beginAccess("Track3");
    return {};
}

int ScannerControl::DataCount()
{
    beginAccess("DataCount");
    // While an event runs its own number is already popped, so this counts only the events still
    // to come.
    return static_cast<int>(waiting_.size());
}

int ScannerControl::CurrentDeviceNumber()
{
    beginAccess("CurrentDeviceNumber");
    return 1;
}

std::string ScannerControl::CurrentDeviceName()
{
    beginAccess("CurrentDeviceName");
    return deviceName();
}

bool ScannerControl::AutoDisable()
{
    beginAccess("AutoDisable");
    return false;
}

bool ScannerControl::DataEventEnabled()
{
    beginAccess("DataEventEnabled");
    return true;
}

bool ScannerControl::DeviceEnabled()
{
    beginAccess("DeviceEnabled");
    return deviceOpen();
}

std::string ScannerControl::Model()
{
    beginAccess("Model");
    return model();
}

int ScannerControl::PortNumber()
{
    beginAccess("PortNumber");
    return 0;
}

bool ScannerControl::LockDevices()
{
    beginAccess("LockDevices");
    return false;
}

std::string ScannerControl::DeviceDescription()
{
    beginAccess("DeviceDescription");
    return model() + ": " + deviceName();
}

} // namespace kassa
