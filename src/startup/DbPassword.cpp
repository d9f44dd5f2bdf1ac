/*
 * Turns the database password into psw.txt bytes and back, reads it with a fallback to the
 * built-in default, and checks whether a password may become the till's own.
 */
#include "startup/DbPassword.h"

#include "common/LocalFile.h"
#include "db/Scramble.h"

namespace kassa {

std::string encodePswFile(std::string_view password)
{
    // The seeded layer is applied first and the keyed layer over it; decodePswFile peels them off
    // in the opposite order.
    return KeyedXor(DbPasswordKey, EncodeSeeded(password));
}

std::string decodePswFile(std::string_view fileBytes)
{
    return DecodeSeeded(KeyedXor(DbPasswordKey, fileBytes));
}

void writePswFile(const std::filesystem::path &file, std::string_view password)
{
    writeFileBytes(file, encodePswFile(password));
}

const char *ownDbPasswordRefusal(std::string_view password)
{
    size_t characters = 0;
    for (char c : password)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) // not a continuation byte
            ++characters;
    // Length is checked before the letters, so "абвгд" (5 characters, 10 bytes) gets the length
    // refusal, not the letters one.
    if (characters < MinOwnDbPasswordLength || characters > MaxOwnDbPasswordLength)
        return OwnDbPasswordLengthRefusal;
    for (char c : password)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return OwnDbPasswordCharactersRefusal;
    return nullptr;
}

std::string readDbPassword(const std::filesystem::path &programFolder)
{
    const auto bytes = readFileBytes(programFolder / PswFileName);
    return bytes ? decodePswFile(*bytes) : std::string(DefaultDbPassword);
}

} // namespace kassa
