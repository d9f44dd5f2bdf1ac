/*
 * Checks the byte scrambling routines. A generator seeded from a string gives a byte stream, and
 * KeyedXor applied twice with the same key restores its input. EncodeCardCode puts CardCodeKey
 * before the scrambled code. EncodeSeeded puts its seed before the scrambled payload, so
 * DecodeSeeded can rebuild the stream from those first SeedLength bytes.
 */
#include "db/Scramble.h"

#include <gtest/gtest.h>
#include <random>

using namespace kassa;

namespace {

// Each pair of hex digits becomes one byte, so "0078b5" gives three bytes; the input must have an
// even length, and std::stoi throws on a pair that is not hex.
std::string unhex(std::string_view hex)
{
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// Fifteen characters, the full seed length (15 seed bytes plus a 2-byte payload make the 17
// checked below), so it is used as given and its encodings repeat.
constexpr std::string_view FixedSeed = "202612224855209";

} // namespace

// Expected bytes below were worked out separately from the algorithm's description (a
// throw-away model outside this code base), not by running these routines.
TEST(Scramble, FixedVectors)
{
    SeedGenerator gen;
    // seedFromString returns the seed it actually used; a key of full length comes back unchanged.
    EXPECT_EQ(gen.seedFromString(DbPasswordKey), DbPasswordKey);
    std::string steps;
    for (int i = 0; i < 5; ++i)
        steps += static_cast<char>(gen.step());
    EXPECT_EQ(steps, unhex("021622aa0d"));

    EXPECT_EQ(KeyedXor(DbPasswordKey, "quillstar"), unhex("4df02d5e941aa04f76"));
    // The card code "123" scrambles to a zero byte in its first position.
    EXPECT_EQ(EncodeCardCode("123"), std::string(CardCodeKey) + unhex("0078b5"));
    // The seed leads the output unscrambled, which is what lets DecodeSeeded regenerate the same
    // stream.
    EXPECT_EQ(EncodeSeededWith("admin1", FixedSeed),
              std::string(FixedSeed) + unhex("82f958098f75"));
}

TEST(Scramble, SameSeedGivesSameSequence)
{
    SeedGenerator a, b;
    // Only the first SeedLength characters seed the generator, so the tail after a prefix matching
    // the key changes nothing.
    a.seedFromString("ZZZXXXCCCVVVBBB and the rest is ignored");
    b.seedFromString(DbPasswordKey);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(a.step(), b.step()) << "step " << i;
}

TEST(Scramble, GeneratorNeverReturns255)
{
    std::mt19937 rng(12345);
    for (int seedNo = 0; seedNo < 200; ++seedNo) {
        std::string seed(15, '\0');
        for (char &c : seed)
            c = static_cast<char>(seedNo == 0 ? 0xff : rng() & 0xff);
        SeedGenerator gen;
        gen.seedFromString(seed);
        for (int i = 0; i < 2000; ++i)
            ASSERT_NE(gen.step(), 255);
    }
}

TEST(Scramble, ShortSeedFallsBackToTimeStamp)
{
    SeedGenerator gen;
    // A seed shorter than SeedLength is replaced by SeedLength digits taken from the current time.
    const Bytes seed = gen.seedFromString("short");
    ASSERT_EQ(seed.size(), SeedLength);
    for (char c : seed)
        EXPECT_TRUE(c >= '0' && c <= '9') << seed;
    // Year first, then month: "yyyymm...".
    const int month = std::stoi(seed.substr(4, 2));
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
}

TEST(Scramble, RoundTrips)
{
    const std::vector<std::string> texts = {
        "",
        "a",
        "admin1",
        std::string("\0\0zero", 6),
        "\xe0\xe1\xe2 Cyrillic in 1251",
        std::string(300, '\xff'),
    };
    for (const auto &t : texts) {
        const Bytes seeded = EncodeSeeded(t);
        EXPECT_EQ(seeded.size(), SeedLength + t.size());
        EXPECT_EQ(DecodeSeeded(seeded), t);
        EXPECT_EQ(DecodeSeeded(EncodeSeededWith(t, FixedSeed)), t);
        EXPECT_EQ(KeyedXor(CardCodeKey, KeyedXor(CardCodeKey, t)), t);
        // No random seed is involved, so the same input always encodes the same way.
        EXPECT_EQ(EncodeCardCode(t), EncodeCardCode(t));
    }
    EXPECT_EQ(EncodeCardCode(""), CardCodeKey);
    // Input shorter than a seed decodes to an empty string instead of failing.
    EXPECT_EQ(DecodeSeeded("too short"), "");
}

TEST(Scramble, ZeroBytePayloadSurvives)
{
    // With this seed the first step is 0xe3, so the payload byte 0xe3 scrambles to zero.
    const Bytes seeded = EncodeSeededWith("\xe3\xe3", FixedSeed);
    ASSERT_EQ(seeded.size(), 17u);
    EXPECT_EQ(seeded[15], '\0');
    EXPECT_EQ(DecodeSeeded(seeded), "\xe3\xe3");
}
