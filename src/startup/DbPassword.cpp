#include "startup/DbPassword.h"

#include "common/LocalFile.h"
#include "db/Scramble.h"

namespace kassa {

std::string encodePswFile(std::string_view password)
{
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

std::string readDbPassword(const std::filesystem::path &programFolder)
{
    const auto bytes = readFileBytes(programFolder / PswFileName);
    return bytes ? decodePswFile(*bytes) : std::string(DefaultDbPassword);
}

} // namespace kassa
