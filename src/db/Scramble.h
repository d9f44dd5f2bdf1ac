// The scrambling routines shared with the back office: staff passwords and integrity strings,
// the database password file and card codes. Results must match the back office byte for byte,
// so everything works on byte strings (std::string used as bytes; a zero byte is ordinary data).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kassa {

using Bytes = std::string;

inline constexpr std::string_view DbPasswordKey = "ZZZXXXCCCVVVBBB";
inline constexpr std::string_view CardCodeKey = "quartzminnowel:";
inline constexpr size_t SeedLength = 15;

// 128-byte shift-register generator. Each step yields 0..254, never 255.
class SeedGenerator
{
public:
    SeedGenerator() { state_.fill(0); }

    // Resets the register from the first 15 bytes of `str` when it has at least 15, else from a
    // time stamp; returns the seed actually used.
    Bytes seedFromString(std::string_view str);
    uint8_t step();

private:
    std::array<uint8_t, 128> state_;
};

// "yyyymmhhnnsszzz" of the local time now: year, month, hour, minutes, seconds, milliseconds.
Bytes currentTimeSeed();

Bytes SeedFromString(SeedGenerator &gen, std::string_view str);
Bytes DecodeSeeded(std::string_view seeded);
Bytes EncodeSeeded(std::string_view clear);
// The same with a given seed (first 15 bytes used); a seed shorter than 15 falls back to the
// time stamp, as the back office does.
Bytes EncodeSeededWith(std::string_view clear, std::string_view seed);
Bytes KeyedXor(std::string_view key, std::string_view data);
Bytes EncodeCardCode(std::string_view code);

} // namespace kassa
