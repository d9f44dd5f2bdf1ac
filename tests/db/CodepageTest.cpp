/*
 * Checks the conversions between UTF-8 and the cp1251 and cp866 codepages. The strict converters
 * throw CodepageError on anything they cannot map, and the lenient decoder puts '?' in its place.
 * The last test holds the two decoders to each other over all 256 bytes of both codepages.
 */
#include "db/Codepage.h"

#include <gtest/gtest.h>

using namespace kassa;

TEST(Codepage, CyrillicRoundTrips)
{
    const std::string text = "Борщ «Украинский» №1, ёЁ";
    const std::string cp1251 = toCp1251(text);
    EXPECT_EQ(cp1251.size(), 24u); // one byte per character
    // A single letter gives a single byte, and the test pins that byte's cp1251 value.
    EXPECT_EQ(static_cast<unsigned char>(toCp1251("Б")[0]), 0xc1);
    EXPECT_EQ(fromCp1251(cp1251), text);

    const std::string cp866 = toCp866("Борщ ёЁ");
    EXPECT_EQ(static_cast<unsigned char>(cp866[0]), 0x81);
    EXPECT_EQ(fromCp866(cp866), "Борщ ёЁ");
}

TEST(Codepage, UnrepresentableCharacterIsAnErrorNamingIt)
{
    try {
        toCp1251("Суп 🍲 дня");
        FAIL() << "no error";
    } catch (const CodepageError &e) {
        // The message must carry the offending character itself, in UTF-8, for this search to find
        // it.
        EXPECT_NE(std::string(e.what()).find("🍲"), std::string::npos) << e.what();
    }
    EXPECT_THROW(toCp866("«"), CodepageError); // 866 has no guillemets
    // Decoding is strict too: the test treats this byte as having no character in cp1251.
    EXPECT_THROW(fromCp1251("\x98"), CodepageError);
    // The lenient decoder keeps the bytes around the unmappable one and replaces only that byte.
    EXPECT_EQ(codepageToUtf8Lenient("a\x98z", Codepage::Cp1251), "a?z");
}

// The quick path for the Russian alphabet must agree with the system's converter everywhere.
TEST(Codepage, EveryByteAgreesWithTheSystemConverter)
{
    for (Codepage cp : {Codepage::Cp1251, Codepage::Cp866}) {
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const std::string lenient = codepageToUtf8Lenient(byte, cp);
            std::string strict;
            try {
                strict = codepageToUtf8(byte, cp);
            } catch (const CodepageError &) {
                // A byte the strict decoder refuses must come out of the lenient one as a single
                // '?', not as some other character.
                EXPECT_EQ(lenient, "?") << int(cp) << " byte " << b;
                continue;
            }
            EXPECT_EQ(strict, lenient) << int(cp) << " byte " << b;
            // Re-encoding the decoded text must give back exactly the one original byte.
            EXPECT_EQ(utf8ToCodepage(strict, cp), byte) << int(cp) << " byte " << b;
        }
    }
}
