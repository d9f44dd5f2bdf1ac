// Key codes of a keyboard-type scanner or card reader as the characters a US layout gives
// them, whatever layout the desktop uses: the device types codes, not words.
#pragma once

namespace kassa {

// The character of key `code` (a Linux input key code), with or without shift; 0 when the key
// types nothing.
char usLayoutChar(int code, bool shift);

} // namespace kassa

#include <optional>
#include <string>

namespace kassa {

// Key events of one device into reads: shift held or not, Enter ends a read. A read the kernel
// cut short by dropping events (its buffer overflowed) gives nothing: the cashier scans again.
class EvdevKeyReads
{
public:
    // One input event (type, code, value as the kernel gives them); a finished read, if any.
    std::optional<std::string> feed(int type, int code, int value);
    // Forgets the read begun and the shift keys held, for a device opened anew.
    void reset();

private:
    std::string pending_;
    bool leftShift_ = false;
    bool rightShift_ = false;
    bool untrusted_ = false; // after SYN_DROPPED, up to and including the next SYN_REPORT
    bool cut_ = false;       // the read the dropped events belonged to has not ended yet
};

} // namespace kassa
