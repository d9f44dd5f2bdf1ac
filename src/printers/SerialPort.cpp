#include "printers/SerialPort.h"

#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kassa {

namespace {

using Clock = std::chrono::steady_clock;

bool isTerminalName(const std::string &name)
{
    return name.starts_with("/dev/tty") || name.starts_with("/dev/pts/") ||
           name.starts_with("/dev/rfcomm");
}

int remainingMs(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A printer-class device for this till alone: plain writes, never blocking.
int openPrinterFile(const std::string &name)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class DevicePort : public SerialPort
{
public:
    explicit DevicePort(TtyOutputQueue queue)
        : queue_(std::move(queue))
    {
    }

    bool open(const SerialPortParams &params) override
    {
        close();
        struct stat st
        {
        };
        // Never a path that would create or truncate a file, nor a pipe that could block.
        if (params.name.empty() || ::stat(params.name.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            return false;
        if (!isTerminalName(params.name)) {
            const int fd = openPrinterFile(params.name);
            if (fd < 0)
                return false;
            file_ = std::make_unique<PrinterFile>(fd);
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
        if (tty_->write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
            dropOutput();
            return false;
        }
        // Queued is not sent: wait until the port's buffer has gone to the kernel...
        while (tty_->bytesToWrite() > 0) {
            const int left = remainingMs(deadline);
            if (left == 0 || !tty_->waitForBytesWritten(left)) {
                if (tty_->bytesToWrite() == 0)
                    break;
                dropOutput();
                return false;
            }
        }
        // ...and the kernel's queue to the device, which a stalled printer never takes.
        while (queued() > 0) {
            const int left = remainingMs(deadline);
            if (left == 0) {
                dropOutput();
                return false;
            }
            // Nothing wakes a waiter when the queue empties: look again shortly.
            ::poll(nullptr, 0, std::min(left, 2));
        }
        return true;
    }

    void close() override
    {
        if (tty_) {
            // The last close waits for the queue to drain, up to the line's closing wait (half
            // a minute on a serial port): a failed send has already had its time.
            if (queued() > 0)
                dropOutput();
            tty_->close();
        }
        tty_.reset();
        file_.reset();
    }

private:
    int queued()
    {
        const int fd = int(tty_->handle());
        if (queue_.pending)
            return queue_.pending(fd);
        int n = 0;
        return ::ioctl(fd, TIOCOUTQ, &n) == 0 ? n : 0;
    }

    void dropOutput()
    {
        tty_->clear(QSerialPort::Output);
        const int fd = int(tty_->handle());
        if (queue_.drop)
            queue_.drop(fd);
        else
            ::tcflush(fd, TCOFLUSH);
    }

    std::unique_ptr<QSerialPort> tty_;
    std::unique_ptr<PrinterFile> file_;
    TtyOutputQueue queue_;
};

} // namespace

PrinterFile::PrinterFile(int fd)
    : fd_(fd)
{
}

PrinterFile::~PrinterFile()
{
    close();
}

bool PrinterFile::write(const std::string &bytes, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const int left = remainingMs(deadline);
        if (left == 0)
            return false;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, left) < 0 && errno != EINTR)
            return false;
    }
    // Handed over is not printed: the device is writable again once this transfer is done,
    // and closing it before then would cancel the transfer.
    for (;;) {
        pollfd p{fd_, POLLOUT, 0};
        const int n = ::poll(&p, 1, remainingMs(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
    }
}

void PrinterFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::unique_ptr<SerialPort> makeDevicePort(TtyOutputQueue queue)
{
    return std::make_unique<DevicePort>(std::move(queue));
}

} // namespace kassa
