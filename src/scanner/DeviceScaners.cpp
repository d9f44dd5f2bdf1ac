/*
 * Reads barcode scanners from three kinds of device and hands each read on through deliver. The
 * descriptor-based class opens the device through the subclass's openDevice and watches it with a
 * QSocketNotifier. When it is readable, that class drains it into consume: the pipe reader splits
 * the bytes with lines_, and the input-device reader decodes input_event records through keys_.
 * The serial reader uses a QSerialPort's readyRead instead. In both, start reports why opening
 * failed, while keepDeviceOpen reopens a closed device silently.
 */
#include "scanner/DeviceScaners.h"

#include <QSerialPort>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kassa {

FdScanerControl::FdScanerControl(std::filesystem::path path)
    : path_(std::move(path))
{
}

FdScanerControl::~FdScanerControl()
{
    closeDevice();
}

bool FdScanerControl::start(std::string &error)
{
    return openNow(error);
}

void FdScanerControl::keepDeviceOpen()
{
    // An open descriptor is kept, so repeated calls never open the device twice.
    if (fd_ >= 0)
        return;
    std::string ignored;
    openNow(ignored);
}

bool FdScanerControl::openNow(std::string &error)
{
    const int fd = openDevice();
    if (fd < 0) {
        // errno still holds the failing call's error here; the openers restore it after their own
        // close.
        error = path_.string() + ": " + std::strerror(errno);
        return false;
    }
    fd_ = fd;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readable(); });
    return true;
}

void FdScanerControl::closeDevice()
{
    // This can run inside the notifier's own signal: it goes once that has returned.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    if (fd_ >= 0)
        ::close(fd_);
    // -1 marks the device closed: readable stops on it after consume, and keepDeviceOpen reopens
    // on it.
    fd_ = -1;
}

void FdScanerControl::readable()
{
    char buf[4096];
    for (;;) {
        // The descriptor is non-blocking, so reading goes on until it would block; end of file or
        // any other error closes the device.
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            consume(buf, static_cast<size_t>(n));
            if (fd_ < 0) // a data event's handler can end the program
                return;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Unplugged or gone: the next poll opens it again.
        closeDevice();
        return;
    }
}

int FifoScanerControl::openDevice()
{
    struct stat st
    {
    };
    // A missing path gets a new pipe; an existing path must already be a pipe, otherwise the open
    // fails with EINVAL.
    if (::stat(path_.c_str(), &st) != 0) {
        if (::mkfifo(path_.c_str(), 0660) != 0)
            return -1;
    } else if (!S_ISFIFO(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // Open for writing too, so that a writer closing its end is no end of file to us.
    return ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

void FifoScanerControl::consume(const char *data, size_t size)
{
    for (std::string &read : lines_.feed(std::string_view(data, size)))
        deliver(std::move(read));
}

int EvdevScanerControl::openDevice()
{
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The grab claims the device's events for this descriptor alone; if it fails, the descriptor
    // is closed with errno kept for the message.
    if (::ioctl(fd, EVIOCGRAB, 1) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    // Bytes left over from an earlier opening must not start the new stream.
    partial_.clear();
    return fd;
}

void EvdevScanerControl::consume(const char *data, size_t size)
{
    partial_.append(data, size);
    size_t at = 0;
    // Only whole input_event records are decoded; a trailing part stays in partial_ until the next
    // read completes it. Each record is copied out with memcpy because the byte buffer carries no
    // alignment.
    for (; at + sizeof(input_event) <= partial_.size(); at += sizeof(input_event)) {
        input_event ev{};
        std::memcpy(&ev, partial_.data() + at, sizeof ev);
        if (auto read = keys_.feed(ev.type, ev.code, ev.value))
            deliver(std::move(*read));
    }
    partial_.erase(0, at);
}

SerialScanerControl::SerialScanerControl(std::string portName, int baudRate)
    : portName_(std::move(portName))
    , baudRate_(baudRate)
{
}

SerialScanerControl::~SerialScanerControl() = default;

bool SerialScanerControl::start(std::string &error)
{
    return openNow(error);
}

bool SerialScanerControl::deviceOpen() const
{
    return port_ && port_->isOpen();
}

void SerialScanerControl::keepDeviceOpen()
{
    if (deviceOpen())
        return;
    std::string ignored;
    openNow(ignored);
}

bool SerialScanerControl::openNow(std::string &error)
{
    // Each attempt builds a fresh port, and replacing port_ destroys the previous one.
    port_ = std::make_unique<QSerialPort>();
    port_->setPortName(QString::fromStdString(portName_));
    port_->setBaudRate(baudRate_);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!port_->open(QIODevice::ReadOnly)) {
        error = portName_ + ": " + port_->errorString().toStdString();
        port_.reset();
        return false;
    }
    lines_.clear();
    QSerialPort *port = port_.get();
    QObject::connect(port, &QSerialPort::readyRead, [this, port] {
        const QByteArray bytes = port->readAll();
        for (std::string &read : lines_.feed(std::string_view(bytes.constData(), bytes.size())))
            deliver(std::move(read));
    });
    // Closing on a resource error makes deviceOpen false, so keepDeviceOpen opens a new port.
    QObject::connect(port, &QSerialPort::errorOccurred,
                     [this, port](QSerialPort::SerialPortError e) {
                         // Unplugged: closed now, opened again by the next poll once it is back.
                         if (e == QSerialPort::ResourceError && port->isOpen())
                             port->close();
                     });
    return true;
}

} // namespace kassa
