// The seam of the serial receipt printer's port: opened by device name for one receipt, every
// write bounded in time, closed at the end. Tests stand in for it.
#pragma once

#include <chrono>
#include <functional>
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

// The kernel's output queue of a terminal: what was written but the device has not taken yet,
// and dropping it. A write to a terminal only reaches this queue, and the last close of the
// device waits for it to drain (up to half a minute on a serial line), so a stalled printer
// would hold the till there. Empty members ask the kernel (TIOCOUTQ, tcflush TCOFLUSH); a
// pseudo-terminal has no output queue of its own, so tests that stand one in for a printer
// answer from its master side.
struct TtyOutputQueue
{
    std::function<int(int fd)> pending;
    std::function<void(int fd)> drop;
};

// A printer-class device (a USB printer, /dev/usb/lp0) already opened for writing without
// blocking, owned from here on. A write is done only when the device has taken it: the device
// is writable again once its last transfer completed, and closing it cancels a transfer still
// queued, which would lose the end of the receipt, usually the cut.
class PrinterFile
{
public:
    explicit PrinterFile(int fd);
    ~PrinterFile();
    PrinterFile(const PrinterFile &) = delete;
    PrinterFile &operator=(const PrinterFile &) = delete;

    bool write(const std::string &bytes, std::chrono::milliseconds limit);
    void close();

private:
    int fd_ = -1;
};

// The real port: a terminal device (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*, pseudo-terminals)
// at 8 data bits, 1 stop bit, no parity, no flow control, RTS and DTR raised where the device
// has them; any other character device (a USB printer, /dev/usb/lp0) written as a file,
// without blocking. Either way a send counts as done only once the device has taken it, not
// when the kernel has. Anything that is not a character device is refused: nothing is created
// or truncated.
std::unique_ptr<SerialPort> makeDevicePort(TtyOutputQueue queue = {});

} // namespace kassa
