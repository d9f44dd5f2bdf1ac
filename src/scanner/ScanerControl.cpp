/*
 * Stores the complete reads a backend hands to deliver(), numbers them from 1 and fires
 * OnDataEvent for each in turn, never nested. The accessors then serve the read chosen through
 * setEventNumber. Each one calls beginAccess first, so its result starts clean and an overriding
 * beginAccess can leave a failure that the caller reads through ResultCode.
 */
#include "scanner/ScanerControl.h"

namespace kassa {

namespace {
// Enough for any burst the host can fall behind on; older reads are long handed over.
constexpr size_t KeptReads = 256;
} // namespace

void ScanerControl::beginAccess(std::string_view)
{
    // Code 0 and an empty description; a failure shows only if something sets it after this call.
    setResult(0, {});
}

void ScanerControl::setResult(int code, std::string description)
{
    resultCode_ = code;
    resultDescription_ = std::move(description);
}

void ScanerControl::deliver(std::string code)
{
    std::vector<std::string> codes;
    codes.push_back(std::move(code));
    deliver(std::move(codes));
}

void ScanerControl::deliver(std::vector<std::string> codes)
{
    for (std::string &code : codes) {
        if (code.empty())
            continue;
        // Pre-increment gives the first read number 1, so the initial event number 0 matches no
        // read.
        const int n = ++lastNumber_;
        reads_[n] = std::move(code);
        // Map keys ascend, so begin() is the oldest: storing read 257 drops read 1, and ScanData
        // for 1 is then empty.
        while (reads_.size() > KeptReads)
            reads_.erase(reads_.begin());
        waiting_.push_back(n);
    }
    // A call from inside a running event only queues its reads; the loop below, still running
    // further up the stack, fires them once the current event returns.
    if (firing_ || waiting_.empty())
        return;
    firing_ = true;
    // The destructor clears firing_ however the function leaves, a throwing OnDataEvent included.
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

int ScanerControl::EventNumber()
{
    beginAccess("EventNumber");
    return eventNumber_;
}

void ScanerControl::setEventNumber(int n)
{
    beginAccess("EventNumber");
    eventNumber_ = n;
}

std::string ScanerControl::ScanData()
{
    beginAccess("ScanData");
    const auto it = reads_.find(eventNumber_);
    return it == reads_.end() ? std::string() : it->second;
}

void ScanerControl::setPortData(std::string_view data)
{
    beginAccess("PortData");
    portData_ = data;
}

// Returns what beginAccess left: 0, or the code an overriding beginAccess set.
int ScanerControl::PostEventOperation1()
{
    beginAccess("PostEventOperation1");
    return resultCode_;
}

int ScanerControl::PostEventOperation2()
{
    beginAccess("PostEventOperation2");
    return resultCode_;
}

std::string ScanerControl::Track1()
{
    beginAccess("Track1");
    return {};
}

// A card reader that types its track sends the second track: the read itself.
std::string ScanerControl::Track2()
{
    beginAccess("Track2");
    const auto it = reads_.find(eventNumber_);
    return it == reads_.end() ? std::string() : it->second;
}

std::string ScanerControl::Track3()
{
    beginAccess("Track3");
    return {};
}

int ScanerControl::DataCount()
{
    beginAccess("DataCount");
    return static_cast<int>(waiting_.size());
}

int ScanerControl::CurrentDeviceNumber()
{
    beginAccess("CurrentDeviceNumber");
    return 1;
}

std::string ScanerControl::CurrentDeviceName()
{
    beginAccess("CurrentDeviceName");
    return deviceName();
}

bool ScanerControl::AutoDisable()
{
    beginAccess("AutoDisable");
    return false;
}

bool ScanerControl::DataEventEnabled()
{
    beginAccess("DataEventEnabled");
    return true;
}

bool ScanerControl::DeviceEnabled()
{
    beginAccess("DeviceEnabled");
    return deviceOpen();
}

std::string ScanerControl::Model()
{
    beginAccess("Model");
    return model();
}

int ScanerControl::PortNumber()
{
    beginAccess("PortNumber");
    return 0;
}

bool ScanerControl::LockDevices()
{
    beginAccess("LockDevices");
    return false;
}

std::string ScanerControl::DeviceDescription()
{
    beginAccess("DeviceDescription");
    return model() + ": " + deviceName();
}

} // namespace kassa
