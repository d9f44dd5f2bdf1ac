// fmMain: the scanner host. It owns the scanner driver for the whole run, polls it once a
// second and on every data event, and hands each read over to the order screen's scan field.
#pragma once

#include "scanner/ScanerX.h"

#include <QTimer>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace kassa {

class TfmMain
{
public:
    // Makes a new driver control; nullptr when no scanner is configured (no message then).
    using ControlFactory = std::function<std::unique_ptr<ScannerControl>()>;
    struct Hooks
    {
        // The code goes into the scan field; its change handler takes it from there.
        std::function<void(const std::string &)> handOver;
        // Errors other than driver errors, for the general error box.
        std::function<void(const std::exception &)> showError;
        // Why the scanner could not start, for the operator (never a box).
        std::function<void(const std::string &)> notice;
    };

    static constexpr int PollIntervalMs = 1000;

    TfmMain(ControlFactory factory, Hooks hooks);
    ~TfmMain();

    void poll();
    void dataEvent(int n);
    // The scan field's handler took the code of the current event.
    void takeEvent() { ScanEventTaken = ScanEventSeen; }

    bool hasScanner() const { return ScanerX != nullptr; }
    bool polling() const { return polling_; }

    int32_t ScanEventSeen = 0;
    int32_t ScanEventTaken = 0;
    std::unique_ptr<TScanerX> ScanerX;
    QTimer Timer1;

private:
    bool createDriver(ControlFactory &factory);
    // Runs one access; a failure is reported as the error handler would and returns false.
    template<typename Fn> bool attempt(Fn &&fn);
    void stopPolling();

    Hooks hooks_;
    bool polling_ = false;
};

} // namespace kassa
