/*
 * Converts FprnState to and from key=value text through one table of member pointers, so the same
 * list drives both reading and writing. session_opened is handled on its own as a boolean.
 * fromKeyValues starts from a default FprnState and overwrites only those fields whose value
 * parses completely as a decimal integer. Unknown keys and bad values are ignored, and when a key
 * repeats, the later line wins.
 */
#include "emulator/FprnState.h"

#include <charconv>
#include <string_view>

namespace kassa::fprn {

namespace {

// Pairs a file key with a pointer to the int64_t member of FprnState that it fills.
struct Field
{
    std::string_view key;
    int64_t FprnState::*number;
};

// The file's keys, in the order they are written.
const Field kFields[] = {
    {"shift", &FprnState::shiftNumber},
    {"document", &FprnState::documentNumber},
    {"check", &FprnState::checkNumber},
    {"sales_count", &FprnState::salesCount},
    {"sales_kop", &FprnState::salesKop},
    {"discount_kop", &FprnState::discountKop},
    {"cancelled_count", &FprnState::cancelledCount},
    {"cancelled_kop", &FprnState::cancelledKop},
    {"grand_total_kop", &FprnState::grandTotalKop},
    {"check_state", &FprnState::checkState},
    {"check_lines", &FprnState::checkLines},
    {"check_kop", &FprnState::checkKop},
    {"check_discount_kop", &FprnState::checkDiscountKop},
};

} // namespace

FprnState FprnState::fromKeyValues(const KeyValues &values)
{
    FprnState state;
    for (const auto &[key, value] : values) {
        if (key == "session_opened") {
            // Only "1" or "true" mean open; any other text, including "TRUE" or "yes", leaves the
            // session closed.
            state.sessionOpened = value == "1" || value == "true";
            continue;
        }
        for (const Field &field : kFields) {
            if (key != field.key)
                continue;
            int64_t number = 0;
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), number);
            // The whole value must be consumed: "12abc" stops early and is ignored, and so are an
            // empty value and one out of int64 range, each leaving the default.
            if (ec == std::errc() && end == value.data() + value.size())
                state.*field.number = number;
        }
    }
    return state;
}

std::string FprnState::toText() const
{
    // The leading '#' line is skipped by readKeyValues, so it survives a round trip without
    // becoming a key.
    std::string text = "# Fiscal registrar emulator state; money in kopecks.\n";
    text += "session_opened=";
    text += sessionOpened ? "1\n" : "0\n";
    for (const Field &field : kFields) {
        text += field.key;
        text += '=';
        text += std::to_string(this->*field.number);
        text += '\n';
    }
    return text;
}

} // namespace kassa::fprn
