/*
 * Gives the till a port that writes whole byte buffers to a character device within a time limit.
 * Terminal-like devices are opened through QSerialPort as 8N1 with no flow control, and any other
 * character device is written through a non-blocking file descriptor under an exclusive flock.
 * DevicePort holds at most one of the two, because open first closes whatever was open. A write
 * with neither open returns false. makeDevicePort hands out a fresh, unopened port.
 */
#include "payment/SerialPort.h"

#include <QSerialPort>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kassa {

namespace {

using Clock = std::chrono::steady_clock;

bool isTerminalName(const std::string &name)
{
    // Only these names are driven as serial lines; every other character device, a USB printer
    // node say, is written as a plain file.
    return name.starts_with("/dev/tty") || name.starts_with("/dev/pts/") ||
           name.starts_with("/dev/rfcomm");
}

int remainingMs(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already passed gives 0, never a negative value, so poll is not told to wait
    // without end.
    return left > 0 ? static_cast<int>(left) : 0;
}

// A printer-class device: plain writes, never blocking, the device held for this till alone.
class FileDevice
{
public:
    ~FileDevice() { close(); }

    bool open(const std::string &name)
    {
        // O_NONBLOCK makes a full device return EAGAIN instead of stalling, and O_NOCTTY keeps it
        // from becoming the process's controlling terminal.
        fd_ = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            return false;
        struct stat st
        {
        };
        // With LOCK_NB the lock fails at once when another process holds the device, and the
        // descriptor is then closed so fd_ is back to -1.
        if (::fstat(fd_, &st) != 0 || !S_ISCHR(st.st_mode) ||
            ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            close();
            return false;
        }
        return true;
    }

    bool write(const std::string &bytes, std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        size_t done = 0;
        while (done < bytes.size()) {
            // A partial write only advances done. For example, 300 of 1000 bytes leaves 700 for
            // the next pass.
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // Only EAGAIN or EWOULDBLOCK, or a zero return, goes on to wait for room. Any other
            // error ends the write as failed.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            const int left = remainingMs(deadline);
            if (left == 0)
                return false;
            pollfd p{fd_, POLLOUT, 0};
            // A poll timeout is not treated as failure here: the loop writes again, and the next
            // remainingMs of 0 returns false.
            if (::poll(&p, 1, left) < 0 && errno != EINTR)
                return false;
        }
        return true;
    }

    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

class DevicePort : public SerialPort
{
public:
    bool open(const SerialPortParams &params) override
    {
        close();
        struct stat st
        {
        };
        // Never a path that would create or truncate a file, nor a pipe that could block.
        if (params.name.empty() || ::stat(params.name.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            return false;
        // The stat above has already refused missing paths and anything but a character device, so
        // both branches open an existing device node.
        if (!isTerminalName(params.name)) {
            file_ = std::make_unique<FileDevice>();
            if (!file_->open(params.name)) {
                file_.reset();
                return false;
            }
            return true;
        }
        tty_ = std::make_unique<QSerialPort>();
        tty_->setPortName(QString::fromStdString(params.name));
        if (!tty_->open(QIODevice::ReadWrite)) {
            tty_.reset();
            return false;
        }
        bool ok = tty_->setDataBits(QSerialPort::Data8) &&
                  tty_->setStopBits(QSerialPort::OneStop) &&
                  tty_->setParity(QSerialPort::NoParity) &&
                  tty_->setFlowControl(QSerialPort::NoFlowControl);
        // A baud of 0 or less leaves the port at the rate it already has.
        if (params.baud > 0)
            ok = ok && tty_->setBaudRate(params.baud);
        if (!ok) {
            close();
            return false;
        }
        // Lines a pseudo-terminal or a bare adapter lacks are no reason to refuse the printer.
        tty_->setRequestToSend(true);
        tty_->setDataTerminalReady(true);
        tty_->clearError();
        return true;
    }

    bool write(const std::string &bytes, std::chrono::milliseconds limit) override
    {
        if (file_)
            return file_->write(bytes, limit);
        if (!tty_)
            return false;
        const auto deadline = Clock::now() + limit;
        // Bytes queued from a short write are cleared so they do not reach the printer with a
        // later write.
        if (tty_->write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
            tty_->clear(QSerialPort::Output);
            return false;
        }
        // Queued is not sent: wait until the port's buffer has gone to the device.
        while (tty_->bytesToWrite() > 0) {
            const int left = remainingMs(deadline);
            if (left == 0 || !tty_->waitForBytesWritten(left)) {
                // A wait that timed out after the buffer emptied still counts as sent.
                if (tty_->bytesToWrite() == 0)
                    break;
                tty_->clear(QSerialPort::Output);
                return false;
            }
        }
        return true;
    }

    void close() override
    {
        if (tty_)
            tty_->close();
        // close() runs before the reset so the port is shut even if the object outlives this call
        // elsewhere.
        tty_.reset();
        file_.reset();
    }

private:
    std::unique_ptr<QSerialPort> tty_;
    std::unique_ptr<FileDevice> file_;
};

} // namespace

std::unique_ptr<SerialPort> makeDevicePort()
{
    return std::make_unique<DevicePort>();
}

} // namespace kassa
