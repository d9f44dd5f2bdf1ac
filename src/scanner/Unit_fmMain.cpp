#include "scanner/Unit_fmMain.h"

namespace kassa {

TfmMain::TfmMain(ControlFactory factory, Hooks hooks)
    : hooks_(std::move(hooks))
{
    Timer1.setInterval(PollIntervalMs);
    QObject::connect(&Timer1, &QTimer::timeout, [this] { poll(); });
    // A backend that cannot start gets one more try; then the till runs without a scanner
    // rather than retrying for ever.
    if (!createDriver(factory) && !createDriver(factory))
        return;
    if (!ScanerX)
        return;
    polling_ = true;
    Timer1.start();
    poll();
}

TfmMain::~TfmMain()
{
    Timer1.stop();
    if (ScanerX)
        ScanerX->setOnDataEvent({});
}

bool TfmMain::createDriver(ControlFactory &factory)
{
    std::unique_ptr<ScannerControl> control;
    std::string error;
    try {
        control = factory();
        if (!control)
            return true; // none configured
        if (control->start(error)) {
            ScanerX = std::make_unique<TScanerX>(std::move(control));
            ScanerX->setOnDataEvent([this](int n) { dataEvent(n); });
            return true;
        }
    } catch (const std::exception &e) {
        error = e.what();
    }
    if (hooks_.notice)
        hooks_.notice("Сканер не запущен: " + error);
    return false;
}

template<typename Fn> bool TfmMain::attempt(Fn &&fn)
{
    try {
        fn();
        return true;
    } catch (const EScanerX &) {
        // Driver errors are dropped without a message.
    } catch (const std::exception &e) {
        if (hooks_.showError)
            hooks_.showError(e);
    }
    return false;
}

void TfmMain::stopPolling()
{
    polling_ = false;
    Timer1.stop();
}

// The current event's number is read before its data, so a read is handed over during its own
// data event, at once and once only; the timed poll hands over a read whose event could not.
void TfmMain::poll()
{
    if (!ScanerX)
        return;
    TScanerX &x = *ScanerX;
    bool ok = attempt([&] { x.keepDeviceOpen(); });
    std::string data;
    int32_t number = 0;
    const bool haveData = attempt([&] { data = x.ScanData(); });
    const bool haveNumber = attempt([&] { number = x.EventNumber(); });
    ok = ok && haveData && haveNumber;
    if (haveData && haveNumber) {
        ScanEventSeen = number;
        if (ScanEventTaken != ScanEventSeen)
            attempt([&] { hooks_.handOver(data); });
    }
    // Only a failure of these reads matters.
    ok = attempt([&] { x.Track1(); }) && ok;
    ok = attempt([&] { x.Track2(); }) && ok;
    ok = attempt([&] { x.Track3(); }) && ok;
    ok = attempt([&] { x.DataCount(); }) && ok;
    ok = attempt([&] { x.CurrentDeviceNumber(); }) && ok;
    ok = attempt([&] { x.CurrentDeviceName(); }) && ok;
    ok = attempt([&] { x.AutoDisable(); }) && ok;
    ok = attempt([&] { x.DataEventEnabled(); }) && ok;
    ok = attempt([&] { x.DeviceEnabled(); }) && ok;
    ok = attempt([&] { x.Model(); }) && ok;
    ok = attempt([&] { x.PortNumber(); }) && ok;
    ok = attempt([&] { x.LockDevices(); }) && ok;
    ok = attempt([&] { x.DeviceDescription(); }) && ok;
    if (!ok && polling_)
        stopPolling();
}

void TfmMain::dataEvent(int n)
{
    if (!ScanerX)
        return;
    TScanerX &x = *ScanerX;
    if (!attempt([&] { x.setEventNumber(n); }))
        return;
    poll();
    attempt([&] {
        x.setPortData("\r\n");
        x.PostEventOperation1();
        x.PostEventOperation2();
    });
}

} // namespace kassa
