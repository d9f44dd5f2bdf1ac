// The scanner controls over real devices: a named pipe, a keyboard-type device through evdev,
// and a serial or CDC-ACM port. All work on the user-interface thread through notifiers.
#pragma once

#include "scanner/EvdevKeymap.h"
#include "scanner/LineReads.h"
#include "scanner/ScannerControl.h"

#include <filesystem>
#include <memory>
#include <string>

class QObject;
class QSocketNotifier;
class QSerialPort;

namespace kassa {

// A fd-based device opened again by keepDeviceOpen() after it went away.
class FdScannerControl : public ScannerControl
{
public:
    ~FdScannerControl() override;
    bool start(std::string &error) override;
    void keepDeviceOpen() override;

protected:
    explicit FdScannerControl(std::filesystem::path path);
    // Opens the device and returns its fd, or -1 with errno set.
    virtual int openDevice() = 0;
    // Bytes read from the device. The reads they complete can open a box whose event loop
    // calls this again for bytes that came meanwhile.
    virtual void consume(const char *data, size_t size) = 0;
    // The device was just opened: nothing begun on the one before may join its reads.
    virtual void opened() {}
    std::string deviceName() const override { return path_.string(); }
    bool deviceOpen() const override { return fd_ >= 0; }
    void closeDevice();

    const std::filesystem::path path_;
    // Why openDevice() refused a device it could open, when errno would not say it.
    std::string refusal_;

private:
    bool openNow(std::string &error);
    void readable();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// `echo 4600000000017 > scanner.fifo`: one line, one read. The pipe is made when missing, mode
// 0600; one that is not the till user's alone is refused.
class FifoScannerControl : public FdScannerControl
{
public:
    static constexpr unsigned OwnPipeMode = 0600;

    explicit FifoScannerControl(std::filesystem::path path)
        : FdScannerControl(std::move(path))
    {
    }

protected:
    int openDevice() override;
    void consume(const char *data, size_t size) override;
    void opened() override { lines_.clear(); }
    std::string model() const override { return "pipe"; }

private:
    LineReads lines_;
};

// A scanner or card reader that presents itself as a keyboard. It is grabbed, so its keys never
// reach the focused field.
class EvdevScannerControl : public FdScannerControl
{
public:
    explicit EvdevScannerControl(std::filesystem::path path)
        : FdScannerControl(std::move(path))
    {
    }

protected:
    int openDevice() override;
    void consume(const char *data, size_t size) override;
    void opened() override;
    std::string model() const override { return "evdev"; }

private:
    EvdevKeyReads keys_;
    std::string unread_; // events not handled yet, the last perhaps split between two reads
};

class SerialScannerControl : public ScannerControl
{
public:
    SerialScannerControl(std::string portName, int baudRate);
    ~SerialScannerControl() override;
    bool start(std::string &error) override;
    void keepDeviceOpen() override;

protected:
    std::string deviceName() const override { return portName_; }
    std::string model() const override { return "serial"; }
    bool deviceOpen() const override;

private:
    bool openNow(std::string &error);
    void readAvailable();

    std::string portName_;
    int baudRate_;
    // Receives the reads queued to the event loop; it outlives every port.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<QSerialPort> port_;
    LineReads lines_;
};

} // namespace kassa
