/*
 * Implements a shift-register keystream and the scrambling routines built on it.
 * SeedGenerator::seedFromString resets all 128 cells, so no earlier state carries over. It fills
 * the first 15 cells from a seed and the rest with fixed values, then runs 128 warm-up steps; each
 * later step() yields one keystream byte. EncodeSeeded and EncodeSeededWith write the 15-byte seed
 * followed by the text XORed with that keystream, and DecodeSeeded reseeds from those same 15
 * bytes to undo it. KeyedXor and EncodeCardCode seed from a fixed key instead of storing the seed.
 */
#include "db/Scramble.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kassa {

namespace {
// Register cells summed by each step.
constexpr std::array<int, 12> Taps = {0, 2, 4, 6, 10, 12, 16, 18, 22, 28, 35, 126};
constexpr int WarmUpSteps = 128;
} // namespace

Bytes currentTimeSeed()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    // Fifteen digits with no separators: 4+2+2+2+2+3 for year, month, hour, minute, second and
    // milliseconds, the year cut to four digits so the length stays fixed.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%03d", (local.tm_year + 1900) % 10000,
                  local.tm_mon + 1, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return Bytes(buf, SeedLength);
}

Bytes SeedGenerator::seedFromString(std::string_view str)
{
    // Cells 15..127 get the values 16..128; the seed then overwrites cells 0..14.
    for (int i = 15; i < 128; ++i)
        state_[i] = static_cast<uint8_t>(i + 1);
    const Bytes seed = str.size() >= SeedLength ? Bytes(str) : currentTimeSeed();
    for (size_t i = 0; i < SeedLength; ++i)
        state_[i] = static_cast<uint8_t>(seed[i]);
    for (int i = 0; i < WarmUpSteps; ++i)
        step();
    return seed;
}

uint8_t SeedGenerator::step()
{
    unsigned sum = 0;
    for (int tap : Taps)
        sum += state_[tap];
    // Taking mod 255 keeps the byte within 0..254. The register then shifts up one cell, dropping
    // cell 127, and the new byte enters at cell 0.
    const auto s = static_cast<uint8_t>(sum % 255);
    for (int i = 127; i >= 1; --i)
        state_[i] = state_[i - 1];
    state_[0] = s;
    return s;
}

Bytes SeedFromString(SeedGenerator &gen, std::string_view str)
{
    return gen.seedFromString(str);
}

Bytes DecodeSeeded(std::string_view seeded)
{
    SeedGenerator gen;
    gen.seedFromString(seeded.substr(0, std::min(seeded.size(), SeedLength)));
    Bytes payload;
    // Input of 15 bytes or fewer has no payload and yields an empty result.
    if (seeded.size() <= SeedLength)
        return payload;
    payload.reserve(seeded.size() - SeedLength);
    for (size_t p = SeedLength; p < seeded.size(); ++p)
        payload += static_cast<char>(static_cast<uint8_t>(seeded[p]) ^ gen.step());
    return payload;
}

Bytes EncodeSeededWith(std::string_view clear, std::string_view seed)
{
    SeedGenerator gen;
    Bytes out = gen.seedFromString(seed.size() >= SeedLength ? seed.substr(0, SeedLength)
                                                             : std::string_view());
    out.resize(SeedLength);
    for (char c : clear)
        out += static_cast<char>(static_cast<uint8_t>(c) ^ gen.step());
    return out;
}

Bytes EncodeSeeded(std::string_view clear)
{
    return EncodeSeededWith(clear, {});
}

Bytes KeyedXor(std::string_view key, std::string_view data)
{
    SeedGenerator gen;
    gen.seedFromString(key);
    // Skipping one step per data byte makes the keystream depend on the data length as well as on
    // the key.
    for (size_t i = 0; i < data.size(); ++i)
        gen.step();
    Bytes out;
    out.reserve(data.size());
    for (char c : data)
        out += static_cast<char>(static_cast<uint8_t>(c) ^ gen.step());
    return out;
}

Bytes EncodeCardCode(std::string_view code)
{
    // The key itself leads the result, so the encoded code is 15 bytes longer than the input.
    return Bytes(CardCodeKey) + KeyedXor(CardCodeKey, code);
}

} // namespace kassa
