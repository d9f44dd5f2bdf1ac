/*
 * Byte encoding of the frames exchanged with the host process, and the socket I/O that moves them.
 * putText and putValue copy raw bytes in the machine's own byte order with memcpy, and Reader
 * takes them back off the front of a payload in the same order. Nothing is converted, so both ends
 * must agree on byte order and type sizes. sendFrame puts a 32-bit length in front of the payload.
 * receiveFrame blocks until a whole frame is in, while receiveFrameBy bounds every wait of one
 * frame by a single deadline.
 */
#include "fiscal/FiscalHostProtocol.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kassa::fiscalhost {

namespace {

// A frame larger than this is garbage, not a property value.
constexpr uint32_t kMaxFrame = 64u << 20;

// Copies the value's object representation: an int64_t appends 8 bytes and a uint32_t length
// appends 4.
template<typename T> void putRaw(std::string &out, T value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

// send may write less than asked, so the loop advances past what went out until nothing is left.
// EINTR is retried, and zero or a negative result means the peer is gone, so the function returns
// false.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        // No SIGPIPE: a peer that died is an answer, not a reason to die too.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, char *data, size_t size)
{
    while (size > 0) {
        // read returns 0 at EOF, which counts as gone just like an error. A partial read continues
        // from where it stopped.
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Like readAll, each wait for more bytes bounded by `until`.
Received readAllBy(int fd, char *data, size_t size, std::chrono::steady_clock::time_point until)
{
    while (size > 0) {
        // The time left is recomputed on every pass from one fixed deadline, so a peer trickling
        // bytes cannot stretch the wait. With a 20 s deadline and 15 s spent on the length bytes,
        // the payload gets at most 5 s.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fd, POLLIN, 0};
        // Once no time is left, poll is not called at all and the result is Late, even if bytes
        // are already waiting.
        const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Received::Gone;
        if (ready == 0)
            return Received::Late;
        // Reached only after poll reported the fd ready. A hung-up peer makes read return 0, which
        // becomes Gone.
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Received::Gone;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return Received::Frame;
}

} // namespace

void putText(std::string &out, std::string_view text)
{
    // The length comes first, then the bytes with no terminator: "ab" becomes 4 length bytes
    // holding 2, then 'a' and 'b'.
    putRaw(out, static_cast<uint32_t>(text.size()));
    out.append(text);
}

void putValue(std::string &out, const FiscalValue &value)
{
    // One tag byte per kind, then its data: 8 raw bytes for an integer or a number, one 0/1 byte
    // for a bool, a length-prefixed text for a string. Reader::value must decode the same tags in
    // the same layout.
    std::visit(
        [&out](const auto &x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, int64_t>) {
                out += 'i';
                putRaw(out, x);
            } else if constexpr (std::is_same_v<T, double>) {
                out += 'd';
                putRaw(out, x);
            } else if constexpr (std::is_same_v<T, bool>) {
                out += 'b';
                out += x ? '\1' : '\0';
            } else {
                out += 's';
                putText(out, x);
            }
        },
        value);
}

// Every read goes through this check, so a short or cut-off payload becomes FiscalDriverError
// instead of an overrun. rest_ only views the payload given to the constructor, which must outlive
// the Reader.
std::string_view Reader::take(size_t n)
{
    if (rest_.size() < n)
        throw FiscalDriverError("Искажённый ответ процесса драйвера фискального регистратора");
    const std::string_view part = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return part;
}

char Reader::byte()
{
    return take(1)[0];
}

std::string Reader::text()
{
    uint32_t size = 0;
    // memcpy rather than a cast, because the bytes inside the payload may be unaligned.
    std::memcpy(&size, take(sizeof size).data(), sizeof size);
    return std::string(take(size));
}

FiscalValue Reader::value()
{
    switch (byte()) {
    case 'i': {
        int64_t v = 0;
        std::memcpy(&v, take(sizeof v).data(), sizeof v);
        return FiscalValue(std::in_place_type<int64_t>, v);
    }
    case 'd': {
        double v = 0;
        std::memcpy(&v, take(sizeof v).data(), sizeof v);
        return FiscalValue(std::in_place_type<double>, v);
    }
    case 'b':
        // Any non-zero byte reads as true.
        return FiscalValue(std::in_place_type<bool>, byte() != 0);
    case 's':
        return FiscalValue(std::in_place_type<std::string>, text());
    // An unknown tag means the payload cannot be decoded any further.
    default:
        throw FiscalDriverError("Искажённое значение в обмене с процессом драйвера фискального "
                                "регистратора");
    }
}

bool sendFrame(int fd, std::string_view payload)
{
    // The frame is built whole so that a single writeAll sends the length and the payload
    // together.
    std::string frame;
    putRaw(frame, static_cast<uint32_t>(payload.size()));
    frame.append(payload);
    return writeAll(fd, frame.data(), frame.size());
}

std::optional<std::string> receiveFrame(int fd)
{
    uint32_t size = 0;
    // A length above kMaxFrame (64 << 20 = 67108864 bytes) is treated as the peer gone instead of
    // being allocated.
    if (!readAll(fd, reinterpret_cast<char *>(&size), sizeof size) || size > kMaxFrame)
        return std::nullopt;
    std::string payload(size, '\0');
    if (!readAll(fd, payload.data(), size))
        return std::nullopt;
    return payload;
}

// One deadline covers both the length and the payload. Late or Gone from the length read is passed
// on unchanged, and the payload is meaningful only on Frame.
Received receiveFrameBy(int fd, std::chrono::steady_clock::time_point until, std::string &payload)
{
    uint32_t size = 0;
    if (const Received r = readAllBy(fd, reinterpret_cast<char *>(&size), sizeof size, until);
        r != Received::Frame)
        return r;
    // An oversized length is reported as Gone, like any other garbage.
    if (size > kMaxFrame)
        return Received::Gone;
    payload.assign(size, '\0');
    return readAllBy(fd, payload.data(), size, until);
}

} // namespace kassa::fiscalhost
