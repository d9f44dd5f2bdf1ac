// The seam of the serial receipt printer's port: opened by device name for one receipt, every
// write bounded in time, closed at the end. Tests stand in for it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace kassa {

struct SerialPortParams
{
    std::string name; // the device, as the settings give it
    int baud = 0;     // 0 or less keeps the device's own speed
};

inline constexpr std::chrono::milliseconds SerialSendLimit{500};

class SerialPort
{
public:
    virtual ~SerialPort() = default;
    // False when the device cannot be opened for this till alone.
    virtual bool open(const SerialPortParams &params) = 0;
    // True only when every byte has left for the device within `limit`; bytes still queued
    // when it passes are dropped, so the next write starts clean.
    virtual bool write(const std::string &bytes, std::chrono::milliseconds limit) = 0;
    virtual void close() = 0;
};

// The real port: a terminal device (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*, pseudo-terminals)
// at 8 data bits, 1 stop bit, no parity, no flow control, RTS and DTR raised where the device
// has them; any other character device (a USB printer, /dev/usb/lp0) written as a file,
// without blocking. Anything that is not a character device is refused: nothing is created or
// truncated.
std::unique_ptr<SerialPort> makeDevicePort();

} // namespace kassa
