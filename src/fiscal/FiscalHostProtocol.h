// The frames the till and its fiscal host process exchange over their socket.
//
// Every frame is a 32-bit length and that many bytes. A request is an operation byte ('S' set,
// 'G' get, 'C' call), the member name and, for 'S', a value. An answer is 'K' and a value (the
// property read, or a method's result as an integer) or 'E' and the text of a FiscalDriverError.
// The host's first answer, before any request, says whether the driver loaded.
#pragma once

#include "fiscal/FiscalDriver.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kassa::fiscalhost {

inline constexpr char kSet = 'S';
inline constexpr char kGet = 'G';
inline constexpr char kCall = 'C';
inline constexpr char kOk = 'K';
inline constexpr char kError = 'E';

// Appends to a frame's payload.
void putText(std::string &out, std::string_view text);
void putValue(std::string &out, const FiscalValue &value);

// Reads a payload from its front; FiscalDriverError on a malformed one.
class Reader
{
public:
    explicit Reader(std::string_view payload)
        : rest_(payload)
    {
    }
    char byte();
    std::string text();
    FiscalValue value();

private:
    std::string_view take(size_t n);
    std::string_view rest_;
};

// Whole frames over a blocking socket; false once the peer has gone.
bool sendFrame(int fd, std::string_view payload);
std::optional<std::string> receiveFrame(int fd);

// A whole frame by `until`: a peer that stops part way through one is as late as one that never
// starts it.
enum class Received
{
    Frame,
    Gone, // the peer closed its end, or sent garbage
    Late,
};
Received receiveFrameBy(int fd, std::chrono::steady_clock::time_point until, std::string &payload);

} // namespace kassa::fiscalhost
