#include "scanner/DeviceScanners.h"

#include <QSerialPort>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kassa {

FdScannerControl::FdScannerControl(std::filesystem::path path)
    : path_(std::move(path))
{
}

FdScannerControl::~FdScannerControl()
{
    closeDevice();
}

bool FdScannerControl::start(std::string &error)
{
    return openNow(error);
}

void FdScannerControl::keepDeviceOpen()
{
    if (fd_ >= 0)
        return;
    std::string ignored;
    openNow(ignored);
}

bool FdScannerControl::openNow(std::string &error)
{
    refusal_.clear();
    const int fd = openDevice();
    if (fd < 0) {
        error = path_.string() + ": " + (refusal_.empty() ? std::strerror(errno) : refusal_);
        return false;
    }
    fd_ = fd;
    opened();
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readable(); });
    return true;
}

void FdScannerControl::closeDevice()
{
    // This can run inside the notifier's own signal: it goes once that has returned.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void FdScannerControl::readable()
{
    char buf[4096];
    for (;;) {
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

// Whoever can write into the pipe types at the till: a staff card code read from it logs that
// person in. So the pipe is the till user's own, made 0600, and one that is not (another
// user's, one others may write into, a link to somewhere else) is refused.
int FifoScannerControl::openDevice()
{
    const bool made = ::mkfifo(path_.c_str(), OwnPipeMode) == 0;
    if (!made && errno != EEXIST)
        return -1;
    constexpr const char *NotAPipe = "это не именованный канал";
    constexpr const char *ALink =
        "канал сканера не может быть ссылкой, нужен сам канал в папке кассы";
    // A device node or a file in its place is never opened: opening a terminal or a device
    // may already act on it.
    struct stat st = {};
    if (::lstat(path_.c_str(), &st) != 0)
        return -1;
    if (!S_ISFIFO(st.st_mode)) {
        refusal_ = S_ISLNK(st.st_mode) ? ALink : NotAPipe;
        errno = EPERM;
        return -1;
    }
    // Open for writing too, so that a writer closing its end is no end of file to us. The
    // checks look at what was opened, so nothing can be swapped in between.
    const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            refusal_ = ALink;
        return -1;
    }
    const auto refuse = [&](std::string why) {
        ::close(fd);
        refusal_ = std::move(why);
        errno = EPERM;
        return -1;
    };
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISFIFO(st.st_mode))
        return refuse(NotAPipe);
    if (made && ::fchmod(fd, OwnPipeMode) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (st.st_uid != ::geteuid())
        return refuse("канал сканера принадлежит другому пользователю (uid " +
                      std::to_string(st.st_uid) + "), а не пользователю кассы (uid " +
                      std::to_string(::geteuid()) + "); удалите его, касса создаст свой");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return refuse(std::string("в канал сканера могут писать другие пользователи (права ") +
                      mode + "); удалите его, касса создаст свой с правами 0600");
    }
    return fd;
}

void FifoScannerControl::consume(const char *data, size_t size)
{
    deliver(lines_.feed(std::string_view(data, size)));
}

int EvdevScannerControl::openDevice()
{
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::ioctl(fd, EVIOCGRAB, 1) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

void EvdevScannerControl::opened()
{
    unread_.clear();
    keys_.reset();
}

void EvdevScannerControl::consume(const char *data, size_t size)
{
    unread_.append(data, size);
    // Each event leaves the buffer before it is handled: the read it ends can open a box, and
    // the call for events that come meanwhile goes on from the next one, not from the start.
    while (unread_.size() >= sizeof(input_event)) {
        input_event ev{};
        std::memcpy(&ev, unread_.data(), sizeof ev);
        unread_.erase(0, sizeof ev);
        if (auto read = keys_.feed(ev.type, ev.code, ev.value))
            deliver(std::move(*read));
    }
}

SerialScannerControl::SerialScannerControl(std::string portName, int baudRate)
    : portName_(std::move(portName))
    , baudRate_(baudRate)
    , context_(std::make_unique<QObject>())
{
}

SerialScannerControl::~SerialScannerControl() = default;

bool SerialScannerControl::start(std::string &error)
{
    return openNow(error);
}

bool SerialScannerControl::deviceOpen() const
{
    return port_ && port_->isOpen();
}

void SerialScannerControl::keepDeviceOpen()
{
    if (deviceOpen())
        return;
    std::string ignored;
    openNow(ignored);
}

bool SerialScannerControl::openNow(std::string &error)
{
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
    // Reads are handed over from the event loop, not inside the port's readyRead: a hand-over
    // can open a box, and a port signals nothing new until its readyRead has returned, so what
    // came during the box would wait for the next scan.
    QObject::connect(
        port_.get(), &QSerialPort::readyRead, context_.get(), [this] { readAvailable(); },
        Qt::QueuedConnection);
    // Unplugged: a hung-up port reads end of file, which the port reports as a read error, and
    // wakes the till without end while it stays open; a port that vanished is a resource error.
    // Closed once the read that failed has returned; the next poll opens it again once it is
    // back.
    QSerialPort *port = port_.get();
    QObject::connect(
        port, &QSerialPort::errorOccurred, port,
        [port](QSerialPort::SerialPortError e) {
            if ((e == QSerialPort::ReadError || e == QSerialPort::ResourceError) && port->isOpen())
                port->close();
        },
        Qt::QueuedConnection);
    return true;
}

void SerialScannerControl::readAvailable()
{
    // A hand-over can run polls that close the port or put a new one in its place.
    while (port_ && port_->isOpen() && port_->bytesAvailable() > 0) {
        const QByteArray bytes = port_->readAll();
        deliver(lines_.feed(std::string_view(bytes.constData(), bytes.size())));
    }
}

} // namespace kassa
